#include "services/todos/todo_records.h"

#include <utility>

namespace zv::services {
namespace {

using json::Error;
using json::FieldSpec;
using json::RecordSpec;
using json::Value;

void write_time(json::Writer& w, std::string_view key, const core::Timestamp& t) {
  w.key(key);
  core::write_json(w, t);
}

// Keeps the key and writes null for an absent time. Where the key itself must go, the caller tests
// the value first and uses write_time.
void write_optional_time(json::Writer& w, std::string_view key, const std::optional<core::Timestamp>& t) {
  w.key(key);
  if (t) {
    core::write_json(w, *t);
  } else {
    w.null();
  }
}

const RecordSpec<TodoItem>& todo_item_spec() {
  using json::field_of;
  using json::optional_field_of;
  // The order of the entries is part of the format: in the array form, value i is read by entry i,
  // so index 4 is parentId and index 16 createdAt. Moving an entry, or adding one before the end,
  // changes the meaning of arrays already written that way.
  static const RecordSpec<TodoItem> spec{
      "TodoItem",
      {
          field_of("id", &TodoItem::id, true, &json::read_string),
          field_of("text", &TodoItem::text, true, &json::read_string),
          field_of("done", &TodoItem::done, false, &json::read_bool),
          field_of("pinned", &TodoItem::pinned, false, &json::read_bool),
          optional_field_of("parentId", &TodoItem::parent_id, &json::read_string),
          optional_field_of("completedAt", &TodoItem::completed_at, &core::read_timestamp),
          field_of("manualOrder", &TodoItem::manual_order, false, &json::read_i64),
          optional_field_of("remindAt", &TodoItem::remind_at, &core::read_timestamp),
          optional_field_of("remindFiredAt", &TodoItem::remind_fired_at, &core::read_timestamp),
          optional_field_of("date", &TodoItem::date, &json::read_string),
          optional_field_of("endDate", &TodoItem::end_date, &json::read_string),
          field_of("todayDismissed", &TodoItem::today_dismissed, false, &json::read_bool),
          optional_field_of("color", &TodoItem::color, &json::read_string),
          field_of("remindRepeat", &TodoItem::remind_repeat, false, &json::read_string),
          optional_field_of("calendarEventId", &TodoItem::calendar_event_id, &json::read_string),
          field_of("group", &TodoItem::group, false, &json::read_string),
          field_of("createdAt", &TodoItem::created_at, true, &core::read_timestamp),
          field_of("updatedAt", &TodoItem::updated_at, true, &core::read_timestamp),
          optional_field_of("deletedAt", &TodoItem::deleted_at, &core::read_timestamp),
          optional_field_of("repeatAnchor", &TodoItem::repeat_anchor, &json::read_string),
      },
      18};
  return spec;
}

const RecordSpec<UpdateTodoRequest>& update_request_spec() {
  using json::optional_field_of;
  using R = UpdateTodoRequest;
  static const RecordSpec<R> spec{"UpdateTodoRequest",
                                  {
                                      optional_field_of("text", &R::text, &json::read_string),
                                      optional_field_of("done", &R::done, &json::read_bool),
                                      optional_field_of("pinned", &R::pinned, &json::read_bool),
                                      optional_field_of("date", &R::date, &json::read_string),
                                      optional_field_of("endDate", &R::end_date, &json::read_string),
                                      optional_field_of("todayDismissed", &R::today_dismissed, &json::read_bool),
                                      optional_field_of("color", &R::color, &json::read_string),
                                      optional_field_of("remindAt", &R::remind_at, &json::read_string),
                                      optional_field_of("remindFiredAt", &R::remind_fired_at, &json::read_string),
                                      optional_field_of("remindRepeat", &R::remind_repeat, &json::read_string),
                                      optional_field_of("calendarEventId", &R::calendar_event_id, &json::read_string),
                                      optional_field_of("group", &R::group, &json::read_string),
                                      optional_field_of("repeatAnchor", &R::repeat_anchor, &json::read_string),
                                  },
                                  0};
  return spec;
}

const RecordSpec<ReminderAlert>& reminder_alert_spec() {
  using json::field_of;
  static const RecordSpec<ReminderAlert> spec{"ReminderAlert",
                                              {
                                                  field_of("id", &ReminderAlert::id, true, &json::read_string),
                                                  field_of("text", &ReminderAlert::text, true, &json::read_string),
                                              },
                                              2};
  return spec;
}

// Values past the record's last key: a syntax error when reading file text,
// a length error when reading an argument value.
Error surplus_values(const Value& array, std::size_t fields, bool from_file) {
  if (from_file) return json::custom_error(array.as_array()[fields], "trailing characters");
  return json::invalid_length(array, array.as_array().size(), "fewer elements in array");
}

// `from_file` changes nothing but the error for surplus values. A value that is not an array,
// whether an object or something else, is left to read_record with its own checks and errors.
json::Result<TodoItem> read_todo_item_impl(const Value& v, bool from_file) {
  const RecordSpec<TodoItem>& spec = todo_item_spec();
  if (!v.is_array()) return json::read_record(v, spec);
  const json::Array& a = v.as_array();
  const std::size_t n = spec.fields.size();
  TodoItem item;
  for (std::size_t i = 0; i < a.size() && i < n; ++i) {
    auto r = spec.fields[i].read(a[i], item);
    if (!r) return std::unexpected(r.error());
  }
  if (a.size() > n) return std::unexpected(surplus_values(v, n, from_file));
  // The error names the position of the first required value that is missing.
  for (std::size_t i = a.size(); i < n; ++i) {
    // Optional gaps are passed over. An array of 5 good values fails with position 16, createdAt,
    // because entries 5 to 15 may all be absent; an array of 18 is long enough, as the last two
    // entries are optional.
    if (spec.fields[i].required) {
      return std::unexpected(json::invalid_length(v, i, json::detail::struct_expectation(spec.name, n)));
    }
  }
  return item;
}

// One bad entry fails the whole list, so a caller gets either all the items or an error and can't
// save a shortened list by mistake.
json::Result<std::vector<TodoItem>> read_todo_list(const Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<TodoItem> out;
  out.reserve(v.as_array().size());
  for (const Value& entry : v.as_array()) {
    auto item = read_todo_item_impl(entry, true);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
  return out;
}

json::Result<TodoFile> read_todo_file(const Value& v) {
  TodoFile file;
  if (v.is_object()) {
    bool seen = false;
    for (const json::Member& m : v.as_object()) {
      if (m.key != "todos") continue;
      if (seen) return std::unexpected(json::detail::duplicate_field(m.key_line, m.key_column, m.key));
      seen = true;
      auto list = read_todo_list(m.value);
      if (!list) return std::unexpected(list.error());
      file.todos = std::move(*list);
    }
    return file;
  }
  if (v.is_array()) {
    const json::Array& a = v.as_array();
    if (a.empty()) return file;
    auto list = read_todo_list(a[0]);
    if (!list) return std::unexpected(list.error());
    // Comes after the list has been read, so an error inside the list is reported before the
    // surplus value that follows it.
    if (a.size() > 1) return std::unexpected(surplus_values(v, 1, true));
    file.todos = std::move(*list);
    return file;
  }
  return std::unexpected(json::invalid_type(v, "struct TodoFile"));
}

}  // namespace

void write_json(json::Writer& w, const TodoItem& item) {
  w.begin_object();
  w.field("id", item.id);
  w.field("text", item.text);
  w.field("done", item.done);
  w.field("pinned", item.pinned);
  w.field("parentId", item.parent_id);
  write_optional_time(w, "completedAt", item.completed_at);
  w.field("manualOrder", item.manual_order);
  write_optional_time(w, "remindAt", item.remind_at);
  if (item.remind_fired_at) write_time(w, "remindFiredAt", *item.remind_fired_at);
  w.field("date", item.date);
  w.field("endDate", item.end_date);
  w.field("todayDismissed", item.today_dismissed);
  w.field("color", item.color);
  w.field("remindRepeat", item.remind_repeat);
  if (item.calendar_event_id) w.field("calendarEventId", *item.calendar_event_id);
  w.field("group", item.group);
  write_time(w, "createdAt", item.created_at);
  write_time(w, "updatedAt", item.updated_at);
  if (item.deleted_at) write_time(w, "deletedAt", *item.deleted_at);
  if (item.repeat_anchor) w.field("repeatAnchor", *item.repeat_anchor);
  w.end_object();
}

// The root is written in the object form only, though the reader takes an array as well. Deleted
// items are written like the rest; save_todos has already taken out the expired ones.
void write_json(json::Writer& w, const TodoFile& file) {
  w.begin_object();
  w.key("todos");
  w.begin_array();
  for (const TodoItem& item : file.todos) write_json(w, item);
  w.end_array();
  w.end_object();
}

void write_json(json::Writer& w, const ReminderAlert& alert) {
  w.begin_object();
  w.field("id", alert.id);
  w.field("text", alert.text);
  w.end_object();
}

void write_json(json::Writer& w, const CalendarEditorTarget& target) {
  w.begin_object();
  w.field("date", target.date);
  w.field("todoId", target.todo_id);
  w.field("endDate", target.end_date);
  w.end_object();
}

// The value comes from a command argument here, so surplus array values are a length error instead
// of a syntax error.
json::Result<TodoItem> read_todo_item(const json::Value& v) { return read_todo_item_impl(v, false); }

// Syntax errors come from json::parse and errors of shape from read_todo_file. Both have the same
// error type, so load_todos converts them in one place.
json::Result<TodoFile> parse_todo_file(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  return read_todo_file(*v);
}

// Checks keys and value types only: a blank text or an impossible date passes here and is refused
// in apply_update.
json::Result<UpdateTodoRequest> read_update_todo_request(const json::Value& v) {
  return json::read_record(v, update_request_spec());
}

json::Result<ReminderAlert> read_reminder_alert(const json::Value& v) {
  return json::read_record(v, reminder_alert_spec());
}

json::Result<std::vector<ReminderAlert>> read_reminder_alerts(const json::Value& v) {
  return json::read_list(v, reminder_alert_spec());
}

}  // namespace zv::services
