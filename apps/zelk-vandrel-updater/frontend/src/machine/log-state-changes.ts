// The page's trace of the flow: on every change of state or context, the state id and then the
// whole context, on the console.

import { createEffect } from "solid-js";
import type { MachineStore } from "./bind-machine";

/** Call inside the component that owns the bound machine. */
export function logStateChanges<TContext>(state: MachineStore<TContext>): void {
  createEffect(() => {
    const value = state.value;
    // Serialising reads every field, so a change anywhere in the context runs this again.
    const context = JSON.stringify(state.context, null, 4);
    console.log(`********** STATE ${value}`);
    console.log(context);
  });
}
