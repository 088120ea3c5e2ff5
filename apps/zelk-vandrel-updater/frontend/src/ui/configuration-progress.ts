// What the configuration screen shows for the installation's last progress number: the three
// step statuses and the four status LEDs of the drawing.

import { InstallStatus } from "../api";
import { LedState, type LedEntry } from "../drawings/led-state";
import { StepStatus } from "./steps";

export type ConfigurationSteps = readonly [StepStatus, StepStatus, StepStatus];

const { Success, Error, Pending, Progress } = StepStatus;

const stepsByStatus: ReadonlyMap<number, ConfigurationSteps> = new Map([
  [InstallStatus.MemoryInitStart, [Success, Progress, Pending]],
  [InstallStatus.MemoryInitSuccess, [Success, Success, Pending]],
  [InstallStatus.MemoryInitError, [Success, Error, Pending]],
  [InstallStatus.FirmwareInstallStart, [Success, Success, Progress]],
  [InstallStatus.FirmwareInstallSuccess, [Success, Success, Success]],
  [InstallStatus.FirmwareInstallError, [Success, Success, Error]],
]);

/** The statuses of the three steps; any other number, or none, means the device is being set up. */
export function configurationSteps(installationStatus: number | null | undefined): ConfigurationSteps {
  return stepsByStatus.get(installationStatus ?? Number.NaN) ?? [Progress, Pending, Pending];
}

export function hasFailedStep(steps: readonly StepStatus[]): boolean {
  return steps.includes(Error);
}

/** LED 1 blinks while the memory set-up runs and stays on once it has succeeded; the rest stay off. */
export function configurationLeds(
  installationStatus: number | null | undefined,
  installationError: unknown,
): LedEntry[] {
  let first: LedState = LedState.Off;
  if (installationError !== null && installationError !== undefined) first = LedState.Off;
  else if (installationStatus === InstallStatus.MemoryInitStart) first = LedState.Blink;
  else if (installationStatus === InstallStatus.MemoryInitSuccess) first = LedState.On;
  return [
    { led: 1, status: first },
    { led: 2, status: LedState.Off },
    { led: 3, status: LedState.Off },
    { led: 4, status: LedState.Off },
  ];
}
