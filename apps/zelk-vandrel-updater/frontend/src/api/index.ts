// The page's only way to the back end: the command wrappers, the progress listener and the
// records they carry.

import { getAppMetadata } from "./application";
import { hasZelkDrivers, installZelkDrivers } from "./drivers";
import { flashSetup, flashVandrelRuntime } from "./installation";
import { enterBootMode, findZelk, findZelkInBootMode, getZelkVersion } from "./zelk";

export * from "./app-error";
export * from "./application";
export * from "./device";
export * from "./drivers";
export * from "./install-status";
export * from "./installation";
export * from "./metadata";
export * from "./timing";
export * from "./zelk";
export type { IpcEvent, Unlisten, ZelkIpc } from "./bridge";

/** The nine wrappers the screen-flow machine invokes, under the names of its operations. */
export const flowWrappers = {
  hasZelkDrivers,
  installZelkDrivers,
  getAppMetadata,
  enterBootMode,
  findZelk,
  getZelkVersion,
  findZelkInBootMode,
  flashSetup,
  flashVandrelRuntime,
};
