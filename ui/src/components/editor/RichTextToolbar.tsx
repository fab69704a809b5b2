// The rich text editor's toolbar: format toggles, lists and checklist, the size,
// colour and highlight menus, rule and alignment. Presentational: the editor owns
// the state and runs the commands. Every button keeps the selection (mouse-down
// default suppressed).

import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { FONT_SIZE_PRESETS, HIGHLIGHT_PALETTE, TEXT_PALETTE } from "../../lib/noteDialect";
import { InsertImageIcon } from "./InsertImageIcon";
import { AlignIcon, ChecklistIcon } from "./RichTextToolbarIcons";
import { PaletteMenu, Popup, Separator, ToolButton, keep } from "./ToolbarParts";

export interface ToolbarState {
  bold: boolean;
  italic: boolean;
  underline: boolean;
  strike: boolean;
  list: boolean;
  sizePx: number | null;
  color: string | null;
  highlight: string | null;
}

export interface BlockState {
  listKind: "none" | "ul" | "ol";
  align: "left" | "center" | "right";
  checklist: boolean;
}

export type ToolbarCommand =
  | "bold"
  | "italic"
  | "underline"
  | "strikeThrough"
  | "insertUnorderedList"
  | "insertOrderedList"
  | "insertHorizontalRule"
  | "justifyLeft"
  | "justifyCenter"
  | "justifyRight";

export type MenuKind = "size" | "color" | "highlight";

export interface RichTextToolbarProps {
  state: ToolbarState;
  block: BlockState;
  highlightActive: boolean;
  openMenu: { size: boolean; color: boolean; highlight: boolean };
  showInsertImage: boolean;
  onInsertImage(button: HTMLButtonElement): void;
  onCommand(command: ToolbarCommand): void;
  onChecklist(): void;
  onMenuButtonDown(kind: MenuKind | "checklist"): void;
  onToggleMenu(kind: MenuKind): void;
  onChooseSize(px: number): void;
  onChooseColor(color: string): void;
  onResetColor(): void;
  onChooseHighlight(color: string): void;
  onClearHighlight(): void;
}

const SIZE_MENU = { width: 104, height: 168 };

