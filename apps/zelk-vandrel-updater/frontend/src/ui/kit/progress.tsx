import type { JSX } from "solid-js";
import { classesAt, cx, useThemeSection, type ThemeSection } from "./theme";

export interface ProgressCircularIndeterminateProps {
  theme?: ThemeSection;
  strokeWidth?: number;
}

export function ProgressCircularIndeterminate(props: ProgressCircularIndeterminateProps): JSX.Element {
  const read = useThemeSection("progressCircularIndeterminate", () => props.theme);
  return (
    <div class={classesAt(read("holder"))} aria-hidden="true">
      <svg
        xmlns="http://www.w3.org/2000/svg"
        viewBox="0 0 48 48"
        class={cx(classesAt(read("svg")), classesAt(read("circle")))}
      >
        <circle
          class={classesAt(read("path"))}
          cx="24"
          cy="24"
          r="20"
          fill="none"
          stroke="currentColor"
          stroke-width={props.strokeWidth ?? 3}
          stroke-linecap="round"
          stroke-miterlimit="10"
          stroke-dasharray="1 200"
          stroke-dashoffset="0"
        />
      </svg>
    </div>
  );
}

export interface ProgressBarProps {
  theme?: ThemeSection;
  variant?: string;
}

export function ProgressBar(props: ProgressBarProps): JSX.Element {
  const read = useThemeSection("progressBar", () => props.theme);
  return (
    <div class={classesAt(read("track"))} data-variant={props.variant}>
      <div class={classesAt(read("bar"))} />
    </div>
  );
}
