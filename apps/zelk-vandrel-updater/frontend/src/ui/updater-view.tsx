import { Match, Switch, type JSX } from "solid-js";
import type { MachineStore } from "../machine/bind-machine";
import type { FlowContext, FlowEvent } from "../machine/flow-context";
import { ActionBar } from "./action-bar";
import { AppShell, type AppShellTexts } from "./app-shell";
import { configurationLeds, configurationSteps } from "./configuration-progress";
import { copyrightYear } from "./copyright-year";
import { deviceRecord } from "./device-record";
import { runtimeDescription, runtimeVersion } from "./runtime-release";
import {
  acceptsNext,
  acceptsRetry,
  hideHeaderLogo,
  introSubtitleKey,
  screenFor,
  showSkip,
} from "./screen-choice";
import { ConfigurationScreen } from "./screens/configuration-screen";
import { ConnectedScreen } from "./screens/connected-screen";
import {
  BootModeManualScreen,
  CompletedScreen,
  ConnectUsbScreen,
  NetworkErrorScreen,
  ResetScreen,
} from "./screens/drawing-screens";
import { IntroScreen } from "./screens/intro-screen";
import type { TextSource } from "./text-source";

export interface UpdaterViewProps {
  state: MachineStore<FlowContext>;
  send: (event: FlowEvent) => void;
  localizer: TextSource;
  language: string;
  version: string;
  /** The computer's clock, for the footer's year. */
  now?: () => Date;
}

/** The shell around the screen of the machine's current state. */
export function UpdaterView(props: UpdaterViewProps): JSX.Element {
  const ts = (key: string, ...values: unknown[]) => props.localizer.ts(key, ...values);
  const value = () => props.state.value;
  const context = () => props.state.context;
  const screen = () => screenFor(value());

  const onNext = () => {
    if (acceptsNext(value())) props.send({ type: "NEXT" });
  };
  const onRetry = () => {
    if (acceptsRetry(value())) props.send({ type: "RETRY" });
  };

  const shellTexts: AppShellTexts = {
    get globalSkip() {
      return ts("globalSkip");
    },
    appShellCopyrightText: (year) => ts("appShellCopyrightText", year),
    appShellAppVersion: (version) => ts("appShellAppVersion", version),
    appShellFirmwareVersion: (version) => ts("appShellFirmwareVersion", version),
    get appShellActionLicencesLabel() {
      return ts("appShellActionLicencesLabel");
    },
    get appShellDialogLicencesTitle() {
      return ts("appShellDialogLicencesTitle");
    },
    appShellDialogLicencesSubtitle: (year) => ts("appShellDialogLicencesSubtitle", year),
    get appShellDialogLicencesText() {
      return ts("appShellDialogLicencesText");
    },
    get appShellDialogLicencesActionConfirmLabel() {
      return ts("appShellDialogLicencesActionConfirmLabel");
    },
  };

  const titled = (title: string, subtitle: string) => ({
    get title() {
      return ts(title);
    },
    get subtitle() {
      return ts(subtitle);
    },
  });

  const steps = () => configurationSteps(context().installationStatus);

  return (
    <AppShell
      actions={<ActionBar localizer={props.localizer} state={props.state} onNext={onNext} onRetry={onRetry} />}
      copyrightYear={copyrightYear((props.now?.() ?? new Date()).getFullYear())}
      appVersion={props.version}
      texts={shellTexts}
      hideHeaderLogo={hideHeaderLogo(value())}
      customHeader={<img src="/assets/logo-zelk-vandrel.svg" alt="" class="h-8 w-auto mx-auto" />}
      showSkip={showSkip(value(), context().appDataSource)}
      onSkip={onNext}
    >
      <Switch>
        <Match when={screen() === "IntroScreen"}>
          <IntroScreen
            texts={{
              get title() {
                return ts("splashTitle");
              },
              get subtitle() {
                return ts(introSubtitleKey(value(), context().drivers));
              },
            }}
          />
        </Match>
        <Match when={screen() === "NetworkErrorScreen"}>
          <NetworkErrorScreen
            texts={titled("zelkConnnectionErrorTitle", "zelkConnnectionErrorSubtitle")}
            showSubtitle={context().appDataSource === "Local"}
          />
        </Match>
        <Match when={screen() === "ConnectUsbScreen"}>
          <ConnectUsbScreen texts={titled("zelkConnectUsbTitle", "zelkConnectUsbSubtitle")} />
        </Match>
        <Match when={screen() === "ResetScreen"}>
          <ResetScreen texts={titled("zelkResetTitle", "zelkResetSubtitle")} />
        </Match>
        <Match when={screen() === "BootModeManualScreen"}>
          <BootModeManualScreen texts={titled("zelkBootModeManualTitle", "zelkBootModeManualSubtitle")} />
        </Match>
        <Match when={screen() === "ConfigurationScreen"}>
          <ConfigurationScreen
            texts={{
              get zelkConfigurationTitle() {
                return ts("zelkConfigurationTitle");
              },
              get zelkConfigurationErrorTitle() {
                return ts("zelkConfigurationErrorTitle");
              },
              get zelkConfigurationStep1() {
                return ts("zelkConfigurationStep1");
              },
              get zelkConfigurationStep2() {
                return ts("zelkConfigurationStep2");
              },
              get zelkConfigurationStep3() {
                return ts("zelkConfigurationStep3");
              },
              get zelkConfigurationStepError() {
                return ts("zelkConfigurationStepError");
              },
            }}
            steps={steps()}
            leds={configurationLeds(context().installationStatus, context().installationError)}
          />
        </Match>
        <Match when={screen() === "ConnectedScreen"}>
          <ConnectedScreen
            texts={{
              get zelkConnectedTitle() {
                return ts("zelkConnectedTitle");
              },
              get zelkConnectedSubtitle() {
                return ts("zelkConnectedSubtitle");
              },
              get zelkVandrelDeviceTypeTitle() {
                return ts("zelkVandrelDeviceTypeTitle");
              },
              get zelkVandrelVersionTitle() {
                return ts("zelkVandrelVersionTitle");
              },
              get deviceSerialTitle() {
                return ts("deviceSerialTitle");
              },
              zelkVandrelDeviceVersionInstallTitle: (version) => ts("zelkVandrelDeviceVersionInstallTitle", version),
              get zelkConnectedActionResetLabel() {
                return ts("zelkConnectedActionResetLabel");
              },
            }}
            device={deviceRecord(context().zelkDevice)}
            runtimeVersion={runtimeVersion(context().appMetadata)}
            runtimeDescription={runtimeDescription(context().appMetadata, props.language)}
          />
        </Match>
        <Match when={screen() === "CompletedScreen"}>
          <CompletedScreen texts={titled("zelkConfigurationCompleteTitle", "zelkConfigurationCompleteSubtitle")} />
        </Match>
      </Switch>
    </AppShell>
  );
}
