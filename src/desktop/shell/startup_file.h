// The file named on the command line at start, handed to the interface once.
//
// One process-wide slot behind a lock: set by the desktop set-up, emptied by
// the first take. Any thread.
#pragma once

#include <optional>
#include <string>

namespace zv::desktop::shell {

void set_startup_file(std::optional<std::string> path);
// The path once, then nothing.
std::optional<std::string> take_startup_file_path();

}  // namespace zv::desktop::shell
