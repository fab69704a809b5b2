// The todo store: todos.json at the root of the data directory.
//
// Every operation reads the whole file, changes the list in memory and writes
// the whole file back (pretty JSON, one final line feed, replaced through a
// temporary file and a rename), so an error leaves the file as it was. A
// deleted todo stays in the file as a tombstone (deletedAt set), is never
// listed, and is dropped by the first save 91 days or more after its deletion.
// The store keeps no cache; a read-modify-write holds the file's in-process
// target lock so that another thread's write of todos.json is not interleaved.
//
// `now` is taken once per operation and written into every time field that the
// operation sets; callers other than tests leave it to the clock.
// Any thread may call these functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "core/time.h"
#include "services/todos/todo_records.h"

namespace zv::services {

// Seconds after its deletion from which a tombstone is purged (91 days).
inline constexpr std::int64_t kTodoTombstoneSeconds = 7'862'400;

core::Result<std::vector<TodoItem>> load_todos(const std::filesystem::path& data_dir);
core::Status save_todos(const std::filesystem::path& data_dir, const std::vector<TodoItem>& todos,
                        core::Timestamp now = core::now_utc());

// The visible todos: a depth-first walk of the tree (top level pinned first,
// then newest first; children oldest first; at most 17 levels), followed by
// the visible todos the walk did not reach, in file order.
core::Result<std::vector<TodoItem>> list_todos(const config::AppPaths& paths);
// Pure form of the listing order over a loaded list.
std::vector<TodoItem> order_visible_todos(const std::vector<TodoItem>& todos);

core::Result<TodoItem> add_todo(const config::AppPaths& paths, std::string_view text,
                                const std::optional<std::string>& parent_id, const std::optional<std::string>& date,
                                core::Timestamp now = core::now_utc());
core::Result<TodoItem> update_todo(const config::AppPaths& paths, std::string_view id, const UpdateTodoRequest& request,
                                   core::Timestamp now = core::now_utc());
core::Status delete_todo(const config::AppPaths& paths, std::string_view id, core::Timestamp now = core::now_utc());
// Returns whether a todo changed (the file is written only then).
core::Result<bool> reorder_todos(const config::AppPaths& paths, const std::vector<std::string>& ids,
                                 core::Timestamp now = core::now_utc());

// Trimmed "%Y-%m-%d" text as sent; empty gives none; `todoDateInvalid` else.
core::Result<std::optional<std::string>> parse_todo_date(std::string_view text);

core::AppError todo_not_found_error(std::string_view id);
core::AppError todo_parent_not_found_error(std::string_view parent_id);
core::AppError todo_text_empty_error();
core::AppError todo_remind_error(std::string_view value);
core::AppError todo_calendar_id_error(std::string_view value);

}  // namespace zv::services
