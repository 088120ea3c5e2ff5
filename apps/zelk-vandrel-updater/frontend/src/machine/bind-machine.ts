// Runs a machine and mirrors each of its snapshots into a solid-js store the screens read.

import { batch, onCleanup } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import {
  createActor,
  type AnyActorRef,
  type AnyMachineSnapshot,
  type AnyStateMachine,
  type ContextFrom,
  type EventFromLogic,
  type StateValue,
} from "xstate";

/** A running child machine as the store shows it. */
export interface MachineChild {
  value: StateValue;
  context: unknown;
  meta: Record<string, unknown>;
  send: AnyActorRef["send"];
}

export interface MachineStore<TContext> {
  /** The current state id; "" before the first snapshot. */
  value: string;
  /** A copy of the machine's context; empty before the first snapshot. */
  context: TContext;
  meta: Record<string, unknown>;
  children: Record<string, MachineChild>;
  /** Whether the machine is in `state`; re-evaluated by a reading computation on every change of state. */
  matches(state: string): boolean;
}

export interface BoundMachine<TMachine extends AnyStateMachine> {
  state: MachineStore<ContextFrom<TMachine>>;
  send: (event: EventFromLogic<TMachine>) => void;
}

// The store must not share objects with the machine's snapshots: reconciliation updates the
// store's objects in place.
function copyOf<T>(value: T): T {
  try {
    return structuredClone(value);
  } catch {
    return value;
  }
}

function childrenOf(children: Record<string, AnyActorRef | undefined>): Record<string, MachineChild> {
  const running: Record<string, MachineChild> = {};
  for (const [id, child] of Object.entries(children)) {
    const snapshot = child?.getSnapshot() as
      | { value?: StateValue; context?: unknown; getMeta?: () => Record<string, unknown> }
      | undefined;
    if (child && snapshot && snapshot.value !== undefined) {
      running[id] = {
        value: snapshot.value,
        context: snapshot.context,
        meta: snapshot.getMeta?.() ?? {},
        send: child.send.bind(child),
      };
    }
  }
  return running;
}

/**
 * Starts `machine` and keeps a store in step with it; the instance is stopped when the calling
 * component is disposed.
 */
export function bindMachine<TMachine extends AnyStateMachine>(machine: TMachine): BoundMachine<TMachine> {
  const actor = createActor(machine);
  const [state, setState] = createStore<MachineStore<ContextFrom<TMachine>>>({
    value: "",
    context: {} as ContextFrom<TMachine>,
    meta: {},
    children: {},
    matches(id: string): boolean {
      // Reading `value` makes the caller's computation follow every change of state.
      void state.value;
      return (actor.getSnapshot() as AnyMachineSnapshot).matches(id);
    },
  });

  const mirror = (snapshot: AnyMachineSnapshot) => {
    batch(() => {
      const children = childrenOf(snapshot.children);
      setState("value", String(snapshot.value));
      setState("context", reconcile(copyOf(snapshot.context as ContextFrom<TMachine>)));
      setState("meta", reconcile(copyOf(snapshot.getMeta())));
      setState("children", reconcile(children));
    });
  };

  const subscription = actor.subscribe({
    next: mirror,
    error: (failure) => console.error(failure),
  });
  actor.start();

  onCleanup(() => {
    subscription.unsubscribe();
    actor.stop();
  });

  return {
    state,
    send: (event) => actor.send(event),
  };
}
