/*
 * Keeps a list of allowed folders and tests files against it. Folders and files both go through
 * resolved_path, so like is compared with like, and this happens before the lock is taken, so that
 * path lookups do not hold up other threads.
 */
#include "platform/asset_scope.h"

#include "platform/scope_paths.h"

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

// Whether `inner` lies in `dir` (recursive) or directly in it, by whole components.
bool inside(const fs::path& dir, const fs::path& inner, bool recursive) {
  const std::size_t depth = depth_below(dir, inner);
  // With dir /a, the file /a/b/c passes only when the entry is recursive.
  return depth > 0 && (recursive || depth == 1);
}

}  // namespace

void AssetScope::allow_directory(const fs::path& dir, bool recursive) {
  fs::path c = resolved_path(dir);
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(c), recursive});
}

bool AssetScope::is_allowed(const fs::path& file) const {
  if (file.empty() || !file.is_absolute()) return false;
  fs::path c = resolved_path(file);
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (inside(e.dir, c, e.recursive)) return true;
  }
  return false;
}

std::vector<fs::path> AssetScope::allowed() const {
  std::lock_guard lock(mutex_);
  std::vector<fs::path> out;
  for (const Entry& e : entries_) out.push_back(e.dir);
  return out;
}

}  // namespace zv::platform
