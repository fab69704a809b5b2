// The main window view. Panels built in other parts of the interface plug in here.

import { lazy, Suspense, type ComponentProps } from "react";
import { AboutPanel } from "../components/main/AboutPanel";
import { ReminderScheduler } from "../components/todos/ReminderScheduler";
import { TodoPanel } from "../components/todos/TodoPanel";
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

const slots: MainWindowSlots = {
  settingsPanel: (props) => (
    <Suspense fallback={null}>
      <SettingsWithTodoSort {...props} />
    </Suspense>
  ),
  todoPanel: ({ scrollToId, onScrolled }) => <TodoPanel scrollToId={scrollToId} onScrolled={onScrolled} />,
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
