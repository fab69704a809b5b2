import { afterEach, describe, expect, test, vi } from "vitest";
import { loopbackTransport, readText, reconnectDelay, schemeTransport, type SocketLike } from "./transport";
import { outcomeOf, type BridgeMessage } from "./protocol";

class FakeSocket implements SocketLike {
  onopen: ((ev: Event) => void) | null = null;
  onmessage: ((ev: MessageEvent) => void) | null = null;
  onclose: ((ev: CloseEvent) => void) | null = null;
  constructor(readonly url: string) {}
  close() {}
  open() {
    this.onopen?.(new Event("open"));
  }
  receive(data: string) {
    this.onmessage?.(new MessageEvent("message", { data }));
  }
  drop() {
    this.onclose?.(new CloseEvent("close"));
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("loopback transport", () => {
  test("names the window in every invoke request", async () => {
    const fetchMock = vi.fn(async () => new Response('"ok"', { status: 200, headers: { "content-type": "application/json" } }));
    vi.stubGlobal("fetch", fetchMock);
    const transport = loopbackTransport({ token: "abc123", host: "127.0.0.1:9" });
    const answer = await transport.send("app_name", "{}", { "content-type": "application/json" });
    expect(answer.status).toBe(200);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/__zv/invoke/app_name");
    expect(init.method).toBe("POST");
    expect(init.headers).toEqual({ "content-type": "application/json", "x-zv-window": "abc123" });
  });

  test("opens the window's event socket, delivers messages and reconnects after a drop", async () => {
    vi.useFakeTimers();
    const sockets: FakeSocket[] = [];
    const transport = loopbackTransport({
      token: "abc123",
      host: "127.0.0.1:9",
      openSocket: (url) => {
        const s = new FakeSocket(url);
        sockets.push(s);
        return s;
      },
    });
    const got: BridgeMessage[] = [];
    const ready = transport.connect((m) => got.push(m));
    expect(transport.connect(() => {})).toBe(ready);
    expect(sockets).toHaveLength(1);
    expect(sockets[0].url).toBe("ws://127.0.0.1:9/__zv/events?window=abc123");
    sockets[0].open();
    await ready;
    sockets[0].receive('{"event":"notes-changed","payload":null}');
    sockets[0].receive("garbage");
    sockets[0].drop();
    vi.advanceTimersByTime(reconnectDelay(1));
    expect(sockets).toHaveLength(2);
    sockets[1].open();
    sockets[1].receive('{"event":"config-changed","payload":{"theme":"dark"}}');
    expect(got).toEqual([
      { event: "notes-changed", payload: null },
      { event: "config-changed", payload: { theme: "dark" } },
    ]);
  });

  // A body arriving in two pieces, the second starting inside a character of several bytes.
  const split = (bytes: Uint8Array, at: number) =>
    new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(bytes.slice(0, at));
        controller.enqueue(bytes.slice(at));
        controller.close();
      },
    });
  const utf8 = (text: string) => new TextEncoder().encode(text);
  const notes = JSON.stringify([{ id: "a", title: "云端同步说明 ✓", preview: "naïve 🌿" }]);
  const picture = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0xff, 0xfe, 0x00, 0xc3]);
  test.each([
    ["a JSON answer with text of several bytes per character", 200, {}, split(utf8(notes), 20), "string", { ok: true, value: JSON.parse(notes) }],
    ["an empty JSON answer", 200, {}, null, "string", { ok: true, value: null }],
    ["raw bytes that are no text", 200, { "x-zv-raw": "1" }, split(picture, 5), "bytes", { ok: true, value: picture }],
    ["a raw command's failure", 500, { "x-zv-raw": "1" }, split(utf8('{"code":"io","message":"磁盘已满"}'), 31), "string", { ok: false, error: { code: "io", message: "磁盘已满" } }],
  ])("%s comes through as the host sent it", async (_name, status, headers, body, kind, expected) => {
    vi.stubGlobal("fetch", async () => new Response(body, { status, headers: { "content-type": "application/json", ...headers } }));
    const answer = await loopbackTransport({ token: "abc123", host: "127.0.0.1:9" }).send("x", "{}", {});
    // Only raw bytes are kept as bytes; the rest is read as text at once.
    expect(typeof answer.body === "string" ? "string" : "bytes").toBe(kind);
    const outcome = outcomeOf(answer);
    expect(outcome.ok && outcome.value instanceof ArrayBuffer ? { ok: true, value: new Uint8Array(outcome.value) } : outcome).toEqual(expected);
  });

  test.each([
    [1, 250],
    [2, 500],
    [5, 4000],
    [6, 5000],
    [40, 5000],
  ])("reconnect attempt %i waits %i ms", (attempt, ms) => {
    expect(reconnectDelay(attempt)).toBe(ms);
  });
});

describe("an answer's text", () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  const streamOf = (chunks: Uint8Array[]) =>
    new ReadableStream<Uint8Array>({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(chunk);
        controller.close();
      },
    });
  const big = JSON.stringify(Array.from({ length: 2000 }, (_, i) => ({ id: `n-${i}`, title: `第 ${i} 篇` })));
  const cut = bytes(big);
  // Inside the first character of three bytes (第), and inside the last one.
  const inside = cut.indexOf(0xe7) + 1;
  const lastInside = cut.lastIndexOf(0xe7) + 2;

  test.each([
    { name: "in one piece", body: () => streamOf([bytes('{"a":1}')]), text: '{"a":1}' },
    { name: "in pieces, characters split between them", body: () => streamOf([cut.subarray(0, inside), cut.subarray(inside, lastInside), cut.subarray(lastInside)]), text: big },
    { name: "in a piece that is a view into a larger buffer", body: () => streamOf([new Uint8Array(bytes(`xx${big}yy`).buffer, 2, cut.length)]), text: big },
    { name: "empty", body: () => streamOf([]), text: "" },
    { name: "without a stream", body: () => null, text: "" },
  ])("is read whole: $name", async ({ body, text }) => {
    expect(await readText(new Response(body(), { status: 200 }))).toBe(text);
  });

  test("goes with the answer a transport gives", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(streamOf([cut.subarray(0, 7), cut.subarray(7)]), { status: 200 })));
    const answer = await loopbackTransport({ token: "t", host: "127.0.0.1:9" }).send("notes_list", "{}", {});
    expect(answer.body).toBe(big);
  });
});

describe("scheme transport", () => {
  test("receives events through the dispatcher the host calls", async () => {
    const target = {} as Window;
    const got: BridgeMessage[] = [];
    await schemeTransport(target).connect((m) => got.push(m));
    target.__ZV_BRIDGE__?.dispatch({ event: "open-external-file", payload: "/tmp/a.md" });
    target.__ZV_BRIDGE__?.dispatch({ nonsense: true });
    expect(got).toEqual([{ event: "open-external-file", payload: "/tmp/a.md" }]);
  });
});
