// The move of the data directory to a folder the user picks.
//
// migrate_data_dir copies the store's items (data_dir_items) from the
// current data directory into the target, points the settings at the target
// (only once the target holds a whole copy: a copy cut short or removed
// meanwhile fails the move) and then removes each old copy the target still
// holds whole; a failure before the settings are saved
// leaves the old data complete and the settings naming it. It refuses, with
// nothing touched: an unsafe target, a target inside the current data
// directory, any move while ZINDLE_VELLIX_DATA_DIR decides the data directory
// (the settings would not be read), and a target that already holds notes
// data (it would be overwritten). From its first copy until the settings name
// the target, the target holds the file .zindle-move-incomplete: a retry after
// a move that failed (or was killed) half-way copies over that partial copy
// instead of refusing it. From before its first copy until the old copies are
// removed it holds the notes store's lock of the current data directory and
// holds off every DataDirWrite (below), so the writers on other threads wait
// for it and none is half-way through a file while it copies. Synchronous;
// the caller's thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "config/app_config.h"
#include "config/app_paths.h"
#include "core/app_error.h"

namespace zv::platform {
class AppHandle;
}

namespace zv::config {

// The new AppPaths (same configuration directory, target as data directory),
// or the current ones unchanged when the target is the current data directory.
core::Result<AppPaths> migrate_data_dir(const AppPaths& current, const std::filesystem::path& target);

// Whether this process moved the data directory away from dir and has not
// moved it back since. A settings load, a store operation and a sync run
// given paths resolved before such a move refuse them (dataDirMoved) instead
// of writing into the old folder, where the move has just removed its copies,
// and of pointing the settings back there. Any thread.
bool data_dir_moved_away(const std::filesystem::path& dir);

// The refusal of paths resolved before the data directory moved.
core::AppError data_dir_moved_error();

// One write into a data directory by a store other than the notes store (the
// todos, the pictures and backgrounds, the interface preferences, the tile
// records, a sync run's downloads and index), held across that write and the
// reading it rests on. A move of the data directory waits for the writes
// under way before it copies and holds new ones off until it has removed the
// old copies; a write for a folder that the move took away is then refused
// (dataDirMoved), so nothing is lost between the copy and the removal or
// left in the emptied old folder. Take the lock of the file written
// (core::lock_target, which the atomic writer takes too) before beginning a
// write, and no lock while holding one: the move takes the notes store's lock
// and then waits for the writes. Any thread; one thread may hold several.
class DataDirWrite {
 public:
  DataDirWrite(DataDirWrite&& other) noexcept;
  DataDirWrite& operator=(DataDirWrite&&) = delete;
  ~DataDirWrite();

 private:
  friend core::Result<DataDirWrite> begin_data_dir_write(const std::filesystem::path& data_dir);
  DataDirWrite() = default;
  bool held_ = false;
};

// Waits while a move runs; dataDirMoved when data_dir has been moved away.
core::Result<DataDirWrite> begin_data_dir_write(const std::filesystem::path& data_dir);

// Lets the pages load the images and backgrounds of a data directory.
using AllowDataAssets = std::function<void(const std::filesystem::path& data_dir)>;

// Body of config_migrate_data_dir: the target is new_data_dir joined with
// "zindle"; after the move allow_assets (when given) opens the new data
// directory to the asset protocol; answers the settings loaded after the
// move and emits config-changed with them (when app is given).
core::Result<AppConfig> config_migrate_data_dir(platform::AppHandle* app, const std::string& new_data_dir,
                                                const AllowDataAssets& allow_assets = {});

}  // namespace zv::config
