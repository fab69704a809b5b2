// SettingsPanel: the side panel that edits the host settings (every control hands the
// main window a whole new record, which it broadcasts at once and stores shortly after)
// and a few preferences of this interface (paper tone, note order). It also starts the
// move of the data folder and leads to the recycle and about panels.

import { useState } from "react";
import { useTranslation } from "react-i18next";
import { shownLocale } from "../../i18n";
import type { AppConfig } from "../../lib/appConfig";
import { LOCALE_OPTIONS } from "../../lib/locale";
import type { NoteSortMode } from "../../lib/noteSort";
import {
  LINE_HEIGHT_MAX,
  LINE_HEIGHT_MIN,
  PAPER_TONES,
  applyPaper,
  applyTheme,
  clampLineHeight,
  followSystemTheme,
  formatLineHeight,
  readPaperOption,
  themeOptionOf,
  type PaperTone,
  type ThemeOption,
} from "../../lib/theme";
import { APP_VERSION } from "../../lib/version";
import { IconButton } from "../IconButton";
import { SegmentedControl } from "../SegmentedControl";
import type { TodoSort } from "../../lib/todoRows";
import type { SyncStateApi } from "../../hooks/useSyncState";
import type { SyncConfigView } from "../../lib/syncSettings";
import { FontNotice } from "./FontNotice";
import { PanelLink, Row, SliderRow, SortChips, Switch } from "./SettingsRows";
import { ShortcutRecorder } from "./ShortcutRecorder";
import { SyncSettingsSection } from "./SyncSettingsSection";

export interface SettingsPanelProps {
  config: AppConfig;
  onChange(config: AppConfig): void;
  onMigrateDataDir(): void;
  onClose(): void;
  onBack?(): void;
  onOpenAbout?(): void;
  onOpenRecycle?(): void;
  noteSortMode: NoteSortMode;
  noteSortReversed: boolean;
  onNoteSortMode(mode: NoteSortMode): void;
  onNoteSortReversed(reversed: boolean): void;
  todoSortMode?: TodoSort;
  todoSortReversed?: boolean;
  onTodoSortMode?(mode: TodoSort): void;
  onTodoSortReversed?(reversed: boolean): void;
  /** The window's sync runs, which the sync section's "立即同步" starts. */
  sync?: SyncStateApi;
  onSyncSaved?(view: SyncConfigView): void;
}

const SHORTCUTS: Array<{
  key: "globalShortcut" | "toggleVisibilityShortcut" | "focusTilesShortcut";
  labelKey: string;
  label: string;
  hintKey: string;
  hint: string;
  noteKey?: string;
  note?: string;
}> = [
  { key: "globalShortcut", labelKey: "settings.quickNoteShortcut", label: "快捷键新建笔记磁贴", hintKey: "settings.quickNoteShortcutHint", hint: "用于新建笔记磁贴" },
  { key: "toggleVisibilityShortcut", labelKey: "settings.visibilityShortcut", label: "显示/隐藏窗口快捷键", hintKey: "settings.visibilityShortcutHint", hint: "用于打开快捷记录小窗" },
  {
    key: "focusTilesShortcut",
    labelKey: "settings.focusTilesShortcut",
    label: "调出磁贴与日历",
    hintKey: "settings.visibilityShortcutHint",
    hint: "用于打开快捷记录小窗",
    noteKey: "settings.focusTilesShortcutNote",
    note: "按下就把已打开的磁贴和日历调到最前；置于底层的磁贴不参与。",
  },
];

const FONT_SIZE_MIN = 8;
const FONT_SIZE_MAX = 30;
const FONT_SIZE_DEFAULT = 14;

