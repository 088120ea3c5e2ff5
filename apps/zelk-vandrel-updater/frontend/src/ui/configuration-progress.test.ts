import { describe, expect, it } from "vitest";
import { configurationLeds, configurationSteps, hasFailedStep } from "./configuration-progress";

describe("configuration steps by installation status", () => {
  it.each([
    [32, ["Success", "Progress", "Pending"]],
    [33, ["Success", "Success", "Pending"]],
    [34, ["Success", "Error", "Pending"]],
    [48, ["Success", "Success", "Progress"]],
    [49, ["Success", "Success", "Success"]],
    [50, ["Success", "Success", "Error"]],
    [null, ["Progress", "Pending", "Pending"]],
    [16, ["Progress", "Pending", "Pending"]],
    [17, ["Progress", "Pending", "Pending"]],
    [18, ["Progress", "Pending", "Pending"]],
    [200, ["Progress", "Pending", "Pending"]],
  ] as const)("status %s gives %j", (status, expected) => {
    expect(configurationSteps(status)).toEqual(expected);
  });

  it("counts a step as failed only on Error", () => {
    expect(hasFailedStep(configurationSteps(34))).toBe(true);
    expect(hasFailedStep(configurationSteps(50))).toBe(true);
    expect(hasFailedStep(configurationSteps(49))).toBe(false);
    expect(hasFailedStep(configurationSteps(null))).toBe(false);
  });
});

describe("status LEDs of the configuration drawing", () => {
  const led1 = (status: number | null, error: unknown) => configurationLeds(status, error)[0]?.status;

  it.each([
    // installationStatus, installationError, LED 1
    [32, null, "BLINK"],
    [33, null, "ON"],
    [34, null, "OFF"],
    [48, null, "OFF"],
    [49, null, "OFF"],
    [null, null, "OFF"],
    [17, null, "OFF"],
    // A stored failure turns every LED off, whatever number came last.
    [32, { kind: "DeviceNotFound", message: null }, "OFF"],
    [33, "install_setup failed", "OFF"],
  ] as const)("status %s with error %j: LED 1 %s", (status, error, expected) => {
    expect(led1(status, error)).toBe(expected);
  });

  it("always lists LEDs 1 to 4 in order, 2 to 4 off", () => {
    for (const status of [32, 33, null]) {
      const leds = configurationLeds(status, null);
      expect(leds.map((entry) => entry.led)).toEqual([1, 2, 3, 4]);
      expect(leds.slice(1).map((entry) => entry.status)).toEqual(["OFF", "OFF", "OFF"]);
    }
  });
});
