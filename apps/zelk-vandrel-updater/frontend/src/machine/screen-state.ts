// The fourteen state ids of the screen-flow machine; the screens are chosen by them.

export const ScreenState = {
  ZelkDriversCheck: "zelk-drivers-check",
  ZelkDriversAction: "zelk-drivers-action",
  ZelkDriversInstall: "zelk-drivers-install",
  Splash: "splash",
  NetworkError: "network-error",
  ZelkConnectUsb: "zelk-connect-usb",
  ZelkReset: "zelk-reset",
  ZelkConnected: "zelk-connected",
  ZelkEnterBootMode: "zelk-enter-boot-mode",
  ZelkEnterBootModeManual: "zelk-enter-boot-mode-manual",
  ZelkPrepareInstallation: "zelk-prepare-installation",
  ZelkSetup: "zelk-setup",
  VandrelRuntimeInstallation: "vandrel-runtime-installation",
  Completed: "completed",
} as const;
export type ScreenState = (typeof ScreenState)[keyof typeof ScreenState];
