// The notification-area icon and its menu.
//
// The desktop backend shows a StatusNotifierItem (libayatana-appindicator)
// when a StatusNotifier watcher runs on the session bus, else a GtkStatusIcon
// in an XEmbed system tray, which gives way to the StatusNotifierItem as soon
// as a watcher appears. The headless backend keeps the icon as a record.
//
// The backend registers its implementation as application state
// (app.state<Tray>()). Members may be called from any thread (the desktop
// backend works on the main thread); the callbacks run on the main thread:
// `on_item` with the id of the chosen menu entry, `on_activate` for a left
// click released on the icon (where the host reports one). A check entry shows
// the `checked` of the last menu given: choosing it only reports it, and the
// tick changes with the menu set afterwards.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace zv::platform {

struct TrayMenuEntry {
  enum class Kind { item, check, separator };
  Kind kind = Kind::item;
  std::string id;
  std::string text;
  bool checked = false;
  // Chosen by the icon's secondary activation (a middle click) where the host
  // is a StatusNotifier one, whose left click opens the menu.
  bool secondary_activate = false;
  bool operator==(const TrayMenuEntry&) const = default;
};

struct TrayCallbacks {
  std::function<void(std::string_view id)> on_item;
  std::function<void()> on_activate;
};

class Tray {
 public:
  virtual ~Tray() = default;

  // Creates the icon (once; later calls fail) with the application's icon.
  virtual core::Status create(std::string_view id, std::string_view tooltip, std::vector<TrayMenuEntry> menu,
                              TrayCallbacks callbacks) = 0;
  virtual bool exists() = 0;
  // Replaces the whole menu (entries equal to the shown ones keep it, open or
  // not); fails when no icon was created.
  virtual core::Status set_menu(std::vector<TrayMenuEntry> menu) = 0;
  virtual core::Status set_tooltip(std::string_view tooltip) = 0;
  // Whether a tray host shows the icon now: only then can a hidden window be
  // brought back from it.
  virtual bool is_shown() = 0;
};

}  // namespace zv::platform
