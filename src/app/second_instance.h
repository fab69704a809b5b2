// What the running instance does when the executable is started again.
//
// on_second_instance runs on the main thread with the later instance's
// arguments (program path first) and working directory: when one argument names
// a .md, .markdown or .txt file (the first such, letter case ignored) it emits
// `open-external-file` to every window with the path, made absolute against the
// later instance's working directory when it was relative (openable_file_path:
// a path that is not UTF-8 is not emitted). While the main page does not
// listen yet (it is still starting, or its window is missing and made now) the
// event is kept in the ShellState instead, and the page takes it with its
// start-up events (take_startup_events). Then it shows,
// restores and focuses the main window (creating it from `main_window` when it
// is missing). Failures are dropped.
//
// show_main_window creates the main window from `main_window` when it is
// missing, then un-minimises, shows and focuses it, in this order, and returns
// the first failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "platform/app_handle.h"
#include "platform/single_instance.h"

namespace zv::app {

// The first argument, the program path included, whose lower-cased text ends
// with ".md" (3 characters at least), ".markdown" (9) or ".txt" (4).
std::optional<std::string> find_openable_file_arg(const std::vector<std::string>& args);

// The path a later instance named, as the running instance must open it.
std::string resolve_against(const std::string& path, const std::string& cwd);

// The file a start names for the interface to open: find_openable_file_arg
// resolved against `cwd`. None when there is none, none when the path is
// relative and `cwd` is empty (the start's folder was unknown, as when it was
// deleted), and none when the resolved path is not valid UTF-8 (no event
// payload or command answer can carry it); one line on standard error says
// why it is not opened. The start-up file and the second
// instance's `open-external-file` both take it from here.
std::optional<std::string> openable_file_path(const std::vector<std::string>& args, const std::string& cwd);

core::Status show_main_window(platform::AppHandle& app, const platform::WindowSpec& main_window);

void on_second_instance(platform::AppHandle& app, const platform::InstanceArgs& later,
                        const platform::WindowSpec& main_window);

}  // namespace zv::app
