// What each window's page may do beyond the application's own commands.
//
// The application's commands (the command table) are open to every window
// but the file commands of command_rights.h.
// Framework commands (window operations, events, clipboard, dialogs,
// notifications, opener; named GROUP.ACTION) are granted only to the windows
// of the one capability, by label: `main`, `calendar-todo-editor`,
// `reminder-picker`, `reminder-popup`, `notepad-*` and `tile-*` (a trailing `*`
// matches any rest). Some framework commands exist but are granted to no window.
// A page may emit only the events the interface itself broadcasts. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zv::app {

enum class FrameworkAccess { granted, refused, unknown };

bool window_has_capability(std::string_view label);
FrameworkAccess framework_access(std::string_view label, std::string_view command);
// The JSON-string text of a refusal: "NAME not allowed for window LABEL".
std::string not_allowed_text(std::string_view command, std::string_view label);

// Events a page may emit (the interface broadcasts `config-changed`); the
// host's own events are not among them.
bool page_may_emit(std::string_view event);

// URLs the opener may open for a page: schemes mailto, tel, http, https and
// ms-windows-store, compared without regard to case.
bool opener_url_allowed(std::string_view url);

}  // namespace zv::app
