// The main window view. Panels built in other parts of the interface plug in here.

import { lazy, Suspense, useMemo, useState, type ComponentProps } from "react";
import { AboutPanel } from "../components/main/AboutPanel";
import { ReminderScheduler } from "../components/todos/ReminderScheduler";
import { TodoPanel, type TodoSelection } from "../components/todos/TodoPanel";
import { useStoredTodoSort } from "../hooks/useStoredTodoSort";
import { UpdateStateFollower } from "../hooks/useUpdateState";
import { MainWindow as MainWindowView, type MainWindowSlots } from "./main/MainWindow";

const SettingsPanel = lazy(() => import("../components/settings/SettingsPanel"));

/** The settings panel with the stored todo order, which the main window does not hold. */
function SettingsWithTodoSort(props: ComponentProps<typeof SettingsPanel>) {
  const todoSort = useStoredTodoSort();
  return (
    <SettingsPanel
      {...props}
      todoSortMode={todoSort.mode}
      todoSortReversed={todoSort.reversed}
      onTodoSortMode={todoSort.setMode}
      onTodoSortReversed={todoSort.setReversed}
    />
  );
}

/** The todo panel of the side column, with the multi-selection the window keeps for it. */
function MainTodoPanel({ scrollToId, onScrolled }: { scrollToId: string | null; onScrolled(): void }) {
  const [ids, setIds] = useState<readonly string[] | null>(null);
  const selection = useMemo<TodoSelection>(
    () => ({
      ids,
      onStart: (id) => setIds([id]),
      onToggle: (id) => setIds((s) => (s === null ? s : s.includes(id) ? s.filter((x) => x !== id) : [...s, id])),
      onSelect: (list) => setIds((s) => (s === null ? s : [...list])),
      onEnd: () => setIds(null),
    }),
    [ids],
  );
  return <TodoPanel scrollToId={scrollToId} onScrolled={onScrolled} selection={selection} />;
}

const slots: MainWindowSlots = {
  settingsPanel: (props) => (
    <Suspense fallback={null}>
      <SettingsWithTodoSort {...props} />
    </Suspense>
  ),
  todoPanel: ({ scrollToId, onScrolled }) => <MainTodoPanel scrollToId={scrollToId} onScrolled={onScrolled} />,
  aboutPanel: ({ onClose }) => <AboutPanel onClose={onClose} />,
  background: () => (
    <>
      <ReminderScheduler />
      <UpdateStateFollower />
    </>
  ),
};

export function MainWindow() {
  return <MainWindowView slots={slots} />;
}
