import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sleep, withMinimumDuration } from "./timing";

describe("timing", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("sleep answers after its time", async () => {
    let done = false;
    void sleep(250).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(249);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });

  it("withMinimumDuration starts the call at once and passes a failure on after the minimum", async () => {
    let started = -1;
    const call = () => {
      started = Date.now();
      return Promise.reject("boom");
    };
    const t0 = Date.now();
    let failedAt = -1;
    withMinimumDuration(1000, call).catch((failure) => {
      expect(failure).toBe("boom");
      failedAt = Date.now();
    });
    expect(started).toBe(t0);
    await vi.advanceTimersByTimeAsync(999);
    expect(failedAt).toBe(-1);
    await vi.advanceTimersByTimeAsync(1);
    expect(failedAt).toBe(t0 + 1000);
    expect(console.error).toHaveBeenCalledWith("boom");
  });
});
