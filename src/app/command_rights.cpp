#include "app/command_rights.h"

#include <array>
#include <initializer_list>

namespace zv::app {

namespace {

struct CommandRight {
  std::string_view command;
  // Labels of the windows that may call it; a trailing "*" matches any rest.
  std::initializer_list<std::string_view> windows;
};

// Only the main window's views call these: its external-file editor, its note
// menu's export, its import and file drop, the account page's avatar, and the
// start-up events that it alone takes.
const std::array<CommandRight, 7> kRestricted = {{
    {"take_startup_events", {"main"}},
    {"read_external_file", {"main"}},
    {"save_external_file", {"main"}},
    {"read_file_as_data_url", {"main"}},
    {"images_save_from_path", {"main"}},
    {"notes_import_markdown", {"main"}},
    {"notes_export_markdown", {"main"}},
}};

struct WindowArgument {
  std::string_view command;
  std::string_view key;  // the member that holds the window's label
};

const std::array<WindowArgument, 7> kWindowArguments = {{
    {"set_window_tile_surface", "windowLabel"},
    {"tile_layer_set", "windowLabel"},
    {"tile_paint_report", "label"},
    {"set_window_capsule", "label"},
    {"resize_window_capsule", "label"},
    {"snap_window_capsule", "label"},
    {"recycle_notepad_window", "label"},
}};

bool label_matches(std::string_view label, std::string_view pattern) {
  if (pattern.ends_with('*')) return label.starts_with(pattern.substr(0, pattern.size() - 1));
  return label == pattern;
}

}  // namespace

bool app_command_allowed(std::string_view label, std::string_view command) {
  for (const CommandRight& right : kRestricted) {
    if (right.command != command) continue;
    for (std::string_view pattern : right.windows) {
      if (label_matches(label, pattern)) return true;
    }
    return false;
  }
  return true;
}

bool names_own_window(std::string_view label, std::string_view command, const json::Value& args) {
  for (const WindowArgument& argument : kWindowArguments) {
    if (argument.command != command) continue;
    const json::Value* named = args.is_object() ? args.find(argument.key) : nullptr;
    if (named == nullptr || !named->is_string()) return true;
    return named->as_string() == label;
  }
  return true;
}

}  // namespace zv::app
