// The todo records: TodoItem, TodoFile, UpdateTodoRequest, ReminderAlert and
// CalendarEditorTarget, with their JSON readers and writers.
//
// Writers put the keys in the record's fixed order. A TodoItem leaves out
// remindFiredAt, calendarEventId, deletedAt and repeatAnchor when they are none
// and writes null for its six other optional keys. Readers take a record as a JSON object
// (keys in any order, unknown keys skipped, a repeated key refused) or as an
// array of its values in key order; null is accepted only for optional values.
// Timestamps are read with any offset and held in UTC.
//
// Plain values and pure functions: any thread may use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/time.h"

namespace zv::services {

struct TodoItem {
  std::string id;
  std::string text;
  bool done = false;
  bool pinned = false;
  std::optional<std::string> parent_id;
  std::optional<core::Timestamp> completed_at;
  std::int64_t manual_order = 0;
  std::optional<core::Timestamp> remind_at;
  std::optional<core::Timestamp> remind_fired_at;
  std::optional<std::string> date;
  std::optional<std::string> end_date;
  bool today_dismissed = false;
  std::optional<std::string> color;
  std::string remind_repeat;
  std::optional<std::string> calendar_event_id;
  std::string group;
  core::Timestamp created_at{};
  core::Timestamp updated_at{};
  std::optional<core::Timestamp> deleted_at;
  // The date a monthly or yearly series counts from, so that a day clamped to a
  // short month (31 -> 28 February) comes back in the next long one. The host
  // stores it as a checked date and gives it no other meaning.
  std::optional<std::string> repeat_anchor;

  bool is_tombstone() const { return deleted_at.has_value(); }
  bool operator==(const TodoItem&) const = default;
};

// The root of todos.json.
struct TodoFile {
  std::vector<TodoItem> todos;
};

// The request of todos_update: every member is "given" or not; null reads as
// not given.
struct UpdateTodoRequest {
  std::optional<std::string> text;
  std::optional<bool> done;
  std::optional<bool> pinned;
  std::optional<std::string> date;
  std::optional<std::string> end_date;
  std::optional<bool> today_dismissed;
  std::optional<std::string> color;
  std::optional<std::string> remind_at;
  std::optional<std::string> remind_fired_at;
  std::optional<std::string> remind_repeat;
  std::optional<std::string> calendar_event_id;
  std::optional<std::string> group;
  std::optional<std::string> repeat_anchor;
};

struct ReminderAlert {
  std::string id;
  std::string text;
  bool operator==(const ReminderAlert&) const = default;
};

// Payload of calendar-editor-target; none is written as null.
struct CalendarEditorTarget {
  std::string date;
  std::optional<std::string> todo_id;
  std::optional<std::string> end_date;
};

void write_json(json::Writer& w, const TodoItem& item);
void write_json(json::Writer& w, const TodoFile& file);
void write_json(json::Writer& w, const ReminderAlert& alert);
void write_json(json::Writer& w, const CalendarEditorTarget& target);

// Reads a TodoItem from a parsed value (the argument form: surplus array
// values are "fewer elements in array").
json::Result<TodoItem> read_todo_item(const json::Value& v);
// Reads the text of todos.json: one TodoFile, nothing but white space after it.
json::Result<TodoFile> parse_todo_file(std::string_view text);
// Readers of command arguments.
json::Result<UpdateTodoRequest> read_update_todo_request(const json::Value& v);
json::Result<ReminderAlert> read_reminder_alert(const json::Value& v);
json::Result<std::vector<ReminderAlert>> read_reminder_alerts(const json::Value& v);

}  // namespace zv::services
