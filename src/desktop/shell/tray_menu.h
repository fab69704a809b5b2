// The tray icon and its menu: open the main window, the two check items
// "close to tray" and "start at login", quit. Texts follow the interface
// language of the `locale` setting.
//
// The icon is the platform's Tray (app.state<platform::Tray>()); start at login
// is app.state<platform::StartAtLogin>(). The menu is replaced whole after
// every change, so its ticks show the saved settings (start at login as the
// entry really is). Menu choices arrive on the main thread.
#pragma once

#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "core/app_error.h"
#include "platform/app_handle.h"
#include "platform/autostart.h"
#include "platform/tray.h"

namespace zv::desktop::shell {

inline constexpr std::string_view kTrayId = "main-tray";

// The five entries: show-main, toggle-close-to-tray (ticked by closeToTray),
// toggle-autostart (ticked by the entry's real state; the setting when that
// cannot be read), a separator, quit.
std::vector<platform::TrayMenuEntry> build_tray_menu(const config::AppConfig& cfg,
                                                     platform::StartAtLogin* start_at_login);

// Creates the icon "main-tray" with the main title as tooltip and the menu of
// `cfg`; its choices go to handle_tray_menu_item (failures written to
// standard error), a left click shows the main window.
core::Status setup_tray(platform::AppHandle& app, const config::AppConfig& cfg);

// After a settings change: the titles of main, notepad-* and tile-* windows
// in the language of `cfg`, then a fresh menu and tooltip for the icon when it
// exists. The first failure is answered.
core::Status create_tray(platform::AppHandle& app, const config::AppConfig& cfg);

// quit, show-main, toggle-autostart, toggle-close-to-tray; other ids do nothing.
core::Status handle_tray_menu_item(platform::AppHandle& app, std::string_view id);

// Whether a tray host shows the icon, so that a hidden main window can come back.
bool tray_is_shown(platform::AppHandle& app);

}  // namespace zv::desktop::shell