export function SettingsPanel(props: SettingsPanelProps) {
  const { t } = useTranslation();
  const { config } = props;
  const [paper, setPaper] = useState<PaperTone>(readPaperOption);
  const change = (patch: Partial<AppConfig>) => props.onChange({ ...config, ...patch });
  const theme = themeOptionOf(config.theme);
  const fontSize = typeof config.fontSize === "number" ? config.fontSize : FONT_SIZE_DEFAULT;
  const lineHeight = clampLineHeight(config.lineHeight);

  const chooseTheme = (option: ThemeOption) => {
    applyTheme(option);
    followSystemTheme(option);
    change({ theme: option });
  };

  const switches: Array<{ key: keyof AppConfig & string; label: string; fallback: boolean }> = [
    { key: "closeToTray", label: t("settings.closeToTray", { defaultValue: "关闭到托盘" }), fallback: false },
    { key: "autostart", label: t("settings.autostart", { defaultValue: "开机自启" }), fallback: false },
    { key: "reminderPopupEnabled", label: t("settings.reminderPopup", { defaultValue: "待办提醒弹窗" }), fallback: true },
    { key: "reminderSoundEnabled", label: t("settings.reminderSound", { defaultValue: "待办声音提醒" }), fallback: true },
    { key: "deleteSoundEnabled", label: t("settings.deleteSound", { defaultValue: "笔记删除音效" }), fallback: true },
    { key: "todoDoneSoundEnabled", label: t("settings.todoDoneSound", { defaultValue: "待办完成音效" }), fallback: true },
  ];
  const tileSwitches: typeof switches = [
    { key: "tileCtrlClose", label: t("settings.tileCtrlClose", { defaultValue: "Ctrl+右键快速关闭磁贴" }), fallback: false },
    { key: "openAtCursor", label: t("settings.openAtCursor", { defaultValue: "快捷键打开时跟随鼠标位置" }), fallback: true },
  ];
  const renderSwitch = ({ key, label, fallback }: (typeof switches)[number]) => (
    <Switch
      key={key}
      setting={key}
      label={label}
      checked={typeof config[key] === "boolean" ? (config[key] as boolean) : fallback}
      onChange={(value) => change({ [key]: value })}
    />
  );

  return (
    <div className="flex h-full w-[360px] flex-col border-l border-paper-deep bg-cloud" data-settings-panel="">
      <div className="flex items-center gap-2 px-4 py-3">
        {props.onBack && (
          <IconButton title={t("settings.backToAccount", { defaultValue: "返回账号" })} onClick={props.onBack} className="h-7 w-7" iconSize={15} strokeWidth={1.7}>
            <path d="M15 6l-6 6 6 6" />
          </IconButton>
        )}
        <h2 className="text-15 font-medium text-ink">{t("settings.title", { defaultValue: "应用设置" })}</h2>
        <span className="rounded bg-paper-deep/60 px-1.5 text-11 text-ink-soft">v{APP_VERSION}</span>
        <span className="flex-1" />
        <IconButton
          title={t("settings.closeTitle", { defaultValue: "关闭设置" })}
          onClick={props.onClose}
          className="h-7 w-7"
          iconSize={15}
          strokeWidth={1.7}
          data-settings-close=""
        >
          <path d="M6 6l12 12M18 6L6 18" />
        </IconButton>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-4 pb-6">
        <Row label={t("settings.theme.label", { defaultValue: "主题" })}>
          <SegmentedControl
            value={theme}
            onChange={chooseTheme}
            options={[
              { value: "light", label: t("settings.theme.light", { defaultValue: "浅色" }) },
              { value: "dark", label: t("settings.theme.dark", { defaultValue: "深色" }) },
              { value: "system", label: t("settings.theme.system", { defaultValue: "跟随系统" }) },
            ]}
          />
        </Row>
        <Row label={t("settings.paper.label", { defaultValue: "背景色" })} hint={t("settings.paper.hint", { defaultValue: "浅色模式下生效" })}>
          <div className="grid grid-cols-4 gap-2">
            {PAPER_TONES.map((tone) => (
              <button
                key={tone.value}
                type="button"
                className="flex flex-col items-center gap-1 text-11 text-ink-soft"
                aria-pressed={paper === tone.value}
                data-paper-option={tone.value}
                onClick={() => {
                  applyPaper(tone.value);
                  setPaper(tone.value);
                }}
              >
                <span
                  className={`flex h-7 w-7 items-center justify-center rounded-full border ${paper === tone.value ? "border-bamboo" : "border-paper-deep"}`}
                  style={{ background: tone.swatch }}
                >
                  {paper === tone.value && <span className="text-12 text-bamboo">✓</span>}
                </span>
                {t(tone.labelKey, { defaultValue: tone.label })}
              </button>
            ))}
          </div>
        </Row>
        <Row label={t("settings.dataDir.label", { defaultValue: "数据目录" })}>
          <div className="flex items-center gap-2">
            <span className="min-w-0 flex-1 truncate text-12 text-ink-soft" title={config.dataDir ?? ""} data-settings-data-dir="">
              {config.dataDir ?? ""}
            </span>
            <button
              type="button"
              className="shrink-0 rounded-md border border-paper-deep px-2 py-1 text-12 text-ink hover:bg-paper-deep/50"
              onClick={props.onMigrateDataDir}
              data-settings-pick-data-dir=""
            >
              {t("settings.selectFolder", { defaultValue: "选择文件夹" })}
            </button>
          </div>
        </Row>
        <Row label={t("settings.locale.label", { defaultValue: "语言" })}>
          <SegmentedControl
            value={shownLocale(typeof config.locale === "string" ? config.locale : undefined)}
            onChange={(locale) => change({ locale })}
            options={LOCALE_OPTIONS.map((o) => ({ value: o.value as string, label: t(o.labelKey, { defaultValue: o.label }) }))}
          />
        </Row>
        {switches.map(renderSwitch)}
        <Row
          label={t("settings.noteSort.label", { defaultValue: "笔记排序" })}
          hint={t("settings.noteSort.hint", { defaultValue: "点已选中的那个可翻转正序/倒序" })}
        >
          <SortChips
            mode={props.noteSortMode}
            reversed={props.noteSortReversed}
            onMode={props.onNoteSortMode}
            onReversed={props.onNoteSortReversed}
            chipData="data-note-sort-chip"
          />
        </Row>
        {props.todoSortMode !== undefined && props.onTodoSortMode && props.onTodoSortReversed && (
          <Row
            label={t("settings.todoSort.label", { defaultValue: "待办排序" })}
            hint={t("settings.todoSort.hint", { defaultValue: "拖动待办后会按你拖出来的次序排；再点上面任一档即可切回" })}
          >
            <SortChips
              mode={props.todoSortMode}
              reversed={props.todoSortReversed === true}
              onMode={props.onTodoSortMode}
              onReversed={props.onTodoSortReversed}
              chipData="data-todo-sort-chip"
            />
          </Row>
        )}
        {tileSwitches.map(renderSwitch)}
        {SHORTCUTS.map((shortcut) => (
          <ShortcutRecorder
            key={shortcut.key}
            setting={shortcut.key}
            label={t(shortcut.labelKey, { defaultValue: shortcut.label })}
            hint={t(shortcut.hintKey, { defaultValue: shortcut.hint })}
            note={shortcut.noteKey ? t(shortcut.noteKey, { defaultValue: shortcut.note }) : undefined}
            value={typeof config[shortcut.key] === "string" ? (config[shortcut.key] as string) : ""}
            onChange={(value) => change({ [shortcut.key]: value })}
            taken={SHORTCUTS.filter((other) => other.key !== shortcut.key).map((other) =>
              typeof config[other.key] === "string" ? (config[other.key] as string) : "",
            )}
          />
        ))}
        <SliderRow
          label={t("settings.fontSize.editor", { defaultValue: "编辑器字号" })}
          hint={`${fontSize}px`}
          setting="fontSize"
          min={FONT_SIZE_MIN}
          max={FONT_SIZE_MAX}
          step={1}
          value={fontSize}
          onChange={(v) => change({ fontSize: v })}
        />
        <SliderRow
          label={t("settings.lineHeight", { defaultValue: "行间距" })}
          hint={formatLineHeight(lineHeight)}
          setting="lineHeight"
          min={LINE_HEIGHT_MIN}
          max={LINE_HEIGHT_MAX}
          step={0.1}
          value={lineHeight}
          onChange={(v) => change({ lineHeight: Math.round(v * 10) / 10 })}
        />
        <FontNotice />
        <SyncSettingsSection sync={props.sync} onSaved={props.onSyncSaved} />
        <div className="mt-3 flex flex-col gap-2">
          {props.onOpenRecycle && (
            <PanelLink
              label={t("settings.recycle.label", { defaultValue: "回收站" })}
              hint={t("settings.recycle.hint", { defaultValue: "最近删除的笔记" })}
              onClick={props.onOpenRecycle}
              data-settings-open-recycle=""
            />
          )}
          {props.onOpenAbout && (
            <PanelLink
              label={t("settings.about.label", { defaultValue: "关于" })}
              hint={t("settings.about.hint", { defaultValue: "版本 · 贡献者 · 更新" })}
              onClick={props.onOpenAbout}
              data-settings-open-about=""
            />
          )}
        </div>
      </div>
    </div>
  );
}

export default SettingsPanel;
