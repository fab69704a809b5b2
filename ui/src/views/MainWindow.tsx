// The main window view. Panels built in other parts of the interface plug in here.

import { lazy, Suspense } from "react";
import { AboutPanel } from "../components/main/AboutPanel";
import { ReminderScheduler } from "../components/todos/ReminderScheduler";
import { TodoPanel } from "../components/todos/TodoPanel";
import { UpdateStateFollower } from "../hooks/useUpdateState";
import { MainWindow as MainWindowView, type MainWindowSlots } from "./main/MainWindow";

const SettingsPanel = lazy(() => import("../components/settings/SettingsPanel"));

const slots: MainWindowSlots = {
  settingsPanel: (props) => (
    <Suspense fallback={null}>
      <SettingsPanel {...props} />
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
