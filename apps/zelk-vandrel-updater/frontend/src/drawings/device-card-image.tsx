import type { JSX } from "solid-js";
import { WordMark } from "./front-view";

/** A small controller seen slightly from the side, its housing stepped; page colours. */
export function DeviceCardImage(): JSX.Element {
  const edge = "fill-surface stroke-on-surface";
  return (
    <svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 129 127" class="w-full h-full" data-drawing="card">
      <defs>
        <clipPath id="zelk-card-clip">
          <rect x="0" y="0" width="128.34" height="127" />
        </clipPath>
      </defs>
      <g clip-path="url(#zelk-card-clip)" stroke-width="0.7" stroke-linejoin="round">
        <path class={edge} d="M116.1 0.3H128V126.4H116.1Z" />
        <path class={edge} d="M17.1 0.3H116.1V17H17.1Z" />
        <path class={edge} d="M7.6 17H106.6V29.1H7.6Z" />
        <path class={edge} d="M17.1 109.8H116.1V126.4H17.1Z" />
        <path class={edge} d="M7.6 97.6H106.6V109.8H7.6Z" />
        <path class={edge} d="M106.6 17L116.1 17V109.8L106.6 109.8Z" />
        <path class={edge} d="M0.3 29.1H99.4V97.6H0.3Z" />
        <path class={edge} d="M99.4 29.1L106.6 29.1V97.6L99.4 97.6Z" />
        <path class="stroke-on-surface" fill="none" d="M7.6 35.4H92.4M7.6 91.3H92.4" />
      </g>
      {/* family word mark, frame 15.3-84.4 x 50.2-76.5 */}
      <WordMark x={15.3} y={50.2} scale={1.607} frameClass="stroke-on-surface" letterClass="fill-on-surface" frameWidth={0.8} />
    </svg>
  );
}
