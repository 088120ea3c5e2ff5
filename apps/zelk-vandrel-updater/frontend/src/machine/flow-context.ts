// What the screen-flow machine holds for the screens, the events it takes, and the wrappers it
// runs as its operations.

import type {
  AppDataSource,
  AppMetadata,
  DeviceInfo,
  DevicePort,
  FoundZelk,
  InstallStatus,
  MetadataAnswer,
  StatusCallback,
  ZelkDevice,
} from "../api";

export interface FlowContext {
  /** Whether the action band shows any action; true from the first entry on. */
  showNext: boolean;
  /** Whether the start-installation button of the connected screen is enabled. */
  nextEnabled: boolean;
  appMetadata: AppMetadata | null;
  appDataSource: AppDataSource | null;
  /** The last port found or answered. */
  port: DevicePort | null;
  /** A `DeviceInfo` after the find, a `ZelkDevice` after the version read. */
  zelkDevice: DeviceInfo | ZelkDevice | null;
  drivers: boolean | null;
  /** The last progress number received, or set by the machine on a failed step. */
  installationStatus: InstallStatus | null;
  /** The failure value of the last failed installation command. */
  installationError: unknown;
}

export const initialFlowContext: FlowContext = {
  showNext: false,
  nextEnabled: false,
  appMetadata: null,
  appDataSource: null,
  port: null,
  zelkDevice: null,
  drivers: null,
  installationStatus: null,
  installationError: null,
};

export type FlowEvent =
  | { type: "NEXT" }
  | { type: "ERROR" }
  | { type: "RETRY" }
  | { type: "UPDATE"; output: InstallStatus };

/** The nine wrappers the machine invokes, each under its own name. */
export interface FlowWrappers {
  hasZelkDrivers(): Promise<boolean>;
  installZelkDrivers(): Promise<boolean>;
  getAppMetadata(): Promise<MetadataAnswer | null>;
  enterBootMode(): Promise<FoundZelk>;
  findZelk(): Promise<FoundZelk>;
  getZelkVersion(): Promise<[ZelkDevice, DevicePort]>;
  findZelkInBootMode(): Promise<FoundZelk>;
  flashSetup(onStatus: StatusCallback, binName: string): Promise<void>;
  flashVandrelRuntime(onStatus: StatusCallback, binName: string): Promise<void>;
}
