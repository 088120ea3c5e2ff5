import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createEffect, createRoot } from "solid-js";
import { createMachine, fromPromise } from "xstate";
import { bindMachine } from "./bind-machine";
import { FakeWrappers, settle } from "./fake-wrappers";
import { createFlowMachine } from "./flow-machine";
import { logStateChanges } from "./log-state-changes";

function bound() {
  const fake = new FakeWrappers();
  let dispose!: () => void;
  const binding = createRoot((d) => {
    dispose = d;
    return bindMachine(createFlowMachine(fake.wrappers));
  });
  return { fake, dispose, ...binding };
}

describe("bindMachine", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("mirrors the first snapshot at once and every later one", async () => {
    const { state, send, fake, dispose } = bound();
    expect(state.value).toBe("zelk-drivers-check");
    expect(state.context).toMatchObject({ showNext: true, nextEnabled: false, drivers: null });
    expect(state.meta).toEqual({});
    // The running operation is a promise, not a machine: no children.
    expect(state.children).toEqual({});

    fake.callOf("hasZelkDrivers").resolve(false);
    await settle();
    expect(state.value).toBe("zelk-drivers-action");
    expect(state.context).toMatchObject({ drivers: false, nextEnabled: true });

    send({ type: "NEXT" });
    expect(state.value).toBe("zelk-drivers-install");
    dispose();
  });

  it("notifies readers once per snapshot, and not for unchanged fields", async () => {
    const { state, fake, dispose } = bound();
    const seen: string[] = [];
    let showNextRuns = 0;
    createRoot(() => {
      createEffect(() => seen.push(`${state.value}:${state.context.drivers}:${state.context.nextEnabled}`));
      createEffect(() => {
        void state.context.showNext;
        showNextRuns++;
      });
    });
    fake.callOf("hasZelkDrivers").resolve(true);
    await settle();
    // value, drivers and nextEnabled changed together: one run, never a half-updated view.
    expect(seen).toEqual(["zelk-drivers-check:null:false", "zelk-drivers-action:true:true"]);
    expect(showNextRuns).toBe(1);
    dispose();
  });

  it("matches follows the state in a reading computation", async () => {
    const { state, fake, dispose } = bound();
    const answers: boolean[] = [];
    createRoot(() => createEffect(() => answers.push(state.matches("zelk-drivers-action"))));
    fake.callOf("hasZelkDrivers").resolve(true);
    await settle();
    expect(answers).toEqual([false, true]);
    dispose();
  });

  it("leaves the objects the operations answered untouched", async () => {
    const { state, send, fake, dispose } = bound();
    const info = { deviceType: "Vandrel" as const, serial: "-", vid: 13777, pid: 1124 };
    const firstPort = { portName: "/dev/ttyACM0", isDfu: false };
    const secondPort = { portName: "/dev/ttyACM3", isDfu: false };
    fake.callOf("hasZelkDrivers").resolve(true);
    await settle();
    send({ type: "NEXT" });
    fake.callOf("getAppMetadata").resolve([{ version: "2.0", description: null, setup: null, firmware: null }, "Remote"]);
    await settle();
    fake.callOf("findZelk").resolve([info, firstPort]);
    await settle();
    fake.callOf("getZelkVersion").resolve([{ ...info, version: "1.0", status: "Unknown", updatedAt: null }, secondPort]);
    await settle();
    expect(state.value).toBe("zelk-connected");
    expect(state.context.port).toEqual(secondPort);
    // Reconciling the store must not rewrite the port of the earlier answer in place.
    expect(firstPort).toEqual({ portName: "/dev/ttyACM0", isDfu: false });
    dispose();
  });

  it("lists running child machines only, and drops them when they stop", async () => {
    const kid = createMachine({ initial: "a", context: { n: 1 }, states: { a: { on: { GO: "b" } }, b: {} } });
    const parent = createMachine({
      initial: "both",
      states: {
        both: {
          invoke: [
            { id: "kid", src: kid },
            { id: "work", src: fromPromise(() => new Promise<void>(() => {})) },
          ],
          on: { LEAVE: "alone" },
        },
        alone: {},
      },
    });
    let dispose!: () => void;
    const { state, send } = createRoot((d) => {
      dispose = d;
      return bindMachine(parent);
    });
    expect(Object.keys(state.children)).toEqual(["kid"]);
    expect(state.children.kid).toMatchObject({ value: "a", context: { n: 1 }, meta: {} });
    expect(typeof state.children.kid!.send).toBe("function");
    send({ type: "LEAVE" });
    expect(state.value).toBe("alone");
    expect(state.children).toEqual({});
    dispose();
  });

  it("stops the instance when the owner is disposed", async () => {
    const { state, fake, dispose } = bound();
    dispose();
    fake.callOf("hasZelkDrivers").resolve(true);
    await settle();
    expect(state.value).toBe("zelk-drivers-check");
  });
});

describe("logStateChanges", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("writes the state line and the context on every change", async () => {
    const fake = new FakeWrappers();
    const dispose = createRoot((d) => {
      const { state } = bindMachine(createFlowMachine(fake.wrappers));
      logStateChanges(state);
      return d;
    });
    await settle();
    fake.callOf("hasZelkDrivers").resolve(false);
    await settle();
    const lines = vi.mocked(console.log).mock.calls.map((c) => c[0]);
    expect(lines[0]).toBe("********** STATE zelk-drivers-check");
    expect(lines[1]).toBe(
      JSON.stringify(
        {
          showNext: true,
          nextEnabled: false,
          appMetadata: null,
          appDataSource: null,
          port: null,
          zelkDevice: null,
          drivers: null,
          installationStatus: null,
          installationError: null,
        },
        null,
        4,
      ),
    );
    expect(lines[1]).toContain('\n    "showNext": true,');
    expect(lines[2]).toBe("********** STATE zelk-drivers-action");
    expect(JSON.parse(lines[3] as string)).toMatchObject({ drivers: false, nextEnabled: true });
    expect(lines).toHaveLength(4);
    dispose();
  });
});
