// The bridge between the pages and the real host, over the headless backend's
// loopback server, in Chromium.
import path from "node:path";
import { eventsOf, expect, invokeFromPage, test, waitForHostEvent } from "./fixtures/host";

test("the main page loads from the embedded assets and its own calls answer JSON", async ({ host, openWindow, context }) => {
  // The body is read as the answer arrives: the page asks for the settings more
  // than once, and an answer whose body the browser no longer holds is skipped.
  let settings: unknown;
  const configAnswer = context.waitForEvent("response", {
    predicate: async (r) => {
      if (!r.url().endsWith("/__zv/invoke/config_get")) return false;
      settings = await r.json().catch(() => undefined);
      return settings !== undefined;
    },
  });
  const page = await openWindow("main");
  expect(new URL(page.url()).pathname).toBe("/index.html");
  expect(page.url()).not.toContain("zv-window=");
  await expect(page.locator('[data-view="main"]')).toBeAttached();
  const response = await configAnswer;
  expect(response.status()).toBe(200);
  expect(response.headers()["content-type"]).toBe("application/json");
  expect(typeof (settings as { locale?: unknown }).locale).toBe("string");

  const name = await invokeFromPage(page, "app_name");
  expect(name.status).toBe(200);
  expect(["青禾笔记", "Zindle Vellix", "青禾筆記"]).toContain(name.body);
  expect(host.stderr()).not.toContain("Failed to setup app");
});

test("every page carries the content security policy", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const response = await page.request.get(`${host.origin}/index.html?view=tile`);
  const policy = response.headers()["content-security-policy"];
  expect(policy).toContain("script-src 'self' 'sha256-");
  expect(policy).toContain("object-src 'none'");
  const injected = await page.evaluate(() => {
    const s = document.createElement("script");
    s.textContent = "window.__injected = true";
    document.head.appendChild(s);
    return (window as unknown as { __injected?: boolean }).__injected === true;
  });
  expect(injected).toBe(false);

  // What notes hold still loads: pictures from the web (notes may name them),
  // and data: and blob: pictures, which copying a picture fetches.
  const outcome = await page.evaluate(async () => {
    const blocked: string[] = [];
    document.addEventListener("securitypolicyviolation", (e) => blocked.push(`${e.effectiveDirective} ${e.blockedURI}`));
    const img = document.createElement("img");
    img.src = "https://127.0.0.1:1/remote.png";
    document.body.appendChild(img);
    const fetched = async (url: string) => {
      try {
        return (await (await fetch(url)).text()).length > 0;
      } catch {
        return false;
      }
    };
    const data = await fetched("data:text/plain,picture");
    const blob = await fetched(URL.createObjectURL(new Blob(["picture"])));
    const remote = await fetched("https://127.0.0.1:1/data.json");
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { data, blob, remote, blocked };
  });
  expect(outcome.data).toBe(true);
  expect(outcome.blob).toBe(true);
  expect(outcome.remote).toBe(false);
  // Only the connection to another origin was refused by the policy.
  expect(outcome.blocked.map((b) => b.split(" ")[0])).toEqual(["connect-src"]);
});

test("a bad argument is rejected with the exact text and an unknown command is refused", async ({ openWindow }) => {
  const page = await openWindow("main");
  expect(await invokeFromPage(page, "notes_get", {})).toEqual({
    status: 400,
    body: "invalid args `id` for command `notes_get`: command notes_get missing required key id",
  });
  expect(await invokeFromPage(page, "notes_get", { id: 7 })).toEqual({
    status: 400,
    body: "invalid args `id` for command `notes_get`: invalid type: integer `7`, expected a string",
  });
  expect(await invokeFromPage(page, "exit_app")).toEqual({ status: 404, body: "command exit_app not found" });
});

