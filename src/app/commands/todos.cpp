// Rows of the todo commands. Each resolves the directories, calls one
// operation of the todo store and, after a change, emits todos-changed (null
// payload) to every window.
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "config/app_paths.h"
#include "platform/app_handle.h"
#include "services/todos/todo_records.h"
#include "services/todos/todo_store.h"

namespace zv::app {

namespace {

using config::AppPaths;
using core::Status;
using services::TodoItem;
using services::UpdateTodoRequest;

core::Result<AppPaths> resolve() { return config::resolve_data_dir(); }

// Resolves the directories, runs the body and emits todos-changed after a
// success.
template <class F>
auto changing_todos(platform::AppHandle* app, F&& body) -> decltype(body(std::declval<const AppPaths&>())) {
  auto paths = resolve();
  if (!paths) return std::unexpected(paths.error());
  auto result = body(*paths);
  if (result && app != nullptr) app->emit_all("todos-changed", json::Value());
  return result;
}

}  // namespace

void register_todo_commands(CommandTable& table) {
  table.add_sync("todos_list", params(), []() -> Result<std::vector<TodoItem>> {
    auto paths = resolve();
    if (!paths) return std::unexpected(paths.error());
    return services::list_todos(*paths);
  });

  table.add_sync("todos_add", params(app_handle{}, text{"text"}, opt_text{"parentId"}, opt_text{"date"}),
                 [](platform::AppHandle* app, const std::string& text, const std::optional<std::string>& parent_id,
                    const std::optional<std::string>& date) -> Result<TodoItem> {
                   return changing_todos(
                       app, [&](const AppPaths& p) { return services::add_todo(p, text, parent_id, date); });
                 });

  table.add_sync(
      "todos_update",
      params(app_handle{}, text{"id"}, record<UpdateTodoRequest>{"request", &services::read_update_todo_request}),
      [](platform::AppHandle* app, const std::string& id, const UpdateTodoRequest& request) -> Result<TodoItem> {
        return changing_todos(app, [&](const AppPaths& p) { return services::update_todo(p, id, request); });
      });

  table.add_sync("todos_delete", params(app_handle{}, text{"id"}),
                 [](platform::AppHandle* app, const std::string& id) -> Status {
                   return changing_todos(app, [&](const AppPaths& p) { return services::delete_todo(p, id); });
                 });

  // Emits todos-changed also when no listed id matched.
  table.add_sync("todos_reorder", params(app_handle{}, text_list{"ids"}),
                 [](platform::AppHandle* app, const std::vector<std::string>& ids) -> Status {
                   return changing_todos(app, [&](const AppPaths& p) -> Status {
                     auto changed = services::reorder_todos(p, ids);
                     if (!changed) return std::unexpected(changed.error());
                     return {};
                   });
                 });
}

}  // namespace zv::app
