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

const SLICE_MS = 20;

// Runs a generator of work in slices of about SLICE_MS, each in a task of its own, so that
// clicks, keys and painting get their turn while a large library is read; null once stale.
export async function inSlices<T>(steps: Generator<void, T>, stale: () => boolean): Promise<T | null> {
  for (;;) {
    const end = performance.now() + SLICE_MS;
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
      if (performance.now() >= end) break;
    }
    await nextTask();
    if (stale()) return null;
  }
}

