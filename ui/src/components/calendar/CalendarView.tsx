// The todos on a calendar: a month, two-week or year view with lunar labels and
// rest days, a day's detail list, moving todos between days, and creating or
// editing them in the calendar todo editor window.

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import { deleteTodo, openCalendarTodoEditor, reorderTodos, updateTodo, type TodoItem } from "../../api/todos";
import { useDragReorder } from "../../hooks/useDragReorder";
import { useTodoList } from "../../hooks/useTodoList";
import { useToday } from "../../hooks/useToday";
import {
  creationRange,
  dayBuckets,
  DEFAULT_TODO_COLOR,
  lunarDayLabel,
  monthDayLists,
  monthGridDays,
  moveTodoRequest,
  openFirst,
  searchDays,
} from "../../lib/calendarLayout";
import { formatError } from "../../lib/errors";
import { readString, STORAGE_KEYS, writeString } from "../../lib/storage";
import { addDays, localDateKey, parseDateKey } from "../../lib/todoDates";
import { readTodoSort, writeTodoSort } from "../../lib/todoPrefs";
import { showToast } from "../../lib/toast";
import { PopupMenu, PopupMenuItem } from "../main/PopupMenu";
import { StepSearchField } from "../StepSearchField";
import { MonthGrid, twoWeekKeys } from "./MonthGrid";
import { named } from "./named";
import { MonthPicker } from "./MonthPicker";
import { useDialogFocus } from "./useDialogFocus";
import { ViewModeMenu, type ViewMode } from "./ViewModeMenu";
import { WeekView } from "./WeekView";
import { YearView } from "./YearView";

const readViewMode = (): ViewMode => {
  const v = readString(STORAGE_KEYS.calendarViewMode);
  return v === "week" || v === "year" ? v : "month";
};
const fail = (e: unknown) => showToast(formatError(e), "error");
const mondayOf = (key: string) => {
  const d = parseDateKey(key);
  return localDateKey(addDays(d, -((d.getDay() + 6) % 7)));
};
const WEEKDAYS = [
  ["mon", "周一"],
  ["tue", "周二"],
  ["wed", "周三"],
  ["thu", "周四"],
  ["fri", "周五"],
  ["sat", "周六"],
  ["sun", "周日"],
] as const;
const SLIDE_MS = 200;
const SLIDE_EASE = "cubic-bezier(0.4, 0, 0.2, 1)";
const SLIDE_PX = 48;

type SlidePhase = { step: "idle" } | { step: "out" | "enter" | "in"; dir: 1 | -1 };

/**
 * A change of the shown period slides: the grid moves out away from the direction of
 * travel, the period changes, and the new grid comes in from the other side. No slide
 * when the system asks for reduced motion; a change asked for during a slide is ignored.
 */
