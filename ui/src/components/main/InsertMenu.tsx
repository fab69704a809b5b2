// The editor bar's insert menu: a picture from a file, or a link to another note.

import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { usePointerDownOutside } from "../../hooks/usePointerDownOutside";

export function InsertMenu({
  at,
  onClose,
  onImage,
  onNote,
}: {
  at: { x: number; y: number };
  onClose(): void;
  onImage(): void;
  onNote(): void;
}) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  usePointerDownOutside(
    true,
    (target) => !!(ref.current?.contains(target) || (target as Element).closest?.("[data-editor-tool=\"insertImage\"]")),
    onClose,
  );
  return (
    <div
      ref={ref}
      data-insert-menu=""
      className="fixed z-50 min-w-[140px] rounded-xl border border-paper-deep bg-cloud/95 py-1.5 text-12 shadow-lg backdrop-blur"
      style={{ left: at.x, top: at.y }}
    >
      <button type="button" onClick={onImage} className="block w-full px-3 py-1.5 text-left text-ink hover:bg-paper-deep/60">
        {t("main.editor.insertImage", { defaultValue: "插入图片" })}
      </button>
      <button type="button" onClick={onNote} className="block w-full px-3 py-1.5 text-left text-ink hover:bg-paper-deep/60">
        {t("main.editor.insertNote", { defaultValue: "插入笔记" })}
      </button>
    </div>
  );
}
