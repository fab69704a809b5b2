// Rows of the todo, image and external-file commands. The store rows resolve
// the directories (the image rows at the step their body gives), call one
// operation and, after a change of todos, emit todos-changed (null payload) to
// every window; images_prune_orphans emits images-pruned with its count when
// it moved something. The rows that read or write a file the page names (the
// external files, a picture or background from a path, a file as a data URL)
// refuse a path outside the application's file scope before touching it, and
// otherwise work on the path as given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/file_access.h"
#include "config/app_paths.h"
#include "config/config_store.h"
#include "config/unicode_text.h"
#include "platform/app_handle.h"
#include "services/files/external_files.h"
#include "services/images/image_pruning.h"
#include "services/images/image_store.h"
#include "services/todos/todo_records.h"
#include "services/todos/todo_store.h"

namespace zv::app {

namespace {

using config::AppPaths;
using core::Status;
using services::TodoItem;
using services::UpdateTodoRequest;

core::Result<AppPaths> resolve() { return config::resolve_data_dir(); }

// The static holds the function, not its result: every call through it runs resolve() again, so
// the image services get the directories as they are at that moment, and a failure to resolve is
// reported by that call alone.
const services::PathsResolver& resolver() {
  static const services::PathsResolver r = [] { return resolve(); };
  return r;
}

// Without an application there is no window to tell, so the event is dropped silently and the
// store operation that came before it still counts.
void emit(platform::AppHandle* app, std::string_view event, const json::Value& payload) {
  if (app != nullptr) app->emit_all(event, payload);
}

// Resolves the directories, runs the body and emits todos-changed after a
// success.
template <class F>
auto changing_todos(platform::AppHandle* app, F&& body) -> decltype(body(std::declval<const AppPaths&>())) {
  // There are three ways out. Unresolved directories return their error before the body runs, a
  // failed body returns its own error, and neither emits anything. Only a successful body is
  // followed by the event, so a window that reloads on it finds the change already made.
  auto paths = resolve();
  if (!paths) return std::unexpected(paths.error());
  auto result = body(*paths);
  if (result) emit(app, "todos-changed", json::Value());
  return result;
}

// Matches the callback that copy_background_image takes. It reads the settings when it is called,
// and a failure to load them is passed on as an error instead of being taken for an empty path.
core::Result<std::string> current_background(const AppPaths& paths) {
  auto settings = config::load_app_config(paths);
  if (!settings) return std::unexpected(settings.error());
  return settings->background_image_path;
}

}  // namespace

void register_todo_image_file_commands(CommandTable& table) {
  table.add_sync("todos_list", params(), []() -> Result<std::vector<TodoItem>> {
    auto paths = resolve();
    if (!paths) return std::unexpected(paths.error());
    return services::list_todos(*paths);
  });

  table.add_sync("todos_add", params(app_handle{}, text{"text"}, opt_text{"parentId"}, opt_text{"date"}),
                 [](platform::AppHandle* app, const std::string& text, const std::optional<std::string>& parent_id,
                    const std::optional<std::string>& date) -> Result<TodoItem> {
                   // The inner lambda captures by reference. That holds because changing_todos
                   // runs it before returning and does not keep it.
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
                   // Reduces the service's result to success or failure. The value inside
                   // `changed` is not looked at, so changing_todos sees a success and emits even
                   // if nothing moved. The return type is spelled out because the two return
                   // statements have different types.
                   return changing_todos(app, [&](const AppPaths& p) -> Status {
                     auto changed = services::reorder_todos(p, ids);
                     if (!changed) return std::unexpected(changed.error());
                     return {};
                   });
                 });

  table.add_sync("images_save", params(whole_request{}), [](const Invocation* inv) -> Result<std::string> {
    // This row takes the whole request instead of named arguments, because the service reads both
    // the payload and the headers.
    return services::images_save(inv->payload, inv->headers, resolver());
  });

  table.add_sync(
      "images_save_from_path", params(app_handle{}, path_text{"noteId"}, path_text{"filePath"}),
      [](platform::AppHandle* app, const std::string& note_id, const std::string& file_path) -> Result<std::string> {
        // The check stands before the service call, so a refused path is answered with
        // fileNotAllowed and never reaches images_save_from_path. A missing application is refused
        // in the same way.
        if (auto allowed = check_file_access(app, file_path); !allowed) {
          return std::unexpected(allowed.error());
        }
        return services::images_save_from_path(note_id, file_path, resolver());
      });

  table.add_sync("images_read", params(path_text{"noteId"}, path_text{"relativePath"}),
                 [](const std::string& note_id, const std::string& relative_path) -> Result<RawBytes> {
                   auto bytes = services::images_read(note_id, relative_path, resolver());
                   if (!bytes) return std::unexpected(bytes.error());
                   // The bytes are moved, not copied, into RawBytes, the type that marks the
                   // result as raw data instead of a value to encode.
                   return RawBytes{std::move(*bytes)};
                 });

  table.add_sync("images_get_base_dir", params(),
                 []() -> Result<std::string> { return services::images_get_base_dir(resolver()); });

  table.add_sync("images_prune_orphans", params(app_handle{}), [](platform::AppHandle* app) -> Result<std::uint32_t> {
    auto paths = resolve();
    if (!paths) return std::unexpected(paths.error());
    // With 3 images moved, the windows get images-pruned with 3 and the caller gets 3 as well.
    // With 0 moved, the caller gets 0 and no event goes out.
    const std::uint32_t moved = services::prune_orphan_images(*paths, services::kOrphanImageRetentionDays);
    if (moved > 0) emit(app, "images-pruned", json::Value(moved));
    return moved;
  });

  // The body trims the source path: the trimmed one must be in the file scope.
  table.add_sync("copy_background_image", params(app_handle{}, path_text{"sourcePath"}),
                 [](platform::AppHandle* app, const std::string& source_path) -> Result<std::string> {
                   // For " /tmp/a.png " the scope is asked about "/tmp/a.png", the path the
                   // service will open. Checking the untrimmed text would test another path than
                   // the one used, so this trim must stay the same as the service's.
                   if (auto allowed = check_file_access(app, config::trim_unicode_whitespace(source_path)); !allowed) {
                     return std::unexpected(allowed.error());
                   }
                   // The source goes on untrimmed, since the service trims it itself.
                   // current_background is passed as a function, so the settings are loaded only
                   // if and when the service asks for them.
                   return services::copy_background_image(source_path, resolver(), &current_background);
                 });

  table.add_sync("read_file_as_data_url", params(app_handle{}, path_text{"path"}),
                 [](platform::AppHandle* app, const std::string& path) -> Result<std::string> {
                   if (auto allowed = check_file_access(app, path); !allowed) return std::unexpected(allowed.error());
                   return services::read_file_as_data_url(path);
                 });

  table.add_sync("read_external_file", params(app_handle{}, path_text{"path"}),
                 [](platform::AppHandle* app, const std::string& path) -> Result<std::string> {
                   if (auto allowed = check_file_access(app, path); !allowed) return std::unexpected(allowed.error());
                   return services::read_external_file(path);
                 });

  table.add_sync("save_external_file", params(app_handle{}, path_text{"path"}, text{"content"}),
                 [](platform::AppHandle* app, const std::string& path, const std::string& content) -> Status {
                   // The row's own result is a Status, so the refusal is returned as it stands.
                   // The rows that give a value have to wrap the error first.
                   if (auto allowed = check_file_access(app, path); !allowed) return allowed;
                   return services::save_external_file(path, content);
                 });

  table.add_sync("get_file_modified_time", params(app_handle{}, path_text{"path"}),
                 [](platform::AppHandle* app, const std::string& path) -> Result<double> {
                   // Even the time is given only within the scope: a path outside it gets the same
                   // refusal whether or not a file exists there.
                   if (auto allowed = check_file_access(app, path); !allowed) return std::unexpected(allowed.error());
                   return services::get_file_modified_time(path);
                 });
}

}  // namespace zv::app
