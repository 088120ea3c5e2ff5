// The two installations. Each registers its own progress listener before it invokes its command,
// since the back end emits the first number at the very start, and removes it again when the
// command has ended, before the outcome reaches the caller.

import { invoke } from "./bridge";
import { listenInstallStatus, type InstallStatus } from "./install-status";

export type StatusCallback = (status: InstallStatus) => void;

async function install(command: string, onStatus: StatusCallback, binName: string): Promise<void> {
  const unlisten = await listenInstallStatus(onStatus);
  try {
    await invoke<null>(command, { binName });
  } finally {
    try {
      await unlisten();
    } catch (failure) {
      // The command's own outcome matters more than a failed removal.
      console.error(failure);
    }
  }
}

/** Runs `install_setup` with the setup image `binName`; fails with the command's failure value. */
export function flashSetup(onStatus: StatusCallback, binName: string): Promise<void> {
  return install("install_setup", onStatus, binName);
}

/** Runs `install_runtime` with the runtime image `binName`; fails with the command's failure value. */
export function flashVandrelRuntime(onStatus: StatusCallback, binName: string): Promise<void> {
  return install("install_runtime", onStatus, binName);
}
