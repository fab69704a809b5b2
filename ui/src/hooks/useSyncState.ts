// The main window's sync state: follows the host's runs (sync://progress and a
// status poll every 2 s), starts runs (the button, start-up, the cloud's
// revision, a save), toasts a new failure once (a quota failure once a day) and
// the conflicts of every finished run, each once.

import { useCallback, useEffect, useRef, useState } from "react";
import { cloudRev, syncConfigGet, syncNow, syncStatus, type SyncConfigView } from "../api/cloud";
import { listen } from "../bridge";
import { readString, STORAGE_KEYS, writeString } from "../lib/storage";
import {
  foldSyncProgress,
  freshProgressView,
  isQuotaFailure,
  isRunInProgressText,
  localDayKey,
  syncFailureText,
  syncHostText,
  syncProgressLabel,
  type SyncProgress,
  type SyncProgressView,
  type SyncStatus,
} from "../lib/syncProgress";
import { syncConflictToast, type SyncReportConflicts } from "../lib/syncConflicts";
import { showToast } from "../lib/toast";

export interface SyncStateApi {
  running: boolean;
  manual: boolean;
  percent: number;
  label: string | null;
  error: string | null;
  trigger(options?: { manual?: boolean }): void;
}

export interface SyncCommands {
  syncNow(): Promise<unknown>;
  syncStatus(): Promise<SyncStatus>;
}

interface Shown {
  running: boolean;
  manual: boolean;
  error: string | null;
  view: SyncProgressView;
}

/** Announces a new failure once while the page is visible; quota failures once a day. */
function announce(text: string): void {
  if (isQuotaFailure(text)) {
    const today = localDayKey(new Date());
    if (readString(STORAGE_KEYS.quotaWarnDay) === today) return;
    writeString(STORAGE_KEYS.quotaWarnDay, today);
  }
  showToast(text, "error");
}

export function useSyncState(commands: SyncCommands = { syncNow, syncStatus }, pollMs = 2000): SyncStateApi {
  const [shown, setShown] = useState<Shown>({ running: false, manual: false, error: null, view: freshProgressView() });
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const wasRunning = useRef(false);
  const inFlight = useRef(false);
  const mounted = useRef(true);
  const commandsRef = useRef(commands);
  commandsRef.current = commands;

  const applyRecord = useCallback((record: SyncProgress | null) => {
    const fresh = !wasRunning.current;
    wasRunning.current = true;
    setShown((s) => ({ ...s, running: true, error: null, view: foldSyncProgress(fresh ? freshProgressView() : s.view, record) }));
  }, []);

  useEffect(() => {
    mounted.current = true;
    const stop = listen<SyncProgress>("sync://progress", (p) => applyRecord(p)).catch(() => undefined);
    const timer = window.setInterval(() => {
      if (inFlight.current) return;
      commandsRef.current
        .syncStatus()
        .then((status) => {
          if (!mounted.current || inFlight.current) return;
          if (status.running) {
            applyRecord(status.progress);
          } else {
            wasRunning.current = false;
            // An idle answer like the last one sets nothing, so the window does not render again.
            const error = status.lastError ? syncHostText(status.lastError) : null;
            const was = shownRef.current;
            if (!was.running && (error === null || error === was.error)) return;
            setShown((s) => ({ ...s, running: false, error: error ?? s.error }));
          }
        })
        .catch(() => undefined);
    }, pollMs);
    return () => {
      mounted.current = false;
      window.clearInterval(timer);
      void stop.then((f) => f?.());
    };
  }, [applyRecord, pollMs]);

  const trigger = useCallback((options?: { manual?: boolean }) => {
    if (inFlight.current) return;
    inFlight.current = true;
    const manual = options?.manual ?? true;
    wasRunning.current = true;
    setShown({ running: true, manual, error: null, view: freshProgressView() });
    commandsRef.current
      .syncNow()
      .then(
        () => {
          if (!mounted.current) return;
          wasRunning.current = false;
          setShown((s) => ({ ...s, running: false, manual: false }));
        },
        (e: unknown) => {
          if (!mounted.current) return;
          const text = syncFailureText(e);
          if (isRunInProgressText(text)) {
            setShown((s) => ({ ...s, running: true, error: null }));
            return;
          }
          wasRunning.current = false;
          setShown({ running: false, manual: false, error: text, view: freshProgressView() });
        },
      )
      .finally(() => {
        inFlight.current = false;
      });
  }, []);

  const shownConflicts = useRef(new Set<string>());
  useEffect(() => {
    const stop = listen<SyncReportConflicts>("sync://finished", (report) => {
      const text = syncConflictToast(report, shownConflicts.current);
      if (text !== null) showToast(text, "warning", { duration: 8000 });
    }).catch(() => undefined);
    return () => void stop.then((f) => f?.());
  }, []);

  const toasted = useRef<string | null>(null);
  useEffect(() => {
    if (shown.error === null) {
      toasted.current = null;
      return;
    }
    if (shown.error === toasted.current) return;
    toasted.current = shown.error;
    if (document.visibilityState === "hidden") return;
    announce(shown.error);
  }, [shown.error]);

  return {
    running: shown.running,
    manual: shown.manual,
    percent: shown.view.floor,
    label: shown.running ? syncProgressLabel(shown.view.last) : null,
    error: shown.error,
    trigger,
  };
}

