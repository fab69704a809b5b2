// Which windows may call the application's commands that reach any file the
// caller names.
//
// Most application commands are open to every window. The file commands that
// take an arbitrary path (read or save an external file, read a file as a data
// URL, store a picture from a path, Markdown import and export) are granted by
// the calling window's label to the windows whose views use them, and refused
// to every other window with the dispatch's permission error (403, "NAME not
// allowed for window LABEL"). Pure functions; any thread.
//
// The window commands that name a window by its label (the tile surface mark,
// the tile layer, the paint report, the capsule commands, handing a notepad
// back) act on the calling window alone: the page always sends its own label,
// and one naming another window is refused with the same error, so a page
// cannot fold, hide or re-layer another window.
#pragma once

#include <string_view>

#include "core/json/json.h"

namespace zv::app {

// False only for a restricted command called from a window it is not granted to.
bool app_command_allowed(std::string_view label, std::string_view command);

// False when the command names the window it acts on and the arguments name
// another window than the caller `label`. A label argument that is missing or
// not a text is left to the command's own decoding.
bool names_own_window(std::string_view label, std::string_view command, const json::Value& args);

}  // namespace zv::app
