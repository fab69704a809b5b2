// Where the data directory may be placed, and a path text carried along
// when the data directory moves: the settings load, the legacy adoption and
// the data directory move share them. Comparisons go by whole path
// components (core/paths.h). None of these keeps state; any thread may call
// them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace zv::config {

// Refuses a data directory that names the root, a system folder or no
// concrete folder (unsafePath): as written after lexical normalisation ("."
// and ".." folded), and, when the path exists, with its links resolved.
core::Status check_data_dir_path(const std::filesystem::path& p);

// text, when it lies under old_dir (component-wise, not normalised), rebased
// onto new_dir; otherwise unchanged. Empty stays empty.
std::string rebase_path_text(std::string_view text, const std::filesystem::path& old_dir,
                             const std::filesystem::path& new_dir);

}  // namespace zv::config
