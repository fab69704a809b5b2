// The settings file config.json: load, normalise, save, and the bodies of
// config_get and config_save.
//
// load_app_config is the one way the host obtains the settings, and it is
// not a pure read: it creates the configuration directory, adopts an older
// install's settings when there is no config.json, creates default settings
// when there is still none, moves the data of a relocated data directory,
// normalises the record and writes it back when the normalised text differs
// from the file. Each load and each save holds the lock of config.json (a
// per-file lock of this process) from its read to its write, so concurrent
// loads and saves never lose or mix a write; the file is replaced atomically.
// Any thread may call these functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/app_paths.h"
#include "config/settings_effects.h"
#include "core/app_error.h"

namespace zv::platform {
class AppHandle;
}

namespace zv::config {

inline constexpr std::string_view kConfigChangedEvent = "config-changed";

// dataDir = data_dir as text; tabIndentSize into 1..8; lineHeight into
// 1.2..2.6 (missing, non-positive or non-finite: 1.9); a non-finite
// background number takes its default.
void normalize_app_config(AppConfig& config, const AppPaths& paths);

core::Result<AppConfig> load_app_config(const AppPaths& paths);
// Normalises, refuses an unsafe data directory (unsafePath, nothing written),
// creates notes/ in the data directory and writes config.json.
core::Result<AppConfig> save_app_config(const AppPaths& paths, AppConfig config);

// Read-modify-write of config.json as one step: loads, lets `change` edit the
// settings and, when it answers true, saves them, all under the file's lock,
// so a save elsewhere (config_save, another thread) is never undone by a copy
// loaded before it. Answers the settings as saved, or as loaded when nothing
// changed.
core::Result<AppConfig> update_app_config(const AppPaths& paths, const std::function<bool(AppConfig&)>& change);

// Body of config_get: resolve_data_dir, then load_app_config.
core::Result<AppConfig> config_get();
// Body of config_save: loads the previous settings, applies the change to
// the desktop shell (when one is given) and saves nothing when that fails,
// saves (these three inside one hold of the config.json lock, so overlapping
// saves compare against each other's result; a failed write applies the
// previous settings to the shell again, so the shortcuts in force stay the
// stored ones), refreshes the tray (a failure is only printed) and emits
// config-changed with the saved settings (when app is given).
// With `keys` (the settings keys, as written in config.json, that this save
// changes), only those members of `next` are laid over the settings as they
// are stored when the save runs, inside the same hold of the lock: a change
// saved meanwhile elsewhere (the tray's switches, a closed tile's size, another
// window) between the caller's read and this save is kept.
core::Result<AppConfig> config_save(platform::AppHandle* app, SettingsEffects* shell, AppConfig next,
                                    const std::optional<std::vector<std::string>>& keys = std::nullopt);

}  // namespace zv::config
