/*
 * Collects single files and whole folders in resolved form and checks paths against both lists.
 * Paths are resolved before the lock is taken, and duplicates are dropped, so picking the same
 * file again does not grow the list.
 */
#include "platform/file_scope.h"

#include <algorithm>

#include "platform/scope_paths.h"

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

// System calls end a path at its first NUL, so the file opened could differ from the path checked.
bool holds_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

bool usable(const fs::path& p) { return !p.empty() && !holds_nul(p); }

}  // namespace

void FileScope::allow_file(const fs::path& file) {
  if (!usable(file)) return;
  fs::path r = resolved_path(file);
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), r) == files_.end()) files_.push_back(std::move(r));
}

void FileScope::allow_directory(const fs::path& dir) {
  if (!usable(dir)) return;
  fs::path r = resolved_path(dir);
  std::lock_guard lock(mutex_);
  if (std::find(dirs_.begin(), dirs_.end(), r) == dirs_.end()) dirs_.push_back(std::move(r));
}

bool FileScope::is_allowed(const fs::path& path) const {
  if (!usable(path)) return false;
  const fs::path r = resolved_path(path);
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), r) != files_.end()) return true;
  // A folder entry covers what lies below it at any depth.
  return std::any_of(dirs_.begin(), dirs_.end(), [&r](const fs::path& d) { return depth_below(d, r) > 0; });
}

}  // namespace zv::platform
