// Driver check and installation. The back end answers false rather than fail, so a failure here is
// the invoke channel's own; it is shown and passed on for the machine to treat as drivers missing.

import { invoke } from "./bridge";

async function driversCommand(command: string): Promise<boolean> {
  try {
    return await invoke<boolean>(command);
  } catch (failure) {
    console.error(failure);
    throw failure;
  }
}

export function hasZelkDrivers(): Promise<boolean> {
  return driversCommand("has_zelk_drivers");
}

export function installZelkDrivers(): Promise<boolean> {
  return driversCommand("install_zelk_drivers");
}
