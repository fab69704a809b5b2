/*
 * Carries changed settings over to the platform's shortcuts, the tray and the start-at-login
 * entry. apply_settings compares two sets of settings and handles the shortcuts first, so a
 * refused shortcut leaves the login entry untouched. sync_start_at_login compares the setting with
 * the entry itself instead.
 */
#include "desktop/shell/settings_applier.h"

#include "desktop/shell/shell_shortcuts.h"
#include "desktop/shell/tray_menu.h"

namespace zv::desktop::shell {

namespace {

// Errors of the start-at-login service and of the shortcut facility are not the settings' own.
core::Status as_desktop_error(core::Status s) {
  if (s) return s;
  const std::string& code = s.error().code;
  // These two codes tell the caller that a shortcut text is at fault, so they pass unchanged;
  // other errors keep just their message under a new code.
  if (code == "unsupportedShortcut" || code == "duplicateShortcut") return s;
  return std::unexpected(config::desktop_config_error(s.error().message));
}

}  // namespace

core::Status SettingsApplier::apply_settings(const config::AppConfig& previous, const config::AppConfig& next) {
  if (app_ && (previous.global_shortcut != next.global_shortcut ||
               previous.toggle_visibility_shortcut != next.toggle_visibility_shortcut ||
               previous.focus_tiles_shortcut != next.focus_tiles_shortcut)) {
    if (auto applied = as_desktop_error(apply_app_shortcuts(*app_, next, true)); !applied) return applied;
  }
  if (previous.autostart != next.autostart) {
    return as_desktop_error(next.autostart ? start_at_login_->enable() : start_at_login_->disable());
  }
  return {};
}

core::Status SettingsApplier::refresh_tray(const config::AppConfig& saved) {
  if (!app_) return {};
  return create_tray(*app_, saved);
}

core::Status SettingsApplier::sync_start_at_login(const config::AppConfig& cfg) {
  auto enabled = start_at_login_->is_enabled();
  if (!enabled) return as_desktop_error(std::unexpected(enabled.error()));
  // An entry that already matches is not written again.
  if (*enabled == cfg.autostart) return {};
  return as_desktop_error(cfg.autostart ? start_at_login_->enable() : start_at_login_->disable());
}

}  // namespace zv::desktop::shell
