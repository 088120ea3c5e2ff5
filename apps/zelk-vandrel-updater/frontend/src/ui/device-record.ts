// The record the connected screen's device card shows: defaults, replaced by the found controller.

import { VersionStatus, type DeviceInfo, type DeviceType, type ZelkDevice } from "../api";

export interface DeviceRecord {
  deviceType: DeviceType;
  serial: string;
  status: VersionStatus;
  version: string;
  updatedAt: string | null;
  pid: number;
  vid: number;
}

export function deviceRecord(zelkDevice: DeviceInfo | ZelkDevice | null | undefined): DeviceRecord {
  const record: DeviceRecord = {
    deviceType: "Unknown",
    serial: "-",
    status: VersionStatus.Unknown,
    version: "-",
    updatedAt: null,
    pid: 0,
    vid: 0,
  };
  if (zelkDevice) {
    record.deviceType = zelkDevice.deviceType;
    record.serial = zelkDevice.serial;
    record.pid = zelkDevice.pid;
    record.vid = zelkDevice.vid;
    const version = "version" in zelkDevice ? zelkDevice.version : undefined;
    if (version !== undefined && version !== null) record.version = version;
  }
  return record;
}

/** The model as the card shows it: the name in capitals, "-" for an unknown one. */
export function deviceTypeLabel(deviceType: DeviceType): string {
  return deviceType === "Unknown" ? "-" : deviceType.toUpperCase();
}
