import type { JSX } from "solid-js";
import { DeviceUsbDrawing } from "../../drawings";
import { ScreenLayout } from "../screen-layout";

export interface TitledTexts {
  title: string;
  subtitle?: string;
}

export function IntroScreen(props: { texts: TitledTexts }): JSX.Element {
  return (
    <div class="my-auto" data-screen="IntroScreen">
      <ScreenLayout title={props.texts.title} subtitle={props.texts.subtitle}>
        <div class="flex flex-row items-start gap-14">
          <img src="/assets/splash-zelk-vandrel.svg" alt="" class="w-56 h-auto vh-sm:w-44" />
          <DeviceUsbDrawing hidePelmoLogo />
        </div>
      </ScreenLayout>
    </div>
  );
}
