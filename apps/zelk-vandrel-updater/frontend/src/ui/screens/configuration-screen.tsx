import { Show, type JSX } from "solid-js";
import { DeviceErrorDrawing, DeviceLedDrawing, type LedEntry } from "../../drawings";
import { hasFailedStep, type ConfigurationSteps } from "../configuration-progress";
import { ScreenLayout } from "../screen-layout";
import { StepsList } from "../steps-list";

export interface ConfigurationTexts {
  zelkConfigurationTitle: string;
  zelkConfigurationErrorTitle: string;
  zelkConfigurationStep1: string;
  zelkConfigurationStep2: string;
  zelkConfigurationStep3: string;
  zelkConfigurationStepError: string;
}

export function ConfigurationScreen(props: {
  texts: ConfigurationTexts;
  leds: readonly LedEntry[];
  steps: ConfigurationSteps;
}): JSX.Element {
  const failed = () => hasFailedStep(props.steps);
  return (
    <div data-screen="ConfigurationScreen">
      <ScreenLayout title={failed() ? props.texts.zelkConfigurationErrorTitle : props.texts.zelkConfigurationTitle}>
        <Show when={failed()} fallback={<DeviceLedDrawing hidePelmoLogo steps={props.leds} />}>
          <DeviceErrorDrawing hidePelmoLogo />
        </Show>
        <StepsList
          steps={[
            { title: props.texts.zelkConfigurationStep1, status: props.steps[0] },
            { title: props.texts.zelkConfigurationStep2, status: props.steps[1] },
            { title: props.texts.zelkConfigurationStep3, status: props.steps[2] },
          ]}
          errorText={props.texts.zelkConfigurationStepError}
        />
      </ScreenLayout>
    </div>
  );
}
