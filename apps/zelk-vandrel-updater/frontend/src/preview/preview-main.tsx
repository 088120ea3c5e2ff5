// Screen preview: shows one state of the flow, chosen by the address's hash, with a made-up
// context, or the whole page against a scripted window interface ("#live-..."). Development only.
import { render } from "solid-js/web";
import { createStore } from "solid-js/store";
import { FakeIpc } from "../api/fake-ipc";
import { buildAppStrings, createStringsStoreStack, I18nProvider, useLocalizer } from "../i18n";
import type { MachineStore } from "../machine/bind-machine";
import type { FlowContext } from "../machine/flow-context";
import { appTheme } from "../theme/app-theme";
import { AppRoot } from "../ui/app-root";
import { defaultTheme } from "../ui/kit/default-theme";
import { Theme } from "../ui/kit/theme";
import { UpdaterView } from "../ui/updater-view";
import { contextOf, previewScenarios } from "./preview-scenarios";
import "../index.css";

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
  const chosen = previewScenarios[name] ?? { state: "zelk-connect-usb", context: {} };
  const value = chosen.state;
  const [state] = createStore<MachineStore<FlowContext>>({
    value,
    context: contextOf(chosen),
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
