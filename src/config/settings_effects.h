// SettingsEffects: what the settings save applies beyond config.json (the desktop
// integration's side effects: shortcuts, start at login, the tray).
//
// config_save hands the previous and the new settings to apply_settings before
// it writes anything and saves nothing when that fails; when the write then
// fails, it hands them back the other way round (the stored settings come back
// into force); after the save it asks refresh_tray to rebuild the tray for the saved settings. The desktop
// set-up registers its implementation as application state under this
// interface's type, app.manage<config::SettingsEffects>(shell); while none is
// registered the save applies nothing to the desktop. Implementations are
// called on the thread of the command and must be safe on any thread.
#pragma once

#include <string_view>

#include "config/app_config.h"
#include "core/app_error.h"

namespace zv::config {

class SettingsEffects {
 public:
  virtual ~SettingsEffects() = default;

  // Re-registers the global shortcuts when globalShortcut,
  // toggleVisibilityShortcut or focusTilesShortcut differ, then switches start
  // at login when autostart differs. Returns the first failure: an AppError of
  // its own (duplicateShortcut, unsupportedShortcut, ...) or, for a failure
  // that has no AppError, desktop_config_error(text).
  virtual core::Status apply_settings(const AppConfig& previous, const AppConfig& next) = 0;

  // Rebuilds the tray icon and menu (texts in the language of next.locale).
  virtual core::Status refresh_tray(const AppConfig& saved) = 0;
};

// The AppError of a desktop failure that carries no AppError of its own.
inline core::AppError desktop_config_error(std::string_view text) { return core::new_app_error("desktopConfig", text); }

}  // namespace zv::config
