// The connection of every page to the host: invoke, listen, emit. One bridge per
// page, on the transport its address selects (transport.ts). The window and the
// plug-in calls (window.ts, plugins.ts) build on these; pages reach all of it
// through index.ts.

import { EventRegistry, type BridgeEvent, type EventHandler } from "./events";
import {
  assetPath,
  outcomeOf,
  schemeUrl as schemeUrlFor,
  takeWindowToken,
  tokenStorageKey,
  transportKindOf,
  type BridgeMessage,
  type TransportKind,
  type WireAnswer,
} from "./protocol";
import { loopbackTransport, schemeTransport, wireAnswerOf, type Transport } from "./transport";

export type { BridgeEvent, EventHandler } from "./events";
export type UnlistenFn = () => void;

interface Bridge {
  transport: Transport;
  registry: EventRegistry;
  connected: Promise<void> | null;
}

let bridge: Bridge | null = null;

function sessionToken(): string | null {
  return takeWindowToken({
    hash: window.location.hash,
    read: () => {
      try {
        return window.sessionStorage.getItem(tokenStorageKey);
      } catch {
        return null;
      }
    },
    write: (token) => {
      try {
        window.sessionStorage.setItem(tokenStorageKey, token);
      } catch {
        // storage unavailable: the token lives in memory for this page
      }
    },
    replaceHash: (hash) => {
      const { pathname, search } = window.location;
      window.history.replaceState(window.history.state, "", `${pathname}${search}${hash}`);
    },
  });
}

function getBridge(): Bridge {
  if (bridge) return bridge;
  const kind = transportKindOf(window.location.protocol);
  const transport =
    kind === "loopback" ? loopbackTransport({ token: sessionToken(), host: window.location.host }) : schemeTransport();
  bridge = { transport, registry: new EventRegistry(), connected: null };
  return bridge;
}

/** How this page reaches the host: "scheme" in the desktop host's own web view, "loopback" in a browser. */
export function transportKind(): TransportKind {
  return getBridge().transport.kind;
}

/** Uses another transport (tests). */
export function setTransportForTesting(transport: Transport | null): void {
  bridge = transport ? { transport, registry: new EventRegistry(), connected: null } : null;
}

function connect(b: Bridge): Promise<void> {
  if (!b.connected) b.connected = b.transport.connect((message: BridgeMessage) => b.registry.dispatch(message));
  return b.connected;
}

async function call<T>(command: string, body: BodyInit | null, headers: Record<string, string>): Promise<T> {
  const outcome = outcomeOf(await getBridge().transport.send(command, body, headers));
  if (!outcome.ok) throw outcome.error;
  return outcome.value as T;
}

declare global {
  interface Window {
    /**
     * Requests the main window's page sent in index.html's script, before the bundle
     * ran: their answers as read there (or the responses, unread).
     */
    __zvEarly?: Record<string, Promise<WireAnswer | Response> | undefined>;
  }
}

/**
 * The answer to the first call of a command without arguments that index.html's
 * script asked the host for already (the main window's start-up reads: a long
 * note list takes the host a while, and the bundle's start takes that time
 * meanwhile), once; later calls ask the host.
 */
function takeEarly(command: string): Promise<WireAnswer | Response> | undefined {
  const early = window.__zvEarly;
  const answer = early?.[command];
  if (early && answer) early[command] = undefined;
  return answer;
}

async function answered<T>(early: Promise<WireAnswer | Response>): Promise<T> {
  const got = await early;
  const outcome = outcomeOf(got instanceof Response ? await wireAnswerOf(got) : got);
  if (!outcome.ok) throw outcome.error;
  return outcome.value as T;
}

/** Invokes a host command with one object of camelCase arguments. */
export function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const early = args === undefined ? takeEarly(command) : undefined;
  if (early) return answered<T>(early);
  return call<T>(command, JSON.stringify(args ?? {}), { "content-type": "application/json" });
}

/**
 * Invokes a command with raw bytes as the body and request headers (images_save).
 * A Blob or File (a picked or pasted picture) is read into memory first: the desktop
 * web view hands a scheme request only bytes the page itself holds.
 */
export async function invokeRaw<T>(command: string, bytes: ArrayBuffer | Uint8Array | Blob, headers: Record<string, string>) {
  let body: ArrayBuffer;
  if (bytes instanceof Uint8Array) body = bytes.slice().buffer as ArrayBuffer;
  else if (bytes instanceof ArrayBuffer) body = bytes;
  else body = await bytes.arrayBuffer();
  return call<T>(command, body, { ...headers, "content-type": "application/octet-stream" });
}

/**
 * Listens to an event; the handler gets the payload (and the whole event). The
 * promise resolves with the unlisten function once events can arrive.
 */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const b = getBridge();
  const id = b.registry.add(event, handler);
  await connect(b);
  return () => b.registry.remove(id);
}

/** Hands an event to this page's listeners as if the host had sent it now. */
export function deliver(event: string, payload: unknown): void {
  getBridge().registry.dispatch({ event, payload });
}

/** Listens to one event only. */
export async function once<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let stop: UnlistenFn = () => {};
  stop = await listen<T>(event, (payload, ev: BridgeEvent<T>) => {
    stop();
    handler(payload, ev);
  });
  return stop;
}

/** Broadcasts an event to every window (the host accepts only the interface's own events). */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("event.emit", { event, payload: payload ?? null });
}

export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke<void>("event.emit_to", { target, event, payload: payload ?? null });
}

/** The asset-protocol URL of an absolute file path inside the host's asset scope. */
export function toAssetUrl(filePath: string): string {
  return assetPath(filePath);
}

/** The URL of a custom scheme's resource ("zindle-img") as this page reaches it. */
export function schemeUrl(scheme: string, path: string): string {
  return schemeUrlFor(getBridge().transport.kind, window.location.origin, scheme, path);
}
