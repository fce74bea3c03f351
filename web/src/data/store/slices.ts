// Long work spread over several tasks, so that clicks, keys and painting get their turn.

// A fresh task after the ones already queued (input and painting among them): a message to
// oneself is not held back like a chain of short timers.
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

export const SLICE_MS = 20;

// A piece of long work: each call does some, until the given time, and returns the result
// once all is done, else null. A plain function called again and again (not a generator,
// whose loop the engine would never optimise) keeps the work at full speed.
export type Stepper<T> = (deadline: number) => T | null;

// Runs work in slices of about SLICE_MS, each in a task of its own, so that clicks, keys and
// painting get their turn while a large library is read; null once stale.
export async function inSlices<T>(step: Stepper<T>, stale: () => boolean): Promise<T | null> {
  for (;;) {
    const done = step(performance.now() + SLICE_MS);
    if (done !== null) return done;
    await nextTask();
    if (stale()) return null;
  }
}
