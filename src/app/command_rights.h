// Which windows may call the application's commands that reach any file the
// caller names.
//
// Most application commands are open to every window. The file commands that
// take an arbitrary path (read or save an external file, read a file as a data
// URL, store a picture from a path, Markdown import and export) are granted by
// the calling window's label to the windows whose views use them, and refused
// to every other window with the dispatch's permission error (403, "NAME not
// allowed for window LABEL"). Pure functions; any thread.
#pragma once

#include <string_view>

namespace zv::app {

// False only for a restricted command called from a window it is not granted to.
bool app_command_allowed(std::string_view label, std::string_view command);

}  // namespace zv::app
