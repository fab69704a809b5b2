// The right-click menu of the editor area: link actions on a collapsible URL link,
// else cut, copy, paste, select all and "转为待办".

import { useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { usePopupPosition } from "../../hooks/usePopupPosition";

export type EditorMenuAction =
  | "openUrl"
  | "toggleUrl"
  | "copyUrl"
  | "deleteUrl"
  | "cut"
  | "copy"
  | "paste"
  | "selectAll"
  | "toTodo";

export interface EditorMenuState {
  x: number;
  y: number;
  link: HTMLAnchorElement | null;
  linkExpanded: boolean;
  image: HTMLImageElement | null;
  closing: boolean;
}

export function EditorMenu({
  menu,
  area,
  onChoose,
}: {
  menu: EditorMenuState;
  /** The editor area, which learns how far the menu reaches into it from below. */
  area: HTMLElement | null;
  onChoose(action: EditorMenuAction): void;
}) {
  const { t } = useTranslation();
  const popup = usePopupPosition({ x: menu.x, y: menu.y });
  const element = useRef<HTMLDivElement | null>(null);

  useLayoutEffect(() => {
    const el = element.current;
    if (!el || !area) return;
    let frames = 0;
    let raf = 0;
    const measure = () => {
      const menuRect = el.getBoundingClientRect();
      const areaRect = area.getBoundingClientRect();
      area.style.setProperty("--editor-menu-height", `${Math.max(0, areaRect.bottom - menuRect.top)}px`);
    };
    const tick = () => {
      measure();
      frames += 1;
      if (frames < 15) raf = requestAnimationFrame(tick);
    };
    tick();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    observer?.observe(el);
    const toolbar = area.querySelector("[data-editor-toolbar]");
    if (toolbar) observer?.observe(toolbar);
    return () => {
      cancelAnimationFrame(raf);
      observer?.disconnect();
      area.style.removeProperty("--editor-menu-height");
    };
  }, [area]);

  const entries: { action: EditorMenuAction; label: string; hint?: string }[] = menu.link
    ? [
        { action: "openUrl", label: t("main.editor.openUrl", { defaultValue: "打开" }) },
        {
          action: "toggleUrl",
          label: menu.linkExpanded
            ? t("main.editor.collapseUrl", { defaultValue: "收起" })
            : t("main.editor.expandUrl", { defaultValue: "展开" }),
        },
        { action: "copyUrl", label: t("editor.copy", { defaultValue: "复制" }) },
        { action: "deleteUrl", label: t("common.delete", { defaultValue: "删除" }) },
      ]
    : [
        { action: "cut", label: t("editor.cut", { defaultValue: "剪切" }), hint: "Ctrl+X" },
        { action: "copy", label: t("editor.copy", { defaultValue: "复制" }), hint: "Ctrl+C" },
        { action: "paste", label: t("editor.paste", { defaultValue: "粘贴" }), hint: "Ctrl+V" },
        { action: "selectAll", label: t("editor.selectAll", { defaultValue: "全选" }), hint: "Ctrl+A" },
        { action: "toTodo", label: t("noteMenu.toTodo", { defaultValue: "转为待办" }) },
      ];

  return (
    <div
      ref={(el) => {
        element.current = el;
        popup.ref(el);
      }}
      data-note-editor-menu=""
      onMouseDown={(e) => e.stopPropagation()}
      className={`fixed z-50 min-w-[150px] rounded-xl border border-paper-deep bg-cloud/95 py-1.5 text-12 shadow-lg backdrop-blur transition-opacity duration-150 ${
        menu.closing ? "opacity-0" : "opacity-100"
      }`}
      style={{ left: popup.position?.x, top: popup.position?.y }}
    >
      {entries.map((entry) => (
        <button
          key={entry.action}
          type="button"
          data-note-editor-menu-action={entry.action}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onChoose(entry.action)}
          className="flex w-full items-center justify-between gap-4 px-3 py-1.5 text-left text-ink hover:bg-paper-deep/60"
        >
          <span>{entry.label}</span>
          {entry.hint && <span className="font-mono text-[10px] text-ink-faint">{entry.hint}</span>}
        </button>
      ))}
    </div>
  );
}
