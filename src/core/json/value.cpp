/*
 * Holds the behaviour of the JSON value: its kind, lookup and change of object members, equality,
 * and the short description used in error messages. An object is a sequence of members that can be
 * filled in two ways: set keeps keys sorted and unique, push_member keeps the given order and
 * duplicates. find works for both because it scans linearly.
 */
#include "core/json/json.h"

#include <fmt/format.h>

namespace zv::json {

std::string Error::to_string() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// ---- Value ----

Kind Value::kind() const {
  // The case numbers follow the order of the alternatives in data_; reordering those means
  // changing this switch. Unsigned, signed and floating point all count as number.
  switch (data_.index()) {
    case 0:
      return Kind::null;
    case 1:
      return Kind::boolean;
    case 2:
    case 3:
    case 4:
      return Kind::number;
    case 5:
      return Kind::string;
    case 6:
      return Kind::array;
    default:
      return Kind::object;
  }
}

void Value::normalise_int() {
  // Gives each non-negative integer one representation, so 5 stored as signed and 5 stored as
  // unsigned share an index afterwards. Negative values stay signed.
  if (auto* i = std::get_if<std::int64_t>(&data_); i && *i >= 0) {
    data_ = static_cast<std::uint64_t>(*i);
  }
}

double Value::as_double() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  if (auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  return std::get<double>(data_);
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = as_object();
  // Scanning from the back lets the last duplicate win: after pushing a=1 and a=2, find("a") gives
  // 2.
  for (auto it = o.rbegin(); it != o.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) { return const_cast<Value*>(static_cast<const Value*>(this)->find(key)); }

Value& Value::set(std::string_view key, Value v) {
  if (!is_object()) data_ = Object{};
  Object& o = as_object();
  // The binary search needs members already sorted by key. Setting "b" among "a" and "c" inserts
  // it before "c", which keeps that order for the next call.
  auto it = std::lower_bound(o.begin(), o.end(), key, [](const Member& m, std::string_view k) { return m.key < k; });
  if (it != o.end() && it->key == key) {
    it->value = std::move(v);
  } else {
    o.insert(it, Member{std::string(key), std::move(v)});
  }
  return *this;
}

Value& Value::push_member(std::string key, Value v) {
  if (!is_object()) data_ = Object{};
  as_object().push_back(Member{std::move(key), std::move(v)});
  return *this;
}

bool Value::operator==(const Value& other) const {
  if (kind() != other.kind()) return false;
  if (is_number()) {
    if (data_.index() == other.data_.index()) return data_ == other.data_;
    // Numbers held in different forms are compared as doubles, so integer 1 equals 1.0.
    return as_double() == other.as_double();
  }
  return data_ == other.data_;
}

std::string Value::describe() const {
  switch (kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::number:
      if (is_u64()) return fmt::format("integer `{}`", as_u64());
      if (is_i64()) return fmt::format("integer `{}`", as_i64());
      return fmt::format("floating point `{}`", format_double(std::get<double>(data_)));
    case Kind::string: {
      std::string out = "string ";
      append_quoted(out, as_string());
      return out;
    }
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "value";
}

}  // namespace zv::json
