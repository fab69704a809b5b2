// The right-click policy of every window: no native menu anywhere; an edit menu in
// text fields and editable areas; Ctrl+right-click closes a tile when the setting
// allows it. Views with menus of their own cancel the event before it gets here.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { clipboardReadText, clipboardWriteText } from "../api/commands";
import { followAppConfig } from "../api/configFollower";
import { useFadingMenu } from "../hooks/useFadingMenu";
import { usePointerDownOutside } from "../hooks/usePointerDownOutside";
import { dispatchSurfaceAction } from "../lib/domEvents";
import { fitPopupPosition, type Point } from "../lib/popup";

type Field = HTMLInputElement | HTMLTextAreaElement;
type EditAction = "cut" | "copy" | "paste" | "selectAll";

interface OpenMenu {
  x: number;
  y: number;
  hasSelection: boolean;
  target: HTMLElement;
  closing: boolean;
}

function isTextField(el: Element): el is Field {
  if (el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement;
}

function editableOf(target: EventTarget | null): HTMLElement | null {
  if (!(target instanceof Element)) return null;
  if (isTextField(target)) return target;
  const el = target instanceof HTMLElement ? target : target.parentElement;
  if (!el) return null;
  if (el.isContentEditable) return el;
  return el.closest<HTMLElement>("[contenteditable]:not([contenteditable='false'])");
}

/** Sets a field's value through the native setter so React's state follows the edit. */
function setFieldValue(field: Field, value: string): void {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(field, value);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

/**
 * A field whose value is not text edited at a caret: a date, a slider, a check box, and an
 * e-mail field, which shows its text but hands no selection to the page. Writing the
 * clipboard in front of such a value would clear a date or move a slider to its middle.
 */
const hasNoTextSelection = (field: Field) => field instanceof HTMLInputElement && field.selectionStart === null;

/** The selected text of a field, as far as the page can see it. */
function fieldSelection(field: Field): string {
  if (hasNoTextSelection(field)) return window.getSelection()?.toString() ?? "";
  return field.value.slice(field.selectionStart ?? 0, field.selectionEnd ?? 0);
}

/** Edits such a field where the engine has its selection; one that holds no text refuses them. */
async function runEngineFieldAction(field: HTMLInputElement, action: EditAction): Promise<void> {
  const selected = fieldSelection(field);
  switch (action) {
    case "copy":
      if (selected) await clipboardWriteText(selected);
      return;
    case "cut":
      if (!selected) return;
      await clipboardWriteText(selected);
      field.focus();
      document.execCommand("delete");
      return;
    case "paste": {
      const text = (await clipboardReadText()) ?? "";
      field.focus();
      if (text) document.execCommand("insertText", false, text);
      return;
    }
    case "selectAll":
      field.select();
      return;
  }
}

async function runFieldAction(field: Field, action: EditAction): Promise<void> {
  field.focus();
  if (hasNoTextSelection(field)) return runEngineFieldAction(field as HTMLInputElement, action);
  const start = field.selectionStart ?? 0;
  const end = field.selectionEnd ?? start;
  const value = field.value;
  const selected = value.slice(start, end);
  switch (action) {
    case "copy":
      if (selected) await clipboardWriteText(selected);
      return;
    case "cut":
      if (!selected) return;
      await clipboardWriteText(selected);
      setFieldValue(field, value.slice(0, start) + value.slice(end));
      field.setSelectionRange(start, start);
      return;
    case "paste": {
      const text = (await clipboardReadText()) ?? "";
      setFieldValue(field, value.slice(0, start) + text + value.slice(end));
      field.setSelectionRange(start + text.length, start + text.length);
      return;
    }
    case "selectAll":
      field.select();
      return;
  }
}

function selectionInMultiSelectMode(target: EventTarget | null): boolean {
  if (!document.querySelector("[data-select-all], [data-note-selection-exit]")) return false;
  if (!(target instanceof Element)) return false;
  return !!target.closest("[data-note-id], [data-todo-card], [data-select-all], [data-selection-back]");
}

const ENTRIES: readonly (
  | { action: EditAction; key: string; label: string; hint: string; needsSelection: boolean }
  | "separator"
)[] = [
  { action: "cut", key: "contextMenu.edit.cut", label: "剪切", hint: "Ctrl+X", needsSelection: true },
  { action: "copy", key: "contextMenu.edit.copy", label: "复制", hint: "Ctrl+C", needsSelection: true },
  { action: "paste", key: "contextMenu.edit.paste", label: "粘贴", hint: "Ctrl+V", needsSelection: false },
  "separator",
  { action: "selectAll", key: "contextMenu.edit.selectAll", label: "全选", hint: "Ctrl+A", needsSelection: false },
];

export function ContextMenuProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const [menu, setMenu, close] = useFadingMenu<OpenMenu>();
  const tileCtrlClose = useRef(true);
  const menuRef = useRef<HTMLDivElement>(null);
  const [fitted, setFitted] = useState<Point | null>(null);

  useEffect(() => {
    return followAppConfig((config) => {
      tileCtrlClose.current = config?.tileCtrlClose !== false;
    });
  }, []);

  useEffect(() => {
    const onContextMenu = (event: MouseEvent) => {
      const target = event.target;
      const field = editableOf(target);
      const onTile = target instanceof Element && !!target.closest('[data-context-menu="tile"]');
      event.preventDefault();
      if (onTile) {
        if (event.ctrlKey && tileCtrlClose.current) dispatchSurfaceAction("close");
        return;
      }
      if (!field) return;
      const selection = isTextField(field) ? fieldSelection(field) : (window.getSelection()?.toString() ?? "");
      setFitted(null);
      setMenu({ x: event.clientX, y: event.clientY, hasSelection: selection !== "", target: field, closing: false });
    };
    document.addEventListener("contextmenu", onContextMenu);
    return () => document.removeEventListener("contextmenu", onContextMenu);
  }, [setMenu]);

  const menuShown = menu !== null && !menu.closing;
  usePointerDownOutside(menuShown, (target) => !!menuRef.current?.contains(target) || selectionInMultiSelectMode(target), close);
  useEffect(() => {
    if (!menuShown) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    document.addEventListener("keydown", onKeyDown, true);
    return () => document.removeEventListener("keydown", onKeyDown, true);
  }, [menuShown, close]);

  useLayoutEffect(() => {
    if (!menu || !menuRef.current) return;
    // The menu's own size: its box on screen is still scaled down by the entering animation.
    const { offsetWidth: width, offsetHeight: height } = menuRef.current;
    setFitted(
      fitPopupPosition(
        { x: menu.x, y: menu.y },
        { width, height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [menu?.x, menu?.y, menu]);

  const choose = (action: EditAction) => {
    // A menu already closing was chosen from: the rest of a double click does nothing.
    if (!menu || menu.closing) return;
    const target = menu.target;
    close();
    if (isTextField(target)) {
      void runFieldAction(target, action).catch(() => {});
    } else {
      target.focus();
      document.execCommand(action);
    }
  };

  const position = fitted ?? (menu ? { x: menu.x, y: menu.y } : null);
  return (
    <>
      {children}
      {menu && position && (
        <div
          ref={menuRef}
          role="menu"
          data-closing={menu.closing ? "true" : undefined}
          className="zv-context-menu"
          style={{ left: position.x, top: position.y }}
          onContextMenu={(event) => event.preventDefault()}
        >
          {ENTRIES.map((entry, i) =>
            entry === "separator" ? (
              <div key={`sep-${i}`} role="separator" className="my-1 h-px bg-paper-deep" />
            ) : (
              <button
                key={entry.action}
                type="button"
                role="menuitem"
                disabled={entry.needsSelection && !menu.hasSelection}
                className="flex w-full items-center justify-between gap-6 px-3 py-1.5 text-left text-12 text-ink hover:bg-paper-warm disabled:pointer-events-none disabled:opacity-40"
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => choose(entry.action)}
              >
                <span>{t(entry.key, { defaultValue: entry.label })}</span>
                <span className="font-mono text-[10px] text-ink-faint">{entry.hint}</span>
              </button>
            ),
          )}
        </div>
      )}
    </>
  );
}
