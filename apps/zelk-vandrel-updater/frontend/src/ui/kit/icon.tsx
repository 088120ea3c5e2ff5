import type { JSX } from "solid-js";
import { cx } from "./theme";

export type IconSize = "12" | "12T" | "16" | "18" | "24" | "32" | "48" | "64";
export type IconStyle = "outline" | "fill" | "hybrid";

const sizes: Record<IconSize, { viewBox: string; classes: string; strokeWidth: number }> = {
  "12": { viewBox: "0 0 12 12", classes: "w-3 h-3", strokeWidth: 1 },
  "12T": { viewBox: "0 0 12 12", classes: "w-3 h-3", strokeWidth: 1.5 },
  "16": { viewBox: "0 0 16 16", classes: "w-4 h-4", strokeWidth: 1 },
  "18": { viewBox: "0 0 18 18", classes: "w-[1.125rem] h-[1.125rem]", strokeWidth: 1.5 },
  "24": { viewBox: "0 0 24 24", classes: "w-6 h-6", strokeWidth: 2 },
  "32": { viewBox: "0 0 32 32", classes: "w-8 h-8", strokeWidth: 2 },
  "48": { viewBox: "0 0 48 48", classes: "w-12 h-12", strokeWidth: 2 },
  "64": { viewBox: "0 0 64 64", classes: "w-16 h-16", strokeWidth: 2 },
};

export interface IconProps {
  size: IconSize;
  style?: IconStyle;
  fill?: string;
  secondaryFill?: string;
  extraClasses?: string;
  children?: JSX.Element;
}

/** What an icon's own drawing may read: the two colours it can give its parts. */
export type IconColorProps = Pick<IconProps, "fill" | "secondaryFill" | "extraClasses">;

export function Icon(props: IconProps): JSX.Element {
  const size = () => sizes[props.size];
  const style = () => props.style ?? "outline";
  const color = () => props.secondaryFill ?? props.fill ?? "currentColor";
  const outlined = () => style() !== "fill";
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox={size().viewBox}
      class={cx("shrink-0", size().classes, props.extraClasses)}
      aria-hidden="true"
      data-icon-size={props.size}
    >
      <g
        fill={style() === "outline" ? "none" : color()}
        stroke={outlined() ? color() : undefined}
        stroke-width={outlined() ? size().strokeWidth : undefined}
        stroke-linecap={outlined() ? "round" : undefined}
        stroke-linejoin={outlined() ? "round" : undefined}
      >
        {props.children}
      </g>
    </svg>
  );
}
