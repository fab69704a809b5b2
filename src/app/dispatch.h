// Command dispatch: hands one invocation to its row of the command table.
//
// The name is matched exactly (no trimming, folding or prefix match). Unknown:
// returns false and answers nothing; the bridge then rejects the call with
// unknown_command_text. Known: returns true and the call is answered exactly
// once through `respond`: a synchronous row runs at once on the calling thread
// (the main thread, which delivers calls); an asynchronous row is moved into a
// task of the application's runtime and answers from there (at once on the
// calling thread when the invocation carries no application). The table must
// outlive every task; it is shared for that reason.
#pragma once

#include <memory>

#include "app/command_table.h"

namespace zv::app {

bool app_invoke_handler(const std::shared_ptr<const CommandTable>& table, Invocation invocation, Responder respond);

}  // namespace zv::app
