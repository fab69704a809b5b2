// The main window view. Panels built in other parts of the interface plug in here.

import { ReminderScheduler } from "../components/todos/ReminderScheduler";
import { TodoPanel } from "../components/todos/TodoPanel";
import { MainWindow as MainWindowView, type MainWindowSlots } from "./main/MainWindow";

const slots: MainWindowSlots = {
  todoPanel: ({ scrollToId, onScrolled }) => <TodoPanel scrollToId={scrollToId} onScrolled={onScrolled} />,
  background: () => <ReminderScheduler />,
};

export function MainWindow() {
  return <MainWindowView slots={slots} />;
}