test("an event reaches every page, which applies it", async ({ openWindow }) => {
  const first = await openWindow("main");
  const second = await openWindow("main");
  const emitted = await invokeFromPage(first, "event.emit", {
    event: "config-changed",
    payload: { theme: "dark", locale: "en-US" },
  });
  expect(emitted).toEqual({ status: 200, body: null });
  for (const page of [first, second]) {
    expect(await waitForHostEvent(page, "config-changed")).toEqual({ theme: "dark", locale: "en-US" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
  }
});

test("requests without the secret, from another origin or for a forbidden operation are refused", async ({ host, openWindow, playwright, context }) => {
  const page = await openWindow("main");
  const [secret] = (await context.cookies(host.origin)).filter((c) => c.name === "zv_secret");
  expect(secret.httpOnly).toBe(true);
  expect(secret.sameSite).toBe("Strict");
  const token = await page.evaluate(() => sessionStorage.getItem("zv-window-token"));
  const outsider = await playwright.request.newContext();
  const noSecret = await outsider.post(`${host.origin}/__zv/invoke/app_name`, {
    headers: { origin: host.origin, "x-zv-window": token ?? "", "content-type": "application/json" },
    data: "{}",
  });
  expect(noSecret.status()).toBe(401);
  expect(await noSecret.json()).toBe("missing or wrong secret");
  expect((await outsider.get(`${host.origin}/index.html`)).status()).toBe(401);
  const otherOrigin = await outsider.post(`${host.origin}/__zv/invoke/app_name`, {
    headers: {
      origin: "http://127.0.0.1:1",
      cookie: `zv_secret=${secret.value}`,
      "x-zv-window": token ?? "",
      "content-type": "application/json",
    },
    data: "{}",
  });
  expect(otherOrigin.status()).toBe(403);
  expect(await otherOrigin.json()).toBe("origin not allowed");
  await outsider.dispose();

  const forged = await page.evaluate(async () => {
    const r = await fetch("/__zv/invoke/app_name", {
      method: "POST",
      headers: { "content-type": "application/json", "x-zv-window": "f".repeat(64) },
      body: "{}",
    });
    return { status: r.status, body: await r.json() };
  });
  expect(forged).toEqual({ status: 403, body: "unknown window" });

  expect(await invokeFromPage(page, "window.set_decorations", { value: true })).toEqual({
    status: 403,
    body: "window.set_decorations not allowed for window main",
  });
  expect(await invokeFromPage(page, "event.emit", { event: "open-external-file", payload: "/etc/passwd" })).toEqual({
    status: 400,
    body: "event open-external-file may not be emitted by a page",
  });
});

test("a document the window's page went on to holds none of the window's rights", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  const own = page.url();
  // The same call the page bridge makes, with the window token the tab keeps.
  const call = (command: string, args: unknown) =>
    page.evaluate(
      async ({ origin, command, args }) => {
        const response = await fetch(`${origin}/__zv/invoke/${command}`, {
          method: "POST",
          headers: { "content-type": "application/json", "x-zv-window": sessionStorage.getItem("zv-window-token") ?? "" },
          body: JSON.stringify(args),
        });
        return { status: response.status, body: await response.json() };
      },
      { origin: host.origin, command, args },
    );
  const write = { request: { title: "written elsewhere", content: "", category: "" } };
  for (const [name, leave] of [
    ["blob:", () => (location.href = URL.createObjectURL(new Blob(["<p>elsewhere</p>"], { type: "text/html" })))],
    ["about:blank", () => (location.href = "about:blank")],
  ] as const) {
    await page.evaluate(leave);
    await page.waitForURL((url) => url.href.startsWith(name));
    expect(await page.evaluate(() => sessionStorage.getItem("zv-window-token"))).toBeTruthy();
    expect(await call("notes_create", write), name).toEqual({ status: 403, body: "not called from the application's page" });
    await page.goto(own);
    expect(await call("app_name", {}), `back from ${name}`).toEqual({ status: 200, body: expect.any(String) });
  }
  expect(await invokeFromPage(page, "notes_list")).toMatchObject({ status: 200 });
  const titles = (await invokeFromPage(page, "notes_list")).body.map((n: { title: string }) => n.title);
  expect(titles).not.toContain("written elsewhere");
});

test("a later start hands its file to the running instance, which shows its main window", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  expect(await invokeFromPage(page, "window.hide")).toEqual({ status: 200, body: null });
  expect((await invokeFromPage(page, "window.is_visible")).body).toBe(false);

  const later = await host.startAgain(["notes/Todo.MD", "other.md"], host.root);
  expect(later.code).toBe(0);
  expect(await waitForHostEvent(page, "open-external-file")).toBe(path.join(host.root, "notes/Todo.MD"));
  await expect.poll(async () => (await invokeFromPage(page, "window.is_visible")).body).toBe(true);
});

test("a later start without a file only shows the main window", async ({ host, openWindow }) => {
  const page = await openWindow("main");
  await invokeFromPage(page, "window.hide");
  expect((await host.startAgain(["--silent", "photo.png"])).code).toBe(0);
  await expect.poll(async () => (await invokeFromPage(page, "window.is_visible")).body).toBe(true);
  expect(eventsOf(page).filter((e) => e.event === "open-external-file")).toEqual([]);
});
