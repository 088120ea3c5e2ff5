// Which screen shows in which state of the flow, and the few shell values that follow the state.

import { AppDataSource } from "../api";
import { ScreenState } from "../machine/screen-state";

export type ScreenName =
  | "IntroScreen"
  | "NetworkErrorScreen"
  | "ConnectUsbScreen"
  | "ResetScreen"
  | "BootModeManualScreen"
  | "ConfigurationScreen"
  | "ConnectedScreen"
  | "CompletedScreen";

const screenRows: readonly (readonly [readonly string[], ScreenName])[] = [
  [[ScreenState.ZelkDriversCheck, ScreenState.ZelkDriversAction, ScreenState.ZelkDriversInstall, ScreenState.Splash], "IntroScreen"],
  [[ScreenState.NetworkError], "NetworkErrorScreen"],
  [[ScreenState.ZelkConnectUsb], "ConnectUsbScreen"],
  [[ScreenState.ZelkReset], "ResetScreen"],
  [[ScreenState.ZelkEnterBootModeManual], "BootModeManualScreen"],
  [
    [
      ScreenState.ZelkEnterBootMode,
      ScreenState.ZelkPrepareInstallation,
      ScreenState.ZelkSetup,
      ScreenState.VandrelRuntimeInstallation,
    ],
    "ConfigurationScreen",
  ],
  [[ScreenState.ZelkConnected], "ConnectedScreen"],
  [[ScreenState.Completed], "CompletedScreen"],
];

/** The first row whose states hold `state`; none before the machine's first snapshot. */
export function screenFor(state: string): ScreenName | undefined {
  return screenRows.find(([states]) => states.includes(state))?.[1];
}

/** The intro screens show the big splash logo, so the header's logo stays away. */
export function hideHeaderLogo(state: string): boolean {
  return screenFor(state) === "IntroScreen";
}

/** The skip button offers to go on with the local copy of the release. */
export function showSkip(state: string, appDataSource: string | null | undefined): boolean {
  return state === ScreenState.NetworkError && appDataSource === AppDataSource.Local;
}

export type IntroSubtitleKey = "splashSubtitleDriversCheck" | "splashSubtitleDrivers" | "splashSubtitle";

export function introSubtitleKey(state: string, drivers: boolean | null | undefined): IntroSubtitleKey {
  if (state === ScreenState.ZelkDriversCheck) return "splashSubtitleDriversCheck";
  if (state === ScreenState.ZelkDriversAction) {
    return drivers === true ? "splashSubtitleDriversCheck" : "splashSubtitleDrivers";
  }
  if (state === ScreenState.ZelkDriversInstall) return "splashSubtitleDrivers";
  return "splashSubtitle";
}

/** `NEXT` is offered by the page only in these states. */
export function acceptsNext(state: string): boolean {
  return (
    state === ScreenState.ZelkDriversAction ||
    state === ScreenState.ZelkConnected ||
    state === ScreenState.NetworkError
  );
}

/** `RETRY` is offered by the page only in these states. */
export function acceptsRetry(state: string): boolean {
  return (
    state === ScreenState.NetworkError ||
    state === ScreenState.ZelkSetup ||
    state === ScreenState.VandrelRuntimeInstallation
  );
}
