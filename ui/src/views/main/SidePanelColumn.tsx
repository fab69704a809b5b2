// The column on the right of the editor that holds the one side panel shown, with its
// resize edge (to-do only) and, in a compact window, the backdrop that closes settings.
// Compact, it lies over the editor below the editor bar; narrow, it is the one pane.

import { lazy, Suspense } from "react";
import { useTranslation } from "react-i18next";
import type { MainWindowSlots } from "./slots";
import type { NoteSession } from "../../session/noteSession";
import type { SidePanel } from "./panels";
import type { SettingsHandoff } from "./useSettings";
import type { NoteListUi } from "../../hooks/useNoteListUi";
import type { Panels } from "./usePanels";

const RecyclePanel = lazy(() => import("../../components/main/RecyclePanel").then((m) => ({ default: m.RecyclePanel })));

const ACCOUNT_TO_SETTINGS_MS = 800;

export function SidePanelColumn({
  panels,
  compact,
  narrow,
  slots,
  settings,
  ui,
  session,
  scrollTodoId,
  onTodoScrolled,
}: {
  panels: Panels;
  compact: boolean;
  narrow: boolean;
  slots: MainWindowSlots;
  settings: SettingsHandoff;
  ui: NoteListUi;
  session: NoteSession;
  scrollTodoId: string | null;
  onTodoScrolled(): void;
}) {
  const { t } = useTranslation();
  const { panel, shownPanel, panelEntered, panelWidth, todoWidth } = panels;
  const config = settings.config;

  const renderPanel = (which: SidePanel) => {
    switch (which) {
      case "todo":
        return slots.todoPanel?.({ scrollToId: scrollTodoId, onScrolled: onTodoScrolled }) ?? null;
      case "recycle":
        return (
          <Suspense fallback={null}>
            <RecyclePanel onClose={() => panels.setRecycleOpen(false)} onRestored={() => void session.reload().catch(() => undefined)} />
          </Suspense>
        );
      case "settings":
        return config
          ? (slots.settingsPanel?.({
              config,
              noteSortMode: ui.sortMode,
              noteSortReversed: ui.sortReversed,
              onNoteSortMode: ui.setSortMode,
              onNoteSortReversed: ui.setSortReversed,
              onChange: settings.onChange,
              onMigrateDataDir: () => void settings.onMigrateDataDir(),
              onOpenAbout: panels.openAbout,
              onOpenRecycle: panels.openRecycle,
              onClose: () => panels.setSettingsOpen(false),
              // The way back exists only where the account page led here.
              onBack: slots.accountPanel
                ? () => {
                    panels.setSettingsOpen(false);
                    panels.setAccountOpen(true);
                  }
                : undefined,
            }) ?? null)
          : null;
      case "account":
        return (
          slots.accountPanel?.({
            onClose: () => panels.setAccountOpen(false),
            onOpenSettings: () => {
              void panels.toggleSettings();
              const since = Date.now();
              const check = () => {
                if (document.querySelector("[data-settings-panel]") || Date.now() - since > ACCOUNT_TO_SETTINGS_MS) panels.setAccountOpen(false);
                else requestAnimationFrame(check);
              };
              requestAnimationFrame(check);
            },
          }) ?? null
        );
      case "about":
        return slots.aboutPanel?.({ onClose: () => panels.setAboutOpen(false) }) ?? null;
      default:
        return null;
    }
  };

  return (
    <>
      <div
        className={`z-30 shrink-0 overflow-hidden ${narrow ? "" : "transition-[width] duration-[600ms]"} ${
          panelWidth > 0 && !narrow ? "border-l border-paper-deep" : ""
        } ${narrow ? "absolute top-10 right-0 bottom-0 left-0 bg-paper" : compact ? "absolute top-10 right-0 bottom-0 max-w-full bg-paper shadow-xl" : "relative"}`}
        style={{ width: narrow ? (panelWidth > 0 ? undefined : 0) : panelWidth }}
        data-side-panel={shownPanel ?? ""}
      >
        {shownPanel === "todo" && panel === "todo" && !narrow && (
          <div
            className="absolute top-0 bottom-0 left-0 z-10 w-1.5 cursor-col-resize"
            title={t("main.todo.resizeHint", { defaultValue: "拖动调节待办区宽度" })}
            onMouseDown={panels.startResize("todo")}
          />
        )}
        <div
          className="h-full transition-[opacity,transform] duration-300"
          style={{
            width: narrow ? "100%" : shownPanel === "todo" ? todoWidth : 360,
            opacity: panelEntered && panel !== null ? 1 : 0,
            transform: panelEntered && panel !== null ? "translateX(0)" : "translateX(16px)",
          }}
        >
          {renderPanel(shownPanel)}
        </div>
      </div>
      {compact && panels.settingsOpen && panel === "settings" && (
        <div className="absolute inset-0 z-10" onClick={() => panels.setSettingsOpen(false)} />
      )}
    </>
  );
}
