#include "platform/file_scope.h"

#include <algorithm>
#include <system_error>

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

bool holds_nul(const fs::path& p) { return p.native().find('\0') != std::string::npos; }

// The absolute, normalised form with links resolved as far as the path exists.
fs::path resolved_form(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path c = fs::weakly_canonical(abs, ec);
  if (ec) return abs.lexically_normal();
  return c.lexically_normal();
}

// The components of a path, without the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const fs::path& part : p) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

// Whether `inner` lies below `dir`, by whole components.
bool below(const fs::path& dir, const fs::path& inner) {
  const auto d = components(dir);
  const auto i = components(inner);
  return i.size() > d.size() && std::equal(d.begin(), d.end(), i.begin());
}

bool usable(const fs::path& p) { return !p.empty() && !holds_nul(p); }

}  // namespace

void FileScope::allow_file(const fs::path& file) {
  if (!usable(file)) return;
  fs::path r = resolved_form(file);
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), r) == files_.end()) files_.push_back(std::move(r));
}

void FileScope::allow_directory(const fs::path& dir) {
  if (!usable(dir)) return;
  fs::path r = resolved_form(dir);
  std::lock_guard lock(mutex_);
  if (std::find(dirs_.begin(), dirs_.end(), r) == dirs_.end()) dirs_.push_back(std::move(r));
}

bool FileScope::is_allowed(const fs::path& path) const {
  if (!usable(path)) return false;
  const fs::path r = resolved_form(path);
  std::lock_guard lock(mutex_);
  if (std::find(files_.begin(), files_.end(), r) != files_.end()) return true;
  return std::any_of(dirs_.begin(), dirs_.end(), [&r](const fs::path& d) { return below(d, r); });
}

}  // namespace zv::platform
