// JSON values, the strict reader and the writers shared by every record file.
//
// Value keeps object members in the order they were read, duplicates included,
// together with the position where each value ended in the text, so that record
// readers can refuse duplicate fields and report "... at line L column C".
// A *document* (an AppError, the interface preferences, command arguments) keeps
// its members sorted by name with one value per key: build it with set(), or
// turn a parsed value into one with to_document().
//
// Records are read with read_record() over a table of fields and written with a
// Writer, which keeps the record's field order. The writers produce exactly one
// form of text: compact (no white space) or pretty (two-space indent); floats in
// the shortest form that reads back, always with a fraction or exponent
// ("50.0"), non-finite numbers as null, only '"', '\\' and control characters
// escaped. All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zv::json {

// A reader error: message without position, and where the reader stopped.
struct Error {
  std::string message;
  std::uint32_t line = 0;  // 0: no position (a value not read from text)
  std::uint32_t column = 0;

  // "message at line L column C", or just the message without a position.
  std::string to_string() const;
};

template <class T>
using Result = std::expected<T, Error>;

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

enum class Kind { null, boolean, number, string, array, object };

class Value {
 public:
  // Defined below Member, which their variant needs complete (clang); the
  // first two make null.
  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(int v);
  Value(std::int64_t v);
  Value(std::uint64_t v);
  Value(unsigned v);
  Value(double v);
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s);
  Value(Array a);
  Value(Object o);

  static Value object();
  static Value array();

  Kind kind() const;
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_number() const { return kind() == Kind::number; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }
  // Numbers keep how they were written: a whole number without fraction or
  // exponent is held as u64 (non-negative) or i64 (negative) when it fits.
  bool is_u64() const { return std::holds_alternative<std::uint64_t>(data_); }
  bool is_i64() const { return std::holds_alternative<std::int64_t>(data_); }
  bool is_double() const { return std::holds_alternative<double>(data_); }

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_u64() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
  // Any number as a double.
  double as_double() const;
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Object access. find() returns the last member with that key, or nullptr
  // (also when this is not an object).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Document insertion: keeps members sorted by name (byte order), one per key.
  Value& set(std::string_view key, Value v);
  // Appends a member as-is (record order, duplicates allowed).
  Value& push_member(std::string key, Value v);
  void push_back(Value v);

  // Where this value ended in the text it was read from (0,0 when built).
  std::uint32_t line() const { return line_; }
  std::uint32_t column() const { return column_; }
  void set_position(std::uint32_t line, std::uint32_t column) {
    line_ = line;
    column_ = column;
  }

  // Structural equality; positions and member order of objects are ignored
  // only where both are documents (same sorted order).
  bool operator==(const Value& other) const;

  // How an unexpected value is named in type errors: "null", "boolean `true`",
  // "integer `5`", "floating point `14.0`", "string \"x\"", "sequence", "map".
  std::string describe() const;

 private:
  void normalise_int();
  // Default-constructed as its first alternative, null.
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
  std::uint32_t line_ = 0;
  std::uint32_t column_ = 0;
};

struct Member {
  std::string key;
  Value value;
  // Where the key ended in the text (for duplicate-field errors).
  std::uint32_t key_line = 0;
  std::uint32_t key_column = 0;
  bool operator==(const Member& o) const { return key == o.key && value == o.value; }
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(int v) : data_(static_cast<std::int64_t>(v)) { normalise_int(); }
inline Value::Value(std::int64_t v) : data_(v) { normalise_int(); }
inline Value::Value(std::uint64_t v) : data_(v) {}
inline Value::Value(unsigned v) : data_(static_cast<std::uint64_t>(v)) {}
inline Value::Value(double v) : data_(v) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}
inline Value Value::object() { return Value(Object{}); }
inline Value Value::array() { return Value(Array{}); }
inline void Value::push_back(Value v) { as_array().push_back(std::move(v)); }

// Reads one JSON text: whitespace may surround the value; anything after it is
// "trailing characters". Strings must be valid UTF-8; escapes are decoded.
Result<Value> parse(std::string_view text);
// Sorts every object's members by name, the last duplicate winning.
Value to_document(Value v);
// parse() followed by to_document().
Result<Value> parse_document(std::string_view text);

// ---- Writing ----

enum class Style { compact, pretty };

// Streams JSON text. The caller opens and closes containers in order; the
// writer inserts separators, indentation and escapes. Pretty output has no
// final line feed (write_json_atomic adds it).
class Writer {
 public:
  explicit Writer(Style style = Style::compact) : style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);
  Writer& null();
  Writer& boolean(bool b);
  Writer& number(std::uint64_t v);
  Writer& number(std::int64_t v);
  Writer& number(std::uint32_t v) { return number(static_cast<std::uint64_t>(v)); }
  Writer& number(double v);  // non-finite as null
  Writer& string(std::string_view s);
  Writer& value(const Value& v);  // members in stored order

  // Convenience for record fields: key followed by the value.
  template <class T>
  Writer& field(std::string_view k, const T& v) {
    key(k);
    write_json(*this, v);
    return *this;
  }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();
  Style style_;
  std::string out_;
  struct Frame {
    bool is_object;
    bool empty = true;
  };
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

