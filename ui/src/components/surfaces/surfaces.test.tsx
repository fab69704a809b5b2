import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { initI18n } from "../../i18n";
import { recordToasts } from "../../test/toasts";

const host = vi.hoisted(() => ({
  layers: {} as Record<string, string>,
  failSet: null as unknown,
  calls: [] as unknown[][],
}));

vi.mock("../../api/surfaces", () => ({
  ownWindowLabel: vi.fn(async () => "tile-n1"),
  tileLayerGet: vi.fn(async (key: string) => {
    host.calls.push(["tile_layer_get", key]);
    return host.layers[key] ?? "default";
  }),
  tileLayerSet: vi.fn(async (key: string, layer: string, label: string) => {
    host.calls.push(["tile_layer_set", key, layer, label]);
    if (host.failSet) throw host.failSet;
  }),
}));

import { NoteCard } from "./NoteCard";
import { TileLayerMenu } from "./TileLayerMenu";

const toasts = recordToasts();

beforeAll(async () => {
  await initI18n("zh-CN");
});

beforeEach(() => {
  host.layers = {};
  host.failSet = null;
  host.calls = [];
});

const flush = () => act(async () => {});

describe("NoteCard", () => {
  test.each([
    { name: "script elements", html: '<p>text</p><script>window.hacked = 1</script>', gone: "script" },
    { name: "event attributes", html: '<p onclick="window.hacked = 1">text</p><img src=x onerror="window.hacked = 1">', gone: "[onclick], [onerror]" },
    { name: "javascript links", html: '<p><a href="javascript:window.hacked=1">text</a></p>', gone: 'a[href^="javascript"]' },
    { name: "frames and objects", html: "<p>text</p><iframe src=\"https://example.com\"></iframe><object data=x></object>", gone: "iframe, object" },
    { name: "unquoted handlers a pattern list misses", html: "<p>text</p><svg><a onmouseover=alert(1)>x</a></svg><img src=x onerror=alert(1)>", gone: "svg, [onmouseover], [onerror]" },
  ])("shows the note's markup without $name", ({ html, gone }) => {
    render(<NoteCard content={html} />);
    const content = document.querySelector("[data-tile-card-content]")!;
    expect(content).toHaveTextContent("text");
    expect(content.querySelector(gone)).toBeNull();
  });

  test("keeps the dialect's markup and shows 空 in the empty colour without content", () => {
    const { rerender } = render(<NoteCard content='<p><span style="color: #e5484d">红</span></p><ul><li>一</li></ul>' />);
    expect(document.querySelector("[data-tile-card-content] span")).toHaveStyle({ color: "#e5484d" });
    expect(document.querySelector("[data-tile-card-content] li")).toHaveTextContent("一");
    rerender(<NoteCard content="" tileColor="#191919" />);
    expect(screen.getByText("空")).toHaveStyle({ color: "rgba(129, 129, 129, 0.4)" });
    expect(document.querySelectorAll("[data-tile-corner-mark]")).toHaveLength(4);
  });
});

describe("TileLayerMenu", () => {
  test("asks the host for its key and shows the stored layer", async () => {
    host.layers = { note: "bottom" };
    render(<TileLayerMenu layerKey="note" />);
    await flush();
    expect(host.calls).toContainEqual(["tile_layer_get", "note"]);
    expect(screen.getByTitle("图层排列")).toHaveAttribute("data-tile-layer-state", "bottom");
  });

  test("choosing a layer sets it through the host with the own window, also when it is current", async () => {
    host.layers = { n1: "top" };
    render(<TileLayerMenu layerKey="n1" />);
    await flush();
    const toggle = screen.getByTitle("图层排列");
    fireEvent.click(toggle);
    const menu = screen.getByRole("menu");
    expect([...menu.querySelectorAll("[data-tile-layer-option]")].map((o) => o.textContent)).toEqual(["置于底层", "置于顶层✓", "默认"]);
    fireEvent.click(screen.getByRole("menuitemradio", { name: /置于顶层/ }));
    await flush();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(host.calls).toContainEqual(["tile_layer_set", "n1", "top", "tile-n1"]);
    fireEvent.click(toggle);
    fireEvent.click(screen.getByRole("menuitemradio", { name: /置于底层/ }));
    await flush();
    expect(host.calls).toContainEqual(["tile_layer_set", "n1", "bottom", "tile-n1"]);
    expect(toggle).toHaveAttribute("data-tile-layer-state", "bottom");
  });

  test("Escape and a press outside close the menu without a change", async () => {
    render(<TileLayerMenu layerKey="n1" />);
    await flush();
    fireEvent.click(screen.getByTitle("图层排列"));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByTitle("图层排列"));
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(host.calls.filter((c) => c[0] === "tile_layer_set")).toEqual([]);
  });

  test("a failed write shows the error and keeps the chosen layer shown", async () => {
    host.failSet = { code: "io", message: "写入失败" };
    render(<TileLayerMenu layerKey="n1" />);
    await flush();
    fireEvent.click(screen.getByTitle("图层排列"));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /置于顶层/ }));
    await flush();
    expect(toasts.map((t) => t.message)).toEqual(["写入失败"]);
    expect(screen.getByTitle("图层排列")).toHaveAttribute("data-tile-layer-state", "top");
  });
});
