/*
 * Looks a command up and runs its row, on the calling thread or as a runtime task.
 */
#include "app/dispatch.h"

#include "platform/app_handle.h"

namespace zv::app {

bool app_invoke_handler(const std::shared_ptr<const CommandTable>& table, Invocation invocation, Responder respond) {
  const CommandTable::Row* row = table->find(invocation.command);
  if (row == nullptr) return false;
  if (!row->async || invocation.app == nullptr) {
    respond(row->run(invocation));
    return true;
  }
  // Taken before the next line moves the invocation away.
  platform::Runtime& runtime = invocation.app->runtime();
  // The task holds the table too, which keeps `row` valid until it has run.
  auto task = [table, row, invocation = std::move(invocation), respond]() { respond(row->run(invocation)); };
  if (!runtime.spawn(task)) task();
  return true;
}

}  // namespace zv::app
