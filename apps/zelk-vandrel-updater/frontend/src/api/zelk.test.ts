import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppError } from "./app-error";
import type { DeviceInfo, DevicePort } from "./device";
import { FakeIpc } from "./fake-ipc";
import { enterBootMode, findZelk, findZelkInBootMode, getZelkVersion } from "./zelk";

const info: DeviceInfo = { deviceType: "Vandrel", serial: "-", vid: 13777, pid: 1124 };
const normalPort: DevicePort = { portName: "/dev/ttyACM0", isDfu: false };
const bootPort: DevicePort = { portName: "/dev/ttyACM1", isDfu: true };
const bootInfo: DeviceInfo = { deviceType: "Unknown", serial: "-", vid: 0x2341, pid: 0x0364 };

function appError(message: string | null): AppError {
  return { kind: "DeviceNotFound", message, serialError: null, sketchError: null };
}

/** Answers `cmd` from `script`, one entry per call; the last entry repeats. */
function scripted(ipc: FakeIpc, cmd: string, script: Array<{ ok: unknown } | { fail: unknown }>) {
  let n = 0;
  ipc.on(cmd, () => {
    const step = script[Math.min(n++, script.length - 1)]!;
    return "ok" in step ? Promise.resolve(step.ok) : Promise.reject(step.fail);
  });
}

describe("find and version loops", () => {
  let ipc: FakeIpc;
  let t0: number;
  beforeEach(() => {
    vi.useFakeTimers();
    ipc = new FakeIpc().install();
    t0 = Date.now();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("findZelk writes each failure's message and pauses 250 ms before the next try", async () => {
    scripted(ipc, "find_zelk", [
      { fail: appError("zelk is not vandrel, pid is 100") },
      { fail: appError("find_device") },
      { fail: appError("zelk is not vandrel, pid is 356") },
      { ok: [info, normalPort] },
    ]);
    let answer: unknown;
    void findZelk().then((a) => (answer = a));
    await vi.advanceTimersByTimeAsync(749);
    expect(answer).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toEqual([info, normalPort]);
    expect(ipc.calls.map((c) => c.at - t0)).toEqual([0, 250, 500, 750]);
    expect(ipc.calls.every((c) => c.cmd === "find_zelk" && Object.keys(c.args).length === 0)).toBe(true);
    expect(vi.mocked(console.error).mock.calls).toEqual([
      ["zelk is not vandrel, pid is 100"],
      ["find_device"],
      ["zelk is not vandrel, pid is 356"],
    ]);
    // No pause after the success: nothing more is invoked.
    await vi.advanceTimersByTimeAsync(1000);
    expect(ipc.calls).toHaveLength(4);
  });

  it.each([
    { name: "an AppError without message", failure: appError(null) },
    { name: "an AppError with an empty message", failure: appError("") },
    { name: "a text", failure: "invalid args" },
    { name: "null", failure: null },
  ])("findZelk writes nothing for $name", async ({ failure }) => {
    scripted(ipc, "find_zelk", [{ fail: failure }, { ok: [info, normalPort] }]);
    const found = findZelk();
    await vi.advanceTimersByTimeAsync(250);
    await expect(found).resolves.toEqual([info, normalPort]);
    expect(console.error).not.toHaveBeenCalled();
    expect(ipc.calls).toHaveLength(2);
  });

  it("getZelkVersion retries and answers a ZelkDevice with the port", async () => {
    scripted(ipc, "get_zelk_vandrel_version", [
      { fail: appError("zelk is in boot mode, pid: 868") },
      { ok: [info, normalPort, "1.2.3.4"] },
    ]);
    const answer = getZelkVersion();
    await vi.advanceTimersByTimeAsync(250);
    const [device, port] = await answer;
    expect(device).toStrictEqual({
      deviceType: "Vandrel",
      serial: "-",
      vid: 13777,
      pid: 1124,
      version: "1.2.3.4",
      status: "Unknown",
      updatedAt: null,
    });
    expect(Object.keys(device)).toEqual(["deviceType", "serial", "vid", "pid", "version", "status", "updatedAt"]);
    expect(port).toEqual(normalPort);
    expect(console.error).toHaveBeenCalledWith("zelk is in boot mode, pid: 868");
  });

  it("findZelkInBootMode asks again at once while the controller answers in normal mode", async () => {
    scripted(ipc, "find_zelk", [
      { ok: [info, normalPort] },
      { ok: [info, normalPort] },
      { ok: [info, normalPort] },
      { ok: [bootInfo, bootPort] },
    ]);
    await expect(findZelkInBootMode()).resolves.toEqual([bootInfo, bootPort]);
    expect(ipc.calls.map((c) => c.at - t0)).toEqual([0, 0, 0, 0]);
  });

  it("findZelkInBootMode pauses only after a failed find", async () => {
    scripted(ipc, "find_zelk", [{ ok: [info, normalPort] }, { fail: appError("find_device") }, { ok: [bootInfo, bootPort] }]);
    const found = findZelkInBootMode();
    await vi.advanceTimersByTimeAsync(250);
    await expect(found).resolves.toEqual([bootInfo, bootPort]);
    expect(ipc.calls.map((c) => c.at - t0)).toEqual([0, 0, 250]);
  });

  it("enterBootMode finds the controller first, retrying, then asks for boot mode with that port", async () => {
    scripted(ipc, "find_zelk", [{ fail: appError("find_device") }, { ok: [info, normalPort] }]);
    scripted(ipc, "enter_boot_mode", [{ ok: bootPort }]);
    const entered = enterBootMode();
    await vi.advanceTimersByTimeAsync(250);
    await expect(entered).resolves.toEqual([info, bootPort]);
    expect(ipc.calls.map((c) => [c.cmd, c.at - t0, c.args])).toEqual([
      ["find_zelk", 0, {}],
      ["find_zelk", 250, {}],
      ["enter_boot_mode", 250, { port: normalPort }],
    ]);
  });

  it("enterBootMode passes the failure of enter_boot_mode on unchanged and unwritten", async () => {
    const failure = { kind: "_SystemError", message: "boot mode", serialError: { kind: "BootModeFail", message: null }, sketchError: null };
    scripted(ipc, "find_zelk", [{ ok: [info, normalPort] }]);
    scripted(ipc, "enter_boot_mode", [{ fail: failure }]);
    await expect(enterBootMode()).rejects.toBe(failure);
    expect(console.error).not.toHaveBeenCalled();
    expect(ipc.commands()).toEqual(["find_zelk", "enter_boot_mode"]);
  });
});
