import { Show, splitProps, type JSX } from "solid-js";
import { Dynamic } from "solid-js/web";
import { SpinnerIcon } from "./icons";
import { classesAt, cx, useThemeSection } from "./theme";

export type ButtonState = "enabled" | "loading" | "disabled";

export interface ButtonProps {
  label?: string;
  icon?: JSX.Element;
  iconPosition?: "start" | "end";
  disabled?: boolean;
  loading?: boolean;
  loadingIcon?: JSX.Element;
  onClick?: (event: MouseEvent) => void;
  onClickLoading?: (event: MouseEvent) => void;
  href?: string;
  target?: string;
  submit?: boolean;
  tooltip?: string;
  accessibilityLabel?: string;
  testId?: string;
  children?: JSX.Element;
}

/** Which of the kit's presets styles the button: the theme section of its kind and the kind's key. */
export interface ButtonPreset {
  size: "sizeBase";
  kindSection: string;
  kind: string;
}

/** The state picks the kind's classes and the cursor; disabled wins over loading. */
export function buttonState(props: { disabled?: boolean; loading?: boolean }): ButtonState {
  if (props.disabled) return "disabled";
  if (props.loading) return "loading";
  return "enabled";
}

export function Button(props: ButtonProps & { preset: ButtonPreset }): JSX.Element {
  const [own] = splitProps(props, ["preset"]);
  const layout = useThemeSection("button");
  const kinds = useThemeSection(own.preset.kindSection);
  const state = () => buttonState(props);
  const kindClasses = (part: "container" | "content") => classesAt(kinds(own.preset.kind), state(), part);
  const iconEnd = () => (props.iconPosition ?? "end") === "end";
  const showIconHolder = () => props.icon !== undefined || props.loading === true;
  const labelHidden = () => props.loading === true && props.icon === undefined && !props.disabled;

  const onClick = (event: MouseEvent) => {
    if (props.disabled) return;
    if (props.loading) props.onClickLoading?.(event);
    else props.onClick?.(event);
  };

  const iconHolder = () => (
    <Show when={showIconHolder()}>
      <i
        class={
          props.icon !== undefined
            ? classesAt(layout("iconHolder"), iconEnd() ? "end" : "start")
            : classesAt(layout("iconHolder"), "loadingOnly")
        }
      >
        <span class={cx(classesAt(layout("iconInner")), props.loading && classesAt(layout("iconSpinning")))}>
          {props.loading ? (props.loadingIcon ?? <SpinnerIcon />) : props.icon}
        </span>
      </i>
    </Show>
  );

  return (
    <Dynamic
      component={props.href !== undefined ? "a" : "button"}
      href={props.href}
      target={props.href !== undefined ? props.target : undefined}
      type={props.href !== undefined ? undefined : props.submit ? "submit" : "button"}
      disabled={props.href !== undefined ? undefined : props.disabled === true}
      aria-disabled={props.href !== undefined && props.disabled ? "true" : undefined}
      title={props.tooltip ?? props.accessibilityLabel}
      aria-label={props.accessibilityLabel}
      data-testid={props.testId}
      data-state={state()}
      class={cx(
        classesAt(layout("container")),
        kindClasses("container"),
        classesAt(layout("cursor"), state()),
      )}
      onClick={onClick}
    >
      <span class={cx(classesAt(layout("content")), classesAt(layout(own.preset.size), "content"), kindClasses("content"))}>
        <Show when={!iconEnd()}>{iconHolder()}</Show>
        {props.children ?? (
          <span class={cx(classesAt(layout("label")), labelHidden() && classesAt(layout("hiddenLabel")))}>
            {props.label}
          </span>
        )}
        <Show when={iconEnd()}>{iconHolder()}</Show>
      </span>
    </Dynamic>
  );
}

export function FilledButton(props: ButtonProps): JSX.Element {
  return <Button {...props} preset={{ size: "sizeBase", kindSection: "filledButton", kind: "normal" }} />;
}

export function SecondaryTextButton(props: ButtonProps): JSX.Element {
  return <Button {...props} preset={{ size: "sizeBase", kindSection: "textButton", kind: "secondary" }} />;
}
