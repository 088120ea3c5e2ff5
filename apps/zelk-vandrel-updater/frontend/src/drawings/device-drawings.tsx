import { For, type JSX } from "solid-js";
import { ResetCallout } from "./callout";
import { FrontMarks, FrontView, LED_SIZE, STATUS_LED_Y, statusLedX } from "./front-view";
import { ledStateClass, type LedEntry } from "./led-state";
import { LED_COLOR, fixedPaint, rolePaint } from "./paint";
import "./device-drawings.css";

export interface DrawingProps {
  /** False or absent draws the second maker's mark under the device maker's. */
  hidePelmoLogo?: boolean;
}

const svgNs = "http://www.w3.org/2000/svg";

/** The controller with a USB-C cable coming up to it from below. */
export function DeviceUsbDrawing(props: DrawingProps): JSX.Element {
  return (
    <div class="h-[23.6875rem] vh-sm:h-[18.9375rem]" data-drawing="usb">
      <svg xmlns={svgNs} viewBox="0 0 191 379" class="h-full w-auto mx-auto">
        <g class="dark">
          <FrontView paint={rolePaint} />
          <FrontMarks paint={rolePaint} hidePelmoLogo={props.hidePelmoLogo} />
        </g>
        <g class="stroke-primary" fill="none" stroke-width="2" stroke-linejoin="round" data-part="usb-cable">
          <path d="M6.7 272.7V258.4a5 5 0 0 1 5-5H28.3a5 5 0 0 1 5 5V272.7" />
          <rect x="2.1" y="272.7" width="35.8" height="58.3" rx="4" />
          <path d="M12.8 331V350.3a4 4 0 0 0 4 4H23.1a4 4 0 0 0 4-4V331" />
          <path d="M15.4 379V354.3M24.6 354.3V379" />
          <path d="M12.4 262.6H27.6" stroke-width="1.2" stroke-linecap="round" />
        </g>
      </svg>
    </div>
  );
}

/** The controller with a callout to its red reset button: press once. */
export function DeviceResetDrawing(props: DrawingProps): JSX.Element {
  return (
    <div class="h-[15.3125rem] vh-sm:h-[12.25rem]" data-drawing="reset">
      <svg xmlns={svgNs} viewBox="0 0 260 245" class="w-full h-full">
        <g class="dark" transform="translate(34.2 0.5)">
          <FrontView paint={rolePaint} resetButtonFill="#FF0000" />
          <FrontMarks paint={rolePaint} hidePelmoLogo={props.hidePelmoLogo} />
        </g>
        <ResetCallout ringX={12.5} ringY={85.3} buttonX={56.4} buttonY={85.5} />
      </svg>
    </div>
  );
}

/** The controller with the light above its reset button blinking slowly: the boot loader runs. */
export function DeviceBootModeDrawing(props: DrawingProps): JSX.Element {
  return (
    <div class="h-[15.25rem] vh-sm:h-[12.1875rem] animation__device-zelk--boot-mode-manual" data-drawing="boot-mode">
      <svg xmlns={svgNs} viewBox="0 0 259 244" class="w-full h-full">
        <g class="dark">
          <g transform="translate(33.7 0)">
            <FrontView paint={rolePaint} resetButtonFill="#FF0000" />
          </g>
          <g id="led-1">
            <rect id="led-1-light" x="53.2" y="68.3" width={LED_SIZE} height={LED_SIZE} fill={LED_COLOR} stroke={LED_COLOR} stroke-width="0.7" />
            <circle id="led-1-glow" cx="55.85" cy="71" r="15" fill={LED_COLOR} fill-opacity="0.4" />
          </g>
        </g>
        <g class="dark" transform="translate(33.7 0)">
          <FrontMarks paint={rolePaint} hidePelmoLogo={props.hidePelmoLogo} />
        </g>
        <ResetCallout ringX={12.0} ringY={84.8} buttonX={55.9} buttonY={85.0} />
      </svg>
    </div>
  );
}

const ledGlowX = [6.85, 18.85, 31.85, 43.85];

export interface DeviceLedDrawingProps extends DrawingProps {
  steps: readonly LedEntry[];
}

/** The block's class list: the fixed classes, then one state class per entry in list order. */
export function ledDrawingClasses(steps: readonly LedEntry[]): string {
  return [
    "h-[15.25rem]",
    "vh-sm:h-[12.1875rem]",
    "dark",
    "animation__device-zelk--configuration",
    ...steps.map(ledStateClass),
  ].join(" ");
}

/** The controller with its four status LEDs showing the configuration's progress. */
export function DeviceLedDrawing(props: DeviceLedDrawingProps): JSX.Element {
  return (
    <div class={ledDrawingClasses(props.steps)} data-drawing="led">
      <svg xmlns={svgNs} viewBox="0 0 191 244" class="w-full h-full">
        <FrontView paint={rolePaint} />
        <FrontMarks paint={rolePaint} hidePelmoLogo={props.hidePelmoLogo} />
        <For each={statusLedX}>
          {(x, index) => {
            const n = index() + 1;
            return (
              <>
                <rect x={x} y={STATUS_LED_Y} width={LED_SIZE} height={LED_SIZE} fill="none" stroke="white" stroke-width="0.7" />
                <g id={`led-${n}`}>
                  <rect id={`led-${n}-light`} x={x} y={STATUS_LED_Y} width={LED_SIZE} height={LED_SIZE} fill={LED_COLOR} stroke={LED_COLOR} stroke-width="0.7" />
                  <rect id={`led-${n}-glow`} x={ledGlowX[index()]} y="145.03" width="30" height="31" rx="15" fill={LED_COLOR} fill-opacity="0.4" />
                </g>
              </>
            );
          }}
        </For>
      </svg>
    </div>
  );
}

function ResultDrawing(props: DrawingProps & { color: string; kind: "completed" | "error"; children: JSX.Element }): JSX.Element {
  const filterId = () => `zelk-${props.kind}-glow`;
  return (
    <div class="h-[15.25rem] vh-sm:h-[12.1875rem]" data-drawing={props.kind}>
      <svg xmlns={svgNs} viewBox="0 0 191 244" class="w-full h-full">
        <defs>
          <filter id={filterId()} filterUnits="userSpaceOnUse" x="33" y="53" width="124" height="124">
            <feGaussianBlur stdDeviation="20" />
          </filter>
        </defs>
        <FrontView paint={fixedPaint} />
        <FrontMarks paint={fixedPaint} hidePelmoLogo={props.hidePelmoLogo} />
        <circle cx="95" cy="115" r="21" fill={props.color} opacity="0.7" filter={`url(#${filterId()})`} />
        <circle cx="95" cy="115" r="21" fill="#111415" stroke={props.color} stroke-width="2" />
        <g fill="none" stroke={props.color} stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
          {props.children}
        </g>
      </svg>
    </div>
  );
}

/** The controller dimmed behind a green check: the runtime is installed. */
export function DeviceCompletedDrawing(props: DrawingProps): JSX.Element {
  return (
    <ResultDrawing kind="completed" color="#6EE7B7" hidePelmoLogo={props.hidePelmoLogo}>
      <polyline points="85 115.5 92 123 105 106" />
    </ResultDrawing>
  );
}

/** The controller dimmed behind a red cross: a step has failed. */
export function DeviceErrorDrawing(props: DrawingProps): JSX.Element {
  return (
    <ResultDrawing kind="error" color="#FFB4AB" hidePelmoLogo={props.hidePelmoLogo}>
      <line x1="87" y1="107" x2="103" y2="123" />
      <line x1="103" y1="107" x2="87" y2="123" />
    </ResultDrawing>
  );
}
