import { afterEach, describe, expect, it } from "vitest";
import { createStore } from "solid-js/store";
import { render } from "solid-js/web";
import type { AppMetadata } from "../api";
import { buildAppStrings, createStringsStoreStack, I18nProvider, useLocalizer } from "../i18n";
import type { MachineStore } from "../machine/bind-machine";
import { initialFlowContext, type FlowContext, type FlowEvent } from "../machine/flow-context";
import { ScreenState } from "../machine/screen-state";
import { appTheme } from "../theme/app-theme";
import { defaultTheme } from "./kit/default-theme";
import { Theme } from "./kit/theme";
import { UpdaterView } from "./updater-view";

const metadata: AppMetadata = {
  version: "3.4.0",
  description: { en: "Faster start-up.", it: null },
  setup: { url: "https://example.invalid/setup.bin", name: "setup.bin", hash: "aa", description: null },
  firmware: { url: "https://example.invalid/runtime.bin", name: "runtime.bin", hash: "bb", description: null },
};

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

function show(value: string, context: Partial<FlowContext> = {}, language = "en") {
  // The tests change only the context, so the state id stays `value`.
  const [state, setState] = createStore<MachineStore<FlowContext>>({
    value,
    context: { ...initialFlowContext, showNext: true, ...context },
    meta: {},
    children: {},
    matches: (id: string): boolean => id === value,
  });
  const sent: FlowEvent[] = [];
  const root = document.createElement("div");
  document.body.append(root);
  const strings = createStringsStoreStack((stack) => stack.addStore(buildAppStrings()));
  function View() {
    const localizer = useLocalizer();
    return (
      <UpdaterView
        state={state}
        send={(event) => sent.push(event)}
        localizer={localizer}
        language={language}
        version="1.0"
        now={() => new Date(2026, 0, 15)}
      />
    );
  }
  dispose = render(
    () => (
      <Theme base={[defaultTheme, appTheme]}>
        <I18nProvider strings={strings} language={language}>
          <View />
        </I18nProvider>
      </Theme>
    ),
    root,
  );
  const q = (selector: string) => root.querySelector(selector);
  return {
    root,
    q,
    sent,
    setState,
    screen: () => q("[data-screen]")?.getAttribute("data-screen"),
    title: () => q("h1")?.textContent,
    subtitle: () => q("h2")?.textContent,
    drawing: () => q("[data-drawing]")?.getAttribute("data-drawing"),
    band: () => q('[data-part="action-band"]') as HTMLElement,
    buttons: () => [...root.querySelectorAll('[data-part="action-band"] button')] as HTMLButtonElement[],
  };
}

describe("screen of each state", () => {
  it.each([
    [ScreenState.ZelkDriversCheck, "IntroScreen", "ZELK VANDREL firmware update", "usb"],
    [ScreenState.ZelkDriversAction, "IntroScreen", "ZELK VANDREL firmware update", "usb"],
    [ScreenState.ZelkDriversInstall, "IntroScreen", "ZELK VANDREL firmware update", "usb"],
    [ScreenState.Splash, "IntroScreen", "ZELK VANDREL firmware update", "usb"],
    [ScreenState.NetworkError, "NetworkErrorScreen", "Unable to download the latest version of the VANDREL runtime", "error"],
    [ScreenState.ZelkConnectUsb, "ConnectUsbScreen", "USB-C connection", "usb"],
    [ScreenState.ZelkReset, "ResetScreen", "Perform ZELK VANDREL Reset", "reset"],
    [ScreenState.ZelkConnected, "ConnectedScreen", "Connection completed", "card"],
    [ScreenState.ZelkEnterBootMode, "ConfigurationScreen", "ZELK VANDREL configuration", "led"],
    [ScreenState.ZelkEnterBootModeManual, "BootModeManualScreen", "We couldn’t communicate with the ZELK VANDREL", "boot-mode"],
    [ScreenState.ZelkPrepareInstallation, "ConfigurationScreen", "ZELK VANDREL configuration", "led"],
    [ScreenState.ZelkSetup, "ConfigurationScreen", "ZELK VANDREL configuration", "led"],
    [ScreenState.VandrelRuntimeInstallation, "ConfigurationScreen", "ZELK VANDREL configuration", "led"],
    [ScreenState.Completed, "CompletedScreen", "ZELK VANDREL configuration complete", "completed"],
  ])("%s shows %s", (state, screen, title, drawing) => {
    const view = show(state);
    expect(view.screen()).toBe(screen);
    expect(view.title()).toBe(title);
    expect(view.drawing()).toBe(drawing);
    expect(view.root.textContent).not.toContain("[");
  });

  it("shows nothing in the content area before the machine's first snapshot", () => {
    const view = show("");
    expect(view.screen()).toBeUndefined();
    expect(view.q('[data-part="app-shell"]')).not.toBeNull();
  });

  it("keeps the header logo away from the intro screens only", () => {
    expect(show(ScreenState.Splash).q('img[src="/assets/logo-zelk-vandrel.svg"]')).toBeNull();
    dispose?.();
    const view = show(ScreenState.ZelkConnectUsb);
    expect(view.q('img[src="/assets/logo-zelk-vandrel.svg"]')).not.toBeNull();
  });

  it("draws every controller without the second maker's mark and the intro with the splash logo", () => {
    const view = show(ScreenState.ZelkDriversAction, { drivers: true });
    expect(view.q('img[src="/assets/splash-zelk-vandrel.svg"]')).not.toBeNull();
    expect(view.subtitle()).toBe("This program installs the latest VANDREL runtime on your ZELK VANDREL.");
    expect(view.buttons().map((b) => b.textContent)).toEqual(["Start"]);
  });
});

