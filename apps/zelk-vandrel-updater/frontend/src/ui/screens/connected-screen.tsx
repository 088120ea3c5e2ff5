import { Show, type JSX } from "solid-js";
import { HorizontalCard } from "../kit/card";
import { DeviceInfoCard, type DeviceInfoCardTexts } from "../device-info-card";
import type { DeviceRecord } from "../device-record";
import { ScreenLayout } from "../screen-layout";

export interface ConnectedTexts extends DeviceInfoCardTexts {
  zelkConnectedTitle: string;
  zelkConnectedSubtitle: string;
  zelkVandrelDeviceVersionInstallTitle: (version: string) => string;
  // Asked for with the others; the screen offers no reset action.
  zelkConnectedActionResetLabel: string;
}

export function ConnectedScreen(props: {
  texts: ConnectedTexts;
  device: DeviceRecord;
  runtimeVersion: string;
  runtimeDescription?: string;
}): JSX.Element {
  return (
    <div data-screen="ConnectedScreen">
      <ScreenLayout title={props.texts.zelkConnectedTitle} subtitle={props.texts.zelkConnectedSubtitle}>
        <DeviceInfoCard device={props.device} texts={props.texts} />
        <Show when={props.runtimeVersion !== ""}>
          <div class="w-full" data-part="runtime-card">
            <HorizontalCard
              title={props.texts.zelkVandrelDeviceVersionInstallTitle(props.runtimeVersion)}
              subtitle={props.runtimeDescription}
            />
          </div>
        </Show>
      </ScreenLayout>
    </div>
  );
}
