// The file named on the command line at start, handed to the interface once.
//
// One process-wide slot behind a lock: set by the desktop set-up, emptied by
// the first take. Any thread.
#pragma once

#include <optional>
#include <string>

namespace zv::desktop::shell {

// Set once by the desktop set-up, with or without a file: the page has not
// taken it yet.
void set_startup_file(std::optional<std::string> path);
// Fills the slot with a later start's file while the main page has not taken
// it yet and no file is in it; false otherwise (the slot is left alone).
bool offer_startup_file(std::string path);
// The path once, then nothing.
std::optional<std::string> take_startup_file_path();

}  // namespace zv::desktop::shell
