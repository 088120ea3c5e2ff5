import { For, Match, Show, Switch, type JSX } from "solid-js";
import { StepErrorIcon, StepProgressIcon, StepSuccessIcon } from "./kit/icons";
import { StepStatus, type StepEntry } from "./steps";

export interface StepsListProps {
  steps: readonly StepEntry[];
  /** Shown as markup under a failed step. */
  errorText?: string;
}

export function StepsList(props: StepsListProps): JSX.Element {
  return (
    <div class="grid grid-cols-6 gap-x-8 w-full">
      <ol class="col-start-2 col-end-6">
        <For each={props.steps}>
          {(step) => (
            <li class="flex flex-col py-1 gap-1 border-b border-surface-container" data-status={step.status}>
              <div class="flex items-center gap-4">
                <span
                  class="flex-1 text-sm"
                  classList={{
                    "text-on-surface-variant-low": step.status === StepStatus.Pending,
                    "text-on-surface": step.status !== StepStatus.Pending,
                  }}
                >
                  {step.title}
                </span>
                <Switch>
                  <Match when={step.status === StepStatus.Progress}>
                    <span class="flex text-primary animate-spin" data-icon="progress">
                      <StepProgressIcon />
                    </span>
                  </Match>
                  <Match when={step.status === StepStatus.Success}>
                    <span class="flex text-positive" data-icon="success">
                      <StepSuccessIcon />
                    </span>
                  </Match>
                  <Match when={step.status === StepStatus.Error}>
                    <span class="flex text-error" data-icon="error">
                      <StepErrorIcon />
                    </span>
                  </Match>
                </Switch>
              </div>
              <Show when={step.status === StepStatus.Error && props.errorText}>
                <div
                  class="py-1.5 px-2 text-xs/normal text-on-error-container rounded bg-error-container"
                  data-part="step-error"
                  innerHTML={props.errorText}
                />
              </Show>
            </li>
          )}
        </For>
      </ol>
    </div>
  );
}
