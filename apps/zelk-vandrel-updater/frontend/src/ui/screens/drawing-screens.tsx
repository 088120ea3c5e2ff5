import type { JSX } from "solid-js";
import {
  DeviceBootModeDrawing,
  DeviceCompletedDrawing,
  DeviceErrorDrawing,
  DeviceResetDrawing,
  DeviceUsbDrawing,
} from "../../drawings";
import { ScreenLayout } from "../screen-layout";
import type { TitledTexts } from "./intro-screen";

// The screens that are a title, a subtitle and one drawing of the controller.

export function NetworkErrorScreen(props: { texts: TitledTexts; showSubtitle: boolean }): JSX.Element {
  return (
    <div data-screen="NetworkErrorScreen">
      <ScreenLayout title={props.texts.title} subtitle={props.showSubtitle ? props.texts.subtitle : undefined}>
        <DeviceErrorDrawing hidePelmoLogo />
      </ScreenLayout>
    </div>
  );
}

export function ConnectUsbScreen(props: { texts: TitledTexts }): JSX.Element {
  return (
    <div data-screen="ConnectUsbScreen">
      <ScreenLayout title={props.texts.title} subtitle={props.texts.subtitle}>
        <DeviceUsbDrawing hidePelmoLogo />
      </ScreenLayout>
    </div>
  );
}

export function ResetScreen(props: { texts: TitledTexts }): JSX.Element {
  return (
    <div data-screen="ResetScreen">
      <ScreenLayout title={props.texts.title} subtitle={props.texts.subtitle}>
        <DeviceResetDrawing hidePelmoLogo />
      </ScreenLayout>
    </div>
  );
}

export function BootModeManualScreen(props: { texts: TitledTexts }): JSX.Element {
  return (
    <div data-screen="BootModeManualScreen">
      <ScreenLayout title={props.texts.title} subtitle={props.texts.subtitle}>
        <DeviceBootModeDrawing hidePelmoLogo />
      </ScreenLayout>
    </div>
  );
}

export function CompletedScreen(props: { texts: TitledTexts }): JSX.Element {
  return (
    <div data-screen="CompletedScreen">
      <ScreenLayout title={props.texts.title} subtitle={props.texts.subtitle}>
        <DeviceCompletedDrawing hidePelmoLogo />
      </ScreenLayout>
    </div>
  );
}
