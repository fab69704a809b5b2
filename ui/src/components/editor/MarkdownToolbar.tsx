// The Markdown editor's format bar: insert a picture, then the format actions, each
// applied to the source's selection. The buttons keep the focus in the source.

import type { MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import type { MarkdownAction } from "../../lib/markdownEditing";
import { InsertImageIcon } from "./InsertImageIcon";

const ACTIONS: { action: MarkdownAction; label: string; key: string; title: string }[] = [
  { action: "bold", label: "B", key: "main.toolbar.bold", title: "粗体" },
  { action: "italic", label: "I", key: "main.toolbar.italic", title: "斜体" },
  { action: "heading", label: "H", key: "main.toolbar.heading", title: "标题" },
  { action: "hr", label: "—", key: "main.toolbar.hr", title: "分割线" },
  { action: "ul", label: "•", key: "main.toolbar.ul", title: "无序列表" },
  { action: "ol", label: "1.", key: "main.toolbar.ol", title: "有序列表" },
  { action: "code", label: "<>", key: "main.toolbar.code", title: "代码" },
  { action: "quote", label: "❝", key: "main.toolbar.quote", title: "引用" },
  { action: "inlineMath", label: "∑", key: "main.toolbar.inlineMath", title: "行内公式" },
  { action: "blockMath", label: "∫", key: "main.toolbar.blockMath", title: "块级公式" },
];

const keep = (e: ReactMouseEvent) => e.preventDefault();

export function MarkdownToolbar(props: { showButtons: boolean; onPickImage?(): void; onAction(action: MarkdownAction): void }) {
  const { t } = useTranslation();
  return (
    <div className="zindle-editor-toolbar" role="toolbar" data-md-toolbar="true">
      {props.showButtons && props.onPickImage && (
        <button
          type="button"
          className="zindle-tool-button"
          data-md-format="image"
          title={t("main.editor.insertImage", { defaultValue: "插入图片" })}
          onMouseDown={keep}
          onClick={() => props.onPickImage?.()}
        >
          <InsertImageIcon />
        </button>
      )}
      {props.showButtons &&
        ACTIONS.map((item) => (
          <button
            key={item.action}
            type="button"
            className="zindle-tool-button"
            data-md-format={item.action}
            title={t(item.key, { defaultValue: item.title })}
            onMouseDown={keep}
            onClick={() => props.onAction(item.action)}
          >
            {item.label}
          </button>
        ))}
    </div>
  );
}
