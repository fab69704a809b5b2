// The window's one confirmation channel: askConfirm posts a question, the mounted
// ConfirmHost shows it in the interface's own dialog and answers. Without a host
// mounted the answer is no, so nothing happens unasked.

export interface ConfirmRequest {
  id: number;
  message: string;
  answer(yes: boolean): void;
}

type Sink = (request: ConfirmRequest) => void;

let nextId = 0;
const sinks = new Set<Sink>();

/** Resolves true when the user confirms, false when they cancel (or no dialog can be shown). */
export function askConfirm(message: string): Promise<boolean> {
  if (sinks.size === 0) return Promise.resolve(false);
  return new Promise((resolve) => {
    let answered = false;
    const request: ConfirmRequest = {
      id: nextId++,
      message,
      answer(yes) {
        if (answered) return;
        answered = true;
        resolve(yes);
      },
    };
    for (const sink of sinks) sink(request);
  });
}

export function subscribeConfirms(sink: Sink): () => void {
  sinks.add(sink);
  return () => {
    sinks.delete(sink);
  };
}