function usePeriodSlide() {
  const [phase, setPhase] = useState<SlidePhase>({ step: "idle" });
  const busy = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const slide = (dir: 1 | -1, apply: () => void) => {
    if (busy.current) return;
    if (typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches) {
      apply();
      return;
    }
    busy.current = true;
    setPhase({ step: "out", dir });
    timers.current.push(
      setTimeout(() => {
        apply();
        setPhase({ step: "enter", dir });
        requestAnimationFrame(() => requestAnimationFrame(() => setPhase({ step: "in", dir })));
        timers.current.push(
          setTimeout(() => {
            busy.current = false;
            setPhase({ step: "idle" });
          }, SLIDE_MS + 34),
        );
      }, SLIDE_MS),
    );
  };
  const style =
    phase.step === "idle"
      ? undefined
      : phase.step === "out"
        ? { transform: `translateX(${-phase.dir * SLIDE_PX}px)`, opacity: 0, transition: `transform ${SLIDE_MS}ms ${SLIDE_EASE}, opacity ${SLIDE_MS}ms ${SLIDE_EASE}` }
        : phase.step === "enter"
          ? { transform: `translateX(${phase.dir * SLIDE_PX}px)`, opacity: 0, transition: "none" }
          : { transform: "translateX(0)", opacity: 1, transition: `transform ${SLIDE_MS}ms ${SLIDE_EASE}, opacity ${SLIDE_MS}ms ${SLIDE_EASE}` };
  return { slide, style, sliding: phase.step };
}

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
  const [mode, setModeState] = useState<ViewMode>(readViewMode);
  const [shown, setShown] = useState(() => ({ y: parseDateKey(today).getFullYear(), m: parseDateKey(today).getMonth() + 1 }));
  const [selected, setSelected] = useState(today);
  const [weekStart, setWeekStart] = useState(() => mondayOf(today));
  const [year, setYear] = useState(shown.y);
  const [range, setRange] = useState<string[]>([]);
  const [detail, setDetail] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ key: string; x: number; y: number; todo?: TodoItem; closing: boolean } | null>(null);
  const [modeMenu, setModeMenu] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [match, setMatch] = useState(0);
  const [picker, setPicker] = useState(false);
  const period = usePeriodSlide();
  // A day to focus once it is shown (the month cell of a day opened in the year view).
  const [focusDay, setFocusDay] = useState<string | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (focusDay === null) return;
    rootRef.current?.querySelector<HTMLElement>(`[data-calendar-day="${focusDay}"]`)?.focus();
    setFocusDay(null);
  }, [focusDay, mode]);

  const setMode = (m: ViewMode) => {
    setModeState(m);
    writeString(STORAGE_KEYS.calendarViewMode, m);
    if (m === "week") setWeekStart(mondayOf(selected));
    if (m === "year") setYear(parseDateKey(selected).getFullYear());
    setModeMenu(false);
  };
  const showMonth = (y: number, m: number, select?: string) => {
    setShown({ y, m });
    setRange([]);
    if (select) setSelected(select);
  };
  const stepMonths = (n: number) =>
    period.slide(n > 0 ? 1 : -1, () => {
      const first = new Date(shown.y, shown.m - 1 + n, 1);
      const day = Math.min(parseDateKey(selected).getDate(), new Date(first.getFullYear(), first.getMonth() + 1, 0).getDate());
      showMonth(first.getFullYear(), first.getMonth() + 1, localDateKey(new Date(first.getFullYear(), first.getMonth(), day)));
    });
  const stepWeeks = (n: number) =>
    period.slide(n > 0 ? 1 : -1, () => {
      setWeekStart((w) => localDateKey(addDays(parseDateKey(w), 14 * n)));
      setSelected((s) => localDateKey(addDays(parseDateKey(s), 14 * n)));
    });
  const stepYear = (to: number) => period.slide(to > year ? 1 : -1, () => setYear(to));
  // "今": today's month, two weeks and year, sliding toward them when the shown period is another.
  const goToday = () => {
    const d = parseDateKey(today);
    const apply = () => {
      showMonth(d.getFullYear(), d.getMonth() + 1, today);
      setWeekStart(mondayOf(today));
      setYear(d.getFullYear());
    };
    const monday = mondayOf(today);
    const distance =
      mode === "year"
        ? d.getFullYear() - year
        : mode === "week"
          ? monday.localeCompare(weekStart)
          : d.getFullYear() * 12 + d.getMonth() + 1 - (shown.y * 12 + shown.m);
    if (distance === 0) apply();
    else period.slide(distance > 0 ? 1 : -1, apply);
  };
  // The month picker's jump: the chosen month with its 1st selected, in every view.
  const jumpTo = (y: number, m: number) => {
    setPicker(false);
    if (y === shown.y && m === shown.m) {
      showMonth(y, m, localDateKey(new Date(y, m - 1, 1)));
      return;
    }
    period.slide(y * 12 + m > shown.y * 12 + shown.m ? 1 : -1, () => {
      const first = localDateKey(new Date(y, m - 1, 1));
      showMonth(y, m, first);
      setWeekStart(mondayOf(first));
      setYear(y);
    });
  };

  const matches = useMemo(() => searchDays(todos, search), [todos, search]);
  const matchSet = useMemo(() => new Set(matches), [matches]);
  const goToMatch = (i: number) => {
    if (matches.length === 0) return;
    const key = matches[(i + matches.length) % matches.length];
    setMatch((i + matches.length) % matches.length);
    const d = parseDateKey(key);
    showMonth(d.getFullYear(), d.getMonth() + 1, key);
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
    const { date, endDate } = creationRange(key, range);
    openCalendarTodoEditor(date, null, endDate && endDate > date ? endDate : null).catch(fail);
  };

  const gridKeys = useMemo(() => monthGridDays(shown.y, shown.m).map(localDateKey), [shown]);
  const dayLists = useMemo(() => monthDayLists(todos, gridKeys), [todos, gridKeys]);

  const headerButton = "rounded-md px-1.5 py-0.5 text-13 text-ink-soft hover:bg-paper-deep/60";
  const nav =
    mode === "month" ? (
      <>
        <button type="button" className={headerButton} {...named(t("calendar.prevYear", { defaultValue: "上一年" }))} onClick={() => stepMonths(-12)}>«</button>
        <button type="button" className={headerButton} {...named(t("calendar.prevMonth", { defaultValue: "上一月" }))} onClick={() => stepMonths(-1)}>‹</button>
      </>
    ) : mode === "week" ? (
      <button type="button" className={headerButton} {...named(t("calendar.prevWeeks", { defaultValue: "上两周" }))} onClick={() => stepWeeks(-1)}>‹</button>
    ) : null;
  const navNext =
    mode === "month" ? (
      <>
        <button type="button" className={headerButton} {...named(t("calendar.nextMonth", { defaultValue: "下一月" }))} onClick={() => stepMonths(1)}>›</button>
        <button type="button" className={headerButton} {...named(t("calendar.nextYear", { defaultValue: "下一年" }))} onClick={() => stepMonths(12)}>»</button>
      </>
    ) : mode === "week" ? (
      <button type="button" className={headerButton} {...named(t("calendar.nextWeeks", { defaultValue: "下两周" }))} onClick={() => stepWeeks(1)}>›</button>
    ) : null;

  return (
    <div ref={rootRef} data-calendar-view={mode} className="flex h-full min-h-0 flex-col bg-paper text-ink">
      <div className="flex items-center gap-1 border-b border-paper-deep px-3 py-2" data-calendar-header="">
        {nav}
        <div className="relative">
          <button
            type="button"
            data-calendar-title=""
            aria-haspopup="dialog"
            aria-expanded={picker}
            onClick={() => setPicker((o) => !o)}
            className="rounded-md px-1 text-14 font-medium hover:bg-paper-deep/60"
          >
            {selected.replaceAll("-", ".")}
          </button>
          {picker && <MonthPicker year={shown.y} month={shown.m} onCancel={() => setPicker(false)} onJump={jumpTo} />}
        </div>
        {navNext}
        <div className="ml-auto flex items-center gap-1">
          <button
            type="button"
            className={headerButton}
            title={t("calendar.today", { defaultValue: "回到今天" })}
            onClick={goToday}
          >
            {t("calendar.todayShort", { defaultValue: "今" })}
          </button>
          <div className="relative">
            <button
              type="button"
              data-calendar-mode-toggle=""
              aria-haspopup="menu"
              aria-expanded={modeMenu}
              className={headerButton}
              {...named(t("calendar.switchView", { defaultValue: "切换视图" }))}
              onClick={() => setModeMenu((o) => !o)}
            >
              ▦
            </button>
            {modeMenu && <ViewModeMenu mode={mode} onPick={setMode} onClose={() => setModeMenu(false)} />}
          </div>
          <button type="button" className={headerButton} {...named(t("calendar.search", { defaultValue: "搜索" }))} onClick={() => setSearchOpen((o) => !o)}>
            ⌕
          </button>
          {variant === "window" && (
            <>
              <span className="mx-1 h-4 w-px bg-paper-deep" />
              {layerMenu}
              {onCollapseCapsule && (
                <button type="button" className={headerButton} {...named(t("calendar.capsule", { defaultValue: "收成胶囊" }))} data-calendar-capsule-fold="" onClick={onCollapseCapsule}>
                  ◌
                </button>
              )}
              <button type="button" className={headerButton} {...named(isMaximized ? t("calendar.restore", { defaultValue: "还原" }) : t("calendar.maximize", { defaultValue: "最大化" }))} onClick={onToggleMaximize}>
                □
              </button>
              <button type="button" className={headerButton} {...named(t("common.close", { defaultValue: "关闭" }))} onClick={onClose}>
                ×
              </button>
            </>
          )}
        </div>
      </div>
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
      {mode !== "year" && (
        <div className="grid grid-cols-7 border-b border-paper-deep text-center text-11 text-ink-faint">
          {WEEKDAYS.map(([day, text]) => (
            <span key={day} className="py-1">{t(`calendar.weekday.${day}`, { defaultValue: text })}</span>
          ))}
        </div>
      )}
      <div className="flex min-h-0 flex-1 flex-col overflow-x-hidden overflow-y-auto" data-calendar-scroll="">
        <div data-calendar-period={period.sliding} className="flex min-h-0 flex-1 flex-col" style={period.style}>
        {mode === "month" && (
          <MonthGrid
            year={shown.y}
            month={shown.m}
            todos={todos}
            selected={selected}
            today={today}
            range={range}
            searchDays={matchSet}
            onDayClick={(key) => {
              setSelected(key);
              setRange([]);
              setDetail(key);
            }}
            onRange={(keys, pressed) => {
              setSelected(pressed);
              setRange(keys.length > 1 ? keys : []);
              setDetail(pressed);
            }}
            onDayMenu={(key, x, y, todo) => {
              if (!range.includes(key)) setRange([]);
              setMenu({ key, x, y, todo, closing: false });
            }}
            onToggleDone={toggleDone}
            onMove={move}
            onEdit={edit}
          />
        )}
        {mode === "week" && (
          <WeekView
            keys={twoWeekKeys(weekStart)}
            todos={todos}
            selected={selected}
            today={today}
            onOpen={(key) => {
              setSelected(key);
              setDetail(key);
            }}
          />
        )}
        {mode === "year" && (
          <YearView
            year={year}
            todos={todos}
            today={today}
            selected={selected}
            onYear={stepYear}
            onDay={(key) => {
              const d = parseDateKey(key);
              setMode("month");
              showMonth(d.getFullYear(), d.getMonth() + 1, key);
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
            range={range.length > 1 && range.includes(detail) ? range : null}
            entries={openFirst(mode === "month" ? (dayLists.get(detail) ?? []) : (dayBuckets(todos, detail, detail).get(detail) ?? []))}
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

function DayDetail({
  day,
  range,
  entries,
  onClose,
  onCreate,
  onToggle,
  onEdit,
  onDelete,
  onReorder,
}: {
  day: string;
  range: readonly string[] | null;
  entries: TodoItem[];
  onClose(): void;
  onCreate(): void;
  onToggle(todo: TodoItem): void;
  onEdit(todo: TodoItem): void;
  onDelete(todo: TodoItem): void;
  onReorder(ids: string[]): void;
}) {
  const { t } = useTranslation();
  const label = lunarDayLabel(parseDateKey(day));
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const drag = useDragReorder({
    container: () => list,
    itemSelector: "[data-detail-id]",
    idAttribute: "data-detail-id",
    onCommit: (id, target) => {
      const ids = entries.map((e) => e.id).filter((x) => x !== id);
      const at = ids.indexOf(target.id);
      if (at < 0) return;
      ids.splice(target.after ? at + 1 : at, 0, id);
      onReorder(ids);
    },
  });
  const startMove = (e: React.MouseEvent) => {
    if ((e.target as HTMLElement).closest("button")) return;
    const from = { x: e.clientX - offset.x, y: e.clientY - offset.y };
    const move = (ev: MouseEvent) => setOffset({ x: ev.clientX - from.x, y: ev.clientY - from.y });
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  const two = (k: string) => k.slice(5);
  const box = useDialogFocus(onClose);
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center" onMouseDown={onClose}>
      <div
        ref={box}
        role="dialog"
        tabIndex={-1}
        aria-label={range ? t("calendar.selectedDays", { count: range.length, defaultValue: "已选 {{count}} 天" }) : day}
        data-calendar-detail={day}
        className="flex max-h-[80vh] w-[320px] flex-col rounded-2xl border border-paper-deep bg-cloud shadow-xl"
        style={{ transform: `translate(${offset.x}px, ${offset.y}px)` }}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="flex cursor-move items-center gap-2 border-b border-paper-deep px-3 py-2" onMouseDown={startMove}>
          {range ? (
            <span className="text-13">
              {t("calendar.selectedDays", { count: range.length, defaultValue: "已选 {{count}} 天" })} {two(range[0])} ~ {two(range[range.length - 1])}
            </span>
          ) : (
            <span className="text-13">
              {day} <span className={label.tone === "festival" ? "text-bamboo" : "text-ink-faint"}>{label.fullLabel}</span>
            </span>
          )}
          <button type="button" data-calendar-detail-create="" onClick={onCreate} className="ml-auto rounded-lg bg-bamboo px-2 py-0.5 text-12 text-white">
            {t("calendar.create", { defaultValue: "创建待办" })}
          </button>
        </div>
        <div ref={setList} className="min-h-0 flex-1 overflow-y-auto p-2">
          {entries.length === 0 && <div className="py-6 text-center text-12 text-ink-faint">{t("calendar.emptyDay", { defaultValue: "这天没有待办" })}</div>}
          {entries.map((todo, i) => {
            const colour = todo.color || DEFAULT_TODO_COLOR;
            const sub = !!todo.parentId;
            return (
              <div
                key={`${todo.id}-${i}`}
                data-detail-id={todo.id}
                onPointerDown={(e) => {
                  if (!(e.target as HTMLElement).closest("button")) drag.start(e, todo.id);
                }}
                className={`mb-1 flex items-center gap-1 rounded-lg px-2 py-1 text-12 ${sub ? "ml-4 bg-paper-deep/40 text-ink" : "text-white"} ${drag.draggingId === todo.id ? "opacity-40" : ""}`}
                style={sub ? undefined : { background: colour }}
              >
                {sub && <span className="h-1.5 w-1.5 rounded-full" style={{ background: colour }} />}
                <span onClick={() => onToggle(todo)} className={`min-w-0 flex-1 truncate ${todo.done ? `line-through ${sub ? "text-ink-faint" : "text-white/70"}` : ""}`}>
                  {todo.text}
                </span>
                <button type="button" onClick={() => onToggle(todo)}>{todo.done ? t("calendar.undo", { defaultValue: "取消完成" }) : t("calendar.done", { defaultValue: "完成" })}</button>
                <button type="button" onClick={() => onEdit(todo)}>{t("calendar.edit", { defaultValue: "编辑" })}</button>
                <button type="button" onClick={() => onDelete(todo)}>{t("calendar.delete", { defaultValue: "删除" })}</button>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
