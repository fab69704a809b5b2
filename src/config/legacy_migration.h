// Adoption of an older install's settings and notes.
//
// migrate_legacy_settings runs inside a settings load when the configuration
// directory holds no config.json: it takes the first legacy settings folder
// (legacy_settings_dirs) that holds one, moves a flat note layout into the
// notes folder of its data root, moves metadata.json, images and backgrounds
// from the settings folder to that root, writes the adopted settings to the
// configuration directory and copies the shortcut marker. Only paths.config_dir
// is used. Runs on the caller's thread; the caller holds the config.json lock.
#pragma once

#include <filesystem>

#include "config/app_paths.h"
#include "core/app_error.h"

namespace zv::config {

core::Status migrate_legacy_settings(const AppPaths& paths);

// Moves a regular file (links followed) to target unless target exists:
// a rename, else a copy and a removal (core::move_path); a copy that fails
// part way or is cut short by the process ending leaves nothing at target.
// Every failure is silent.
void move_file_if_absent(const std::filesystem::path& source, const std::filesystem::path& target);

// move_file_if_absent for every regular file of the folder (not its
// sub-folders) whose extension is exactly ".md", keeping its name.
void move_markdown_files(const std::filesystem::path& source_dir, const std::filesystem::path& target_dir);

}  // namespace zv::config
