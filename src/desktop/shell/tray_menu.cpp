/*
 * Builds the tray icon's menu from the settings and carries out what the user picks in it. A
 * choice comes in through the callbacks installed by setup_tray and is dispatched by its id; the
 * two toggles save the changed settings, have create_tray redo the window titles, menu and
 * tooltip, and then emit the change to the windows. The ids written in build_tray_menu must match
 * those compared in handle_tray_menu_item, since an id without a match ends there as a success.
 */
#include "desktop/shell/tray_menu.h"

#include <array>
#include <cstdio>

#include <fmt/format.h>

#include "config/settings_file.h"
#include "config/ui_language.h"
#include "core/log.h"
#include "desktop/shell/quit.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/window_factory.h"

namespace zv::desktop::shell {

namespace {

enum class TrayText { show_main, close_to_tray, autostart, quit };

std::string tray_text(TrayText text, config::UiLanguage language) {
  // Rows follow the order of TrayText and columns the numeric values of UiLanguage, as both are
  // cast straight to indexes. A new enumerator on either side needs its row or column here, or the
  // lookup runs past the array.
  static constexpr std::array<std::array<std::string_view, 3>, 4> texts{{
      {"打开主窗口", "Open Main Window", "打開主視窗"},
      {"关闭到托盘", "Close to Tray", "關閉到系統匣"},
      {"开机自启动", "Launch on Startup", "開機自啟"},
      {"退出", "Quit", "退出"},
  }};
  return std::string(texts[static_cast<std::size_t>(text)][static_cast<std::size_t>(language)]);
}

std::string main_title(const config::AppConfig& cfg) {
  return std::string(windows::window_title(windows::WindowKind::main, config::ui_language_from_locale(cfg.locale)));
}

// Changes the settings under the file's lock, then refreshes the tray and tells the windows.
core::Status change_and_refresh(platform::AppHandle& app, const std::function<void(config::AppConfig&)>& change) {
  auto paths = config::resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  auto saved = config::update_app_config(*paths, [&](config::AppConfig& cfg) {
    change(cfg);
    return true;
  });
  if (!saved) return std::unexpected(saved.error());
  // The settings are already saved at this point, so a failed refresh is only logged and the event
  // below still goes out.
  if (auto st = create_tray(app, *saved); !st) {
    core::log_line("failed to refresh desktop shell state after tray toggle: " + core::to_string(st.error()));
  }
  app.emit_all(config::kConfigChangedEvent, config::app_config_to_value(*saved));
  return {};
}

}  // namespace

std::vector<platform::TrayMenuEntry> build_tray_menu(const config::AppConfig& cfg,
                                                     platform::StartAtLogin* start_at_login) {
  using Kind = platform::TrayMenuEntry::Kind;
  const config::UiLanguage language = config::ui_language_from_locale(cfg.locale);
  bool autostart = cfg.autostart;
  // The saved setting is the fallback both when there is no start-at-login facility and when its
  // state cannot be read.
  if (start_at_login) {
    if (auto enabled = start_at_login->is_enabled()) autostart = *enabled;
  }
  return {
      {Kind::item, "show-main", tray_text(TrayText::show_main, language), false, true},
      {Kind::check, "toggle-close-to-tray", tray_text(TrayText::close_to_tray, language), cfg.close_to_tray},
      {Kind::check, "toggle-autostart", tray_text(TrayText::autostart, language), autostart},
      {Kind::separator, "", "", false},
      {Kind::item, "quit", tray_text(TrayText::quit, language), false},
  };
}

core::Status setup_tray(platform::AppHandle& app, const config::AppConfig& cfg) {
  auto tray = app.state<platform::Tray>();
  // Running without a tray is no error; nothing is installed.
  if (!tray) return {};
  platform::TrayCallbacks callbacks;
  // Both callbacks hold the application by reference, so it must outlive the tray. They have
  // nobody to return an error to, hence the logging.
  callbacks.on_item = [&app](std::string_view id) {
    if (auto st = handle_tray_menu_item(app, id); !st) {
      core::log_line(
          fmt::format("failed to handle tray menu event MenuId(\"{}\"): {}", id, core::to_string(st.error())));
    }
  };
  callbacks.on_activate = [&app] {
    if (auto st = windows::show_main_window(app); !st) {
      core::log_line("failed to show main window from tray: " + core::to_string(st.error()));
    }
  };
  return tray->create(kTrayId, main_title(cfg), build_tray_menu(cfg, app.state<platform::StartAtLogin>().get()),
                      std::move(callbacks));
}

core::Status create_tray(platform::AppHandle& app, const config::AppConfig& cfg) {
  const config::UiLanguage language = config::ui_language_from_locale(cfg.locale);
  for (const std::string& label : app.windows().labels()) {
    std::optional<windows::WindowKind> kind;
    if (label == "main") kind = windows::WindowKind::main;
    if (label.starts_with("notepad-")) kind = windows::WindowKind::notepad;
    if (label.starts_with("tile-")) kind = windows::WindowKind::tile;
    // The calendar shares the tiles' label prefix, not their title.
    if (label == "tile-calendar") kind = windows::WindowKind::calendar;
    // Windows with other labels keep their titles.
    if (!kind) continue;
    auto w = app.windows().get(label);
    // A window can close between the listing of the labels and this lookup.
    if (!w) continue;
    if (auto st = w->set_title(windows::window_title(*kind, language)); !st) {
      // A window that closed meanwhile is no longer open: it takes no title,
      // and the tray is still refreshed.
      if (!w->is_visible()) continue;
      return st;
    }
  }
  auto tray = app.state<platform::Tray>();
  if (!tray || !tray->exists()) return {};
  if (auto st = tray->set_menu(build_tray_menu(cfg, app.state<platform::StartAtLogin>().get())); !st) return st;
  return tray->set_tooltip(main_title(cfg));
}

core::Status handle_tray_menu_item(platform::AppHandle& app, std::string_view id) {
  if (id == "quit") {
    quit_application(app);
    return {};
  }
  if (id == "show-main") return windows::show_main_window(app);
  if (id == "toggle-autostart") {
    auto paths = config::resolve_data_dir();
    if (!paths) return std::unexpected(paths.error());
    auto cfg = config::load_app_config(*paths);
    if (!cfg) return std::unexpected(cfg.error());
    auto start_at_login = app.state<platform::StartAtLogin>();
    if (!start_at_login) {
      // The flip works on the value handed in by the update, not on the copy loaded above, so a
      // change saved in between is not overwritten.
      return change_and_refresh(app, [](config::AppConfig& c) { c.autostart = !c.autostart; });
    }
    // The opposite of what the tick shows: the entry as it really is.
    auto real = start_at_login->is_enabled();
    // With the setting false but the entry really enabled, the tick is shown, so wanted becomes
    // false: the entry is disabled and false is saved, which brings the two back together.
    const bool wanted = !(real ? *real : cfg->autostart);
    // The entry is changed before the setting, so a refusal returns here with the saved value
    // untouched.
    if (auto st = wanted ? start_at_login->enable() : start_at_login->disable(); !st) return st;
    return change_and_refresh(app, [wanted](config::AppConfig& c) { c.autostart = wanted; });
  }
  if (id == "toggle-close-to-tray") {
    return change_and_refresh(app, [](config::AppConfig& cfg) { cfg.close_to_tray = !cfg.close_to_tray; });
  }
  return {};
}

bool tray_is_shown(platform::AppHandle& app) {
  auto tray = app.state<platform::Tray>();
  return tray && tray->is_shown();
}

}  // namespace zv::desktop::shell