export function RichTextToolbar(props: RichTextToolbarProps) {
  const { t } = useTranslation();
  const sizeButton = useRef<HTMLButtonElement>(null);
  const colorButton = useRef<HTMLButtonElement>(null);
  const highlightButton = useRef<HTMLButtonElement>(null);
  const imageButton = useRef<HTMLButtonElement>(null);
  const { state, block } = props;

  return (
    <div className="zindle-editor-toolbar" role="toolbar" data-editor-toolbar="true" onMouseDown={keep}>
      {props.showInsertImage && (
        <ToolButton
          name="insertImage"
          title={t("main.editor.insertImage", { defaultValue: "插入图片" })}
          buttonRef={imageButton}
          onClick={(e) => props.onInsertImage(e.currentTarget)}
        >
          <InsertImageIcon />
        </ToolButton>
      )}
      <ToolButton name="bold" title={t("editor.bold", { defaultValue: "加粗" })} active={state.bold} onClick={() => props.onCommand("bold")}>
        <b>B</b>
      </ToolButton>
      <ToolButton name="italic" title={t("editor.italic", { defaultValue: "斜体" })} active={state.italic} onClick={() => props.onCommand("italic")}>
        <span className="zindle-tool-oblique">I</span>
      </ToolButton>
      <ToolButton
        name="underline"
        title={t("editor.underline", { defaultValue: "下划线" })}
        active={state.underline}
        onClick={() => props.onCommand("underline")}
      >
        <u>U</u>
      </ToolButton>
      <ToolButton name="strike" title={t("editor.strike", { defaultValue: "删除线" })} active={state.strike} onClick={() => props.onCommand("strikeThrough")}>
        <s>ab</s>
      </ToolButton>
      <ToolButton
        name="unorderedList"
        title={t("editor.unorderedList", { defaultValue: "无序列表" })}
        active={state.list}
        onClick={() => props.onCommand("insertUnorderedList")}
      >
        •≡
      </ToolButton>
      <ToolButton
        name="orderedList"
        title={t("editor.orderedList", { defaultValue: "有序列表" })}
        active={block.listKind === "ol"}
        onClick={() => props.onCommand("insertOrderedList")}
      >
        1≡
      </ToolButton>
      <ToolButton
        name="checklist"
        title={t("editor.todoCheckbox", { defaultValue: "待办勾选框" })}
        active={block.checklist}
        onPointerDown={() => props.onMenuButtonDown("checklist")}
        onClick={props.onChecklist}
      >
        <ChecklistIcon />
      </ToolButton>
      <Separator />
      <ToolButton
        name="fontSize"
        menuButton
        title={t("editor.fontSize", { defaultValue: "字号" })}
        buttonRef={sizeButton}
        active={props.openMenu.size}
        onPointerDown={() => props.onMenuButtonDown("size")}
        onClick={() => props.onToggleMenu("size")}
      >
        A
      </ToolButton>
      <Separator />
      <ToolButton
        name="color"
        menuButton
        title={t("editor.color", { defaultValue: "文字颜色" })}
        buttonRef={colorButton}
        active={props.openMenu.color}
        onPointerDown={() => props.onMenuButtonDown("color")}
        onClick={() => props.onToggleMenu("color")}
      >
        <span style={{ color: state.color ?? undefined, fontWeight: 600 }}>A</span>
      </ToolButton>
      <ToolButton
        name="highlight"
        menuButton
        title={t("editor.highlight", { defaultValue: "涂鸦" })}
        buttonRef={highlightButton}
        active={props.highlightActive || props.openMenu.highlight}
        onPointerDown={() => props.onMenuButtonDown("highlight")}
        onClick={() => props.onToggleMenu("highlight")}
      >
        <span style={{ background: state.highlight ?? undefined, padding: "0 2px" }}>ab</span>
      </ToolButton>
      <Separator />
      <ToolButton
        name="horizontalRule"
        title={t("editor.horizontalRule", { defaultValue: "分割线" })}
        onClick={() => props.onCommand("insertHorizontalRule")}
      >
        —
      </ToolButton>
      {(["left", "center", "right"] as const).map((align) => (
        <ToolButton
          key={align}
          name={`align-${align}`}
          title={t(`editor.align.${align}`, { defaultValue: { left: "左对齐", center: "居中", right: "右对齐" }[align] })}
          active={block.align === align}
          onClick={() =>
            props.onCommand(align === "left" ? "justifyLeft" : align === "center" ? "justifyCenter" : "justifyRight")
          }
        >
          <AlignIcon align={align} />
        </ToolButton>
      ))}

      {props.openMenu.size && (
        <Popup anchor={sizeButton.current} fixedSize={SIZE_MENU} name="size">
          {FONT_SIZE_PRESETS.map((preset) => (
            <button
              key={preset.px}
              type="button"
              data-size-px={preset.px}
              data-active={state.sizePx === preset.px ? "true" : "false"}
              className="zindle-size-option"
              onMouseDown={keep}
              onClick={() => props.onChooseSize(preset.px)}
            >
              <span style={{ fontSize: preset.samplePx }}>A</span>
              <span>{t(preset.key, { defaultValue: preset.label })}</span>
            </button>
          ))}
        </Popup>
      )}
      {props.openMenu.color && (
        <Popup anchor={colorButton.current} name="color">
          <PaletteMenu
            palette={TEXT_PALETTE}
            swatchAttribute="data-color"
            gridClassName="zindle-swatches"
            gridStyle={{ maxWidth: 7 * 24 + 6 * 4 }}
            onChoose={props.onChooseColor}
            actionAttribute="data-color-reset"
            actionLabel={t("editor.resetColor", { defaultValue: "恢复默认颜色" })}
            onAction={props.onResetColor}
          />
        </Popup>
      )}
      {props.openMenu.highlight && (
        <Popup anchor={highlightButton.current} name="highlight">
          <PaletteMenu
            palette={HIGHLIGHT_PALETTE}
            swatchAttribute="data-highlight"
            gridClassName="zindle-swatches zindle-swatches-row"
            onChoose={props.onChooseHighlight}
            actionAttribute="data-highlight-clear"
            actionLabel={t("editor.highlightClear", { defaultValue: "取消涂鸦" })}
            onAction={props.onClearHighlight}
          />
        </Popup>
      )}
    </div>
  );
}
