// The framework commands a page may invoke (GROUP.ACTION names): events, the
// calling window's operations and queries, clipboard text, dialogs,
// notifications and the opener. Arguments are read with the command table's
// decoders, so rejections read the same as for the application's commands.
//
// run_framework_command answers exactly once through `respond` (dialogs answer
// when the user has chosen). Window operations act on the calling window only;
// a framework failure is rejected with its AppError. The caller has checked the
// window's permission (permissions.h). Called on the main thread.
#pragma once

#include <span>
#include <string_view>

#include "app/command_table.h"
#include "platform/app_handle.h"

namespace zv::app {

// Runs one framework command for the calling window; answers exactly once.
using FrameworkHandler = void (*)(platform::AppHandle& app, const Invocation& invocation, const Responder& respond);

// One row of the framework's command table: the dispatcher runs `handler`,
// the permission check (permissions.h) grants the command to the capability's
// windows when `granted` and refuses it to every window otherwise. A refused
// row has no handler. Names absent from the table are unknown commands.
struct FrameworkCommand {
  std::string_view name;
  bool granted = false;
  FrameworkHandler handler = nullptr;
};

// Every row, in the order of the documented table; static storage.
std::span<const FrameworkCommand> framework_commands();
// The row of this name, or nullptr.
const FrameworkCommand* find_framework_command(std::string_view name);

void run_framework_command(const Invocation& invocation, Responder respond);

}  // namespace zv::app
