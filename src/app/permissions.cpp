/*
 * Answers permission questions from fixed lists and the framework command table, keeping no state.
 * A framework command needs both a granted row and a label matching the capability list. Event
 * names and opener schemes are checked without regard to the window.
 */
#include "app/permissions.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/framework_commands.h"
#include "core/text/ascii.h"

namespace zv::app {

namespace {

constexpr std::array<std::string_view, 6> kCapabilityWindows = {
    "main", "calendar-todo-editor", "reminder-picker", "reminder-popup", "notepad-*", "tile-*"};

constexpr std::array<std::string_view, 1> kPageEvents = {"config-changed"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool window_has_capability(std::string_view label) {
  for (std::string_view pattern : kCapabilityWindows) {
    if (pattern.ends_with('*')) {
      // The star is dropped before comparing, so "notepad-*" matches "notepad-7" and also the bare
      // "notepad-".
      if (label.starts_with(pattern.substr(0, pattern.size() - 1))) return true;
    } else if (label == pattern) {
      return true;
    }
  }
  return false;
}

FrameworkAccess framework_access(std::string_view label, std::string_view command) {
  const FrameworkCommand* row = find_framework_command(command);
  // Decided before the label is examined, so a name without a row is unknown to every window.
  if (row == nullptr) return FrameworkAccess::unknown;
  return row->granted && window_has_capability(label) ? FrameworkAccess::granted : FrameworkAccess::refused;
}

std::string not_allowed_text(std::string_view command, std::string_view label) {
  return fmt::format("{} not allowed for window {}", command, label.empty() ? "(none)" : label);
}

bool page_may_emit(std::string_view event) { return listed(kPageEvents, event); }

bool opener_url_allowed(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = core::ascii_lower(url.substr(0, colon));
  return scheme == "mailto" || scheme == "tel" || scheme == "http" || scheme == "https" || scheme == "ms-windows-store";
}

}  // namespace zv::app
