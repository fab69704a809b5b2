// Every command of the host's command table and every granted framework command,
// called from a page with hostile argument shapes: huge numbers, arrays and objects
// for texts, 300 kB strings, paths holding a NUL or climbing with "..", 3,000-deep
// nesting, a raw body. The host answers each with a status below 500 over a
// connection that stays up, keeps running, and writes nothing into the folder the
// paths point at. The paths point only into the test's own throw-away folder (the
// host's working folder is that folder too), and every web request of the host goes
// to a proxy on a closed loopback port, so no call can reach a real file or server.
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { expect, openPage, startHost, test, windowToken } from "./fixtures/host";

const here = path.dirname(fileURLToPath(import.meta.url));
const source = (relative: string) => readFileSync(path.resolve(here, "../..", relative), "utf8");

/** The application's commands with the keys their rows decode, read from the rows. */
function appCommands(): Map<string, string[]> {
  const out = new Map<string, string[]>();
  const dir = path.resolve(here, "../../src/app");
  const files = readdirSync(dir, { recursive: true, encoding: "utf8" }).filter((f) => f.endsWith(".cpp"));
  for (const file of files) {
    const text = readFileSync(path.join(dir, file), "utf8");
    const rows = text.split(/\badd_(?:sync|async)\(/).slice(1);
    for (const row of rows) {
      const name = /^\s*"([a-z_]+)"/.exec(row)?.[1];
      if (!name) continue;
      const keys = [...row.matchAll(/\{"([A-Za-z]+)"/g)].map((m) => m[1]);
      out.set(name, [...new Set(keys)]);
    }
  }
  return out;
}

/** The granted framework commands with their documented arguments (docs/ARCHITECTURE.md). */
function frameworkCommands(): Map<string, string[]> {
  const granted = [...source("src/app/framework_commands.cpp").matchAll(/granted\("([a-z_.]+)"/g)].map((m) => m[1]);
  const doc = source("docs/ARCHITECTURE.md");
  const table = doc.slice(doc.indexOf("| group | commands (arguments) |"));
  const args = new Map<string, string[]>();
  for (const line of table.split("\n").slice(2)) {
    const row = /^\| `([a-z_]+)`[^|]*\| (.*) \|$/.exec(line);
    if (!row) break;
    for (const m of row[2].matchAll(/`([a-z_]+)`(?: \(([^)]*)\))?/g)) {
      args.set(`${row[1]}.${m[1]}`, [...(m[2] ?? "").matchAll(/`([A-Za-z]+)`/g)].map((k) => k[1]));
    }
  }
  return new Map(granted.map((name) => [name, args.get(name) ?? []]));
}

interface Call {
  name: string;
  body: string;
  contentType: string;
}

/** The hostile bodies for one command, each as JSON text (or a raw body). */
function hostileBodies(keys: string[], outside: string): Call["body"][] {
  const deep = "[".repeat(3000) + "]".repeat(3000);
  const values = [
    "1e308",
    "-1.7976931348623157e308",
    "18446744073709551617",
    JSON.stringify(["text", ["nested"]]),
    JSON.stringify({ text: { nested: 1 } }),
    JSON.stringify("a".repeat(300_000)),
    JSON.stringify(`${outside}/victim.conf\u0000.md`),
    JSON.stringify(`${outside}/../outside/victim.conf`),
    JSON.stringify("outside/../outside/victim.conf"),
    JSON.stringify("outside/new.md"),
    deep,
  ];
  const all = keys.length > 0 ? keys : ["value"];
  const bodies = values.map((v) => `{${all.map((k) => `${JSON.stringify(k)}:${v}`).join(",")}}`);
  bodies.push(deep, "1e308", JSON.stringify("x".repeat(300_000)));
  return bodies;
}

/** Every file below a folder with its content. */
function tree(dir: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const name of readdirSync(dir, { recursive: true }) as string[]) {
    const file = path.join(dir, name);
    out[name] = statSync(file).isDirectory() ? "(folder)" : readFileSync(file, "utf8");
  }
  return out;
}

test("every command answers hostile arguments with a status and writes nothing where they point", async ({ context }) => {
  test.setTimeout(600_000);
  const deadProxy = "http://127.0.0.1:9";
  const host = await startHost({
    env: { http_proxy: deadProxy, https_proxy: deadProxy, HTTPS_PROXY: deadProxy, ALL_PROXY: deadProxy, NO_PROXY: "" },
  });
  try {
    const outside = path.join(host.root, "outside");
    mkdirSync(outside);
    writeFileSync(path.join(outside, "victim.conf"), "kept");
    const before = tree(outside);
    const page = await openPage(host, context, "main");

    const commands = [...appCommands(), ...frameworkCommands()];
    const names = commands.map(([name]) => name);
    expect(names).toEqual(expect.arrayContaining(["save_external_file", "images_save", "window.set_size", "dialog.open"]));
    // Each command's calls, made when they are sent (hundreds of megabytes in all).
    const callsOf = ([name, keys]: [string, string[]]): Call[] => [
      ...hostileBodies(keys, outside).map((body) => ({ name, body, contentType: "application/json" })),
      { name, body: "\u0000".repeat(1000) + "z".repeat(300_000), contentType: "application/octet-stream" },
    ];

    // Sent as the page's bridge sends them (its secret cookie, Origin, page and window
    // token), from the test's side: bodies of this size would not fit into one page call.
    const secret = (await context.cookies(host.origin)).find((c) => c.name === "zv_secret")?.value;
    const token = await windowToken(page);
    expect(secret && token).toBeTruthy();
    // The calls of one command go at once. A call may wait as long as its body does
    // (update_install asks the open windows to save first, up to 120 s).
    const send = (calls: Call[]) =>
      Promise.all(
        calls.map(async (call) => {
          try {
            const response = await fetch(`${host.origin}/__zv/invoke/${encodeURIComponent(call.name)}`, {
              method: "POST",
              headers: {
                "content-type": call.contentType,
                "x-zv-window": token!,
                origin: host.origin,
                referer: `${host.origin}/index.html`,
                cookie: `zv_secret=${secret}`,
              },
              body: call.body,
              signal: AbortSignal.timeout(180_000),
            });
            await response.arrayBuffer();
            return { name: call.name, status: response.status as number | string };
          } catch (error) {
            return { name: call.name, status: `dropped: ${String(error)}` as number | string };
          }
        }),
      );

    // Closing the main window may quit the application, and quit_application
    // quits it: those calls come last.
    const quitting = new Set(["window.close", "quit_application"]);
    const answers = [];
    for (const command of commands.filter(([name]) => !quitting.has(name))) answers.push(...(await send(callsOf(command))));
    expect(answers.filter((a) => typeof a.status !== "number" || a.status >= 500)).toEqual([]);
    expect(host.exitCode(), host.stderr().slice(-2000)).toBeUndefined();
    expect(tree(outside)).toEqual(before);

    // The close is answered; the application then hides or quits, with status 0.
    expect((await send([{ name: "window.close", body: "{}", contentType: "application/json" }]))[0].status).toBeLessThan(500);
    await page.waitForTimeout(500);
    expect([undefined, 0]).toContain(host.exitCode());
    expect(tree(outside)).toEqual(before);

    // A quit with hostile arguments is refused or quits, with status 0, and writes nothing there.
    if (host.exitCode() === undefined) {
      const quits = await send(callsOf(["quit_application", commands.find(([name]) => name === "quit_application")?.[1] ?? []]));
      expect(quits.filter((a) => typeof a.status === "number" && a.status >= 500)).toEqual([]);
      await expect.poll(() => host.exitCode(), { timeout: 30_000 }).toBe(0);
      expect(tree(outside)).toEqual(before);
    }
  } finally {
    await host.stop();
  }
});
