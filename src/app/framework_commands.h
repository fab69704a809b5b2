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

#include <string_view>

#include "app/command_table.h"

namespace zv::app {

void run_framework_command(const Invocation& invocation, Responder respond);

}  // namespace zv::app
