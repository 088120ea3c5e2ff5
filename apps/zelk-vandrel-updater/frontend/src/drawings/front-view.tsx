import { For, Show, type JSX } from "solid-js";
import type { FrontPaint } from "./paint";

// The controller's front, a DIN-rail module, in the units of the 191 x 244 drawings. The
// reset and boot-mode drawings move it right to make room for their callout.

/** A rectangle with chamfered corners: the key frames and LED windows. */
export function bevelPath(x0: number, y0: number, x1: number, y1: number, bevel: number): string {
  const b = bevel;
  return (
    `M${x0 + b} ${y0}H${x1 - b}L${x1} ${y0 + b}V${y1 - b}L${x1 - b} ${y1}` +
    `H${x0 + b}L${x0} ${y1 - b}V${y0 + b}Z`
  );
}

function Screw(props: { cx: number; cy: number; paint: FrontPaint }): JSX.Element {
  return (
    <g class={props.paint.line} fill="none" stroke-width="0.7">
      <circle cx={props.cx} cy={props.cy} r="5.5" />
      <circle cx={props.cx} cy={props.cy} r="3.6" />
      <line x1={props.cx - 2.5} y1={props.cy + 2.5} x2={props.cx + 2.5} y2={props.cy - 2.5} />
    </g>
  );
}

const upperScrews = [
  ...[0, 1, 2, 3, 4, 5].map((i) => 14.2 + i * 13.58),
  ...[0, 1, 2, 3, 4, 5].map((i) => 109.1 + i * 13.66),
];
const lowerScrews = [14.0, 26.6, 64.2, 76.8, 114.4, 127.0, 164.6, 177.2];
const seams = [31.65, 54.65, 176.65, 199.65];
const indicatorSquares = [151.4, 159.87, 168.33, 176.8];
/** Left edges of the four status LEDs, 1 to 4. */
export const statusLedX = [19.5, 31.8, 44.1, 56.4];
export const STATUS_LED_Y = 157.83;
export const LED_SIZE = 5.4;

export interface FrontViewProps {
  paint: FrontPaint;
  /** Fill of the reset button; unfilled when absent. */
  resetButtonFill?: string;
}

/** Housing, terminals, seams, frames, windows, port and foot; the marks are drawn apart. */
export function FrontView(props: FrontViewProps): JSX.Element {
  const p = () => props.paint;
  return (
    <g>
      <rect x="1" y="1" width="189.6" height="229" rx="1.5" class={p().housing} stroke-width="0.7" />
      <g class={p().features}>
        <For each={upperScrews}>{(cx) => <Screw cx={cx} cy={18} paint={p()} />}</For>
        <rect x="94.5" y="1" width="2.6" height="30.5" class={p().solid} />
        <rect x="94.5" y="199.8" width="2.6" height="30.2" class={p().solid} />
        <For each={seams}>
          {(y) => <line x1="1" y1={y} x2="190.6" y2={y} class={p().line} stroke-width="0.7" />}
        </For>
        <g class={p().line} fill="none" stroke-width="0.7">
          {/* three-way connector */}
          <rect x="103.2" y="40.6" width="39.6" height="12.4" rx="2" />
          <circle cx="110.1" cy="46.8" r="3.6" />
          <circle cx="123" cy="46.8" r="3.6" />
          <circle cx="135.9" cy="46.8" r="3.6" />
          {/* left key frame: square light above the reset button */}
          <path d={bevelPath(12.1, 61, 32.3, 96.3, 2.5)} />
          <path d={bevelPath(13.6, 62.5, 30.8, 94.8, 1.6)} stroke-width="0.4" />
          <rect x="19.5" y="68.3" width={LED_SIZE} height={LED_SIZE} />
          {/* right key frame: square light above the round key */}
          <path d={bevelPath(48.8, 61, 69, 96.3, 2.5)} />
          <path d={bevelPath(50.3, 62.5, 67.5, 94.8, 1.6)} stroke-width="0.4" />
          <rect x="56.2" y="68.3" width={LED_SIZE} height={LED_SIZE} />
          <circle cx="58.9" cy="85" r="5.2" />
          <circle cx="58.9" cy="85" r="3.3" stroke-width="0.4" />
          <For each={indicatorSquares}>
            {(x) => <rect x={x} y="59.6" width={LED_SIZE} height={LED_SIZE} />}
          </For>
          {/* status LED window */}
          <path d={bevelPath(12.1, 150.1, 69, 170.3, 2.5)} />
          <For each={statusLedX}>
            {(x) => <rect x={x} y={STATUS_LED_Y} width={LED_SIZE} height={LED_SIZE} />}
          </For>
          {/* two-light window */}
          <path d={bevelPath(119.8, 150.1, 152.3, 170.3, 2.5)} />
          <rect x="128.5" y={STATUS_LED_Y} width={LED_SIZE} height={LED_SIZE} />
          <rect x="138.2" y={STATUS_LED_Y} width={LED_SIZE} height={LED_SIZE} />
          {/* circular port between the two lower seams */}
          <circle cx="123.05" cy="184.15" r="6.15" />
          <circle cx="123.05" cy="184.15" r="3.4" stroke-width="0.4" />
        </g>
        <circle
          cx="22.2"
          cy="85"
          r="2.9"
          class={p().line}
          stroke-width="0.7"
          fill={props.resetButtonFill ?? "none"}
        />
        <For each={lowerScrews}>{(cx) => <Screw cx={cx} cy={213} paint={p()} />}</For>
      </g>
      <path
        d="M33.4 230V238.6L36.2 243.3H78V240.3H113.7V243.3H155.5L158.3 238.6V230Z"
        class={p().foot}
        stroke-width="0.7"
      />
    </g>
  );
}

