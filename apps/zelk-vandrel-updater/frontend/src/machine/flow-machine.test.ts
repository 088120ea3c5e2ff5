import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createActor } from "xstate";
import type { AppMetadata, DeviceInfo, DevicePort, ZelkDevice } from "../api";
import { flowWrappers } from "../api";
import { initialFlowContext, type FlowContext, type FlowEvent, type FlowWrappers } from "./flow-context";
import { createFlowMachine } from "./flow-machine";
import { FakeWrappers, settle, type WrapperName } from "./fake-wrappers";

const info: DeviceInfo = { deviceType: "Vandrel", serial: "-", vid: 13777, pid: 1124 };
const bootInfo: DeviceInfo = { deviceType: "Unknown", serial: "-", vid: 0x2341, pid: 0x0364 };
const normalPort: DevicePort = { portName: "/dev/ttyACM0", isDfu: false };
const bootPort: DevicePort = { portName: "/dev/ttyACM1", isDfu: true };
const device: ZelkDevice = { ...info, version: "1.2.3.4", status: "Unknown", updatedAt: null };
const firmware = { url: "https://example.invalid/rt.bin", name: "runtime-2.0.bin", hash: "aa", description: null };
const withSetup: AppMetadata = {
  version: "2.0",
  description: { en: "Runtime", it: null },
  setup: { url: "https://example.invalid/setup.bin", name: "setup-2.0.bin", hash: "bb", description: null },
  firmware,
};
const noSetup: AppMetadata = { version: "2.0", description: null, setup: null, firmware };
const flashFailure = { kind: "FirmwareFlashError", message: "dfu", serialError: null, sketchError: null };

// One step of a scenario: answer a pending operation (the latest call of that wrapper, or its
// `index`-th call for a stale one), report progress through an installation's status callback, or
// send an event as the page would.
type Step =
  | { ok: WrapperName; value: unknown; index?: number }
  | { fail: WrapperName; error: unknown; index?: number }
  | { status: "flashSetup" | "flashVandrelRuntime"; value: number; index?: number }
  | { send: FlowEvent };

const ok = (name: WrapperName, value: unknown, index?: number): Step => ({ ok: name, value, index });
const fail = (name: WrapperName, error: unknown, index?: number): Step => ({ fail: name, error, index });
const status = (name: "flashSetup" | "flashVandrelRuntime", value: number, index?: number): Step => ({ status: name, value, index });
const NEXT: Step = { send: { type: "NEXT" } };
const RETRY: Step = { send: { type: "RETRY" } };
const ERROR: Step = { send: { type: "ERROR" } };
const UPDATE = (output: number): Step => ({ send: { type: "UPDATE", output } });

// Roads used by many rows.
const toSplash = [ok("hasZelkDrivers", true), NEXT];
const toConnectUsb = [...toSplash, ok("getAppMetadata", [withSetup, "Remote"])];
const toConnected = [...toConnectUsb, ok("findZelk", [info, normalPort]), ok("getZelkVersion", [device, normalPort])];
const toSetup = [...toConnected, NEXT, ok("enterBootMode", [info, bootPort])];
const toRuntime = [...toSetup, status("flashSetup", 32), status("flashSetup", 33), ok("flashSetup", undefined)];
const toCompleted = [...toRuntime, status("flashVandrelRuntime", 48), status("flashVandrelRuntime", 49), ok("flashVandrelRuntime", undefined)];

interface Row {
  name: string;
  steps: Step[];
  state: string;
  context?: Partial<FlowContext>;
  /** States that must never have reached a snapshot. */
  neverSeen?: string[];
  /** The wrappers called, in order, when the row cares. */
  calls?: WrapperName[];
  /** The file names the installation wrappers were given. */
  binNames?: string[];
}

