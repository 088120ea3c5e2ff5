import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getAppMetadata, getApplicationLanguage, getApplicationVersion } from "./application";
import { answerAfter, FakeIpc, failAfter } from "./fake-ipc";
import type { MetadataAnswer } from "./metadata";

const metadata: MetadataAnswer = [
  {
    version: "2.0.0",
    description: { en: "New runtime", it: "Nuovo runtime" },
    setup: null,
    firmware: { url: "https://example.invalid/fw.bin", name: "fw.bin", hash: "ab", description: null },
  },
  "Remote",
];

/** Settles `promise` under fake timers and notes when (fake `Date.now()`) and how it settled. */
function track<T>(promise: Promise<T>) {
  const outcome: { at?: number; value?: T; failure?: unknown; settled: boolean } = { settled: false };
  promise.then(
    (value) => Object.assign(outcome, { at: Date.now(), value, settled: true }),
    (failure) => Object.assign(outcome, { at: Date.now(), failure, settled: true }),
  );
  return outcome;
}

describe("metadata wrapper", () => {
  let ipc: FakeIpc;
  beforeEach(() => {
    vi.useFakeTimers();
    ipc = new FakeIpc().install();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each([
    { name: "a fast answer waits for 2000 ms", answer: () => answerAfter(300, metadata), expected: metadata, at: 2000 },
    { name: "a slow answer is delivered when it arrives", answer: () => answerAfter(5000, metadata), expected: metadata, at: 5000 },
    { name: "a failure becomes null at 2000 ms", answer: () => failAfter(100, { kind: "HttpRequestError", message: "x", serialError: null, sketchError: null }), expected: null, at: 2000 },
    { name: "a channel failure becomes null too", answer: () => failAfter(0, "Command get_application_metadata not found"), expected: null, at: 2000 },
  ])("$name", async ({ answer, expected, at }) => {
    ipc.on("get_application_metadata", answer);
    const start = Date.now();
    const outcome = track(getAppMetadata());
    await vi.advanceTimersByTimeAsync(at - 1);
    expect(outcome.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toMatchObject({ settled: true, at: start + at });
    expect(outcome.value).toEqual(expected);
    expect(ipc.calls).toEqual([{ cmd: "get_application_metadata", args: {}, at: start }]);
  });

  it("writes a failure to the console", async () => {
    const failure = { kind: "ParsingError", message: "bad document", serialError: null, sketchError: null };
    ipc.on("get_application_metadata", () => failAfter(100, failure));
    const outcome = track(getAppMetadata());
    await vi.advanceTimersByTimeAsync(2000);
    expect(outcome.value).toBeNull();
    expect(console.error).toHaveBeenCalledWith(failure);
  });
});

describe("language choice", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    { answer: "it-IT", language: "it" },
    { answer: "it", language: "it" },
    { answer: "it-CH", language: "it" },
    { answer: "en-GB", language: "en" },
    { answer: "en-US", language: "en" },
    { answer: "de-DE", language: "en" },
    { answer: "", language: "en" },
    { answer: "IT-it", language: "en" },
    { answer: null, language: "en" },
    { answer: 7, language: "en" },
  ])("locale $answer gives $language", async ({ answer, language }) => {
    new FakeIpc().on("get_application_language", () => Promise.resolve(answer)).install();
    await expect(getApplicationLanguage()).resolves.toBe(language);
    expect(console.error).not.toHaveBeenCalled();
  });

  it.each([null, "Command get_application_language not found"])("failure %j gives en and a console line", async (failure) => {
    new FakeIpc().on("get_application_language", () => Promise.reject(failure)).install();
    await expect(getApplicationLanguage()).resolves.toBe("en");
    expect(console.error).toHaveBeenCalledWith(failure);
  });

  it("a missing page interface gives en", async () => {
    delete window.__WEBVIEW_IPC__;
    await expect(getApplicationLanguage()).resolves.toBe("en");
    expect(console.error).toHaveBeenCalledTimes(1);
  });
});

describe("version", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("answers the command's text", async () => {
    new FakeIpc().on("get_application_version", () => Promise.resolve("1.0")).install();
    await expect(getApplicationVersion()).resolves.toBe("1.0");
  });

  it("answers - on failure, after a console line", async () => {
    new FakeIpc().on("get_application_version", () => Promise.reject(null)).install();
    await expect(getApplicationVersion()).resolves.toBe("-");
    expect(console.error).toHaveBeenCalledWith(null);
  });
});
