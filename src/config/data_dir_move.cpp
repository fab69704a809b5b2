#include "config/data_dir_move.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "config/data_dir_layout.h"
#include "config/relocation.h"
#include "config/settings_file.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "platform/app_handle.h"

namespace zv::config {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMoveTargetFolder = "zindle";
// Lies in a target while a move into it has not finished.
constexpr std::string_view kMoveIncompleteMarker = ".zindle-move-incomplete";

core::AppError unsafe(std::string message) { return core::new_app_error("unsafePath", message); }

// The data directories this process moved away from, in comparable form.
struct MovedAway {
  std::mutex mutex;
  std::set<fs::path> dirs;
};

MovedAway& moved_away() {
  static MovedAway registry;
  return registry;
}

void note_moved(const fs::path& from, const fs::path& to) {
  MovedAway& r = moved_away();
  std::lock_guard guard(r.mutex);
  r.dirs.erase(core::normalize_path(to));
  r.dirs.insert(core::normalize_path(from));
}

// The writes of DataDirWrite under way and the move that holds them off.
struct WriteGate {
  std::mutex mutex;
  std::condition_variable changed;
  int writes = 0;
  bool moving = false;
};

WriteGate& write_gate() {
  static WriteGate gate;
  return gate;
}

// The DataDirWrite this thread holds: a thread that already holds one is
// counted, so it passes a move that waits for it instead of waiting in turn.
thread_local int writes_held_here = 0;

// Held by the move from before its first copy until the old copies are gone.
class WritesHeldOff {
 public:
  WritesHeldOff() {
    WriteGate& g = write_gate();
    std::unique_lock lock(g.mutex);
    g.changed.wait(lock, [&] { return !g.moving; });
    g.moving = true;
    g.changed.wait(lock, [&] { return g.writes == 0; });
  }
  WritesHeldOff(const WritesHeldOff&) = delete;
  WritesHeldOff& operator=(const WritesHeldOff&) = delete;
  ~WritesHeldOff() {
    WriteGate& g = write_gate();
    {
      std::lock_guard lock(g.mutex);
      g.moving = false;
    }
    g.changed.notify_all();
  }
};

// Whether `to` holds what `from` holds: the same names, a folder for each
// folder, each file (a link as the file it names) as long. A copy cut short
// or changed by someone else meanwhile does not.
bool holds_copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(from, ec);
  if (ec) return false;
  if (fs::is_directory(own)) {
    if (!fs::is_directory(fs::symlink_status(to, ec)) || ec) return false;
    fs::directory_iterator it(from, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (!holds_copy(it->path(), to / it->path().filename())) return false;
    }
    return !ec;
  }
  const std::uintmax_t size = fs::file_size(from, ec);
  if (ec) return false;
  if (!fs::is_regular_file(fs::symlink_status(to, ec)) || ec) return false;
  return fs::file_size(to, ec) == size && !ec;
}

}  // namespace

bool data_dir_moved_away(const fs::path& dir) {
  MovedAway& r = moved_away();
  std::lock_guard guard(r.mutex);
  return !r.dirs.empty() && r.dirs.contains(core::normalize_path(dir));
}

DataDirWrite::DataDirWrite(DataDirWrite&& other) noexcept : held_(std::exchange(other.held_, false)) {}

DataDirWrite::~DataDirWrite() {
  if (!held_) return;
  WriteGate& g = write_gate();
  {
    std::lock_guard lock(g.mutex);
    --g.writes;
    --writes_held_here;
  }
  g.changed.notify_all();
}

core::Result<DataDirWrite> begin_data_dir_write(const fs::path& data_dir) {
  WriteGate& g = write_gate();
  std::unique_lock lock(g.mutex);
  if (writes_held_here == 0) g.changed.wait(lock, [&] { return !g.moving; });
  if (data_dir_moved_away(data_dir)) return std::unexpected(data_dir_moved_error());
  ++g.writes;
  ++writes_held_here;
  DataDirWrite write;
  write.held_ = true;
  return write;
}

core::AppError data_dir_moved_error() { return core::new_app_error("dataDirMoved", "数据目录已迁移到新位置，请重试"); }

