// Follows the settings: the stored ones from config_get, then every
// config-changed. A change that arrives before the stored settings is newer
// than them, so their late answer is dropped.

import { listen } from "../bridge";
import { CONFIG_CHANGED_EVENT, type AppConfig } from "../lib/appConfig";
import { configGet } from "./commands";

/** Calls `apply` with each settings record as it comes; returns the stop function. */
export function followAppConfig(apply: (config: AppConfig | null | undefined) => void): () => void {
  let alive = true;
  let changed = false;
  configGet().then(
    (config) => {
      if (alive && !changed) apply(config);
    },
    () => {},
  );
  const unlisten = listen<AppConfig>(CONFIG_CHANGED_EVENT, (config) => {
    changed = true;
    if (alive) apply(config);
  }).catch(() => undefined);
  return () => {
    alive = false;
    void unlisten.then((stop) => stop?.());
  };
}
