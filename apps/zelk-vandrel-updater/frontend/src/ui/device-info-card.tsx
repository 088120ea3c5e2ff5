import type { JSX } from "solid-js";
import { DeviceCardImage } from "../drawings";
import { deviceTypeLabel, type DeviceRecord } from "./device-record";
import { InfoCard } from "./info-card";

export interface DeviceInfoCardTexts {
  zelkVandrelDeviceTypeTitle: string;
  zelkVandrelVersionTitle: string;
  // Asked for with the others; the card shows no serial number.
  deviceSerialTitle: string;
}

export function DeviceInfoCard(props: { device: DeviceRecord; texts: DeviceInfoCardTexts }): JSX.Element {
  return (
    <InfoCard
      image={<DeviceCardImage />}
      items={[
        { title: props.texts.zelkVandrelDeviceTypeTitle, value: deviceTypeLabel(props.device.deviceType) },
        { title: props.texts.zelkVandrelVersionTitle, value: props.device.version },
      ]}
    />
  );
}
