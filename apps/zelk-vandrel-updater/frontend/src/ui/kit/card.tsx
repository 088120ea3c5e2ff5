import { Show, type JSX } from "solid-js";
import { classesAt, cx, useThemeSection, type ThemeSection } from "./theme";

export interface CardProps {
  layout: "horizontal" | "vertical";
  title?: JSX.Element;
  subtitle?: JSX.Element;
  caption?: JSX.Element;
  icon?: JSX.Element;
  actions?: JSX.Element;
  onClick?: (event: MouseEvent) => void;
  theme?: ThemeSection;
}

export function Card(props: CardProps): JSX.Element {
  const read = useThemeSection("card", () => props.theme);
  const c = (key: string) => classesAt(read(key));
  const vertical = () => props.layout === "vertical";
  return (
    <div
      class={cx("relative flex items-center", vertical() ? "flex-col" : "flex-row", c("wrapper"), c("textActionsGap"))}
      onClick={(event) => props.onClick?.(event)}
    >
      <div class={cx("flex grow items-center", vertical() && "flex-col", c("iconTextGap"))}>
        <Show when={props.icon}>
          <div class={c("icon")}>{props.icon}</div>
        </Show>
        <div class={cx("flex grow flex-col", vertical() ? "items-center text-center" : "items-start", c("textGap"))}>
          <Show when={props.caption}>
            <h3 class={c("captionText")}>{props.caption}</h3>
          </Show>
          <h2 class={c("titleText")}>{props.title}</h2>
          <Show when={props.subtitle}>
            <p class={c("subtitleText")}>{props.subtitle}</p>
          </Show>
        </div>
      </div>
      <Show when={props.actions}>
        <div class={cx("flex shrink-0 items-center", c("actions"))}>{props.actions}</div>
      </Show>
    </div>
  );
}

export function HorizontalCard(props: Omit<CardProps, "layout">): JSX.Element {
  return <Card {...props} layout="horizontal" />;
}
