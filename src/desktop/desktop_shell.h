// The desktop integration that the settings save drives.
//
// Applies a change of `autostart` through the start-at-login entry. The
// global shortcuts and the tray belong to the desktop windows, which this
// build does not have yet: a change of the shortcut texts is saved but
// registers nothing, and there is no tray to rebuild. Thread-safe: it holds no
// state of its own beside the start-at-login service.
#pragma once

#include <memory>

#include "config/desktop_shell.h"
#include "platform/autostart.h"

namespace zv::desktop {

class AppDesktopShell final : public config::DesktopShell {
 public:
  explicit AppDesktopShell(std::shared_ptr<platform::StartAtLogin> start_at_login)
      : start_at_login_(std::move(start_at_login)) {}

  core::Status apply_settings(const config::AppConfig& previous, const config::AppConfig& next) override;
  core::Status refresh_tray(const config::AppConfig& saved) override;

  // Brings the start-at-login entry in line with the setting (at start-up).
  core::Status sync_start_at_login(const config::AppConfig& cfg);

 private:
  std::shared_ptr<platform::StartAtLogin> start_at_login_;
};

}  // namespace zv::desktop
