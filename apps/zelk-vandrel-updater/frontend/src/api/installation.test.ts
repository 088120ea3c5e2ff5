import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeIpc } from "./fake-ipc";
import { flashSetup, flashVandrelRuntime } from "./installation";

describe.each([
  { wrapper: flashSetup, command: "install_setup", first: 32 },
  { wrapper: flashVandrelRuntime, command: "install_runtime", first: 48 },
])("$command", ({ wrapper, command, first }) => {
  let ipc: FakeIpc;
  beforeEach(() => {
    ipc = new FakeIpc().install();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("listens before it invokes, hears every number, and stops listening when done", async () => {
    ipc.on(command, async () => {
      // The back end emits its first number at the very start of the command.
      ipc.emit("install-status", first);
      ipc.emit("install-status", first + 1);
      return null;
    });
    const statuses: number[] = [];
    await expect(wrapper((s) => statuses.push(s), "image.bin")).resolves.toBeUndefined();
    expect(statuses).toEqual([first, first + 1]);
    expect(ipc.journal).toEqual([`listen install-status #1`, `invoke ${command}`, `unlisten install-status #1`]);
    expect(ipc.calls[0]!.args).toEqual({ binName: "image.bin" });
    expect(ipc.listenerCount("install-status")).toBe(0);
  });

  it("removes its listener before the failure reaches the caller", async () => {
    const failure = { kind: "FirmwareFlashError", message: "dfu", serialError: null, sketchError: null };
    ipc.on(command, async () => {
      ipc.emit("install-status", first);
      throw failure;
    });
    const statuses: number[] = [];
    let listenersWhenFailed = -1;
    let journalWhenFailed: string[] = [];
    await wrapper((s) => statuses.push(s), "").catch((caught) => {
      expect(caught).toBe(failure);
      listenersWhenFailed = ipc.listenerCount("install-status");
      journalWhenFailed = [...ipc.journal];
    });
    expect(listenersWhenFailed).toBe(0);
    expect(journalWhenFailed.at(-1)).toBe("unlisten install-status #1");
    expect(ipc.calls[0]!.args).toEqual({ binName: "" });
    expect(statuses).toEqual([first]);
    expect(console.error).not.toHaveBeenCalled();

    // The next installation has a listener of its own and hears each number once.
    ipc.on(command, async () => {
      ipc.emit("install-status", first);
      return null;
    });
    const again: number[] = [];
    await wrapper((s) => again.push(s), "image.bin");
    expect(again).toEqual([first]);
    expect(ipc.journal.slice(3)).toEqual([`listen install-status #2`, `invoke ${command}`, `unlisten install-status #2`]);
  });

  it("a bad argument text fails the call the same way", async () => {
    ipc.on(command, () => Promise.reject(`invalid args \`binName\` for command \`${command}\`: invalid type`));
    await expect(wrapper(() => {}, "x")).rejects.toMatch(/^invalid args/);
    expect(ipc.listenerCount("install-status")).toBe(0);
  });

  it("overlapping installations each remove only their own listener", async () => {
    let finishFirst!: () => void;
    ipc.on(command, () => new Promise((resolve) => (finishFirst = () => resolve(null))));
    const a: number[] = [];
    const b: number[] = [];
    const firstRun = wrapper((s) => a.push(s), "x");
    await vi.waitFor(() => expect(ipc.calls).toHaveLength(1));
    const finishA = finishFirst;
    const secondRun = wrapper((s) => b.push(s), "x");
    await vi.waitFor(() => expect(ipc.calls).toHaveLength(2));
    ipc.emit("install-status", first);
    finishA();
    await firstRun;
    ipc.emit("install-status", first + 1);
    finishFirst();
    await secondRun;
    expect(a).toEqual([first]);
    expect(b).toEqual([first, first + 1]);
    expect(ipc.journal).toEqual([
      "listen install-status #1",
      `invoke ${command}`,
      "listen install-status #2",
      `invoke ${command}`,
      "unlisten install-status #1",
      "unlisten install-status #2",
    ]);
  });
});
