/*
 * Writes environment defaults, once per process for the script engine's table.
 */
#include "platform/gtk/script_engine.h"

#include <glib.h>

#include <mutex>
#include <string>

namespace zv::platform::gtk {

void set_env_defaults(std::span<const EnvDefault> defaults) {
  for (const EnvDefault& d : defaults) {
    // The copies supply the terminating null that a string_view need not have.
    g_setenv(std::string(d.name).c_str(), std::string(d.value).c_str(), FALSE);
  }
}

void choose_script_engine_options() {
  static std::once_flag once;
  std::call_once(once, [] { set_env_defaults(kScriptEngineDefaults); });
}

}  // namespace zv::platform::gtk
