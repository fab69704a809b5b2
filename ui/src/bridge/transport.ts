// The two ways a page reaches the host. Both send invoke requests with fetch to
// the page's own origin; they differ in how the calling window is named and how
// events arrive:
// - scheme (desktop, WebKitGTK custom scheme): the host knows the web view, and
//   calls window.__ZV_BRIDGE__.dispatch(message) for each event;
// - loopback (headless host, any browser): the window token goes with every
//   request, and events arrive over a WebSocket that reconnects when dropped.

import {
  EVENTS_PATH,
  RAW_HEADER,
  WINDOW_TOKEN_HEADER,
  invokePath,
  parseMessage,
  type BridgeMessage,
  type TransportKind,
  type WireAnswer,
} from "./protocol";

export interface Transport {
  readonly kind: TransportKind;
  send(command: string, body: BodyInit | null, headers: Record<string, string>): Promise<WireAnswer>;
  /** Starts delivering events; resolves once events can arrive. */
  connect(onMessage: (message: BridgeMessage) => void): Promise<void>;
}

/**
 * The text of an answer's body. Read from its stream where it has one, each piece
 * decoded as it comes: in Chromium that takes about half the time `text()` takes
 * for a body of megabytes (the note list) on the page's one thread, and like
 * `text()` it keeps no copy of the whole body's bytes.
 */
export async function readText(response: Response): Promise<string> {
  const stream = response.body;
  if (!stream) return response.text();
  const reader = stream.getReader();
  const decoder = new TextDecoder();
  const parts: string[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return parts.join("");
}

async function post(
  command: string,
  body: BodyInit | null,
  headers: Record<string, string>,
): Promise<WireAnswer> {
  const response = await fetch(invokePath(command), {
    method: "POST",
    headers,
    body,
    credentials: "same-origin",
    cache: "no-store",
  });
  return wireAnswerOf(response);
}

/** The answer of an invoke request as the transports hand it on. */
export async function wireAnswerOf(response: Response): Promise<WireAnswer> {
  const raw = response.headers.get(RAW_HEADER) === "1";
  // Only raw bytes are read as bytes. A JSON answer is read as text straight away, so a
  // long one (the note list) leaves no copy of its bytes waiting for the collector.
  return {
    status: response.status,
    contentType: response.headers.get("content-type") ?? "",
    raw,
    body: raw && response.status === 200 ? await response.arrayBuffer() : await readText(response),
  };
}

declare global {
  interface Window {
    __ZV_BRIDGE__?: { dispatch(message: unknown): void };
  }
}

export function schemeTransport(target: Window = window): Transport {
  return {
    kind: "scheme",
    send: post,
    connect(onMessage) {
      target.__ZV_BRIDGE__ = {
        dispatch(message: unknown) {
          const parsed = parseMessage(message);
          if (parsed) onMessage(parsed);
        },
      };
      return Promise.resolve();
    },
  };
}

export interface SocketLike {
  onopen: ((ev: Event) => void) | null;
  onmessage: ((ev: MessageEvent) => void) | null;
  onclose: ((ev: CloseEvent) => void) | null;
  close(): void;
}

export interface LoopbackOptions {
  token: string | null;
  host: string;
  openSocket?: (url: string) => SocketLike;
  retryMs?: (attempt: number) => number;
}

/** Delay before the n-th reconnection (1-based): 250 ms doubling up to 5 s. */
export function reconnectDelay(attempt: number): number {
  return Math.min(5000, 250 * 2 ** Math.max(0, attempt - 1));
}

export function loopbackTransport(options: LoopbackOptions): Transport {
  const token = options.token ?? "";
  const open = options.openSocket ?? ((url: string) => new WebSocket(url));
  const retry = options.retryMs ?? reconnectDelay;
  let connecting: Promise<void> | null = null;
  return {
    kind: "loopback",
    send(command, body, headers) {
      return post(command, body, { ...headers, [WINDOW_TOKEN_HEADER]: token });
    },
    connect(onMessage) {
      if (connecting) return connecting;
      connecting = new Promise<void>((resolve) => {
        let attempt = 0;
        const url = `ws://${options.host}${EVENTS_PATH}?window=${encodeURIComponent(token)}`;
        const start = () => {
          const socket = open(url);
          socket.onopen = () => {
            attempt = 0;
            resolve();
          };
          socket.onmessage = (ev) => {
            const parsed = parseMessage(ev.data);
            if (parsed) onMessage(parsed);
          };
          socket.onclose = () => {
            attempt++;
            setTimeout(start, retry(attempt));
          };
        };
        start();
      });
      return connecting;
    },
  };
}
