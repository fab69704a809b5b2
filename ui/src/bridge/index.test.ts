import { afterEach, describe, expect, test } from "vitest";
import { emit, invoke, invokeRaw, listen, setTransportForTesting } from "./index";
import type { BridgeMessage, WireAnswer } from "./protocol";
import type { Transport } from "./transport";

interface Sent {
  command: string;
  body: BodyInit | null;
  headers: Record<string, string>;
}

function fakeTransport(reply: (sent: Sent) => WireAnswer) {
  const sent: Sent[] = [];
  let deliver: (m: BridgeMessage) => void = () => {};
  const transport: Transport = {
    kind: "loopback",
    async send(command, body, headers) {
      const s = { command, body, headers };
      sent.push(s);
      return reply(s);
    },
    connect(onMessage) {
      deliver = onMessage;
      return Promise.resolve();
    },
  };
  return { transport, sent, deliver: (m: BridgeMessage) => deliver(m) };
}

const json = (status: number, value: unknown): WireAnswer => ({
  status,
  contentType: "application/json",
  raw: false,
  body: new TextEncoder().encode(JSON.stringify(value)).buffer as ArrayBuffer,
});

afterEach(() => setTransportForTesting(null));

describe("invoke", () => {
  test("sends the arguments as one JSON object and resolves with the result", async () => {
    const fake = fakeTransport(() => json(200, "青禾笔记"));
    setTransportForTesting(fake.transport);
    await expect(invoke("app_name")).resolves.toBe("青禾笔记");
    await invoke("notes_get", { id: "n1" });
    expect(fake.sent.map((s) => [s.command, s.body, s.headers["content-type"]])).toEqual([
      ["app_name", "{}", "application/json"],
      ["notes_get", '{"id":"n1"}', "application/json"],
    ]);
  });

  test("rejects with the host's rejection value", async () => {
    const error = { code: "noteNotFound", message: "找不到该笔记" };
    setTransportForTesting(fakeTransport(() => json(400, error)).transport);
    await expect(invoke("notes_get", { id: "x" })).rejects.toEqual(error);
  });

  // A picked or pasted picture is a File; the body on the wire is always the bytes themselves.
  test.each([
    ["bytes", () => new Uint8Array([1, 2, 3])],
    ["a view into a larger buffer", () => new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4)],
    ["an array buffer", () => new Uint8Array([1, 2, 3]).buffer],
    ["a blob", () => new Blob([new Uint8Array([1, 2, 3])])],
    ["a file", () => new File([new Uint8Array([1, 2, 3])], "a.png", { type: "image/png" })],
  ])("sends %s as raw bytes with their headers", async (_name, make) => {
    const fake = fakeTransport(() => json(200, "images/n1/a.png"));
    setTransportForTesting(fake.transport);
    await invokeRaw("images_save", make(), { "x-note-id": "n1", "x-image-ext": "png" });
    const s = fake.sent[0];
    expect(s.headers).toEqual({ "x-note-id": "n1", "x-image-ext": "png", "content-type": "application/octet-stream" });
    expect(s.body).toBeInstanceOf(ArrayBuffer);
    expect(new Uint8Array(s.body as ArrayBuffer)).toEqual(new Uint8Array([1, 2, 3]));
  });

  test("emit is the event.emit framework command", async () => {
    const fake = fakeTransport(() => json(200, null));
    setTransportForTesting(fake.transport);
    await emit("config-changed", { theme: "dark" });
    expect(fake.sent[0].command).toBe("event.emit");
    expect(JSON.parse(fake.sent[0].body as string)).toEqual({ event: "config-changed", payload: { theme: "dark" } });
  });
});

describe("listen", () => {
  test("hands payloads to the handler until unlistened", async () => {
    const fake = fakeTransport(() => json(200, null));
    setTransportForTesting(fake.transport);
    const got: unknown[] = [];
    const stop = await listen<number>("images-pruned", (payload) => got.push(payload));
    fake.deliver({ event: "images-pruned", payload: 2 });
    stop();
    fake.deliver({ event: "images-pruned", payload: 3 });
    expect(got).toEqual([2]);
  });
});