core::Result<AppPaths> migrate_data_dir(const AppPaths& current, const fs::path& target) {
  if (auto safe = check_data_dir_path(target); !safe) return std::unexpected(safe.error());
  const fs::path target_cmp = core::normalize_path(target);
  const fs::path current_cmp = core::normalize_path(current.data_dir);
  if (core::paths_equal(target_cmp, current_cmp)) return current;
  if (core::path_is_inside(target_cmp, current_cmp)) {
    return std::unexpected(unsafe("新数据目录不能位于当前数据目录内部，请选择其他位置"));
  }
  if (directory_override(kDataDirEnv)) {
    return std::unexpected(core::new_app_error(
        "dataDirFromEnv", fmt::format("数据目录由环境变量 {} 指定，无法迁移；请先移除该环境变量", kDataDirEnv)));
  }

  // The notes store's lock of the current data directory and the other
  // stores' writes, held until the old copies are gone: what another thread
  // (the new-note shortcut, a sync run, a tile command) writes meanwhile is
  // either copied whole or refused after the removal, never written between
  // the copy and the removal.
  auto store_lock = core::lock_target(current.data_dir / kMetadataFileName);
  const WritesHeldOff writes_held_off;
  const std::vector<std::string> items = data_dir_items(current.data_dir);
  // What a move that did not finish copied may be copied over; data that the
  // target held before any move began is never replaced.
  const fs::path marker = target / kMoveIncompleteMarker;
  if (!core::path_exists(marker)) {
    for (const std::string& name : items) {
      const bool holds_notes = name == kMetadataFileName || name == "notes";
      if (!core::path_exists(target / name)) continue;
      if (holds_notes || core::path_exists(current.data_dir / name)) {
        return std::unexpected(
            unsafe(fmt::format("目标目录已有数据「{}」，请选择其他位置", core::path_text(target / name))));
      }
    }
  }

  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  if (auto marked = core::write_file_atomic(marker, core::path_text(current.data_dir) + "\n"); !marked) {
    return std::unexpected(marked.error());
  }
  for (const std::string& name : items) {
    const fs::path from = current.data_dir / name;
    if (!core::path_exists(from)) continue;
    const fs::path to = target / name;
    if (fs::is_directory(fs::status(from, ec))) {
      if (auto copied = core::copy_dir_recursive(from, to); !copied) return std::unexpected(copied.error());
    } else if (auto copied = core::copy_file_replacing(from, to); !copied) {
      return std::unexpected(copied.error());
    }
  }

  const AppPaths next{current.config_dir, target};
  {
    // Held until the old folder is marked as moved away, so that no settings
    // load for paths resolved before the move comes between.
    auto settings_lock = core::lock_target(current.config_dir / kConfigFileName);
    // The settings name the target only once it holds everything: a target
    // that lost files or went away while the copy ran fails the move.
    for (const std::string& name : items) {
      const fs::path from = current.data_dir / name;
      if (core::path_exists(from) && !holds_copy(from, target / name)) {
        return std::unexpected(core::app_error_from_errno(ENOENT));
      }
    }
    // Loaded for the current folder, so that the load's relocation, which
    // would move the data into a target found empty, never runs here.
    auto config = load_app_config(current);
    if (!config) return std::unexpected(config.error());
    config->background_image_path = rebase_path_text(config->background_image_path, current.data_dir, target);
    config->data_dir = core::path_text(target);
    auto saved = save_app_config(next, std::move(*config));
    if (!saved) return std::unexpected(saved.error());
    note_moved(current.data_dir, target);
  }
  fs::remove(marker, ec);
  if (ec) {
    fmt::print(stderr, "data migrated, but failed to remove {}: {}\n", core::path_text(marker),
               core::app_error_from_io(ec).message);
  }

  for (const std::string& name : items) {
    const fs::path old_item = current.data_dir / name;
    std::error_code item_ec;
    const fs::file_status st = fs::symlink_status(old_item, item_ec);
    if (item_ec || !fs::exists(st)) continue;
    if (!holds_copy(old_item, target / name)) {
      // The target lost it since the settings were saved: the old copy stays.
      fmt::print(stderr, "data migrated, but {} is no longer whole in {}; the old copy is kept\n",
                 core::path_text(old_item), core::path_text(target));
      continue;
    }
    if (fs::is_directory(st)) {
      fs::remove_all(old_item, item_ec);
      if (item_ec) {
        fmt::print(stderr, "data migrated, but failed to clean up old directory {}: {}\n", core::path_text(old_item),
                   core::app_error_from_io(item_ec).message);
      }
    } else {
      fs::remove(old_item, item_ec);
      if (item_ec) {
        fmt::print(stderr, "data migrated, but failed to clean up old file {}: {}\n", core::path_text(old_item),
                   core::app_error_from_io(item_ec).message);
      }
    }
  }
  return next;
}

core::Result<AppConfig> config_migrate_data_dir(platform::AppHandle* app, const std::string& new_data_dir,
                                                const AllowDataAssets& allow_assets) {
  auto current = resolve_data_dir();
  if (!current) return std::unexpected(current.error());
  const fs::path target = fs::path(new_data_dir) / kMoveTargetFolder;
  auto next = migrate_data_dir(*current, target);
  if (!next) return std::unexpected(next.error());
  if (allow_assets) allow_assets(next->data_dir);
  auto config = load_app_config(*next);
  if (!config) return std::unexpected(config.error());
  if (app != nullptr) app->emit_all(kConfigChangedEvent, app_config_to_value(*config));
  return config;
}

}  // namespace zv::config
