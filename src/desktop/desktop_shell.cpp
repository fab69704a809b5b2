/*
 * Keeps the start-at-login entry in step with the autostart setting, and reports the service's
 * failures as desktop configuration errors.
 */
#include "desktop/desktop_shell.h"

namespace zv::desktop {

namespace {

// Errors of the start-at-login service are not the settings' own.
core::Status as_desktop_error(core::Status s) {
  if (s) return s;
  return std::unexpected(config::desktop_config_error(s.error().message));
}

}  // namespace

core::Status AppDesktopShell::apply_settings(const config::AppConfig& previous, const config::AppConfig& next) {
  // Compares the two settings only, without reading the entry itself; sync_start_at_login does
  // that.
  if (previous.autostart != next.autostart) {
    return as_desktop_error(next.autostart ? start_at_login_->enable() : start_at_login_->disable());
  }
  return {};
}

core::Status AppDesktopShell::refresh_tray(const config::AppConfig& /*saved*/) { return {}; }

core::Status AppDesktopShell::sync_start_at_login(const config::AppConfig& cfg) {
  auto enabled = start_at_login_->is_enabled();
  if (!enabled) return as_desktop_error(std::unexpected(enabled.error()));
  // An entry that already agrees is left untouched, so repeating the call writes nothing more.
  if (*enabled == cfg.autostart) return {};
  return as_desktop_error(cfg.autostart ? start_at_login_->enable() : start_at_login_->disable());
}

}  // namespace zv::desktop
