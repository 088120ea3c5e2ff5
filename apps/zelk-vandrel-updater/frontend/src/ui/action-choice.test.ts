import { describe, expect, it } from "vitest";
import { actionChoice } from "./action-choice";

const base = { showNext: true, nextEnabled: false, drivers: null, installationStatus: null };

describe("action band by state and context", () => {
  it.each([
    ["zelk-drivers-check", {}, "spinner"],
    ["zelk-drivers-install", {}, "spinner"],
    ["splash", {}, "spinner"],
    ["zelk-connect-usb", {}, "spinner"],
    ["zelk-reset", {}, "spinner"],
    ["zelk-enter-boot-mode", {}, "spinner"],
    ["zelk-enter-boot-mode-manual", {}, "spinner"],
    ["zelk-prepare-installation", {}, "spinner"],
    ["zelk-setup", { installationStatus: 32 }, "spinner"],
    ["vandrel-runtime-installation", { installationStatus: 48 }, "spinner"],
    ["zelk-drivers-action", { drivers: false }, "splashActionInstallDrivers"],
    ["zelk-drivers-action", { drivers: true }, "splashActionStart"],
    ["zelk-drivers-action", { drivers: null }, "none"],
    ["zelk-setup", { installationStatus: 34 }, "globalRetry"],
    ["vandrel-runtime-installation", { installationStatus: 50 }, "globalRetry"],
    ["network-error", {}, "globalRetry"],
    ["zelk-connected", {}, "zelkConnectedActionStart"],
    // Before the first progress number and after any other number the band stays empty.
    ["zelk-setup", { installationStatus: null }, "none"],
    ["zelk-setup", { installationStatus: 33 }, "none"],
    ["vandrel-runtime-installation", { installationStatus: 33 }, "none"],
    ["vandrel-runtime-installation", { installationStatus: 49 }, "none"],
    ["vandrel-runtime-installation", { installationStatus: 34 }, "none"],
    ["completed", {}, "none"],
    // Nothing at all until the machine first shows its actions.
    ["zelk-drivers-action", { showNext: false, drivers: true }, "none"],
    ["zelk-connect-usb", { showNext: false }, "none"],
  ] as const)("%s with %j shows %s", (state, context, expected) => {
    const choice = actionChoice(state, { ...base, ...context });
    const shown = choice === undefined ? "none" : choice.kind === "spinner" ? "spinner" : choice.labelKey;
    expect(shown).toBe(expected);
  });

  it("wires each button to its handler and icon", () => {
    expect(actionChoice("network-error", base)).toMatchObject({ handler: "retry", icon: "retry" });
    expect(actionChoice("zelk-drivers-action", { ...base, drivers: false })).toMatchObject({
      handler: "next",
      icon: "arrow-right",
    });
  });

  it("disables the start-installation button until the machine enables it", () => {
    expect(actionChoice("zelk-connected", base)).toMatchObject({ disabled: true });
    expect(actionChoice("zelk-connected", { ...base, nextEnabled: true })).toMatchObject({ disabled: false });
  });
});
