// The normal run: builds the application and runs its event loop.
#pragma once

#include <string>
#include <vector>

namespace zv::app {

// Returns the process exit status once the event loop has ended (101 after a
// fatal start-up failure). args are the process's arguments, program first.
int run(const std::vector<std::string>& args);

}  // namespace zv::app
