import { afterEach, describe, expect, test } from "vitest";
import { invoke, setTransportForTesting } from "./index";
import type { Transport } from "./transport";

// index.html's script asks for the main window's start-up reads before the bundle
// runs; the first call of each command without arguments takes that answer, read as
// any invoke's, and every later call asks the host.
const sent: string[] = [];
const transport: Transport = {
  kind: "loopback",
  async send(command) {
    sent.push(command);
    return { status: 200, contentType: "application/json", raw: false, body: JSON.stringify("asked again") };
  },
  connect: () => Promise.resolve(),
};

const response = (status: number, body: unknown) =>
  Promise.resolve(new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } }));

afterEach(() => {
  window.__zvEarly = undefined;
  sent.length = 0;
  setTransportForTesting(null);
});

// As index.html's script hands them on: read there as they arrived.
const readAlready = (status: number, body: unknown) =>
  Promise.resolve({ status, contentType: "application/json", raw: false, body: JSON.stringify(body) });

describe("answers asked for before the bridge ran", () => {
  test.each([
    { name: "a result", status: 200, body: [{ id: "early" }], outcome: { value: [{ id: "early" }] } },
    { name: "a refusal", status: 500, body: { code: "io", message: "gone" }, outcome: { error: { code: "io", message: "gone" } } },
  ].flatMap((c) => [
    { ...c, form: "unread", early: response },
    { ...c, form: "read already", early: readAlready },
  ]))("$name ($form) is the first call's, once", async ({ status, body, outcome, early }) => {
    setTransportForTesting(transport);
    window.__zvEarly = { notes_list: early(status, body) };
    const first = invoke("notes_list");
    if ("error" in outcome) await expect(first).rejects.toEqual(outcome.error);
    else await expect(first).resolves.toEqual(outcome.value);
    expect(sent).toEqual([]);
    await expect(invoke("notes_list")).resolves.toBe("asked again");
    expect(sent).toEqual(["notes_list"]);
  });

  test("a call with arguments or of another command asks the host", async () => {
    setTransportForTesting(transport);
    window.__zvEarly = { notes_list: response(200, ["early"]) };
    await expect(invoke("notes_list", { all: true })).resolves.toBe("asked again");
    await expect(invoke("config_get")).resolves.toBe("asked again");
    expect(sent).toEqual(["notes_list", "config_get"]);
    await expect(invoke("notes_list")).resolves.toEqual(["early"]);
  });
});
