#include "app/permissions.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

namespace zv::app {

namespace {

constexpr std::array<std::string_view, 6> kCapabilityWindows = {
    "main", "calendar-todo-editor", "reminder-picker", "reminder-popup", "notepad-*", "tile-*"};

constexpr std::array<std::string_view, 52> kGranted = {
    "app.name", "app.version", "app.identifier",
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    "window.label", "window.show", "window.hide", "window.close", "window.minimize", "window.maximize",
    "window.toggle_maximize", "window.set_focus", "window.set_always_on_top", "window.set_position",
    "window.set_size", "window.set_title", "window.start_dragging", "window.start_resize_dragging",
    "window.inner_position", "window.outer_position", "window.inner_size", "window.outer_size",
    "window.scale_factor", "window.is_maximized", "window.is_minimized", "window.is_visible",
    "window.is_focused", "window.is_decorated", "window.is_always_on_top", "window.title",
    "window.current_monitor", "window.primary_monitor", "window.available_monitors",
    "window.monitor_from_point", "window.cursor_position",
    "clipboard.read_text", "clipboard.write_text",
    "dialog.open", "dialog.save", "dialog.message",
    "notification.is_permission_granted", "notification.request_permission", "notification.notify",
    "opener.open_url", "opener.reveal_item_in_dir",
    "window.is_resizable", "window.is_closable", "window.is_maximizable", "window.is_minimizable"};

constexpr std::array<std::string_view, 22> kRefused = {
    "window.unmaximize", "window.unminimize", "window.center", "window.set_always_on_bottom",
    "window.set_decorations", "window.set_resizable", "window.set_min_size", "window.set_fullscreen",
    "window.create", "window.destroy", "webview.create", "app.show", "app.hide",
    "clipboard.read_image", "clipboard.write_image", "clipboard.write_html", "opener.open_path",
    "global_shortcut.register", "global_shortcut.unregister", "autostart.enable", "autostart.disable",
    "autostart.is_enabled"};

constexpr std::array<std::string_view, 1> kPageEvents = {"config-changed"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool window_has_capability(std::string_view label) {
  for (std::string_view pattern : kCapabilityWindows) {
    if (pattern.ends_with('*')) {
      if (label.starts_with(pattern.substr(0, pattern.size() - 1))) return true;
    } else if (label == pattern) {
      return true;
    }
  }
  return false;
}

FrameworkAccess framework_access(std::string_view label, std::string_view command) {
  if (listed(kGranted, command)) {
    return window_has_capability(label) ? FrameworkAccess::granted : FrameworkAccess::refused;
  }
  if (listed(kRefused, command)) return FrameworkAccess::refused;
  return FrameworkAccess::unknown;
}

std::string not_allowed_text(std::string_view command, std::string_view label) {
  return fmt::format("{} not allowed for window {}", command, label.empty() ? "(none)" : label);
}

bool page_may_emit(std::string_view event) { return listed(kPageEvents, event); }

bool opener_url_allowed(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "mailto" || scheme == "tel" || scheme == "http" || scheme == "https" ||
         scheme == "ms-windows-store";
}

}  // namespace zv::app
