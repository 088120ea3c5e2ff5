// What the action band holds in each state: the first matching rule wins.

import { InstallStatus } from "../api";
import type { FlowContext } from "../machine/flow-context";
import { ScreenState } from "../machine/screen-state";

export type ActionChoice =
  | { kind: "spinner" }
  | {
      kind: "button";
      labelKey: "splashActionInstallDrivers" | "splashActionStart" | "globalRetry" | "zelkConnectedActionStart";
      icon: "arrow-right" | "retry";
      handler: "next" | "retry";
      disabled: boolean;
    };

const waitingStates: readonly string[] = [
  ScreenState.ZelkConnectUsb,
  ScreenState.Splash,
  ScreenState.ZelkDriversCheck,
  ScreenState.ZelkDriversInstall,
  ScreenState.ZelkReset,
  ScreenState.ZelkEnterBootMode,
  ScreenState.ZelkEnterBootModeManual,
  ScreenState.ZelkPrepareInstallation,
];

type ActionContext = Pick<FlowContext, "showNext" | "drivers" | "installationStatus" | "nextEnabled">;

export function actionChoice(state: string, context: ActionContext): ActionChoice | undefined {
  if (!context.showNext) return undefined;
  const status = context.installationStatus;
  if (
    waitingStates.includes(state) ||
    (state === ScreenState.ZelkSetup && status === InstallStatus.MemoryInitStart) ||
    (state === ScreenState.VandrelRuntimeInstallation && status === InstallStatus.FirmwareInstallStart)
  ) {
    return { kind: "spinner" };
  }
  if (state === ScreenState.ZelkDriversAction && context.drivers === false) {
    return { kind: "button", labelKey: "splashActionInstallDrivers", icon: "arrow-right", handler: "next", disabled: false };
  }
  if (state === ScreenState.ZelkDriversAction && context.drivers === true) {
    return { kind: "button", labelKey: "splashActionStart", icon: "arrow-right", handler: "next", disabled: false };
  }
  if (
    (state === ScreenState.ZelkSetup && status === InstallStatus.MemoryInitError) ||
    (state === ScreenState.VandrelRuntimeInstallation && status === InstallStatus.FirmwareInstallError) ||
    state === ScreenState.NetworkError
  ) {
    return { kind: "button", labelKey: "globalRetry", icon: "retry", handler: "retry", disabled: false };
  }
  if (state === ScreenState.ZelkConnected) {
    return {
      kind: "button",
      labelKey: "zelkConnectedActionStart",
      icon: "arrow-right",
      handler: "next",
      disabled: !context.nextEnabled,
    };
  }
  return undefined;
}
