import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { render } from "solid-js/web";
import {
  DeviceBootModeDrawing,
  DeviceCompletedDrawing,
  DeviceLedDrawing,
  DeviceResetDrawing,
  DeviceUsbDrawing,
  ledDrawingClasses,
} from "./device-drawings";
import type { LedEntry } from "./led-state";

// The LED rules of the style sheet, applied by the document to the drawings' markup.
const style = document.createElement("style");
style.textContent = readFileSync(resolve(__dirname, "device-drawings.css"), "utf8");
document.head.append(style);

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

function draw(steps: LedEntry[]) {
  const root = document.createElement("div");
  document.body.append(root);
  dispose = render(() => <DeviceLedDrawing hidePelmoLogo steps={steps} />, root);
  const shown = (id: string) => {
    const element = root.querySelector(`#${id}`);
    if (!element) throw new Error(`no #${id}`);
    return getComputedStyle(element);
  };
  return { root, shown };
}

describe("LED drawing", () => {
  it("forms one state class per entry after the fixed classes", () => {
    expect(ledDrawingClasses([{ led: 1, status: "BLINK" }, { led: 3, status: "ON" }])).toBe(
      "h-[15.25rem] vh-sm:h-[12.1875rem] dark animation__device-zelk--configuration zelk__led-1--BLINK zelk__led-3--ON",
    );
  });

  it("OFF hides light and halo, ON hides the halo, BLINK animates both, no entry shows both steady", () => {
    const { shown } = draw([
      { led: 1, status: "OFF" },
      { led: 2, status: "ON" },
      { led: 3, status: "BLINK" },
    ]);
    expect(shown("led-1").opacity).toBe("0");
    expect(shown("led-2").opacity).not.toBe("0");
    expect(shown("led-2-glow").opacity).toBe("0");
    expect(shown("led-2-light").opacity).not.toBe("0");
    expect(shown("led-3-light").animation).toContain("blink");
    expect(shown("led-3-glow").animation).toContain("scale-blink");
    expect(shown("led-4").opacity).not.toBe("0");
    expect(shown("led-4-glow").opacity).not.toBe("0");
    expect(shown("led-4-light").animation ?? "").not.toContain("blink");
  });

  it("OFF wins over ON for the same LED", () => {
    const { shown } = draw([
      { led: 1, status: "ON" },
      { led: 1, status: "OFF" },
    ]);
    expect(shown("led-1").opacity).toBe("0");
  });

  it("draws the unlit outlines in white under the lights", () => {
    const { root } = draw([]);
    const outlines = [...root.querySelectorAll('rect[stroke="white"]')];
    expect(outlines).toHaveLength(4);
  });

  it("keeps the boot-mode light blinking without state classes", () => {
    const root = document.createElement("div");
    document.body.append(root);
    dispose = render(() => <DeviceBootModeDrawing hidePelmoLogo />, root);
    const light = root.querySelector("#led-1-light");
    const glow = root.querySelector("#led-1-glow");
    expect(light && getComputedStyle(light).animation).toContain("blink");
    expect(glow && getComputedStyle(glow).animation).toContain("scale-blink");
    expect(root.firstElementChild?.getAttribute("class")).toContain("animation__device-zelk--boot-mode-manual");
  });
});

describe("device drawings", () => {
  function mount(node: () => ReturnType<typeof DeviceUsbDrawing>) {
    const root = document.createElement("div");
    document.body.append(root);
    dispose = render(node, root);
    return root;
  }

  it("draws the second maker's mark only when it is not hidden", () => {
    const shown = mount(() => <DeviceResetDrawing />).querySelectorAll("path, rect, circle").length;
    dispose?.();
    const hidden = mount(() => <DeviceResetDrawing hidePelmoLogo />).querySelectorAll("path, rect, circle").length;
    expect(shown).toBeGreaterThan(hidden);
  });

  it("keeps the cable outside the dark group, so it takes the page's primary colour", () => {
    const root = mount(() => <DeviceUsbDrawing hidePelmoLogo />);
    const cable = root.querySelector('[data-part="usb-cable"]');
    expect(cable?.closest(".dark")).toBeNull();
    expect(root.querySelector("svg > g.dark")).not.toBeNull();
    expect(root.querySelector("svg")?.getAttribute("viewBox")).toBe("0 0 191 379");
    expect(root.firstElementChild?.getAttribute("class")).toBe("h-[23.6875rem] vh-sm:h-[18.9375rem]");
  });

  it("gives the completed drawing fixed colours, not roles", () => {
    const root = mount(() => <DeviceCompletedDrawing hidePelmoLogo />);
    expect(root.querySelector(".dark")).toBeNull();
    expect(root.querySelector('circle[stroke="#6EE7B7"]')).not.toBeNull();
    expect(root.innerHTML).not.toMatch(/fill-surface|stroke-on-surface/);
  });
});
