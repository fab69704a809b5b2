// Process entry: chooses the update helper mode, the information mode
// (version or usage text) or the normal run, before anything else starts.
#pragma once

#include <string>
#include <vector>

namespace zv::app {

// "zindle-vellix VERSION\n" and the usage text that begins with it.
std::string version_text();
std::string help_text();

// The whole process: returns the exit status. The arguments include the
// program's path first.
int app_main(const std::vector<std::string>& args);

// Returns the text to print when an information flag (-V, --version, -h,
// --help, compared whole and case-sensitively) is present; the version wins
// over the help whatever the order. Empty when none is present.
std::string cli_flags_text(const std::vector<std::string>& args);

// Writes the text of cli_flags_text in one write, flushes, and ends the
// process with status 0; returns when no flag is present.
void handle_cli_flags(const std::vector<std::string>& args);

}  // namespace zv::app
