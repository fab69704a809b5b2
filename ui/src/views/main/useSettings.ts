// The settings hand-off of the main window: the loaded settings, a change sent to the
// other windows at once and stored 300 ms after the last one, and the data folder
// change (by a settings change or by moving the folder), after which the notes are
// read again from the new folder. A save still waiting is stored by the save hand-off
// (a quit, the session's end) before the window answers. The host changes settings too (the tray's switches,
// a tile's remembered size): a save stores only the keys changed here, laid by the
// host over the settings it holds as it stores them, and the settings it announces
// are taken in.

import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { configGet, configMigrateDataDir, configSave } from "../../api/commands";
import { pickFolder } from "../../api/fileDialogs";
import { emit, listen } from "../../bridge";
import { CONFIG_CHANGED_EVENT, changedKeys, withEdits, type AppConfig } from "../../lib/appConfig";
import { askConfirm } from "../../lib/confirm";
import { formatError } from "../../lib/errors";
import { SaveChain } from "../../lib/saveChain";
import { formatSettingsError } from "../../lib/settingsErrors";
import { setSoundSwitches } from "../../lib/sounds";
import { showToast } from "../../lib/toast";
import type { NoteSession } from "../../session/noteSession";
import { type DelayedSave, delayedSave } from "../../session/openEdits";
import { normalizeSettingsForSave } from "./panels";

const SETTINGS_SAVE_DELAY_MS = 300;
/** The automatic saves of the default settings. */
const DEFAULT_AUTO_SAVE = { noteAutoSave: true, externalFileAutoSave: true };

export interface SettingsHandoff {
  config: AppConfig | null;
  configRef: RefObject<AppConfig | null>;
  /** Takes settings read from the host (start-up, or the settings panel opening first). */
  loaded(config: AppConfig): void;
  /** The settings could not be read: says so; the window goes on with the default settings. */
  unreadable(error: unknown): void;
  /** Reads the settings unless they are loaded; failures are shown. */
  ensureLoaded(): Promise<void>;
  onChange(config: AppConfig): void;
  onMigrateDataDir(): Promise<void>;
}

export function useSettings(session: NoteSession): SettingsHandoff {
  const { t } = useTranslation();
  const [config, setConfig] = useState<AppConfig | null>(null);
  const configRef = useRef<AppConfig | null>(null);
  configRef.current = config;
  const dataDirRef = useRef<string | undefined>(undefined);

  // While the settings cannot be read, the open note saves itself as by default.
  const [unread, setUnread] = useState(false);
  const loaded = useCallback((next: AppConfig) => {
    setConfig(next);
    dataDirRef.current = next.dataDir;
  }, []);
  const unreadable = useCallback((error: unknown) => {
    setUnread(true);
    showToast(formatSettingsError(error), "error");
  }, []);

  const ensureLoaded = useCallback(async () => {
    if (configRef.current) return;
    try {
      loaded(await configGet());
    } catch (error) {
      showToast(formatSettingsError(error), "error");
    }
  }, [loaded]);

  // Saves run one after another; an answer is shown only while no change came after
  // the record it stored, so a slow save never undoes a newer change.
  const saves = useRef(new SaveChain());
  const changes = useRef(0);
  // The keys changed here and not stored yet, each with the number of its last change.
  const edited = useRef(new Map<string, number>());
  const answered = useCallback((stored: AppConfig, change: number) => {
    dataDirRef.current = stored.dataDir;
    if (change === changes.current) setConfig(stored);
  }, []);
  const forgetStored = useCallback((change: number) => {
    for (const [key, last] of edited.current) if (last <= change) edited.current.delete(key);
  }, []);
  const runSave = useCallback(
    (): Promise<void> =>
      saves.current.run(async () => {
        const before = dataDirRef.current;
        try {
          // The host's settings as they are now, with this window's edits over them
          // (the newest ones, also when a change came after this save was planned).
          const stored = await configGet().catch(() => null);
          const upTo = changes.current;
          const latest = configRef.current;
          if (!latest) return;
          const keys = [...edited.current.keys()];
          const record = stored ? withEdits(stored, latest, keys) : latest;
          // The host lays these keys over what it holds when it stores them: a change
          // stored after the read above (the tray, a tile, another window) stays.
          const store = () => configSave(normalizeSettingsForSave(record), keys);
          if (record.dataDir === before) {
            answered(await store(), upTo);
            forgetStored(upTo);
            return;
          }
          // Another data folder: the open note is saved first; when it cannot be, the
          // other settings are stored and the folder stays.
          const moved = await session.changeStore(store);
          answered(moved ?? (await configSave(normalizeSettingsForSave({ ...record, dataDir: before }), keys)), upTo);
          forgetStored(upTo);
        } catch (error) {
          showToast(formatSettingsError(error), "error");
        }
      }),
    [answered, forgetStored, session],
  );
  // Held while a save waits or runs: the save hand-off stores a waiting one at once,
  // or waits for the one on its way.
  const runSaveRef = useRef(runSave);
  runSaveRef.current = runSave;
  const delayed = useRef<DelayedSave | null>(null);
  delayed.current ??= delayedSave(() => runSaveRef.current(), SETTINGS_SAVE_DELAY_MS);
  const onChange = useCallback((next: AppConfig) => {
    const change = ++changes.current;
    for (const key of changedKeys(configRef.current, next)) edited.current.set(key, change);
    configRef.current = next;
    setConfig(next);
    void emit(CONFIG_CHANGED_EVENT, next).catch(() => undefined);
    delayed.current?.schedule();
  }, []);

  // Settings the host announces (its own changes and the answers to saves), with the
  // edits not stored yet kept over them.
  useEffect(() => {
    const stop = listen<AppConfig>(CONFIG_CHANGED_EVENT, (announced) => {
      if (!announced || typeof announced !== "object" || !configRef.current) return;
      const next = withEdits(announced, configRef.current, edited.current.keys());
      configRef.current = next;
      setConfig(next);
    }).catch(() => undefined);
    return () => void stop.then((unlisten) => unlisten?.());
  }, []);

  const onMigrateDataDir = useCallback(async () => {
    if (!configRef.current) return;
    try {
      const dir = await pickFolder();
      if (!dir) return;
      if (!(await askConfirm(t("settings.dataDir.confirmSubdir", { dir, defaultValue: "数据将存放在「{{dir}}」下的 zindle 子文件夹中，是否继续？" })))) return;
      const moved = await session.changeStore(() => configMigrateDataDir(dir));
      if (moved) loaded(moved);
    } catch (error) {
      showToast(formatError(error), "error");
    }
  }, [loaded, session, t]);

  useEffect(() => {
    if (config) session.setSettings({ noteAutoSave: config.noteAutoSave, externalFileAutoSave: config.externalFileAutoSave });
    else session.setSettings(unread ? DEFAULT_AUTO_SAVE : null);
    if (config) setSoundSwitches(config);
  }, [config, unread, session]);

  return { config, configRef, loaded, unreadable, ensureLoaded, onChange, onMigrateDataDir };
}
