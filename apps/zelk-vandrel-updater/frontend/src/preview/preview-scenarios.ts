// The preview's made-up flow positions: a state with the context the machine would hold there,
// named for the address's hash. Every state has one; the installation states also show the empty
// action band they have before the first progress number and after a finished setup, and one
// position shows the band as it is before the machine's first entry, with no action at all.

import type { AppMetadata, ZelkDevice } from "../api";
import { initialFlowContext, type FlowContext } from "../machine/flow-context";
import type { ScreenState } from "../machine/screen-state";

export interface PreviewScenario {
  state: ScreenState;
  context: Partial<FlowContext>;
}

const metadata: AppMetadata = {
  version: "3.4.0",
  description: {
    en: "Faster start-up and a steadier serial link.",
    it: "Avvio più rapido e collegamento seriale più stabile.",
  },
  setup: { url: "https://example.invalid/setup.bin", name: "setup.bin", hash: "aa", description: null },
  firmware: { url: "https://example.invalid/runtime.bin", name: "runtime.bin", hash: "bb", description: null },
};
const device: ZelkDevice = {
  deviceType: "Vandrel",
  serial: "-",
  vid: 13777,
  pid: 1124,
  version: "1.2.3.4",
  status: "Unknown",
  updatedAt: null,
};

const scenario = (state: ScreenState, context: Partial<FlowContext> = {}): PreviewScenario => ({ state, context });

export const previewScenarios: Record<string, PreviewScenario> = {
  "drivers-check": scenario("zelk-drivers-check"),
  "drivers-missing": scenario("zelk-drivers-action", { drivers: false, nextEnabled: true }),
  "drivers-ok": scenario("zelk-drivers-action", { drivers: true, nextEnabled: true }),
  "drivers-install": scenario("zelk-drivers-install", { drivers: false, nextEnabled: true }),
  splash: scenario("splash"),
  "network-error": scenario("network-error", { nextEnabled: true }),
  "network-local": scenario("network-error", { nextEnabled: true, appDataSource: "Local", appMetadata: metadata }),
  "connect-usb": scenario("zelk-connect-usb", { appMetadata: metadata, appDataSource: "Remote" }),
  reset: scenario("zelk-reset", { appMetadata: metadata }),
  connected: scenario("zelk-connected", { nextEnabled: true, appMetadata: metadata, zelkDevice: device }),
  "enter-boot-mode": scenario("zelk-enter-boot-mode", { nextEnabled: true, appMetadata: metadata, zelkDevice: device }),
  "boot-manual": scenario("zelk-enter-boot-mode-manual", { appMetadata: metadata, zelkDevice: device }),
  "prepare-installation": scenario("zelk-prepare-installation", { appMetadata: metadata, zelkDevice: device }),
  "setup-start": scenario("zelk-setup", { appMetadata: metadata, installationStatus: null }),
  "setup-32": scenario("zelk-setup", { appMetadata: metadata, installationStatus: 32 }),
  "setup-33": scenario("zelk-setup", { appMetadata: metadata, installationStatus: 33 }),
  "setup-34": scenario("zelk-setup", {
    appMetadata: metadata,
    installationStatus: 34,
    installationError: { kind: "Timeout" },
  }),
  "runtime-after-setup": scenario("vandrel-runtime-installation", { appMetadata: metadata, installationStatus: 33 }),
  "runtime-start": scenario("vandrel-runtime-installation", { installationStatus: null }),
  "runtime-48": scenario("vandrel-runtime-installation", { appMetadata: metadata, installationStatus: 48 }),
  "runtime-50": scenario("vandrel-runtime-installation", {
    appMetadata: metadata,
    installationStatus: 50,
    installationError: { kind: "FirmwareFlashError" },
  }),
  completed: scenario("completed", { appMetadata: metadata, installationStatus: 49 }),
  "actions-hidden": scenario("zelk-drivers-check", { showNext: false }),
};

/** The whole context of a scenario; the band shows its actions unless the scenario says not. */
export function contextOf(scenario: PreviewScenario): FlowContext {
  return { ...initialFlowContext, showNext: true, ...scenario.context };
}
