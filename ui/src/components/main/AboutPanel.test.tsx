import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { changeLocale, initI18n } from "../../i18n";

const host = vi.hoisted(() => ({ opened: [] as string[], fail: false }));

vi.mock("../../bridge", () => ({
  opener: {
    openUrl: vi.fn(async (url: string) => {
      host.opened.push(url);
      if (host.fail) throw { code: "webview", message: "no browser" };
    }),
  },
}));

import { AboutPanel, LICENSE_URL, PROJECT_URL } from "./AboutPanel";

beforeEach(() => {
  host.opened = [];
  host.fail = false;
});

describe("AboutPanel", () => {
  test.each([
    ["zh-CN", "青禾笔记", "轻量、优雅、现代化的本地便签工具", "魔改于开源软件素舟  项目链接：", "许可证"],
    ["en-US", "青禾笔记", "A light, elegant and modern local notes app", "Reworked from the open-source Suzhou  Project: ", "License"],
  ])("shows its texts in %s and the notice untranslated", async (language, name, summary, line, license) => {
    await initI18n(language);
    await changeLocale(language);
    const { container } = render(<AboutPanel onClose={() => {}} />);
    expect(screen.getByText(name)).toBeInTheDocument();
    expect(screen.getByText(summary)).toBeInTheDocument();
    expect(container.textContent).toContain("MIT License");
    const mono = container.querySelector("p.font-mono");
    expect(mono?.textContent).toBe(line + PROJECT_URL);
    expect(screen.getByText(license)).toBeInTheDocument();
    expect(container.textContent).not.toMatch(/\d+\.\d+\.\d+/);
  });

  test("the links open in the browser, a failure stays silent, and the cross closes", async () => {
    await initI18n("zh-CN");
    await changeLocale("zh-CN");
    const onClose = vi.fn();
    const { container } = render(<AboutPanel onClose={onClose} />);
    host.fail = true;
    fireEvent.click(container.querySelector("[data-about-project-link='true']")!);
    fireEvent.click(container.querySelector("[data-about-license='true']")!);
    await Promise.resolve();
    expect(host.opened).toEqual([PROJECT_URL, LICENSE_URL]);
    fireEvent.click(screen.getByTitle("关闭关于"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