// Block capitals of the family word mark, 8 units high, filled.
const wordMarkLetters = [
  // Z
  "M0 0H6V1.6L1.9 6.4H6V8H0V6.4L4.1 1.6H0Z",
  // E
  "M0 0H5V1.5H1.6V3.25H4.4V4.75H1.6V6.5H5V8H0Z",
  // L
  "M0 0H1.6V6.4H5V8H0Z",
  // K
  "M0 0H1.6V3.3L4.4 0H6.4L3 3.9L6.6 8H4.6L2 5L1.6 5.5V8H0Z",
];
const wordMarkAdvance = [8.5, 7.5, 7.5, 0];

/** The family name in capitals inside its frame; `x`, `y`, `scale` place the 43 x 16.4 box. */
export function WordMark(props: { x: number; y: number; scale?: number; frameClass: string; letterClass: string; frameWidth?: number }): JSX.Element {
  const offsets = wordMarkAdvance.reduce<number[]>((acc, _w, i) => {
    acc.push(i === 0 ? 0 : (acc[i - 1] ?? 0) + (wordMarkAdvance[i - 1] ?? 0));
    return acc;
  }, []);
  // 30.1 units of letters centred in the 43-unit frame, 8 units high in its 16.4.
  return (
    <g transform={`translate(${props.x} ${props.y}) scale(${props.scale ?? 1})`}>
      <rect
        x="0.65"
        y="0.65"
        width="41.7"
        height="15.1"
        fill="none"
        class={props.frameClass}
        stroke-width={props.frameWidth ?? 1.3}
      />
      <g transform="translate(6.45 4.2)" class={props.letterClass}>
        <For each={wordMarkLetters}>
          {(d, i) => <path d={d} transform={`translate(${offsets[i()] ?? 0} 0)`} />}
        </For>
      </g>
    </g>
  );
}

/** The device maker's symbol and name, drawn as an abstract mark. */
function MakerMark(props: { paint: FrontPaint }): JSX.Element {
  return (
    <g class={props.paint.solid}>
      <path
        fill-rule="evenodd"
        d="M103 81.8a6.8 6.8 0 1 1 0 13.6a6.8 6.8 0 1 1 0-13.6ZM103 84.3a4.3 4.3 0 1 0 0 8.6a4.3 4.3 0 1 0 0-8.6Z"
      />
      <circle cx="103" cy="88.6" r="1.9" />
      <rect x="113" y="85.6" width="9.5" height="6" rx="1" />
      <rect x="124.3" y="85.6" width="6.2" height="6" rx="1" />
      <rect x="132.3" y="85.6" width="11" height="6" rx="1" />
      <rect x="145.1" y="85.6" width="9.1" height="6" rx="1" />
    </g>
  );
}

/** The second maker's mark: a symbol above a word mark, with a small framed label at its right. */
function SecondMakerMark(props: { paint: FrontPaint }): JSX.Element {
  return (
    <g>
      <g class={props.paint.solid}>
        <path d="M108 102.4L113.5 108.4H102.5Z" />
        <rect x="96.1" y="111" width="29" height="5" rx="1" />
        <rect x="96.1" y="118.3" width="20" height="5" rx="1" />
      </g>
      <rect
        x="130.5"
        y="110.5"
        width="23"
        height="9"
        rx="1.5"
        fill="none"
        class={props.paint.line}
        stroke-width="0.7"
      />
      <rect x="134" y="113.6" width="16" height="2.8" rx="0.6" class={props.paint.solid} />
    </g>
  );
}

export interface FrontMarksProps {
  paint: FrontPaint;
  hidePelmoLogo?: boolean;
}

/** The marks of the front: the device maker's, the family's and, unless hidden, the second maker's. */
export function FrontMarks(props: FrontMarksProps): JSX.Element {
  return (
    <g class={props.paint.features}>
      <MakerMark paint={props.paint} />
      <WordMark x={19.2} y={110.9} frameClass={props.paint.line} letterClass={props.paint.solid} />
      <Show when={props.hidePelmoLogo !== true}>
        <SecondMakerMark paint={props.paint} />
      </Show>
    </g>
  );
}
