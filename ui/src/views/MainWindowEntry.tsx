// The entry of the main window: the window of views/main with the panels built in
// other parts of the interface (settings, account, todos, sync) plugged into its slots.

import { lazy, Suspense, useEffect, useMemo, useRef, useState, type ComponentProps } from "react";
import { syncConfigGet } from "../api/cloud";
import { SyncButton } from "../components/account/SyncButton";
import { ReminderScheduler } from "../components/todos/ReminderScheduler";
import { TodoPanel, type TodoSelection } from "../components/todos/TodoPanel";
import { useStoredTodoSort } from "../hooks/useStoredTodoSort";
import {
  cloudConfigured,
  useAutoSyncOnStart,
  useCloudRevisionPolling,
  useSyncState,
  type SyncStateApi,
} from "../hooks/useSyncState";
import { UpdateStateFollower } from "../hooks/useUpdateState";
import { MainWindow } from "./main/MainWindow";
import type { MainWindowSlots } from "./main/slots";

const SettingsPanel = lazy(() => import("../components/settings/SettingsPanel"));
const AccountPage = lazy(() => import("../components/account/AccountPage"));
const AboutPanel = lazy(() => import("../components/main/AboutPanel").then((m) => ({ default: m.AboutPanel })));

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

const staticSlots: MainWindowSlots = {
  settingsPanel: (props) => (
    <Suspense fallback={null}>
      <SettingsWithTodoSort {...props} />
    </Suspense>
  ),
  todoPanel: ({ scrollToId, onScrolled }) => <MainTodoPanel scrollToId={scrollToId} onScrolled={onScrolled} />,
  aboutPanel: ({ onClose }) => (
    <Suspense fallback={null}>
      <AboutPanel onClose={onClose} />
    </Suspense>
  ),
  background: () => (
    <>
      <ReminderScheduler />
      <UpdateStateFollower />
    </>
  ),
};

/** The sync wiring of the main window: a run at start-up and the cloud revision watch. */
function SyncWiring({ sync, cloud }: { sync: SyncStateApi; cloud: boolean }) {
  useAutoSyncOnStart(sync, true);
  useCloudRevisionPolling(sync, cloud);
  return null;
}

export function MainWindowEntry() {
  const sync = useSyncState();
  const [cloud, setCloud] = useState(false);
  useEffect(() => {
    syncConfigGet()
      .then((c) => setCloud(cloudConfigured(c)))
      .catch(() => undefined);
  }, []);
  const syncRef = useRef(sync);
  syncRef.current = sync;
  const cloudRef = useRef(cloud);
  cloudRef.current = cloud;
  const saveTimer = useRef(0);
  const slots: MainWindowSlots = {
    ...staticSlots,
    syncButton: () => <SyncButton sync={sync} />,
    settingsPanel: (props) => (
      <Suspense fallback={null}>
        <SettingsWithTodoSort {...props} sync={sync} onSyncSaved={(view) => setCloud(cloudConfigured(view))} />
      </Suspense>
    ),
    accountPanel: (props) => (
      <Suspense fallback={null}>
        <AccountPage {...props} />
      </Suspense>
    ),
    // A save starts a run 1.5 s later (shown with its percent) while the cloud is set up.
    onSaved: () => {
      if (!cloudRef.current || syncRef.current.running) return;
      window.clearTimeout(saveTimer.current);
      saveTimer.current = window.setTimeout(() => {
        if (!syncRef.current.running) syncRef.current.trigger();
      }, 1500);
    },
    background: () => (
      <>
        {staticSlots.background?.()}
        <SyncWiring sync={sync} cloud={cloud} />
      </>
    ),
  };
  return <MainWindow slots={slots} />;
}
