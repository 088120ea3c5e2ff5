// Progress numbers of an installation, carried by the "install-status" event, and the listener
// that follows them on the current window.

import { listen, type Unlisten } from "./bridge";

export const InstallStatus = {
  CryptoInitStart: 16,
  CryptoInitSuccess: 17,
  CryptoInitError: 18,
  MemoryInitStart: 32,
  MemoryInitSuccess: 33,
  MemoryInitError: 34,
  FirmwareInstallStart: 48,
  FirmwareInstallSuccess: 49,
  FirmwareInstallError: 50,
} as const;
/** One progress number; the back end passes on the controller's numbers unchanged, so any byte. */
export type InstallStatus = number;

export const INSTALL_STATUS_EVENT = "install-status";

/**
 * Registers `onStatus` for every "install-status" event on the current window and answers, once
 * the registration is confirmed, the function that removes this listener again. The number is
 * passed on as it arrived.
 */
export function listenInstallStatus(onStatus: (status: InstallStatus) => void): Promise<Unlisten> {
  return listen<InstallStatus>(INSTALL_STATUS_EVENT, (event) => onStatus(event.payload));
}
