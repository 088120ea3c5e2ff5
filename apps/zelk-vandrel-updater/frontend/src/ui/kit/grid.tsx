import type { JSX } from "solid-js";
import { classesAt, cx, useThemeSection, type ThemeSection } from "./theme";

export interface GridProps {
  theme?: ThemeSection;
  extraClasses?: string;
  children?: JSX.Element;
}

export function Grid(props: GridProps): JSX.Element {
  const read = useThemeSection("grid", () => props.theme);
  return (
    <div class={classesAt(read("outer"))}>
      <div class={cx(classesAt(read("inner")), props.extraClasses)}>{props.children}</div>
    </div>
  );
}
