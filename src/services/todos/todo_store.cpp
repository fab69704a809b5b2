#include "services/todos/todo_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "config/data_dir_move.h"
#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/text/utf8.h"
#include "services/files/external_files.h"

namespace zv::services {
namespace fs = std::filesystem;
using core::AppError;
using core::Result;
using core::Status;
using core::Timestamp;

namespace {

// Levels that order_visible_todos walks, with top items as level 1. It bounds the recursion and
// hides nothing: deeper items are listed after the trees.
constexpr std::size_t kMaxListDepth = 17;

fs::path todos_path(const fs::path& data_dir) { return data_dir / "todos.json"; }

// Two absent parents are equal, so the top-level items count as siblings of one another.
bool same_parent(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// Ids of `id`'s descendants, each once (tombstones included); `id` itself is
// the first member, so a loop of parents ends. The children of each id are
// looked up in an index, so a chain thousands deep costs its length.
std::vector<std::string> collect_with_descendants(const std::vector<TodoItem>& todos, std::string_view id) {
  std::unordered_map<std::string_view, std::vector<const TodoItem*>> children;
  for (const TodoItem& t : todos) {
    if (t.parent_id) children[*t.parent_id].push_back(&t);
  }
  // `id` goes in without a check that such an item exists, so a result of one id is no proof of a
  // match; the callers test that themselves.
  std::vector<std::string> collected{std::string(id)};
  std::unordered_set<std::string> seen{std::string(id)};
  std::deque<std::string> queue{std::string(id)};
  while (!queue.empty()) {
    const std::string current = std::move(queue.front());
    queue.pop_front();
    auto it = children.find(current);
    if (it == children.end()) continue;
    for (const TodoItem* t : it->second) {
      if (seen.insert(t->id).second) {
        collected.push_back(t->id);
        queue.push_back(t->id);
      }
    }
  }
  return collected;
}

// The pointer goes into the vector and is lost once the vector grows. With a repeated id the first
// match in stored order wins.
TodoItem* first_with_id(std::vector<TodoItem>& todos, std::string_view id, bool include_tombstones) {
  for (TodoItem& t : todos) {
    if (t.id == id && (include_tombstones || !t.is_tombstone())) return &t;
  }
  return nullptr;
}

// Three outcomes: blank text is none, which clears the time; a valid time is returned; anything
// else is an error quoting the trimmed text.
Result<std::optional<Timestamp>> parse_remind_time(std::string_view raw) {
  const std::string_view value = core::trim_unicode_whitespace(raw);
  if (value.empty()) return std::optional<Timestamp>{};
  auto t = core::parse_rfc3339(value);
  if (!t) return std::unexpected(todo_remind_error(value));
  return std::optional<Timestamp>(*t);
}

// True for an empty string, so callers must rule that out first, as parse_number does with
// min_digits.
bool only_ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Applies the request's fields in their fixed order; the first failing field
// ends the update.
Status apply_update(TodoItem& todo, const UpdateTodoRequest& r, Timestamp now) {
  if (r.text) {
    const std::string_view text = core::trim_unicode_whitespace(*r.text);
    if (text.empty()) return std::unexpected(todo_text_empty_error());
    todo.text = std::string(text);
  }
  if (r.done) {
    if (!*r.done) {
      todo.completed_at.reset();
    } else if (!todo.done) {
      todo.completed_at = now;
    }
    todo.done = *r.done;
  }
  if (r.pinned) todo.pinned = *r.pinned;
  if (r.date) {
    auto date = parse_todo_date(*r.date);
    if (!date) return std::unexpected(date.error());
    todo.date = std::move(*date);
    // A new or cleared date undoes the dismissal. today_dismissed is applied further down, so a
    // request that gives both ends with its own value.
    todo.today_dismissed = false;
  }
  if (r.end_date) {
    auto end = parse_todo_date(*r.end_date);
    if (!end) return std::unexpected(end.error());
    todo.end_date = std::move(*end);
  }
  if (r.today_dismissed) todo.today_dismissed = *r.today_dismissed;
  if (r.color) {
    const std::string_view color = core::trim_unicode_whitespace(*r.color);
    todo.color = color.empty() ? std::nullopt : std::optional<std::string>(color);
  }
  if (r.remind_at) {
    auto at = parse_remind_time(*r.remind_at);
    if (!at) return std::unexpected(at.error());
    todo.remind_at = *at;
    // A changed reminder has not fired yet, so the old mark goes. This has to stay ahead of
    // remind_fired_at, which may set a mark in the same request.
    todo.remind_fired_at.reset();
  }
  if (r.remind_fired_at) {
    auto fired = parse_remind_time(*r.remind_fired_at);
    if (!fired) return std::unexpected(fired.error());
    todo.remind_fired_at = *fired;
  }
  if (r.remind_repeat) {
    const std::string_view repeat = core::trim_unicode_whitespace(*r.remind_repeat);
    // A blank repeat becomes the word "none", the value add_todo gives a new item, so the member
    // is not left empty here.
    todo.remind_repeat = repeat.empty() ? "none" : std::string(repeat);
  }
  if (r.group) todo.group = std::string(core::trim_unicode_whitespace(*r.group));
  if (r.calendar_event_id) {
    const std::string_view event = core::trim_unicode_whitespace(*r.calendar_event_id);
    // Blank clears the id and has to be tested first, since only_ascii_digits would accept it.
    if (event.empty()) {
      todo.calendar_event_id.reset();
    } else if (!only_ascii_digits(event)) {
      return std::unexpected(todo_calendar_id_error(event));
    } else {
      todo.calendar_event_id = std::string(event);
    }
  }
  if (r.repeat_anchor) {
    auto anchor = parse_todo_date(*r.repeat_anchor);
    if (!anchor) return std::unexpected(anchor.error());
    todo.repeat_anchor = std::move(*anchor);
  }
  return {};
}

// `out` is written only on success. The digit limit is also what keeps the sum within int: the
// callers allow 4 at most. "07" goes 0, then 0 * 10 + 7 = 7.
bool parse_number(std::string_view s, std::size_t min_digits, std::size_t max_digits, int& out) {
  if (s.size() < min_digits || s.size() > max_digits || !only_ascii_digits(s)) return false;
  out = 0;
  for (char c : s) out = out * 10 + (c - '0');
  return true;
}

}  // namespace

AppError todo_not_found_error(std::string_view id) {
  return core::new_app_error("todoNotFound", fmt::format("待办 {} 不存在", id));
}
AppError todo_parent_not_found_error(std::string_view parent_id) {
  return core::new_app_error("todoParentNotFound", fmt::format("父待办 {} 不存在", parent_id));
}
AppError todo_text_empty_error() { return core::new_app_error("todoTextEmpty", "待办内容不能为空"); }
AppError todo_remind_error(std::string_view value) {
  return core::new_app_error("todoRemindInvalid", fmt::format("提醒时间格式不正确：{}", value));
}
AppError todo_calendar_id_error(std::string_view value) {
  return core::new_app_error("todoCalendarIdInvalid", fmt::format("系统日历事件 id 不合法：{}", value));
}

// Takes year-month-day with one or two digits for month and day. The text comes back trimmed but
// not padded, so "2030-1-5" stays that way and such dates can't be compared as strings. Blank text
// is none, which is how a request clears a date.
Result<std::optional<std::string>> parse_todo_date(std::string_view raw) {
  const std::string_view text = core::trim_unicode_whitespace(raw);
  if (text.empty()) return std::optional<std::string>{};
  const auto invalid = [&] {
    return std::unexpected(core::new_app_error("todoDateInvalid", fmt::format("日期格式不正确：{}", text)));
  };
  const std::size_t first = text.find('-');
  // Without a first dash the search must not go on: npos + 1 wraps to 0 and would search from the
  // start again.
  const std::size_t second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (second == std::string_view::npos) return invalid();
  int y = 0, m = 0, d = 0;
  // A leading dash leaves an empty year and a third dash ends up in the day part; both fail the
  // digit check.
  if (!parse_number(text.substr(0, first), 1, 4, y) ||
      !parse_number(text.substr(first + 1, second - first - 1), 1, 2, m) ||
      !parse_number(text.substr(second + 1), 1, 2, d)) {
    return invalid();
  }
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  // Catches what the digit counts let through: month 13, day 0, 30 February, or 29 February
  // outside a leap year.
  if (!ymd.ok()) return invalid();
  return std::optional<std::string>(text);
}

Result<std::vector<TodoItem>> load_todos(const fs::path& data_dir) {
  const fs::path path = todos_path(data_dir);
  struct stat st {};
  // A missing file makes stat fail and counts as an empty list, so the first add_todo can create
  // it.
  if (::stat(path.c_str(), &st) != 0) return std::vector<TodoItem>{};
  // Read by every todo command on the main thread: a pipe or device in the
  // file's place is refused at once, never waited for or read without end.
  auto text = core::read_regular_file(path);
  // From here on a file that can't be read or parsed is an error, not an empty list. Otherwise the
  // next save would replace its contents.
  if (!text) return std::unexpected(text.error());
  if (!core::is_valid_utf8(*text)) return std::unexpected(invalid_utf8_error());
  auto file = parse_todo_file(*text);
  if (!file) return std::unexpected(core::app_error_from_json(file.error()));
  return std::move(file->todos);
}

// Commands call this with the file's lock already held and it takes the lock again, so the code
// relies on lock_target letting the same thread in twice. Expired tombstones are left out of the
// file, while the caller's vector keeps them.
Status save_todos(const fs::path& data_dir, const std::vector<TodoItem>& todos, Timestamp now) {
  TodoFile file;
  file.todos.reserve(todos.size());
  for (const TodoItem& t : todos) {
    if (t.deleted_at) {
      // Whole seconds, rounded toward zero; a tombstone exactly at the limit is dropped. A
      // deleted_at later than `now` gives a negative age and is kept.
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *t.deleted_at).count();
      if (age >= kTodoTombstoneSeconds) continue;
    }
    file.todos.push_back(t);
  }
  const fs::path target = todos_path(data_dir);
  // The file's lock before the move's: a sync run holds it while it waits for a move.
  auto guard = core::lock_target(target);
  // Held until the function returns, so creating the directory and writing the file both fall
  // within it.
  auto write = config::begin_data_dir_write(data_dir);
  if (!write) return std::unexpected(write.error());
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return core::write_json_atomic(target, file);
}

// Gives live items as a flat list, each parent followed by its subtree. manual_order plays no part
// in the order; it is only carried along in the items.
std::vector<TodoItem> order_visible_todos(const std::vector<TodoItem>& todos) {
  std::vector<const TodoItem*> visible;
  for (const TodoItem& t : todos) {
    if (!t.is_tombstone()) visible.push_back(&t);
  }
  std::vector<const TodoItem*> top;
  std::unordered_map<std::string, std::vector<const TodoItem*>> children;
  for (const TodoItem* t : visible) {
    if (t->parent_id) {
      children[*t->parent_id].push_back(t);
    } else {
      top.push_back(t);
    }
  }
  // Pinned items first, then the newest. The stable sort keeps stored order for equal times, so
  // the list doesn't shuffle between calls.
  std::stable_sort(top.begin(), top.end(), [](const TodoItem* a, const TodoItem* b) {
    if (a->pinned != b->pinned) return a->pinned;
    return a->created_at > b->created_at;
  });
  // Children run the other way, oldest first, and their pinned flag is not looked at.
  for (auto& [parent, list] : children) {
    std::stable_sort(list.begin(), list.end(),
                     [](const TodoItem* a, const TodoItem* b) { return a->created_at < b->created_at; });
  }

  std::vector<TodoItem> out;
  out.reserve(visible.size());
  std::unordered_set<std::string> listed;
  std::function<void(const TodoItem*, std::size_t)> walk = [&](const TodoItem* t, std::size_t level) {
    out.push_back(*t);
    listed.insert(t->id);
    // The item itself is already in the list at this point; only its children are held back.
    if (level >= kMaxListDepth) return;
    auto it = children.find(t->id);
    if (it == children.end()) return;
    for (const TodoItem* child : it->second) walk(child, level + 1);
  };
  for (const TodoItem* t : top) walk(t, 1);
  // Adds what no walk reached, in stored order: items whose parent is deleted or missing, items in
  // a loop of parents, and those below the depth limit. In a chain of 20, the walk lists levels 1
  // to 17 and this loop the last three.
  for (const TodoItem* t : visible) {
    if (listed.insert(t->id).second) out.push_back(*t);
  }
  return out;
}

Result<std::vector<TodoItem>> list_todos(const config::AppPaths& paths) {
  auto todos = load_todos(paths.data_dir);
  if (!todos) return std::unexpected(todos.error());
  return order_visible_todos(*todos);
}

Result<TodoItem> add_todo(const config::AppPaths& paths, std::string_view raw_text,
                          const std::optional<std::string>& raw_parent, const std::optional<std::string>& raw_date,
                          Timestamp now) {
  // Checked ahead of the lock, so blank text costs no wait and no file read.
  const std::string_view text = core::trim_unicode_whitespace(raw_text);
  if (text.empty()) return std::unexpected(todo_text_empty_error());
  auto guard = core::lock_target(todos_path(paths.data_dir));
  auto todos = load_todos(paths.data_dir);
  if (!todos) return std::unexpected(todos.error());

  std::optional<std::string> parent;
  if (raw_parent) {
    const std::string_view trimmed = core::trim_unicode_whitespace(*raw_parent);
    if (!trimmed.empty()) {
      // A parent must exist and not be deleted, or the new item would hang below something the
      // list doesn't show. A blank parent means a top-level item.
      const bool found = std::any_of(todos->begin(), todos->end(),
                                     [&](const TodoItem& t) { return !t.is_tombstone() && t.id == trimmed; });
      if (!found) return std::unexpected(todo_parent_not_found_error(trimmed));
      parent = std::string(trimmed);
    }
  }
  std::optional<std::int64_t> largest;
  for (const TodoItem& t : *todos) {
    // Deleted siblings count too, so their numbers are not given out again while they are stored.
    // Siblings at 0 and 1 and a deleted one at 4 give the new item 5; without siblings it gets 0.
    if (same_parent(t.parent_id, parent) && (!largest || t.manual_order > *largest)) largest = t.manual_order;
  }
  auto date = parse_todo_date(raw_date.value_or(""));
  if (!date) return std::unexpected(date.error());

  TodoItem item;
  item.id = core::new_uuid_v4();
  item.text = std::string(text);
  item.parent_id = parent;
  item.date = std::move(*date);
  item.remind_repeat = "none";
  item.manual_order = largest ? *largest + 1 : 0;
  item.created_at = now;
  item.updated_at = now;
  todos->push_back(item);
  auto saved = save_todos(paths.data_dir, *todos, now);
  if (!saved) return std::unexpected(saved.error());
  return item;
}

Result<TodoItem> update_todo(const config::AppPaths& paths, std::string_view id, const UpdateTodoRequest& request,
                             Timestamp now) {
  auto guard = core::lock_target(todos_path(paths.data_dir));
  auto todos = load_todos(paths.data_dir);
  if (!todos) return std::unexpected(todos.error());
  // Holds copies of the ids, with `id` itself at index 0.
  const std::vector<std::string> family = collect_with_descendants(*todos, id);

  TodoItem* target = first_with_id(*todos, id, false);
  if (!target) return std::unexpected(todo_not_found_error(id));
  auto applied = apply_update(*target, request, now);
  if (!applied) return std::unexpected(applied.error());
  target->updated_at = now;
  // Copied before the children are touched; the loop below skips this item, so the copy equals
  // what is saved.
  const TodoItem result = *target;

  // Any request that gives `done`, true or false, passes it to the whole subtree. Descendants that
  // were already done get `now` as their completion time, unlike the target, which keeps its first
  // one.
  if (request.done) {
    std::unordered_map<std::string_view, TodoItem*> first;
    for (TodoItem& t : *todos) first.emplace(t.id, &t);
    // Starts at 1 because index 0 is the target, which apply_update has already handled.
    for (std::size_t i = 1; i < family.size(); ++i) {
      auto found = first.find(family[i]);
      if (found == first.end()) continue;
      TodoItem* d = found->second;
      d->done = *request.done;
      d->completed_at = *request.done ? std::optional<Timestamp>(now) : std::nullopt;
      d->updated_at = now;
    }
  }
  auto saved = save_todos(paths.data_dir, *todos, now);
  if (!saved) return std::unexpected(saved.error());
  return result;
}

Status delete_todo(const config::AppPaths& paths, std::string_view id, Timestamp now) {
  auto guard = core::lock_target(todos_path(paths.data_dir));
  auto todos = load_todos(paths.data_dir);
  if (!todos) return std::unexpected(todos.error());
  const std::vector<std::string> family = collect_with_descendants(*todos, id);
  const std::set<std::string, std::less<>> members(family.begin(), family.end());
  bool marked = false;
  for (TodoItem& t : *todos) {
    // An item deleted earlier keeps its first deleted_at; a new stamp would restart its age and
    // put off its removal in save_todos.
    if (t.is_tombstone() || !members.contains(t.id)) continue;
    t.deleted_at = now;
    t.updated_at = now;
    marked = true;
  }
  // Nothing live was in the subtree, so an unknown id and a second delete of the same one both end
  // as not found.
  if (!marked) return std::unexpected(todo_not_found_error(id));
  return save_todos(paths.data_dir, *todos, now);
}

// Returns whether anything was saved: an empty list, or one with no known id, gives false and
// leaves the file alone.
Result<bool> reorder_todos(const config::AppPaths& paths, const std::vector<std::string>& ids, Timestamp now) {
  if (ids.empty()) return false;
  auto guard = core::lock_target(todos_path(paths.data_dir));
  auto todos = load_todos(paths.data_dir);
  if (!todos) return std::unexpected(todos.error());
  bool changed = false;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Deleted items are numbered as well. An unknown id is skipped but still uses up its position:
    // for a, x, b with x unknown, a gets 0 and b gets 2. Items not named keep their old number,
    // and for an id given twice the later position stands.
    TodoItem* t = first_with_id(*todos, ids[i], true);
    if (!t) continue;
    t->manual_order = static_cast<std::int64_t>(i);
    t->updated_at = now;
    changed = true;
  }
  if (!changed) return false;
  auto saved = save_todos(paths.data_dir, *todos, now);
  if (!saved) return std::unexpected(saved.error());
  return true;
}

}  // namespace zv::services
