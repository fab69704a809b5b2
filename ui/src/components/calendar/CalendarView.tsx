// The todos on a calendar: a month, two-week or year view with lunar labels and
// rest days, a day's detail list, moving todos between days, and creating or
// editing them in the calendar todo editor window.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { deleteTodo, openCalendarTodoEditor, reorderTodos, updateTodo, type TodoItem } from "../../api/todos";
import { useTodoList } from "../../hooks/useTodoList";
import { useTimeZone, useToday } from "../../hooks/useToday";
import { creationRange, dayBuckets, monthDayLists, monthGridDays, moveTodoRequest, openFirst, searchDays } from "../../lib/calendarLayout";
import { formatError } from "../../lib/errors";
import { localDateKey, parseDateKey } from "../../lib/todoDates";
import { readTodoSort, writeTodoSort } from "../../lib/todoPrefs";
import { showToast } from "../../lib/toast";
import { PopupMenu, PopupMenuItem } from "../main/PopupMenu";
import { StepSearchField } from "../StepSearchField";
import { CalendarHeader } from "./CalendarHeader";
import { DayDetail } from "./DayDetail";
import { MonthGrid, twoWeekKeys } from "./MonthGrid";
import { useCalendarPeriod } from "./useCalendarPeriod";
import { WeekView } from "./WeekView";
import { YearView } from "./YearView";

const fail = (e: unknown) => showToast(formatError(e), "error");
const WEEKDAYS = [
  ["mon", "周一"],
  ["tue", "周二"],
  ["wed", "周三"],
  ["thu", "周四"],
  ["fri", "周五"],
  ["sat", "周六"],
  ["sun", "周日"],
] as const;
export interface CalendarViewProps {
  variant: "window" | "panel";
  isMaximized?: boolean;
  onToggleMaximize?(): void;
  onCollapseCapsule?(): void;
  onClose?(): void;
  /** The window's layer button, shown before its capsule button. */
  layerMenu?: ReactNode;
}

