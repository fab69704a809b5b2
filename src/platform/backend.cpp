/*
 * Picks the window backend by an environment variable, read anew on each call, and moves the
 * options into the chosen factory. In a build without GTK, "gtk" counts as an unknown name.
 */
#include "platform/backend.h"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace zv::platform {

core::Result<std::unique_ptr<Backend>> create_backend(BackendOptions options) {
  const char* env = std::getenv("ZINDLE_VELLIX_BACKEND");
  // getenv gives null when unset, which a string_view must not be built from.
  std::string_view name = env ? env : "";
  if (name == "headless") return create_headless_backend(std::move(options));
#if defined(ZV_HAVE_GTK)
  if (name.empty() || name == "gtk") return create_gtk_backend(std::move(options));
#else
  if (name.empty()) return create_headless_backend(std::move(options));
#endif
  return std::unexpected(core::app_error_from_framework(
      fmt::format("unknown window backend `{}` in ZINDLE_VELLIX_BACKEND (gtk or headless)", name)));
}

}  // namespace zv::platform