const rows: Row[] = [
  // Drivers
  {
    name: "driver check false stops in drivers-action",
    steps: [ok("hasZelkDrivers", false)],
    state: "zelk-drivers-action",
    context: { drivers: false, showNext: true, nextEnabled: true },
  },
  {
    name: "driver check failing counts as missing drivers",
    steps: [fail("hasZelkDrivers", "channel closed")],
    state: "zelk-drivers-action",
    context: { drivers: false },
  },
  {
    name: "driver check true: NEXT goes to splash",
    steps: toSplash,
    state: "splash",
    context: { drivers: null, nextEnabled: false },
    calls: ["hasZelkDrivers", "getAppMetadata"],
  },
  {
    name: "missing drivers: NEXT installs them",
    steps: [ok("hasZelkDrivers", false), NEXT],
    state: "zelk-drivers-install",
    context: { drivers: false, nextEnabled: true },
  },
  {
    name: "installation true leads to splash",
    steps: [ok("hasZelkDrivers", false), NEXT, ok("installZelkDrivers", true)],
    state: "splash",
    calls: ["hasZelkDrivers", "installZelkDrivers", "getAppMetadata"],
  },
  {
    name: "installation false checks again and stops in drivers-action",
    steps: [ok("hasZelkDrivers", false), NEXT, ok("installZelkDrivers", false), ok("hasZelkDrivers", false)],
    state: "zelk-drivers-action",
    context: { drivers: false },
    calls: ["hasZelkDrivers", "installZelkDrivers", "hasZelkDrivers"],
  },
  {
    name: "installation failing checks again",
    steps: [ok("hasZelkDrivers", false), NEXT, fail("installZelkDrivers", null)],
    state: "zelk-drivers-check",
    context: { drivers: false, nextEnabled: false },
  },
  // Metadata
  {
    name: "Remote metadata goes straight to connect-usb",
    steps: toConnectUsb,
    state: "zelk-connect-usb",
    context: { appMetadata: withSetup, appDataSource: "Remote", nextEnabled: false },
    neverSeen: ["network-error"],
  },
  {
    name: "Local metadata shows network-error with the metadata kept",
    steps: [...toSplash, ok("getAppMetadata", [noSetup, "Local"])],
    state: "network-error",
    context: { appMetadata: noSetup, appDataSource: "Local", nextEnabled: true },
  },
  {
    name: "Local metadata: NEXT goes on to connect-usb",
    steps: [...toSplash, ok("getAppMetadata", [noSetup, "Local"]), NEXT],
    state: "zelk-connect-usb",
    context: { appMetadata: noSetup, appDataSource: "Local" },
  },
  {
    name: "Local metadata: RETRY clears the context and fetches again",
    steps: [...toSplash, ok("getAppMetadata", [noSetup, "Local"]), RETRY],
    state: "splash",
    context: { ...initialFlowContext, showNext: true, nextEnabled: false },
    calls: ["hasZelkDrivers", "getAppMetadata", "getAppMetadata"],
  },
  {
    name: "null metadata raises ERROR: network-error without metadata",
    steps: [...toSplash, ok("getAppMetadata", null)],
    state: "network-error",
    context: { appMetadata: null, appDataSource: null },
  },
  {
    name: "failed metadata: network-error without metadata",
    steps: [...toSplash, fail("getAppMetadata", "unexpected")],
    state: "network-error",
    context: { appMetadata: null, appDataSource: null },
  },
  {
    name: "RETRY in splash is dropped",
    steps: [...toSplash, RETRY],
    state: "splash",
    calls: ["hasZelkDrivers", "getAppMetadata"],
  },
  // Controller
  {
    name: "a plain model keeps the find running in connect-usb",
    steps: toConnectUsb,
    state: "zelk-connect-usb",
    context: { port: null, zelkDevice: null },
    calls: ["hasZelkDrivers", "getAppMetadata", "findZelk"],
  },
  {
    name: "a find in the boot loader still goes to reset, which waits for the normal mode",
    steps: [...toConnectUsb, ok("findZelk", [bootInfo, bootPort])],
    state: "zelk-reset",
    context: { port: bootPort, zelkDevice: bootInfo, nextEnabled: false },
  },
  {
    name: "the version read in normal mode leads to connected",
    steps: [...toConnectUsb, ok("findZelk", [bootInfo, bootPort]), ok("getZelkVersion", [device, normalPort])],
    state: "zelk-connected",
    context: { port: normalPort, zelkDevice: device, nextEnabled: true },
  },
  {
    name: "a version answer with a boot-loader port is dropped",
    steps: [...toConnectUsb, ok("findZelk", [info, normalPort]), ok("getZelkVersion", [device, bootPort])],
    state: "zelk-reset",
    context: { port: normalPort, zelkDevice: info },
  },
  {
    name: "UPDATE and ERROR in connected are dropped",
    steps: [...toConnected, UPDATE(33), ERROR],
    state: "zelk-connected",
    context: { installationStatus: null },
  },
  // Boot mode
  {
    name: "boot mode answered with a normal port: manual boot mode",
    steps: [...toConnected, NEXT, ok("enterBootMode", [info, normalPort])],
    state: "zelk-enter-boot-mode-manual",
    context: { port: normalPort, nextEnabled: false, showNext: true },
  },
  {
    name: "boot mode failing: manual boot mode without a port",
    steps: [...toConnected, NEXT, fail("enterBootMode", flashFailure)],
    state: "zelk-enter-boot-mode-manual",
    context: { port: null },
  },
  {
    name: "manual boot mode goes on once the boot loader is found",
    steps: [...toConnected, NEXT, fail("enterBootMode", flashFailure), ok("findZelkInBootMode", [bootInfo, bootPort])],
    state: "zelk-setup",
    context: { port: bootPort },
    neverSeen: ["zelk-prepare-installation"],
  },
  {
    name: "manual boot mode error handler clears the port and stays",
    steps: [...toConnected, NEXT, ok("enterBootMode", [info, normalPort]), fail("findZelkInBootMode", "x")],
    state: "zelk-enter-boot-mode-manual",
    context: { port: null, nextEnabled: false },
  },
  // Installation
  {
    name: "with a setup entry: through prepare-installation to setup, never shown",
    steps: toSetup,
    state: "zelk-setup",
    context: { port: bootPort, showNext: true, nextEnabled: false, installationStatus: null },
    neverSeen: ["zelk-prepare-installation"],
    binNames: ["setup-2.0.bin"],
  },
  {
    name: "without a setup entry: straight to the runtime installation",
    steps: [
      ...toSplash,
      ok("getAppMetadata", [noSetup, "Remote"]),
      ok("findZelk", [info, normalPort]),
      ok("getZelkVersion", [device, normalPort]),
      NEXT,
      ok("enterBootMode", [info, bootPort]),
    ],
    state: "vandrel-runtime-installation",
    context: { nextEnabled: false },
    neverSeen: ["zelk-prepare-installation", "zelk-setup"],
    binNames: ["runtime-2.0.bin"],
  },
  {
    name: "setup 32, 33 and success: runtime installation",
    steps: toRuntime,
    state: "vandrel-runtime-installation",
    context: { installationStatus: 33 },
    binNames: ["setup-2.0.bin", "runtime-2.0.bin"],
  },
  {
    name: "NEXT in setup before 33 is dropped",
    steps: [...toSetup, status("flashSetup", 32), NEXT],
    state: "zelk-setup",
    context: { installationStatus: 32 },
  },
  {
    name: "setup success after 32 only: the machine stays",
    steps: [...toSetup, status("flashSetup", 32), ok("flashSetup", undefined)],
    state: "zelk-setup",
    context: { installationStatus: 32 },
  },
  {
    name: "setup failure stores 34 and the failure value",
    steps: [...toSetup, status("flashSetup", 32), fail("flashSetup", flashFailure)],
    state: "zelk-setup",
    context: { installationStatus: 34, installationError: flashFailure },
  },
  {
    name: "RETRY after a setup failure clears the installation fields",
    steps: [...toSetup, fail("flashSetup", flashFailure), RETRY],
    state: "zelk-enter-boot-mode",
    context: { installationStatus: null, installationError: null, port: bootPort },
  },
  {
    name: "runtime 48, 49 and success: completed",
    steps: toCompleted,
    state: "completed",
    context: { installationStatus: 49 },
  },
  {
    name: "runtime 48, 50 and success: stays with 50",
    steps: [...toRuntime, status("flashVandrelRuntime", 48), status("flashVandrelRuntime", 50), ok("flashVandrelRuntime", undefined)],
    state: "vandrel-runtime-installation",
    context: { installationStatus: 50, installationError: null },
  },
  {
    name: "runtime failure stores 50 and the failure value",
    steps: [...toRuntime, status("flashVandrelRuntime", 48), fail("flashVandrelRuntime", "invalid args")],
    state: "vandrel-runtime-installation",
    context: { installationStatus: 50, installationError: "invalid args" },
  },
  {
    name: "a repeated progress number changes nothing",
    steps: [...toRuntime, status("flashVandrelRuntime", 48), status("flashVandrelRuntime", 48)],
    state: "vandrel-runtime-installation",
    context: { installationStatus: 48 },
  },
  {
    name: "events after completed are dropped",
    steps: [...toCompleted, NEXT, RETRY, UPDATE(50), ERROR],
    state: "completed",
    context: { installationStatus: 49, installationError: null },
  },
  // Stale outcomes of left states
  {
    name: "34 while the setup runs: RETRY at once, the old command's success is ignored",
    steps: [
      ...toSetup,
      status("flashSetup", 34),
      RETRY,
      ok("flashSetup", undefined, 0),
      status("flashSetup", 33, 0),
    ],
    state: "zelk-enter-boot-mode",
    context: { installationStatus: null, installationError: null },
  },
  {
    name: "a retried runtime installation ignores the old command's failure",
    steps: [
      ...toRuntime,
      status("flashVandrelRuntime", 50),
      RETRY,
      ok("enterBootMode", [info, bootPort], 1),
      fail("flashVandrelRuntime", flashFailure, 0),
    ],
    state: "zelk-setup",
    context: { installationStatus: null, installationError: null },
    calls: [
      "hasZelkDrivers", "getAppMetadata", "findZelk", "getZelkVersion", "enterBootMode",
      "flashSetup", "flashVandrelRuntime", "enterBootMode", "flashSetup",
    ],
  },
  {
    name: "without any metadata the runtime installation gets an empty file name",
    steps: [
      ...toSplash,
      ok("getAppMetadata", null),
      NEXT,
      ok("findZelk", [info, normalPort]),
      ok("getZelkVersion", [device, normalPort]),
      NEXT,
      ok("enterBootMode", [info, bootPort]),
    ],
    state: "vandrel-runtime-installation",
    context: { appMetadata: null },
    binNames: [""],
  },
  {
    name: "NEXT during the driver check: its later answer is ignored",
    steps: [NEXT, ok("hasZelkDrivers", true, 0)],
    state: "zelk-drivers-action",
    context: { drivers: null },
  },
];

