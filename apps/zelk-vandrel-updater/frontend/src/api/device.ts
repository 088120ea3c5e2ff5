// The controller records as the back end sends them, and the page's own record of a found
// controller. Enumerations are their text values.

export const DeviceType = {
  Unknown: "Unknown",
  Krell: "Krell",
  Dovan: "Dovan",
  Sarvo: "Sarvo",
  Vandrel: "Vandrel",
} as const;
export type DeviceType = (typeof DeviceType)[keyof typeof DeviceType];

export interface DeviceInfo {
  deviceType: DeviceType;
  /** "-" when the port reports none. */
  serial: string;
  vid: number;
  pid: number;
}

export interface DevicePort {
  portName: string;
  /** True when the port belongs to the boot loader. */
  isDfu: boolean;
}

export const VersionStatus = {
  NotConfigured: "NotConfigured",
  NeedsUpdate: "NeedsUpdate",
  UpToDate: "UpToDate",
  Unknown: "Unknown",
} as const;
export type VersionStatus = (typeof VersionStatus)[keyof typeof VersionStatus];

/** The found controller after its runtime version was read. */
export interface ZelkDevice {
  deviceType: DeviceType;
  serial: string;
  vid: number;
  pid: number;
  version: string;
  status: VersionStatus;
  updatedAt: string | null;
}

/** Answer of `find_zelk`. */
export type FoundZelk = [DeviceInfo, DevicePort];
