import { afterEach, describe, expect, test, vi } from "vitest";
import { loopbackTransport, reconnectDelay, schemeTransport, type SocketLike } from "./transport";
import type { BridgeMessage } from "./protocol";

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
