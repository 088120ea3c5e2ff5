import type { JSX } from "solid-js";
import { flowWrappers } from "../api";
import { useLocalizer } from "../i18n";
import { bindMachine, createFlowMachine, logStateChanges, type FlowWrappers } from "../machine";
import { UpdaterView } from "./updater-view";

export interface UpdaterAppProps {
  version: string;
  /** The operations the machine runs; the real commands unless a test hands its own. */
  wrappers?: FlowWrappers;
}

/** Starts the screen-flow machine at once and shows the screen of its state in the shell. */
export function UpdaterApp(props: UpdaterAppProps): JSX.Element {
  const localizer = useLocalizer();
  const { state, send } = bindMachine(createFlowMachine(props.wrappers ?? flowWrappers));
  logStateChanges(state);
  return (
    <UpdaterView
      state={state}
      send={send}
      localizer={localizer}
      language={localizer.language}
      version={props.version}
    />
  );
}
