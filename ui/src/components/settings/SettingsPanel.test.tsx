import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { setTransportForTesting } from "../../bridge";
import type { Transport } from "../../bridge/transport";
import { useStoredTodoSort } from "../../hooks/useStoredTodoSort";
import { initI18n } from "../../i18n";
import { writeTodoSort } from "../../lib/todoPrefs";
import { SettingsPanel } from "./SettingsPanel";

beforeAll(async () => {
  await initI18n("zh-CN");
});

// The blobs the page made object URLs of (jsdom keeps none).
const objectUrls = new Map<string, Blob>();
vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
  const url = `blob:http://localhost/${objectUrls.size + 1}`;
  objectUrls.set(url, blob as Blob);
  return url;
});

function Panel({ config = {} }: { config?: Record<string, unknown> }) {
  const todoSort = useStoredTodoSort();
  return (
    <SettingsPanel
      config={config}
      onChange={() => {}}
      onMigrateDataDir={() => {}}
      onClose={() => {}}
      noteSortMode="modified"
      noteSortReversed={false}
      onNoteSortMode={() => {}}
      onNoteSortReversed={() => {}}
      todoSortMode={todoSort.mode}
      todoSortReversed={todoSort.reversed}
      onTodoSortMode={todoSort.setMode}
      onTodoSortReversed={todoSort.setReversed}
    />
  );
}

describe("the settings panel's language choice", () => {
  // The web view's language (jsdom's) is en-US.
  test.each([
    ["zh-CN", "简体中文"],
    ["en", "English"],
    [" EN-US ", "English"],
    ["zh-TW", "繁體中文"],
    ["zh-Hant-TW", "繁體中文"],
    ["", "English"],
  ])("a locale setting of %j shows the language in use, %s, as chosen", (locale, shown) => {
    render(<Panel config={{ locale }} />);
    const checked = document.querySelectorAll('[role="radio"][aria-checked="true"]');
    const labels = [...checked].map((el) => el.textContent);
    expect(labels).toContain(shown);
    expect(labels.filter((l) => ["简体中文", "English", "繁體中文"].includes(l ?? ""))).toHaveLength(1);
  });
});

const chip = (mode: string) => document.querySelector(`[data-todo-sort-chip="${mode}"]`)!;
const stored = () => [localStorage.getItem("zindle:todo-sort:v1"), localStorage.getItem("zindle:todo-sort-asc:v1")];

describe("the settings panel's todo order", () => {
  test("chips store the todo order, the active one flips it, and a drag to manual order leaves none active", () => {
    writeTodoSort("manual", false);
    render(<Panel />);
    expect(screen.getByText("待办排序")).toBeInTheDocument();
    expect(document.querySelectorAll('[data-todo-sort-chip][aria-pressed="true"]')).toHaveLength(0);
    fireEvent.click(chip("name"));
    expect(stored()).toEqual(["name", "0"]);
    expect(chip("name")).toHaveTextContent("名称 ↓");
    fireEvent.click(chip("name"));
    expect(stored()).toEqual(["name", "1"]);
    expect(chip("name")).toHaveTextContent("名称 ↑");
    fireEvent.click(chip("created"));
    expect(stored()).toEqual(["created", "1"]);
    // The todo panel switches to the manual order after a drag.
    act(() => writeTodoSort("manual", true));
    expect(document.querySelectorAll('[data-todo-sort-chip][aria-pressed="true"]')).toHaveLength(0);
  });
});

describe("the settings panel's accessible names", () => {
  test("sliders and empty shortcut fields are named by their row's label", () => {
    render(<Panel />);
    expect(screen.getByRole("slider", { name: "编辑器字号" })).toHaveAttribute("data-setting", "fontSize");
    expect(screen.getByRole("slider", { name: "行间距" })).toHaveAttribute("data-setting", "lineHeight");
    for (const name of ["快捷键新建笔记磁贴", "显示/隐藏窗口快捷键", "调出磁贴与日历"]) {
      expect(screen.getByRole("button", { name })).toHaveAttribute("data-shortcut-field");
    }
    for (const control of screen.getAllByRole("button").concat(screen.getAllByRole("checkbox"), screen.getAllByRole("slider"))) {
      expect(control).toHaveAccessibleName();
    }
  });
});

describe("the interface font's notice", () => {
  afterEach(() => setTransportForTesting(null));

  const viaScheme: Transport = { kind: "scheme", send: () => new Promise(() => {}), connect: () => Promise.resolve() };
  // The desktop host's web view opens the data URL itself; a browser gets the same text as a blob.
  test.each([
    ["the desktop host's web view", viaScheme, async (href: string) => {
      const prefix = "data:text/plain;charset=utf-8,";
      expect(href.startsWith(prefix)).toBe(true);
      return decodeURIComponent(href.slice(prefix.length));
    }],
    ["a browser", null, async (href: string) => {
      expect(href).toMatch(/^blob:/);
      const blob = objectUrls.get(href)!;
      expect(blob.type).toBe("text/plain;charset=utf-8");
      return blob.text();
    }],
  ])("in %s names the shipped font, its rights holder and licence, and links to the licence text", async (_, transport, textOf) => {
    setTransportForTesting(transport);
    render(<Panel />);
    const notice = document.querySelector("[data-settings-font-notice]")!;
    expect(notice.textContent).toContain("Noto Sans SC");
    expect(notice.textContent).toContain("© Google Inc.");
    expect(notice.textContent).toContain("SIL Open Font License 1.1");
    const link = screen.getByRole("link", { name: "字体许可证" });
    expect(link).toHaveAttribute("target", "_blank");
    expect(link.getAttribute("rel")).toContain("noopener");
    expect(await textOf(link.getAttribute("href")!)).toContain("SIL OPEN FONT LICENSE Version 1.1");
  });
});
