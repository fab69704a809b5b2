#include "config/settings_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "config/data_dir_layout.h"
#include "config/data_dir_move.h"
#include "config/legacy_migration.h"
#include "config/relocation.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text/utf8.h"
#include "platform/app_handle.h"

namespace zv::config {

namespace fs = std::filesystem;

namespace {

core::Status create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return {};
}

// Lies in a new data directory while a relocation into it has not finished.
constexpr std::string_view kRelocationIncompleteMarker = ".zindle-relocation-incomplete";

// A new data directory counts as empty when it holds nothing but what a
// configuration directory placed at the same folder would hold, or when a
// relocation into it was cut short (its marker is there): what that one
// moved is whole (move_path), and the rest follows now.
bool relocation_target_is_empty(const fs::path& dir) {
  if (!core::path_exists(dir)) return true;
  if (core::path_exists(dir / kRelocationIncompleteMarker)) return true;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().native();
    if (!core::is_valid_utf8(name)) return false;
    if (name != kConfigFileName && name != kShortcutMarkerName) return false;
  }
  return !ec;
}

// The settings name a data directory other than the resolved one: its data
// follows into the resolved directory, when that one is still empty. From the
// first item moved until the last, the new directory holds the marker, so
// that a load after the process ended half-way (the settings still name the
// old folder then) moves the rest instead of finding the folder in use.
void relocate_data_dir(const fs::path& old_dir, const fs::path& new_dir, AppConfig& config) {
  if (core::paths_equal(core::normalize_path(old_dir), core::normalize_path(new_dir))) return;
  if (!core::path_exists(old_dir)) return;
  if (!relocation_target_is_empty(new_dir)) return;
  fmt::print(stderr, "data dir relocated, migrating from {} to {}\n", core::path_text(old_dir),
             core::path_text(new_dir));
  const fs::path marker = new_dir / kRelocationIncompleteMarker;
  std::error_code ec;
  fs::create_directories(new_dir, ec);
  if (!ec && !core::path_exists(marker)) {
    if (auto marked = core::write_file_atomic(marker, core::path_text(old_dir) + "\n"); !marked) {
      fmt::print(stderr, "failed to mark {}: {}\n", core::path_text(marker), marked.error().message);
    }
  }
  for (const std::string& name : data_dir_items(old_dir)) {
    const fs::path from = old_dir / name;
    const fs::path to = new_dir / name;
    if (!core::path_exists(from) || core::path_exists(to)) continue;
    if (auto moved = core::move_path(from, to); !moved) {
      fmt::print(stderr, "failed to migrate {} from {} to {}: {}\n", name, core::path_text(old_dir),
                 core::path_text(new_dir), moved.error().message);
    }
  }
  fs::remove(marker, ec);
  config.background_image_path = rebase_path_text(config.background_image_path, old_dir, new_dir);
}

void finite_or(double& value, double fallback) {
  if (!std::isfinite(value)) value = fallback;
}

std::string file_text(const AppConfig& config) {
  std::string text = write_app_config(config, json::Style::pretty);
  text.push_back('\n');
  return text;
}

// `base` with the members `keys` names taken from `changed` (a key that
// `changed` lacks is removed), read back as settings.
core::Result<AppConfig> with_changed_keys(const AppConfig& base, const AppConfig& changed,
                                          const std::vector<std::string>& keys) {
  json::Value merged = app_config_to_value(base);
  const json::Value edits = app_config_to_value(changed);
  json::Object& members = merged.as_object();
  for (const std::string& key : keys) {
    auto at = std::find_if(members.begin(), members.end(), [&](const json::Member& m) { return m.key == key; });
    const json::Value* edit = edits.find(key);
    if (edit == nullptr) {
      if (at != members.end()) members.erase(at);
    } else if (at != members.end()) {
      at->value = *edit;
    } else {
      members.push_back(json::Member{key, *edit});
    }
  }
  auto read = app_config_from_value(merged);
  if (!read) return std::unexpected(core::app_error_from_json(read.error()));
  return std::move(*read);
}

}  // namespace

void normalize_app_config(AppConfig& config, const AppPaths& paths) {
  config.data_dir = core::path_text(paths.data_dir);
  if (config.tab_indent_size == 0) config.tab_indent_size = 1;
  if (config.tab_indent_size > 8) config.tab_indent_size = 8;
  const std::optional<double> lh = config.line_height;
  if (lh && std::isfinite(*lh) && *lh > 0) {
    config.line_height = std::min(std::max(*lh, 1.2), 2.6);
  } else {
    config.line_height = 1.9;
  }
  // null in place of a number would make config.json unreadable.
  const AppConfig defaults;
  finite_or(config.background_dim, defaults.background_dim);
  finite_or(config.background_blur, defaults.background_blur);
  finite_or(config.background_scale, defaults.background_scale);
  finite_or(config.background_position_x, defaults.background_position_x);
  finite_or(config.background_position_y, defaults.background_position_y);
}

