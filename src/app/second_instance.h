// What the running instance does when the executable is started again.
//
// on_second_instance runs on the main thread with the later instance's
// arguments (program path first) and working directory: when one argument names
// a .md, .markdown or .txt file (the first such, letter case ignored) it emits
// `open-external-file` to every window with the path, made absolute against the
// later instance's working directory when it was relative; then it shows,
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

core::Status show_main_window(platform::AppHandle& app, const platform::WindowSpec& main_window);

void on_second_instance(platform::AppHandle& app, const platform::InstanceArgs& later,
                        const platform::WindowSpec& main_window);

}  // namespace zv::app
