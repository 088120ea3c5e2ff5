import { describe, expect, it } from "vitest";
import type { AppMetadata } from "../api";
import { copyrightYear } from "./copyright-year";
import { deviceRecord, deviceTypeLabel } from "./device-record";
import { runtimeDescription, runtimeVersion } from "./runtime-release";
import { acceptsNext, acceptsRetry, hideHeaderLogo, introSubtitleKey, showSkip } from "./screen-choice";

describe("footer year", () => {
  it.each([
    [2024, "2024"],
    [2026, "2024 - 2026"],
    [2023, "2024 - 2023"],
  ])("%i gives %s", (year, expected) => expect(copyrightYear(year)).toBe(expected));
});

describe("intro subtitle", () => {
  it.each([
    ["zelk-drivers-check", null, "splashSubtitleDriversCheck"],
    ["zelk-drivers-action", true, "splashSubtitleDriversCheck"],
    ["zelk-drivers-action", false, "splashSubtitleDrivers"],
    ["zelk-drivers-action", null, "splashSubtitleDrivers"],
    ["zelk-drivers-install", true, "splashSubtitleDrivers"],
    ["splash", true, "splashSubtitle"],
  ] as const)("%s with drivers %s: %s", (state, drivers, key) => {
    expect(introSubtitleKey(state, drivers)).toBe(key);
  });
});

describe("shell values by state", () => {
  it("hides the header logo exactly on the intro states", () => {
    const hidden = ["zelk-drivers-check", "zelk-drivers-action", "zelk-drivers-install", "splash"];
    for (const state of hidden) expect(hideHeaderLogo(state)).toBe(true);
    for (const state of ["network-error", "zelk-connect-usb", "zelk-setup", "completed"]) {
      expect(hideHeaderLogo(state)).toBe(false);
    }
  });

  it("offers skip only on the network error with a local release", () => {
    expect(showSkip("network-error", "Local")).toBe(true);
    expect(showSkip("network-error", null)).toBe(false);
    expect(showSkip("network-error", "Remote")).toBe(false);
    expect(showSkip("zelk-connect-usb", "Local")).toBe(false);
  });

  it("filters NEXT and RETRY to the states that take them", () => {
    const states = ["zelk-drivers-action", "zelk-connected", "network-error", "zelk-setup", "vandrel-runtime-installation", "splash", "completed"];
    expect(states.filter(acceptsNext)).toEqual(["zelk-drivers-action", "zelk-connected", "network-error"]);
    expect(states.filter(acceptsRetry)).toEqual(["network-error", "zelk-setup", "vandrel-runtime-installation"]);
  });
});

describe("connected screen records", () => {
  it("fills the device record from the found controller", () => {
    expect(deviceRecord(null)).toEqual({
      deviceType: "Unknown",
      serial: "-",
      status: "Unknown",
      version: "-",
      updatedAt: null,
      pid: 0,
      vid: 0,
    });
    const found = deviceRecord({ deviceType: "Vandrel", serial: "A1", vid: 13777, pid: 1124 });
    expect(found).toMatchObject({ deviceType: "Vandrel", serial: "A1", vid: 13777, pid: 1124, version: "-" });
    const read = deviceRecord({
      deviceType: "Vandrel",
      serial: "-",
      vid: 13777,
      pid: 1124,
      version: "1.2.3.4",
      status: "Unknown",
      updatedAt: null,
    });
    expect(read.version).toBe("1.2.3.4");
  });

  it("shows the model in capitals and an unknown one as a dash", () => {
    expect(deviceTypeLabel("Vandrel")).toBe("VANDREL");
    expect(deviceTypeLabel("Unknown")).toBe("-");
  });

  const metadata = (description: AppMetadata["description"]): AppMetadata => ({
    version: "2.1.0",
    description,
    setup: null,
    firmware: { url: "https://example.invalid/fw.bin", name: "fw.bin", hash: "00", description: null },
  });

  it.each([
    ["en", { en: "English", it: "Italiano" }, "English"],
    ["it", { en: "English", it: "Italiano" }, "Italiano"],
    ["it", { en: "English", it: null }, "English"],
    ["it", { en: "English", it: "" }, "English"],
    ["en", { en: null, it: "Italiano" }, undefined],
    ["en", null, undefined],
  ] as const)("language %s with %j describes the release as %s", (language, description, expected) => {
    expect(runtimeDescription(metadata(description), language)).toBe(expected);
  });

  it("names the release version, a dash without metadata", () => {
    expect(runtimeVersion(metadata(null))).toBe("2.1.0");
    expect(runtimeVersion(null)).toBe("-");
  });
});
