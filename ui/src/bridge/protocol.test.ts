import { describe, expect, test } from "vitest";
import {
  assetPath,
  hashWithoutToken,
  invokePath,
  outcomeOf,
  parseMessage,
  schemeUrl,
  takeWindowToken,
  tokenFromHash,
  transportKindOf,
  type WireAnswer,
} from "./protocol";

const TOKEN = "0123456789abcdef0123456789abcdef";
const bytes = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;
const answer = (status: number, body: string, raw = false): WireAnswer => ({
  status,
  contentType: raw ? "image/png" : "application/json",
  raw,
  body: bytes(body),
});

describe("outcomeOf", () => {
  test.each([
    ["a JSON result", answer(200, '{"a":1}'), { ok: true, value: { a: 1 } }],
    ["null for an empty body", answer(200, ""), { ok: true, value: null }],
    ["a decoder's text", answer(400, '"invalid args `id` for command `notes_get`: x"'), { ok: false, error: "invalid args `id` for command `notes_get`: x" }],
    ["an AppError object", answer(400, '{"code":"noteNotFound","message":"m"}'), { ok: false, error: { code: "noteNotFound", message: "m" } }],
    ["an unknown command", answer(404, '"command nope not found"'), { ok: false, error: "command nope not found" }],
    ["a refusal that is not JSON", answer(401, "denied"), { ok: false, error: "denied" }],
    ["an empty refusal", answer(503, ""), { ok: false, error: "request failed with status 503" }],
    ["a resolved body that is not JSON", answer(200, "{oops"), { ok: false, error: "{oops" }],
  ])("%s", (_name, wire, expected) => {
    expect(outcomeOf(wire)).toEqual(expected);
  });

  test("raw bytes resolve as the bytes themselves", () => {
    const wire = answer(200, "\x89PNG", true);
    const outcome = outcomeOf(wire);
    expect(outcome.ok).toBe(true);
    expect(outcome.ok && outcome.value).toBe(wire.body);
  });
});

describe("window token", () => {
  test.each([
    [`#zv-window=${TOKEN}`, TOKEN],
    [`#a=1&zv-window=${TOKEN}`, TOKEN],
    ["#zv-window=NOT-HEX-TOKEN-000000", null],
    ["#zv-window=", null],
    ["", null],
    ["#other", null],
  ])("from %j", (hash, expected) => {
    expect(tokenFromHash(hash)).toBe(expected);
  });

  test.each([
    [`#zv-window=${TOKEN}`, ""],
    [`#a=1&zv-window=${TOKEN}`, "#a=1"],
    ["#a=1", "#a=1"],
  ])("removed from %j", (hash, expected) => {
    expect(hashWithoutToken(hash)).toBe(expected);
  });

  test("is taken from the fragment, kept for the tab and removed from the address", () => {
    const stored: string[] = [];
    let replaced: string | null = null;
    const token = takeWindowToken({
      hash: `#zv-window=${TOKEN}`,
      read: () => "stale",
      write: (t) => stored.push(t),
      replaceHash: (h) => (replaced = h),
    });
    expect(token).toBe(TOKEN);
    expect(stored).toEqual([TOKEN]);
    expect(replaced).toBe("");
  });

  test("falls back to the kept token after a reload", () => {
    const token = takeWindowToken({ hash: "", read: () => TOKEN, write: () => {}, replaceHash: () => {} });
    expect(token).toBe(TOKEN);
  });
});

describe("addresses", () => {
  test.each([
    ["http:", "loopback"],
    ["https:", "loopback"],
    ["zv:", "scheme"],
  ] as const)("%s selects the %s transport", (protocol, kind) => {
    expect(transportKindOf(protocol)).toBe(kind);
  });

  test("invoke and asset paths are encoded", () => {
    expect(invokePath("event.emit")).toBe("/__zv/invoke/event.emit");
    expect(assetPath("/home/u/素舟/images/a b.png")).toBe(
      "/__zv/asset/%2Fhome%2Fu%2F%E7%B4%A0%E8%88%9F%2Fimages%2Fa%20b.png",
    );
  });

  test.each([
    ["loopback", "http://127.0.0.1:5000/__zv/scheme/zindle-img/x%2Fy.png"],
    ["scheme", "zindle-img://localhost/x%2Fy.png"],
  ] as const)("a custom scheme over %s", (kind, expected) => {
    expect(schemeUrl(kind, "http://127.0.0.1:5000", "zindle-img", "/x%2Fy.png")).toBe(expected);
  });
});

describe("parseMessage", () => {
  test.each([
    ['{"event":"notes-changed","payload":null}', { event: "notes-changed", payload: null }],
    ['{"event":"images-pruned","payload":2}', { event: "images-pruned", payload: 2 }],
    [{ event: "config-changed" }, { event: "config-changed", payload: null }],
    ['{"payload":1}', null],
    ["not json", null],
    [42, null],
  ])("%j", (data, expected) => {
    expect(parseMessage(data)).toEqual(expected);
  });
});
