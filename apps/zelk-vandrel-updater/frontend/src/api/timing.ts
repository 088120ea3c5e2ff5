// Waiting helpers of the wrappers.

/** Answers after `ms` milliseconds; never fails. */
export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Runs `call`, delivering its outcome no sooner than `ms` after the start (and as soon as it ends
 * when it takes longer), so that a fast answer does not flash a screen by. A failure is written to
 * the console and passed on.
 */
export async function withMinimumDuration<T>(ms: number, call: () => Promise<T>): Promise<T> {
  const minimum = sleep(ms);
  try {
    const result = await call();
    await minimum;
    return result;
  } catch (failure) {
    console.error(failure);
    await minimum;
    throw failure;
  }
}
