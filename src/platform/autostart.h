// Start at login: whether the desktop session starts the application when the
// user logs in, and with which arguments.
//
// The real one keeps a freedesktop autostart entry
// ($XDG_CONFIG_HOME/autostart/<name>.desktop, default ~/.config/autostart)
// whose Exec line starts the given executable with --silent. It reads as
// enabled only while that entry starts this executable with these arguments
// and the desktop has not switched it off (Hidden=true or
// X-GNOME-Autostart-enabled=false); enable writes it anew. Any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/app_error.h"

namespace zv::platform {

class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;
  virtual core::Result<bool> is_enabled() = 0;
  virtual core::Status enable() = 0;
  virtual core::Status disable() = 0;
};

// entry_name: the autostart file's name without ".desktop"; executable: what
// the entry starts; args: what follows it (the application passes --silent).
std::unique_ptr<StartAtLogin> make_xdg_start_at_login(std::string entry_name, std::string display_name,
                                                      std::filesystem::path executable, std::vector<std::string> args);

// The folder of autostart entries: $XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart, ~ being HOME when it is absolute, else the user's home
// folder from the user database.
std::filesystem::path autostart_dir();

// One argument quoted for an Exec line of a desktop entry, with the key
// file's escapes (a line break in it cannot end the value).
std::string quote_exec_argument(const std::string& arg);

}  // namespace zv::platform
