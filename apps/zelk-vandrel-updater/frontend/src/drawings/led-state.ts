// The state of one status LED of the controller drawing, and the class that shows it.

export const LedState = {
  Off: "OFF",
  On: "ON",
  Blink: "BLINK",
} as const;
export type LedState = (typeof LedState)[keyof typeof LedState];

export interface LedEntry {
  /** The status LEDs counted from the left, 1 to 4. */
  led: number;
  status: LedState;
}

/** The style sheet's class for LED `led` in `status`, e.g. "zelk__led-1--BLINK". */
export function ledStateClass(entry: LedEntry): string {
  return `zelk__led-${entry.led}--${entry.status}`;
}