/** Settings complete enough for a run: server, account and both secrets. */
export const syncConfigured = (c: SyncConfigView) =>
  c.serverUrl.trim() !== "" && c.account.trim() !== "" && c.hasPassword && c.hasPassphrase;
/** The cloud is chosen with an address: the revision is watched. */
export const cloudConfigured = (c: SyncConfigView) => c.provider === "cloud" && c.serverUrl.trim() !== "";

/** Once, 2.5 s after the window starts, a run when sync is set up. */
export function useAutoSyncOnStart(sync: SyncStateApi, enabled: boolean, delayMs = 2500, getConfig = syncConfigGet) {
  const triggerRef = useRef(sync.trigger);
  triggerRef.current = sync.trigger;
  useEffect(() => {
    if (!enabled) return;
    const timer = window.setTimeout(() => {
      getConfig()
        .then((c) => {
          if (syncConfigured(c)) triggerRef.current({ manual: false });
        })
        .catch(() => undefined);
    }, delayMs);
    return () => window.clearTimeout(timer);
  }, [enabled, delayMs, getConfig]);
}

/**
 * Watches the cloud's revision: a baseline whenever no run is going on, checks every
 * 2 s (30 s while hidden) and on cloud-changed; a changed revision, or 30 s since the
 * last start, starts a run.
 */
export function useCloudRevisionPolling(
  sync: SyncStateApi,
  enabled: boolean,
  visibleMs = 2000,
  hiddenMs = 30000,
  readRev: () => Promise<string> = cloudRev,
) {
  const last = useRef<string | null>(null);
  const busy = useRef(false);
  const running = useRef(sync.running);
  running.current = sync.running;
  // Read from the monotonic clock, so that setting the wall clock back does not
  // hold the 30 s fallback; null until this hook first starts a run.
  const lastTrigger = useRef<number | null>(null);
  const triggerRef = useRef(sync.trigger);
  triggerRef.current = sync.trigger;

  useEffect(() => {
    if (!enabled || sync.running) return;
    readRev()
      .then((rev) => {
        last.current = rev;
      })
      .catch(() => undefined);
  }, [enabled, sync.running, readRev]);

  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    let timer = 0;
    const check = async () => {
      if (busy.current || running.current) return;
      busy.current = true;
      try {
        const rev = await readRev();
        if (rev === "") {
          last.current = rev;
          return;
        }
        const changed = last.current !== null && rev !== last.current;
        last.current = rev;
        const now = performance.now();
        if (changed || lastTrigger.current === null || now - lastTrigger.current >= 30000) {
          lastTrigger.current = now;
          triggerRef.current({ manual: false });
        }
      } catch {
        // ignored: the next check tries again
      } finally {
        busy.current = false;
      }
    };
    const schedule = () => {
      if (!alive) return;
      const delay = document.visibilityState === "hidden" ? hiddenMs : visibleMs;
      timer = window.setTimeout(() => void check().finally(schedule), delay);
    };
    void check();
    schedule();
    // Notices that come while the revision is being read are answered by that
    // read: a server that floods them costs one read at a time, not one each.
    const stop = listen("cloud-changed", () => {
      if (busy.current || running.current) return;
      busy.current = true;
      readRev()
        .then((rev) => {
          if (rev !== "" && rev !== last.current) {
            last.current = rev;
            lastTrigger.current = performance.now();
            triggerRef.current({ manual: false });
          }
        })
        .catch(() => undefined)
        .finally(() => {
          busy.current = false;
        });
    }).catch(() => undefined);
    return () => {
      alive = false;
      window.clearTimeout(timer);
      void stop.then((f) => f?.());
    };
  }, [enabled, visibleMs, hiddenMs, readRev]);
}
