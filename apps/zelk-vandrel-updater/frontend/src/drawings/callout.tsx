import type { JSX } from "solid-js";

/**
 * The primary-coloured pointer to the reset button: a ring against the drawing's left edge and
 * a bar with a round end running to the button's centre. Drawn outside `.dark`, so it takes the
 * page's primary colour.
 */
export function ResetCallout(props: { ringX: number; ringY: number; buttonX: number; buttonY: number }): JSX.Element {
  const barStart = () => props.ringX + 11.8;
  return (
    <g class="fill-primary stroke-primary" data-part="callout">
      <circle cx={props.ringX} cy={props.ringY} r="10.8" fill="none" stroke-width="2" />
      <path
        stroke="none"
        d={`M${barStart() - 0.5} ${props.buttonY - 1}H${props.buttonX}a1 1 0 0 1 0 2H${barStart() - 0.5}Z`}
      />
    </g>
  );
}