async function run(row: Row, fake: FakeWrappers) {
  const actor = createActor(createFlowMachine(fake.wrappers));
  const seen: string[] = [];
  actor.subscribe((snapshot) => seen.push(String(snapshot.value)));
  actor.start();
  await settle();
  for (const step of row.steps) {
    if ("send" in step) {
      actor.send(step.send);
    } else if ("ok" in step) {
      fake.callOf(step.ok, step.index).resolve(step.value);
    } else if ("fail" in step) {
      fake.callOf(step.fail, step.index).reject(step.error);
    } else {
      fake.callOf(step.status, step.index).onStatus!(step.value);
    }
    await settle();
  }
  return { actor, seen };
}

describe("screen-flow machine", () => {
  beforeEach(() => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    // xstate warns about events sent after the final state; those rows expect exactly that.
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each(rows)("$name", async (row) => {
    const fake = new FakeWrappers();
    const { actor, seen } = await run(row, fake);
    const snapshot = actor.getSnapshot();
    expect(snapshot.value).toBe(row.state);
    expect(snapshot.status).toBe(row.state === "completed" ? "done" : "active");
    if (row.context) {
      expect(snapshot.context).toMatchObject(row.context);
    }
    for (const state of row.neverSeen ?? []) {
      expect(seen).not.toContain(state);
    }
    if (row.calls) {
      expect(fake.names()).toEqual(row.calls);
    }
    if (row.binNames) {
      expect(fake.calls.filter((c) => c.binName !== undefined).map((c) => c.binName)).toEqual(row.binNames);
    }
    actor.stop();
  });

  it("starts in the driver check with the initial context and the check running", async () => {
    const fake = new FakeWrappers();
    const actor = createActor(createFlowMachine(fake.wrappers)).start();
    expect(actor.getSnapshot().machine.id).toBe("state-machine");
    expect(actor.getSnapshot().value).toBe("zelk-drivers-check");
    expect(actor.getSnapshot().context).toEqual({ ...initialFlowContext, showNext: true });
    expect(Object.keys(actor.getSnapshot().context)).toEqual(Object.keys(initialFlowContext));
    expect(fake.names()).toEqual(["hasZelkDrivers"]);
    actor.stop();
  });

  it("keeps the actions and the guard that no state takes", () => {
    const { actions, guards } = createFlowMachine(new FakeWrappers().wrappers).implementations;
    expect(Object.keys(actions)).toEqual(expect.arrayContaining(["hideNext", "resetDrivers", "resetAppMetadata"]));
    expect(Object.keys(guards)).toContain("zelkFound");
  });

  it("names each operation after its wrapper", async () => {
    const fake = new FakeWrappers();
    const { actor } = await run({ name: "", steps: toSetup, state: "" }, fake);
    expect(Object.keys(actor.getSnapshot().children)).toEqual(["flashSetup"]);
    actor.stop();
  });

  it("the normal road shows each state once and passes prepare-installation without a snapshot", async () => {
    const fake = new FakeWrappers();
    const { seen } = await run({ name: "", steps: toCompleted, state: "" }, fake);
    const distinct = seen.filter((value, i) => value !== seen[i - 1]);
    expect(distinct).toEqual([
      "zelk-drivers-check",
      "zelk-drivers-action",
      "splash",
      "zelk-connect-usb",
      "zelk-reset",
      "zelk-connected",
      "zelk-enter-boot-mode",
      "zelk-setup",
      "vandrel-runtime-installation",
      "completed",
    ]);
  });

  it("setPort writes the whole event to the console", async () => {
    const fake = new FakeWrappers();
    await run({ name: "", steps: [...toConnectUsb, ok("findZelk", [info, normalPort])], state: "" }, fake);
    expect(console.log).toHaveBeenCalledWith(
      expect.objectContaining({ type: "xstate.done.actor.findZelk", output: [info, normalPort] }),
    );
  });

  it("takes the page's real wrappers", () => {
    const wrappers: FlowWrappers = flowWrappers;
    expect(Object.keys(wrappers).sort()).toEqual(
      [
        "enterBootMode", "findZelk", "findZelkInBootMode", "flashSetup", "flashVandrelRuntime",
        "getAppMetadata", "getZelkVersion", "hasZelkDrivers", "installZelkDrivers",
      ].sort(),
    );
  });
});
