/*
 * Both functions work on the path's own components rather than its text, so /a/bc is not taken as
 * below /a/b.
 */
#include "platform/scope_paths.h"

#include <system_error>

namespace zv::platform {

namespace fs = std::filesystem;

fs::path resolved_path(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  // Tolerates a missing tail.
  fs::path c = fs::weakly_canonical(abs, ec);
  if (ec) return abs.lexically_normal();
  return c.lexically_normal();
}

std::size_t depth_below(const fs::path& dir, const fs::path& inner) {
  auto i = inner.begin();
  for (const fs::path& part : dir) {
    if (part.empty()) continue;  // a trailing separator
    while (i != inner.end() && i->empty()) ++i;
    if (i == inner.end() || part != *i) return 0;
    ++i;
  }
  // With /a/b matched, /a/b/c/d leaves 2 and /a/b itself 0.
  std::size_t rest = 0;
  for (; i != inner.end(); ++i) {
    if (!i->empty()) ++rest;
  }
  return rest;
}

}  // namespace zv::platform