// Overloads found by write_json(writer, value) for record fields.
inline void write_json(Writer& w, const Value& v) { w.value(v); }
inline void write_json(Writer& w, const std::string& s) { w.string(s); }
inline void write_json(Writer& w, std::string_view s) { w.string(s); }
inline void write_json(Writer& w, const char* s) { w.string(s); }
inline void write_json(Writer& w, bool b) { w.boolean(b); }
inline void write_json(Writer& w, double d) { w.number(d); }
inline void write_json(Writer& w, std::uint32_t v) { w.number(static_cast<std::uint64_t>(v)); }
inline void write_json(Writer& w, std::uint64_t v) { w.number(v); }
inline void write_json(Writer& w, std::int64_t v) { w.number(v); }
inline void write_json(Writer& w, int v) { w.number(static_cast<std::int64_t>(v)); }
template <class T>
void write_json(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}
template <class T>
void write_json(Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& item : list) write_json(w, item);
  w.end_array();
}

// Whole text of one record or value.
template <class T>
std::string to_string(const T& record, Style style = Style::compact) {
  Writer w(style);
  write_json(w, record);
  return w.take();
}

// Shortest round-trip text of a finite double, always with ".0" or an exponent.
std::string format_double(double v);
// The escaped, quoted form of a string.
void append_quoted(std::string& out, std::string_view s);

// ---- Reading records ----

// Type errors in the reader's words, positioned at the value.
Error invalid_type(const Value& v, std::string_view expected);
Error invalid_value(const Value& v, std::string_view unexpected, std::string_view expected);
Error invalid_length(const Value& v, std::size_t len, std::string_view expected);
Error custom_error(const Value& v, std::string message);

Result<std::string> read_string(const Value& v);
Result<bool> read_bool(const Value& v);
Result<std::uint32_t> read_u32(const Value& v);
Result<std::uint64_t> read_u64(const Value& v);
Result<std::int64_t> read_i64(const Value& v);
Result<double> read_f64(const Value& v);
Result<std::vector<std::string>> read_string_list(const Value& v);

// Wraps a reader so that null reads as no value.
template <class T, class F>
Result<std::optional<T>> read_optional(const Value& v, F&& read) {
  if (v.is_null()) return std::optional<T>{};
  auto r = read(v);
  if (!r) return std::unexpected(r.error());
  return std::optional<T>(std::move(*r));
}

// One field of a record read by read_record.
template <class T>
struct FieldSpec {
  std::string_view key;
  // Reads the value into the record.
  std::function<std::expected<void, Error>(const Value&, T&)> read;
  // Absent in the object form: "missing field `key`". Otherwise the record's
  // default-constructed value stays.
  bool required = false;
};

template <class T>
struct RecordSpec {
  std::string_view name;  // "NoteMetadata": "struct NoteMetadata"
  std::vector<FieldSpec<T>> fields;
  // Fewest elements the array form may have (the last required field's index + 1).
  std::size_t min_array_len = 0;
};

// Helpers that build FieldSpec entries for common member types.
template <class T, class M>
FieldSpec<T> field_of(std::string_view key, M T::*member, bool required, Result<M> (*reader)(const Value&)) {
  return FieldSpec<T>{key,
                      [member, reader](const Value& v, T& rec) -> std::expected<void, Error> {
                        auto r = reader(v);
                        if (!r) return std::unexpected(r.error());
                        rec.*member = std::move(*r);
                        return {};
                      },
                      required};
}
template <class T, class M>
FieldSpec<T> optional_field_of(std::string_view key, std::optional<M> T::*member, Result<M> (*reader)(const Value&)) {
  return FieldSpec<T>{key,
                      [member, reader](const Value& v, T& rec) -> std::expected<void, Error> {
                        if (v.is_null()) {
                          rec.*member = std::nullopt;
                          return {};
                        }
                        auto r = reader(v);
                        if (!r) return std::unexpected(r.error());
                        rec.*member = std::move(*r);
                        return {};
                      },
                      false};
}

namespace detail {
std::string struct_expectation(std::string_view name, std::size_t count);
Error missing_field(const Value& at, std::string_view key);
Error duplicate_field(std::uint32_t line, std::uint32_t column, std::string_view key);
}  // namespace detail

// Reads a record from an object (keys in any order, unknown keys skipped,
// duplicate known keys refused, required keys tested in declaration order) or
// from an array holding the values in field order.
template <class T>
Result<T> read_record(const Value& v, const RecordSpec<T>& spec, T record = T{}) {
  const std::size_t n = spec.fields.size();
  if (v.is_object()) {
    std::vector<bool> seen(n, false);
    for (const Member& m : v.as_object()) {
      for (std::size_t i = 0; i < n; ++i) {
        if (spec.fields[i].key != m.key) continue;
        if (seen[i]) return std::unexpected(detail::duplicate_field(m.key_line, m.key_column, m.key));
        seen[i] = true;
        auto r = spec.fields[i].read(m.value, record);
        if (!r) return std::unexpected(r.error());
        break;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (spec.fields[i].required && !seen[i]) {
        return std::unexpected(detail::missing_field(v, spec.fields[i].key));
      }
    }
    return record;
  }
  if (v.is_array()) {
    const Array& a = v.as_array();
    for (std::size_t i = 0; i < a.size() && i < n; ++i) {
      auto r = spec.fields[i].read(a[i], record);
      if (!r) return std::unexpected(r.error());
    }
    if (a.size() < spec.min_array_len) {
      return std::unexpected(invalid_length(v, a.size(), detail::struct_expectation(spec.name, n)));
    }
    if (a.size() > n) {
      return std::unexpected(invalid_length(v, a.size(), "fewer elements in array"));
    }
    return record;
  }
  return std::unexpected(invalid_type(v, std::string("struct ") + std::string(spec.name)));
}

// Reads a list of records.
template <class T>
Result<std::vector<T>> read_list(const Value& v, const RecordSpec<T>& spec) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.as_array().size());
  for (const Value& item : v.as_array()) {
    auto r = read_record(item, spec);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace zv::json
