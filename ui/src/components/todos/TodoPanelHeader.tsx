// The todo panel's header: its title, the calendar (in the tile) or the search and
// pin-to-screen buttons, a new group (with its name field below) and a new todo.

import { useState, type ReactNode, type Ref } from "react";
import { useTranslation } from "react-i18next";
import { addTodoGroup } from "../../api/todoGroups";
import { toggleCalendarWindow } from "../../api/mainWindow";
import { toggleTodoTileWindow } from "../../api/todos";
import { isComposingKey, isEnterKey } from "../../lib/input";

// Header labels stay whole and on one line: where the row is too narrow for the title and
// all the buttons (English in the side panel) the buttons move below the title, and wrap
// there as whole labels. In the tile the buttons always take the row below the title and
// the tile's own controls, which stay at the top right. Only a label wider than the whole
// row ends in an ellipsis; its title tells the whole name.
const LABEL = "max-w-full truncate whitespace-nowrap rounded-lg py-1 text-12";
const ICON_BUTTON = `${LABEL} text-ink-soft hover:bg-paper-deep/60`;

export interface TodoPanelHeaderProps {
  inTile: boolean;
  headerEnd?: ReactNode;
  newButtonRef: Ref<HTMLButtonElement>;
  onToggleSearch(): void;
  onNew(): void;
  onGroupAdded(): void;
  fail(error: unknown): void;
}

export function TodoPanelHeader({ inTile, headerEnd, newButtonRef, onToggleSearch, onNew, onGroupAdded, fail }: TodoPanelHeaderProps) {
  const { t } = useTranslation();
  const [newGroup, setNewGroup] = useState<string | null>(null);
  const addGroup = () => {
    if (newGroup !== null && newGroup.trim() !== "") addTodoGroup(newGroup);
    setNewGroup(null);
    onGroupAdded();
  };
  const labelled = (label: string) => ({ title: label, children: label });
  // The tile's narrower padding keeps its three buttons on one row below the title in English.
  const pad = inTile ? "px-1.5" : "px-2";
  return (
    <>
      <div className="flex min-w-0 flex-wrap items-center gap-1 px-3 pt-2" data-todo-header="">
        <span className="mr-auto shrink-0 whitespace-nowrap text-14 font-medium text-ink">{t("todo.title", { defaultValue: "待办" })}</span>
        {headerEnd !== undefined && <div className="flex shrink-0 items-center">{headerEnd}</div>}
        <div className={`flex min-w-0 max-w-full grow flex-wrap items-center justify-end gap-1${headerEnd !== undefined ? " basis-full" : ""}`}>
          {inTile ? (
            <button type="button" className={`${ICON_BUTTON} ${pad}`} data-todo-calendar="" {...labelled(t("todo.calendar", { defaultValue: "日历" }))} onClick={() => toggleCalendarWindow(null).catch(fail)} />
          ) : (
            <>
              <button type="button" className={`${ICON_BUTTON} ${pad}`} data-todo-search-toggle="" {...labelled(t("todo.search", { defaultValue: "搜索" }))} onClick={onToggleSearch} />
              <button type="button" className={`${ICON_BUTTON} ${pad}`} data-todo-pin-tile="" {...labelled(t("todo.pinToScreen", { defaultValue: "钉到屏幕" }))} onClick={() => toggleTodoTileWindow().catch(fail)} />
            </>
          )}
          <button
            type="button"
            className={`${ICON_BUTTON} ${pad}`}
            data-todo-new-group=""
            {...labelled(t("todo.newGroup", { defaultValue: "新建分组" }))}
            onClick={() => (newGroup !== null && newGroup.trim() !== "" ? addGroup() : setNewGroup(""))}
          />
          <button
            ref={newButtonRef}
            type="button"
            data-todo-new=""
            className={`${LABEL} ${pad} bg-bamboo text-white`}
            {...labelled(t("todo.new", { defaultValue: "新建待办" }))}
            onClick={onNew}
          />
        </div>
      </div>
      {newGroup !== null && (
        <input
          autoFocus
          data-todo-group-field=""
          placeholder={t("todo.groupNamePlaceholder", { defaultValue: "输入分组名…" })}
          value={newGroup}
          onChange={(e) => setNewGroup(e.target.value)}
          onKeyDown={(e) => {
            if (isComposingKey(e.nativeEvent)) return;
            if (isEnterKey(e.nativeEvent)) addGroup();
            else if (e.key === "Escape") setNewGroup(null);
          }}
          onBlur={addGroup}
          className="mx-3 mt-1.5 h-8 rounded-lg border border-paper-deep bg-card px-2 text-12"
        />
      )}
    </>
  );
}