describe("shell", () => {
  it("shows the year span and the app version in the footer", () => {
    const view = show(ScreenState.ZelkConnectUsb);
    const footer = view.q("footer")?.textContent ?? "";
    expect(footer).toContain("© 2024 - 2026");
    expect(footer).toContain("App version: 1.0");
  });

  it("on a network error with a local release offers retry and skip, each sending its event", () => {
    const view = show(ScreenState.NetworkError, { appDataSource: "Local", appMetadata: metadata });
    expect(view.subtitle()).toBe("You can try again or continue by installing a runtime available on your device.");
    const [retry, skip] = view.buttons();
    expect(retry?.textContent).toBe("Try again");
    expect(skip?.textContent).toBe("Continue");
    retry?.click();
    skip?.click();
    expect(view.sent).toEqual([{ type: "RETRY" }, { type: "NEXT" }]);
  });

  it("after a failed metadata request offers only retry and shows no subtitle", () => {
    const view = show(ScreenState.NetworkError);
    expect(view.subtitle()).toBe("");
    expect(view.buttons().map((b) => b.textContent)).toEqual(["Try again"]);
  });

  it("keeps the start-installation button disabled until the machine enables it", () => {
    const view = show(ScreenState.ZelkConnected, { nextEnabled: false });
    const [start] = view.buttons();
    expect(start?.disabled).toBe(true);
    start?.click();
    expect(view.sent).toEqual([]);
    view.setState("context", "nextEnabled", true);
    expect(view.buttons()[0]?.disabled).toBe(false);
    view.buttons()[0]?.click();
    expect(view.sent).toEqual([{ type: "NEXT" }]);
  });

  it("shows a spinner while the flow works and an empty band when it waits on nothing", () => {
    const box = show(ScreenState.ZelkConnectUsb).q('[data-part="action-spinner"]');
    expect(box?.classList).toContain("w-8");
    expect(box?.classList).toContain("h-8");
    // The kit's 3rem indicator, held at that width inside the 2rem box.
    const holder = box?.querySelector("[aria-hidden]");
    expect(holder?.className).toBe("w-12 pointer-events-none");
    expect(holder?.parentElement?.classList).toContain("shrink-0");
    dispose?.();
    const view = show(ScreenState.Completed);
    expect(view.band().querySelector("button, [data-part='action-spinner']")).toBeNull();
  });
});

