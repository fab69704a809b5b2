#include "platform/asset_scope.h"

#include <system_error>

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

// The absolute, normalised form with links resolved as far as the path exists.
fs::path canonical_form(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path c = fs::weakly_canonical(abs, ec);
  if (ec) return abs.lexically_normal();
  return c.lexically_normal();
}

// Whether `inner` lies in `dir` (recursive) or directly in it, by whole components.
bool inside(const fs::path& dir, const fs::path& inner, bool recursive) {
  auto d = dir.begin();
  auto i = inner.begin();
  for (; d != dir.end(); ++d, ++i) {
    if (d->empty()) continue;  // trailing separator
    if (i == inner.end() || *d != *i) return false;
  }
  std::size_t rest = 0;
  for (; i != inner.end(); ++i) {
    if (!i->empty()) ++rest;
  }
  if (rest == 0) return false;  // the folder itself is not a file in it
  return recursive || rest == 1;
}

}  // namespace

void AssetScope::allow_directory(const fs::path& dir, bool recursive) {
  fs::path c = canonical_form(dir);
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(c), recursive});
}

bool AssetScope::is_allowed(const fs::path& file) const {
  if (file.empty() || !file.is_absolute()) return false;
  fs::path c = canonical_form(file);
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