core::Result<AppConfig> load_app_config(const AppPaths& paths) {
  if (auto made = create_dirs(paths.config_dir); !made) return std::unexpected(made.error());
  const fs::path file = paths.config_dir / kConfigFileName;
  auto lock = core::lock_target(file);
  // Paths resolved before the data directory moved would point the settings
  // back at the emptied old folder (and the relocation would move the data back).
  if (data_dir_moved_away(paths.data_dir)) return std::unexpected(data_dir_moved_error());

  if (!core::path_exists(file)) {
    if (auto migrated = migrate_legacy_settings(paths); !migrated) return std::unexpected(migrated.error());
  }
  if (!core::path_exists(file)) {
    AppConfig config = default_app_config();
    config.data_dir = core::path_text(paths.data_dir);
    return save_app_config(paths, std::move(config));
  }

  // Read on the main thread at start and by every window: a pipe or a device in
  // its place is refused at once (the windows then go on with the defaults).
  auto text = core::read_regular_file(file);
  if (!text) return std::unexpected(text.error());
  if (!core::is_valid_utf8(*text))
    return std::unexpected(core::app_error_io_text("stream did not contain valid UTF-8"));
  auto parsed = parse_app_config(*text);
  if (!parsed) return std::unexpected(core::app_error_from_json(parsed.error()));
  AppConfig config = std::move(*parsed);

  config.note_auto_save = true;
  config.note_surface_auto_save = true;
  config.external_file_auto_save = true;
  config.remember_surface_size = true;
  if (config.data_dir) relocate_data_dir(fs::path(*config.data_dir), paths.data_dir, config);
  normalize_app_config(config, paths);

  if (file_text(config) != *text) {
    if (auto written = core::write_json_atomic(file, config); !written) return std::unexpected(written.error());
  }
  if (auto made = create_dirs(paths.data_dir / "notes"); !made) return std::unexpected(made.error());
  return config;
}

core::Result<AppConfig> save_app_config(const AppPaths& paths, AppConfig config) {
  if (auto made = create_dirs(paths.config_dir); !made) return std::unexpected(made.error());
  normalize_app_config(config, paths);
  if (auto safe = check_data_dir_path(paths.data_dir); !safe) return std::unexpected(safe.error());
  if (auto made = create_dirs(paths.data_dir / "notes"); !made) return std::unexpected(made.error());
  const fs::path file = paths.config_dir / kConfigFileName;
  auto lock = core::lock_target(file);
  if (auto written = core::write_json_atomic(file, config); !written) return std::unexpected(written.error());
  return config;
}

core::Result<AppConfig> update_app_config(const AppPaths& paths, const std::function<bool(AppConfig&)>& change) {
  if (auto made = create_dirs(paths.config_dir); !made) return std::unexpected(made.error());
  auto lock = core::lock_target(paths.config_dir / kConfigFileName);
  auto config = load_app_config(paths);
  if (!config) return std::unexpected(config.error());
  if (!change(*config)) return config;
  return save_app_config(paths, std::move(*config));
}

core::Result<AppConfig> config_get() {
  auto paths = resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  return load_app_config(*paths);
}

core::Result<AppConfig> config_save(platform::AppHandle* app, SettingsEffects* shell, AppConfig next,
                                    const std::optional<std::vector<std::string>>& keys) {
  auto paths = resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  core::Result<AppConfig> saved;
  {
    // The comparison with the previous settings and the save are one step.
    auto lock = core::lock_target(paths->config_dir / kConfigFileName);
    auto previous = load_app_config(*paths);
    if (!previous) return std::unexpected(previous.error());
    if (keys) {
      auto changed = with_changed_keys(*previous, next, *keys);
      if (!changed) return std::unexpected(changed.error());
      next = std::move(*changed);
    }
    if (shell != nullptr) {
      if (auto applied = shell->apply_settings(*previous, next); !applied) return std::unexpected(applied.error());
    }
    saved = save_app_config(*paths, next);
    // Settings that could not be stored are not left in force: the shortcuts and
    // start at login go back to the stored ones.
    if (!saved && shell != nullptr) {
      if (auto restored = shell->apply_settings(next, *previous); !restored) {
        fmt::print(stderr, "failed to restore the stored desktop settings: {}\n", core::to_string(restored.error()));
      }
    }
  }
  if (!saved) return std::unexpected(saved.error());
  if (shell != nullptr) {
    if (auto tray = shell->refresh_tray(*saved); !tray) {
      fmt::print(stderr, "failed to refresh desktop shell state: {}\n", core::to_string(tray.error()));
    }
  }
  if (app != nullptr) app->emit_all(kConfigChangedEvent, app_config_to_value(*saved));
  return saved;
}

}  // namespace zv::config