describe("configuration screen", () => {
  const ledClasses = (view: ReturnType<typeof show>) =>
    view.q('[data-drawing="led"]')?.getAttribute("class")?.split(" ").filter((c) => c.startsWith("zelk__led"));
  const stepStatuses = (view: ReturnType<typeof show>) =>
    [...view.root.querySelectorAll("li[data-status]")].map((li) => li.getAttribute("data-status"));

  it("at 32 blinks LED 1 and shows the memory step in progress, updating in place at 33", () => {
    const view = show(ScreenState.ZelkSetup, { installationStatus: 32 });
    expect(ledClasses(view)).toEqual(["zelk__led-1--BLINK", "zelk__led-2--OFF", "zelk__led-3--OFF", "zelk__led-4--OFF"]);
    expect(stepStatuses(view)).toEqual(["Success", "Progress", "Pending"]);
    expect(view.q('[data-part="action-spinner"]')).not.toBeNull();
    const drawing = view.q('[data-drawing="led"]');
    view.setState("context", "installationStatus", 33);
    expect(view.q('[data-drawing="led"]')).toBe(drawing);
    expect(ledClasses(view)?.[0]).toBe("zelk__led-1--ON");
    expect(stepStatuses(view)).toEqual(["Success", "Success", "Pending"]);
  });

  it("sets the drawing's class list in the fixed order", () => {
    const view = show(ScreenState.VandrelRuntimeInstallation, { installationStatus: null });
    expect(view.q('[data-drawing="led"]')?.getAttribute("class")).toBe(
      "h-[15.25rem] vh-sm:h-[12.1875rem] dark animation__device-zelk--configuration " +
        "zelk__led-1--OFF zelk__led-2--OFF zelk__led-3--OFF zelk__led-4--OFF",
    );
    expect(stepStatuses(view)).toEqual(["Progress", "Pending", "Pending"]);
  });

  it.each([
    [ScreenState.ZelkSetup, 34, ["Success", "Error", "Pending"]],
    [ScreenState.VandrelRuntimeInstallation, 50, ["Success", "Success", "Error"]],
  ])("%s at %i shows the error display and the retry button", (state, status, steps) => {
    const view = show(state, { installationStatus: status, installationError: { kind: "Timeout" } });
    expect(view.title()).toBe("ZELK VANDREL configuration failed");
    expect(view.drawing()).toBe("error");
    expect(stepStatuses(view)).toEqual(steps);
    const box = view.q('[data-part="step-error"]');
    expect(box?.querySelector("strong")?.textContent).toBe("try again");
    expect(view.q('li[data-status="Error"] [data-icon="error"]')).not.toBeNull();
    view.buttons()[0]?.click();
    expect(view.sent).toEqual([{ type: "RETRY" }]);
  });
});

describe("connected screen", () => {
  it("shows the model in capitals, the version and the release with its description", () => {
    const view = show(ScreenState.ZelkConnected, {
      appMetadata: metadata,
      zelkDevice: { deviceType: "Vandrel", serial: "-", vid: 13777, pid: 1124, version: "1.2.3.4", status: "Unknown", updatedAt: null },
    });
    const values = [...view.root.querySelectorAll("dd")].map((dd) => dd.textContent);
    expect(values).toEqual(["VANDREL", "1.2.3.4"]);
    const card = view.q('[data-part="runtime-card"]');
    expect(card?.querySelector("h2")?.textContent).toBe("VANDREL runtime 3.4.0");
    expect(card?.querySelector("p")?.textContent).toBe("Faster start-up.");
  });

  it("in Italian falls back to the English description and shows dashes for an unread controller", () => {
    const view = show(ScreenState.ZelkConnected, { appMetadata: metadata, zelkDevice: null }, "it");
    expect(view.title()).toBe("Collegamento effettuato");
    expect([...view.root.querySelectorAll("dd")].map((dd) => dd.textContent)).toEqual(["-", "-"]);
    expect(view.q('[data-part="runtime-card"] p')?.textContent).toBe("Faster start-up.");
    expect(view.q('[data-part="runtime-card"] h2')?.textContent).toBe("Runtime VANDREL 3.4.0");
  });

  it("without metadata offers the release as a dash and no description", () => {
    const view = show(ScreenState.ZelkConnected);
    expect(view.q('[data-part="runtime-card"] h2')?.textContent).toBe("VANDREL runtime -");
    expect(view.q('[data-part="runtime-card"] p')).toBeNull();
  });
});
