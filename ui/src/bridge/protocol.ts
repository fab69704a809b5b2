// The wire protocol shared by both transports (docs/ARCHITECTURE.md, "Bridge
// wire protocol"): paths, headers and how an answer becomes a result or a
// rejection. Pure functions, tested without a host.

export const INVOKE_PREFIX = "/__zv/invoke/";
export const ASSET_PREFIX = "/__zv/asset/";
export const EVENTS_PATH = "/__zv/events";
export const WINDOW_TOKEN_HEADER = "x-zv-window";
export const RAW_HEADER = "x-zv-raw";
const TOKEN_FRAGMENT = "zv-window=";
const TOKEN_STORAGE_KEY = "zv-window-token";

/** One event as the host delivers it. */
export interface BridgeMessage {
  event: string;
  payload: unknown;
}

export type TransportKind = "scheme" | "loopback";

/** The custom scheme of the desktop, or the loopback server of the headless host. */
export function transportKindOf(protocol: string): TransportKind {
  return protocol === "http:" || protocol === "https:" ? "loopback" : "scheme";
}

export function invokePath(command: string): string {
  return INVOKE_PREFIX + encodeURIComponent(command);
}

/** The asset-protocol address of an absolute file path, on the page's own origin. */
export function assetPath(filePath: string): string {
  return ASSET_PREFIX + encodeURIComponent(filePath);
}

/** Where a custom scheme is reached from this page. */
export function schemeUrl(kind: TransportKind, origin: string, scheme: string, path: string): string {
  const rest = path.startsWith("/") ? path.slice(1) : path;
  return kind === "loopback" ? `${origin}/__zv/scheme/${scheme}/${rest}` : `${scheme}://localhost/${rest}`;
}

/** The window token in a location fragment ("#zv-window=TOKEN"), or null. */
export function tokenFromHash(hash: string): string | null {
  const text = hash.startsWith("#") ? hash.slice(1) : hash;
  for (const part of text.split("&")) {
    if (part.startsWith(TOKEN_FRAGMENT)) {
      const token = part.slice(TOKEN_FRAGMENT.length);
      return /^[0-9a-f]{16,128}$/.test(token) ? token : null;
    }
  }
  return null;
}

/** The fragment without the token member ("" when nothing else remains). */
export function hashWithoutToken(hash: string): string {
  const text = hash.startsWith("#") ? hash.slice(1) : hash;
  const rest = text.split("&").filter((part) => part !== "" && !part.startsWith(TOKEN_FRAGMENT));
  return rest.length ? `#${rest.join("&")}` : "";
}

export interface TokenPlace {
  hash: string;
  read(): string | null;
  write(token: string): void;
  replaceHash(hash: string): void;
}

/**
 * The window token of this page: taken from the fragment the host opened the page
 * with (and then removed from the address), else the one kept for this tab.
 */
export function takeWindowToken(place: TokenPlace): string | null {
  const fromHash = tokenFromHash(place.hash);
  if (fromHash) {
    place.write(fromHash);
    place.replaceHash(hashWithoutToken(place.hash));
    return fromHash;
  }
  return place.read();
}

export const tokenStorageKey = TOKEN_STORAGE_KEY;

export interface WireAnswer {
  status: number;
  contentType: string;
  raw: boolean;
  /** The bytes of a raw answer; the text of any other. */
  body: ArrayBuffer | string;
}

export type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

function decodeJson(body: ArrayBuffer | string): { ok: true; value: unknown } | { ok: false; text: string } {
  const text = typeof body === "string" ? body : new TextDecoder().decode(body);
  if (text === "") return { ok: true, value: null };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false, text };
  }
}

/**
 * A resolved call gives its JSON value (raw bytes as an ArrayBuffer); any other
 * status rejects with the JSON value of the body (a decoder's text or the
 * AppError object), or the body's text when it is not JSON.
 */
export function outcomeOf(answer: WireAnswer): Outcome {
  if (answer.status === 200) {
    if (answer.raw) return { ok: true, value: answer.body };
    const parsed = decodeJson(answer.body);
    return parsed.ok ? { ok: true, value: parsed.value } : { ok: false, error: parsed.text };
  }
  const parsed = decodeJson(answer.body);
  if (parsed.ok) return { ok: false, error: parsed.value ?? `request failed with status ${answer.status}` };
  return { ok: false, error: parsed.text || `request failed with status ${answer.status}` };
}

/** A message from the host, or null when it is not one. */
export function parseMessage(data: unknown): BridgeMessage | null {
  let value = data;
  if (typeof data === "string") {
    try {
      value = JSON.parse(data);
    } catch {
      return null;
    }
  }
  if (typeof value !== "object" || value === null) return null;
  const { event, payload } = value as { event?: unknown; payload?: unknown };
  if (typeof event !== "string") return null;
  return { event, payload: payload ?? null };
}