export function CalendarView({ variant, isMaximized, onToggleMaximize, onCollapseCapsule, onClose, layerMenu }: CalendarViewProps) {
  const { t } = useTranslation();
  const { todos, setTodos } = useTodoList();
  const today = useToday();
  // The days are local dates: a new time zone makes every grid and list again (the
  // views are drawn anew for it).
  const zone = useTimeZone();
  const p = useCalendarPeriod(today);
  const [detail, setDetail] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ key: string; x: number; y: number; todo?: TodoItem; closing: boolean } | null>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [match, setMatch] = useState(0);
  // A day to focus once it is shown (the month cell of a day opened in the year view).
  const [focusDay, setFocusDay] = useState<string | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (focusDay === null) return;
    rootRef.current?.querySelector<HTMLElement>(`[data-calendar-day="${focusDay}"]`)?.focus();
    setFocusDay(null);
  }, [focusDay, p.mode]);

  // An undated todo lies on its reminder's local day, which the zone decides (here and
  // in the day lists).
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const matches = useMemo(() => searchDays(todos, search), [todos, search, zone]);
  const matchSet = useMemo(() => new Set(matches), [matches]);
  const goToMatch = (i: number) => {
    if (matches.length === 0) return;
    const key = matches[(i + matches.length) % matches.length];
    setMatch((i + matches.length) % matches.length);
    const d = parseDateKey(key);
    p.showMonth(d.getFullYear(), d.getMonth() + 1, key);
  };
  useEffect(() => {
    if (search.trim() !== "") goToMatch(0);
    // Jumps to the first match when the search text changes, not on every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [search]);

  const replace = (updated: TodoItem) => setTodos((list) => list.map((x) => (x.id === updated.id ? updated : x)));
  const toggleDone = (todo: TodoItem) => updateTodo(todo.id, { done: !todo.done }).then(replace, fail);
  const move = (todo: TodoItem, key: string) => {
    const request = moveTodoRequest(todo, key);
    if (request) updateTodo(todo.id, request).then(replace, fail);
  };
  const edit = (todo: TodoItem, key: string) => openCalendarTodoEditor(key, todo.id, null).catch(fail);
  const create = (key: string) => {
    const { date, endDate } = creationRange(key, p.range);
    openCalendarTodoEditor(date, null, endDate && endDate > date ? endDate : null).catch(fail);
  };

  const gridKeys = useMemo(() => monthGridDays(p.shown.y, p.shown.m).map(localDateKey), [p.shown]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const dayLists = useMemo(() => monthDayLists(todos, gridKeys), [todos, gridKeys, zone]);

  return (
    <div ref={rootRef} data-calendar-view={p.mode} className="flex h-full min-h-0 flex-col bg-paper text-ink">
      <CalendarHeader
        period={p}
        variant={variant}
        isMaximized={isMaximized}
        onToggleMaximize={onToggleMaximize}
        onCollapseCapsule={onCollapseCapsule}
        onClose={onClose}
        layerMenu={layerMenu}
        onToggleSearch={() => setSearchOpen((o) => !o)}
      />
      {searchOpen && (
        <div className="px-3 py-1.5">
          <StepSearchField
            dataAttr="data-calendar-search"
            value={search}
            placeholder={t("calendar.searchPlaceholder", { defaultValue: "搜索日期或待办…" })}
            position={match}
            count={matches.length}
            onChange={setSearch}
            onStep={(by) => goToMatch(match + by)}
            onClose={() => setSearchOpen(false)}
          />
        </div>
      )}
      {p.mode !== "year" && (
        <div className="grid grid-cols-7 border-b border-paper-deep text-center text-11 text-ink-faint">
          {WEEKDAYS.map(([day, text]) => (
            <span key={day} className="py-1">{t(`calendar.weekday.${day}`, { defaultValue: text })}</span>
          ))}
        </div>
      )}
      <div className="flex min-h-0 flex-1 flex-col overflow-x-hidden overflow-y-auto" data-calendar-scroll="">
        <div data-calendar-period={p.sliding} className="flex min-h-0 flex-1 flex-col" style={p.slideStyle}>
        {p.mode === "month" && (
          <MonthGrid
            key={zone}
            year={p.shown.y}
            month={p.shown.m}
            todos={todos}
            selected={p.selected}
            today={today}
            range={p.range}
            searchDays={matchSet}
            onDayClick={(key) => {
              p.setSelected(key);
              p.setRange([]);
              setDetail(key);
            }}
            onRange={(keys, pressed) => {
              p.setSelected(pressed);
              p.setRange(keys.length > 1 ? keys : []);
              setDetail(pressed);
            }}
            onDayMenu={(key, x, y, todo) => {
              if (!p.range.includes(key)) p.setRange([]);
              setMenu({ key, x, y, todo, closing: false });
            }}
            onToggleDone={toggleDone}
            onMove={move}
            onEdit={edit}
          />
        )}
        {p.mode === "week" && (
          <WeekView
            key={zone}
            keys={twoWeekKeys(p.weekStart)}
            todos={todos}
            selected={p.selected}
            today={today}
            onOpen={(key) => {
              p.setSelected(key);
              setDetail(key);
            }}
          />
        )}
        {p.mode === "year" && (
          <YearView
            key={zone}
            year={p.year}
            todos={todos}
            today={today}
            selected={p.selected}
            onYear={p.stepYear}
            onDay={(key) => {
              const d = parseDateKey(key);
              p.setMode("month");
              p.showMonth(d.getFullYear(), d.getMonth() + 1, key);
              setFocusDay(key);
            }}
          />
        )}
        </div>
      </div>
      {menu &&
        createPortal(
          <div className="fixed inset-0 z-40" onMouseDown={() => setTimeout(() => setMenu(null), 250)} onContextMenu={(e) => e.preventDefault()}>
            <PopupMenu anchor={menu} closing={menu.closing} attribute="data-calendar-menu" sizeClassName="w-[140px]" onClose={() => setMenu(null)}>
              <PopupMenuItem attribute="data-calendar-action" action="create" label={t("calendar.create", { defaultValue: "创建待办" })} onClick={() => { setMenu(null); create(menu.key); }} />
              {menu.todo && (
                <>
                  <PopupMenuItem attribute="data-calendar-action" action="edit" label={t("calendar.edit", { defaultValue: "编辑" })} onClick={() => { setMenu(null); void edit(menu.todo!, menu.key); }} />
                  <PopupMenuItem attribute="data-calendar-action" action="delete" danger label={t("calendar.delete", { defaultValue: "删除" })} onClick={() => { setMenu(null); deleteTodo(menu.todo!.id).catch(fail); }} />
                </>
              )}
            </PopupMenu>
          </div>,
          document.body,
        )}
      {detail &&
        createPortal(
          <DayDetail
            day={detail}
            range={p.range.length > 1 && p.range.includes(detail) ? p.range : null}
            entries={openFirst(p.mode === "month" ? (dayLists.get(detail) ?? []) : (dayBuckets(todos, detail, detail).get(detail) ?? []))}
            onClose={() => setDetail(null)}
            onCreate={() => create(detail)}
            onToggle={toggleDone}
            onEdit={(todo) => void edit(todo, detail)}
            onDelete={(todo) => deleteTodo(todo.id).catch(fail)}
            onReorder={(ids) => {
              reorderTodos(ids).catch(fail);
              const sort = readTodoSort();
              if (sort.sort !== "manual") writeTodoSort("manual", sort.reverse);
            }}
          />,
          document.body,
        )}
    </div>
  );
}
