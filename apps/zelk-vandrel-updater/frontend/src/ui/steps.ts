// One row of the configuration screen's steps list.

export const StepStatus = {
  Success: "Success",
  Error: "Error",
  Pending: "Pending",
  Progress: "Progress",
} as const;
export type StepStatus = (typeof StepStatus)[keyof typeof StepStatus];

export interface StepEntry {
  title: string;
  status: StepStatus;
}
