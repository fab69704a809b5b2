/*
 * Looks for a GPU render node and, when there is none, sets a WebKit environment default once per
 * process.
 */
#include "platform/gtk/render_policy.h"

#include <glib.h>

#include <mutex>
#include <string>
#include <system_error>

namespace zv::platform::gtk {

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // At least one digit must follow the prefix: "renderD128" passes, "renderD" and "card0" do
    // not.
    if (name.size() > 7 && name.starts_with("renderD") &&
        name.find_first_not_of("0123456789", 7) == std::string::npos) {
      return true;
    }
  }
  return false;
}

void choose_render_mode() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!has_render_node("/dev/dri")) g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  });
}

}  // namespace zv::platform::gtk
