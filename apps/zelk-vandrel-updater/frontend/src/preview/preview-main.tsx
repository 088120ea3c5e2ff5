// Screen preview: shows one state of the flow, chosen by the address's hash, with a made-up
// context, or the whole page against a scripted window interface ("#live-..."). Development only.
import { render } from "solid-js/web";
import { createStore } from "solid-js/store";
import { FakeIpc } from "../api/fake-ipc";
import type { AppMetadata } from "../api";
import { buildAppStrings, createStringsStoreStack, I18nProvider, useLocalizer } from "../i18n";
import type { MachineStore } from "../machine/bind-machine";
import { initialFlowContext, type FlowContext } from "../machine/flow-context";
import { appTheme } from "../theme/app-theme";
import { AppRoot } from "../ui/app-root";
import { defaultTheme } from "../ui/kit/default-theme";
import { Theme } from "../ui/kit/theme";
import { UpdaterView } from "../ui/updater-view";
import "../index.css";

const metadata: AppMetadata = {
  version: "3.4.0",
  description: { en: "Faster start-up and a steadier serial link.", it: "Avvio più rapido e collegamento seriale più stabile." },
  setup: { url: "https://example.invalid/setup.bin", name: "setup.bin", hash: "aa", description: null },
  firmware: { url: "https://example.invalid/runtime.bin", name: "runtime.bin", hash: "bb", description: null },
};
const device = { deviceType: "Vandrel", serial: "-", vid: 13777, pid: 1124, version: "1.2.3.4", status: "Unknown", updatedAt: null } as const;

const scenarios: Record<string, [string, Partial<FlowContext>]> = {
  "drivers-missing": ["zelk-drivers-action", { drivers: false }],
  "drivers-ok": ["zelk-drivers-action", { drivers: true, nextEnabled: true }],
  splash: ["splash", {}],
  "network-error": ["network-error", {}],
  "network-local": ["network-error", { appDataSource: "Local", appMetadata: metadata }],
  "connect-usb": ["zelk-connect-usb", {}],
  reset: ["zelk-reset", {}],
  connected: ["zelk-connected", { nextEnabled: true, appMetadata: metadata, zelkDevice: device }],
  "boot-manual": ["zelk-enter-boot-mode-manual", {}],
  "setup-32": ["zelk-setup", { installationStatus: 32 }],
  "setup-33": ["zelk-setup", { installationStatus: 33 }],
  "setup-34": ["zelk-setup", { installationStatus: 34, installationError: { kind: "Timeout" } }],
  "runtime-48": ["vandrel-runtime-installation", { installationStatus: 48 }],
  "runtime-50": ["vandrel-runtime-installation", { installationStatus: 50, installationError: { kind: "FirmwareFlashError" } }],
  completed: ["completed", {}],
};

function live(language: string) {
  const never = () => new Promise<never>(() => undefined);
  new FakeIpc()
    .on("get_application_language", () => Promise.resolve(language))
    .on("get_application_version", () => Promise.resolve("1.0"))
    .on("has_zelk_drivers", () => Promise.resolve(false))
    .on("install_zelk_drivers", never)
    .install();
  return () => <AppRoot />;
}

function scenario(name: string, language: string) {
  const [value, context] = scenarios[name] ?? ["zelk-connect-usb", {}];
  const [state] = createStore<MachineStore<FlowContext>>({
    value,
    context: { ...initialFlowContext, showNext: true, ...context },
    meta: {},
    children: {},
    matches: (id: string) => id === value,
  });
  const strings = createStringsStoreStack((stack) => stack.addStore(buildAppStrings()));
  function View() {
    const localizer = useLocalizer();
    return <UpdaterView state={state} send={(event) => console.log(event)} localizer={localizer} language={language} version="1.0" />;
  }
  return () => (
    <Theme base={[defaultTheme, appTheme]}>
      <I18nProvider strings={strings} language={language}>
        <View />
      </I18nProvider>
    </Theme>
  );
}

const [name = "", language = "en"] = window.location.hash.slice(1).split(":");
const root = document.getElementById("root");
if (root) {
  render(name.startsWith("live") ? live(language) : scenario(name, language), root);
}
