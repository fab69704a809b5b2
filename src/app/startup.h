// The normal run: builds the application and runs its event loop.
//
// Order: the command table and the request handler, the custom scheme
// `zindle-img`, the window-event handler and the set-up hook are given to the
// backend; the application context is built on a thread with an 8 MiB stack;
// the single-instance claim hands a later start's arguments to the running
// instance (that process then ends with 0); the backend is created and its
// event loop runs on the calling (main) thread.
#pragma once

#include <string>
#include <vector>

#include "core/app_error.h"
#include "platform/app_handle.h"

namespace zv::app {

// Returns 101 after a fatal start-up failure and 0 in a later instance that
// handed its arguments to the running one. Once the event loop has ended it
// ends the process with the loop's exit status, without waiting for the
// background threads. args are the process's arguments, program first.
int run(const std::vector<std::string>& args);

}  // namespace zv::app
