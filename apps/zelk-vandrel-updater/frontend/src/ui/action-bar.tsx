import { Match, Switch, type JSX } from "solid-js";
import type { FlowContext } from "../machine/flow-context";
import type { MachineStore } from "../machine/bind-machine";
import { actionChoice } from "./action-choice";
import { ActionSpinner } from "./action-spinner";
import { FilledButton } from "./kit/button";
import { ArrowRightIcon, RetryIcon } from "./kit/icons";
import type { TextSource } from "./text-source";

export interface ActionBarProps {
  localizer: TextSource;
  state: MachineStore<FlowContext>;
  onNext: () => void;
  onRetry: () => void;
}

/** The action of the current state: a spinner while the flow works, else the button that moves it on. */
export function ActionBar(props: ActionBarProps): JSX.Element {
  const choice = () => actionChoice(props.state.value, props.state.context);
  const button = () => {
    const current = choice();
    return current?.kind === "button" ? current : undefined;
  };
  return (
    <Switch>
      <Match when={choice()?.kind === "spinner"}>
        <ActionSpinner />
      </Match>
      <Match when={button()}>
        {(current) => (
          <FilledButton
            label={props.localizer.ts(current().labelKey)}
            icon={current().icon === "retry" ? <RetryIcon /> : <ArrowRightIcon />}
            disabled={current().disabled}
            onClick={() => (current().handler === "retry" ? props.onRetry() : props.onNext())}
          />
        )}
      </Match>
    </Switch>
  );
}
