import type { JSX } from "solid-js";
import { Icon, type IconColorProps } from "./icon";

// The page's icons, all outlines in the current text colour unless colours are passed.

export function ArrowRightIcon(props: IconColorProps): JSX.Element {
  return (
    <Icon size="16" {...props}>
      <line x1="0.5" y1="8" x2="15.5" y2="8" />
      <polyline points="10.5 3 15.5 8 10.5 13" />
    </Icon>
  );
}

export function RetryIcon(props: IconColorProps): JSX.Element {
  return (
    <Icon size="16" {...props}>
      <path d="M.523,7.408A7.5,7.5,0,0,1,15.2,5.9" />
      <polyline points="15.162 0.569 15.211 5.904 10.124 4.202" />
      <path d="M15.477,8.592A7.5,7.5,0,0,1,.8,10.1" />
      <polyline points="0.838 15.431 0.789 10.096 5.876 11.798" />
    </Icon>
  );
}

export function SkipIcon(props: IconColorProps): JSX.Element {
  return (
    <Icon size="18" {...props}>
      <polyline points="9.75 4.75 14 9 9.75 13.25" stroke={props.secondaryFill} />
      <polyline points="5 4.75 9.25 9 5 13.25" stroke={props.fill} />
    </Icon>
  );
}

export function StepProgressIcon(props: IconColorProps): JSX.Element {
  return (
    <Icon size="18" {...props}>
      <circle cx="9" cy="9" r="8" opacity="0.4" stroke-linecap="square" />
      <path
        d="M9 1C11.1217 1 13.1566 1.84285 14.6569 3.34315C16.1571 4.84344 17 6.87827 17 9"
        stroke-linecap="square"
      />
    </Icon>
  );
}

export function StepSuccessIcon(props: IconColorProps): JSX.Element {
  return (
    <Icon size="18" {...props}>
      <circle cx="9" cy="9" r="7.25" />
      <polyline points="5.75 9.25 8 11.75 12.25 6.25" />
    </Icon>
  );
}

export function StepErrorIcon(props: IconColorProps): JSX.Element {
  return (
    <Icon size="18" {...props}>
      <circle cx="9" cy="9" r="7.25" />
      <line x1="6.25" y1="6.25" x2="11.75" y2="11.75" />
      <line x1="11.75" y1="6.25" x2="6.25" y2="11.75" />
    </Icon>
  );
}

export function SpinnerIcon(props: IconColorProps): JSX.Element {
  return (
    <Icon size="16" {...props}>
      <circle cx="8" cy="8" r="7.5" opacity="0.4" stroke-linecap="square" />
      <path d="M8,.5A7.5,7.5,0,0,1,15.5,8" stroke-linecap="square" />
    </Icon>
  );
}
