// Finding the controller and switching it into its boot loader. The finds wait for the operator
// (plugging in, pressing reset), so they retry without end and never fail.

import { failureMessage } from "./app-error";
import { invoke } from "./bridge";
import { VersionStatus, type DeviceInfo, type DevicePort, type FoundZelk, type ZelkDevice } from "./device";
import { sleep } from "./timing";

/** Pause between two failed finds. */
export const FIND_RETRY_MS = 250;

async function untilAnswered<T>(command: string): Promise<T> {
  for (;;) {
    try {
      return await invoke<T>(command);
    } catch (failure) {
      const message = failureMessage(failure);
      if (message !== undefined) {
        console.error(message);
      }
      await sleep(FIND_RETRY_MS);
    }
  }
}

/** The first successful `find_zelk` answer. */
export function findZelk(): Promise<FoundZelk> {
  return untilAnswered<FoundZelk>("find_zelk");
}

/** The controller with its runtime version, from the first successful `get_zelk_vandrel_version`. */
export async function getZelkVersion(): Promise<[ZelkDevice, DevicePort]> {
  const [info, port, version] = await untilAnswered<[DeviceInfo, DevicePort, string]>(
    "get_zelk_vandrel_version",
  );
  const device: ZelkDevice = {
    deviceType: info.deviceType,
    serial: info.serial,
    vid: info.vid,
    pid: info.pid,
    version,
    status: VersionStatus.Unknown,
    updatedAt: null,
  };
  return [device, port];
}

/** The first find whose port is the boot loader's; a normal-mode answer is asked again at once. */
export async function findZelkInBootMode(): Promise<FoundZelk> {
  for (;;) {
    const found = await findZelk();
    if (found[1].isDfu) {
      return found;
    }
  }
}

/**
 * Finds the controller afresh (its port may have changed since an earlier step) and asks for its
 * boot loader. A failure of `enter_boot_mode` is passed on unchanged.
 */
export async function enterBootMode(): Promise<FoundZelk> {
  const [info, port] = await findZelk();
  const bootPort = await invoke<DevicePort>("enter_boot_mode", { port });
  return [info, bootPort];
}
