/*
 * Writes JSON text into out_, either compact or indented by two spaces per level. Writer keeps a
 * stack with one frame for each open object or array, and before_value uses the top frame to
 * decide on commas and line breaks. Calls must nest properly: each begin needs its matching end,
 * and in an object each key is followed by exactly one value. The helpers append_quoted and
 * format_double keep no state and also serve Value::describe.
 */
#include "core/json/json.h"

#include <charconv>
#include <cmath>

#include "core/json/plain_run.h"

namespace zv::json {

using detail::plain_run;

// Copies stretches that need no escape in one piece; run marks the start of the part not yet
// copied. For a, newline, b the loop stops at index 1, appends "a" and the escape, sets run to 2,
// and the final append adds "b".
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = plain_run(s.data(), s.size(), false); i < s.size();
       i += 1 + plain_run(s.data() + i + 1, s.size() - i - 1, false)) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"':
        esc = "\\\"";
        break;
      case '\\':
        esc = "\\\\";
        break;
      case '\b':
        esc = "\\b";
        break;
      case '\t':
        esc = "\\t";
        break;
      case '\n':
        esc = "\\n";
        break;
      case '\f':
        esc = "\\f";
        break;
      case '\r':
        esc = "\\r";
        break;
      default:
        break;
    }
    // A stop at a byte that needs no escape leaves run alone, so the byte goes out with the next
    // stretch.
    if (esc == nullptr && c >= 0x20) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    if (esc) {
      out.append(esc);
    } else {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

// Expects a finite number, since the parsing below relies on digits and an exponent;
// Writer::number(double) writes null for the rest. The sign of zero is kept.
std::string format_double(double v) {
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  // Shortest digits and their decimal exponent, then laid out as the
  // shortest-round-trip formatters of other JSON writers do.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  std::string_view exp_text = sci.substr(epos + 1);
  // std::from_chars does not accept a leading plus sign, which std::to_chars writes for exponents
  // of zero and up.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // position of the decimal point relative to the digits
  std::string out = negative ? "-" : "";
  // Whole numbers are padded with zeros and keep ".0" so that they still read as floating point:
  // 1e15 has kk 16 and is written out in full, 1e16 has kk 17 and falls to the exponent form.
  if (length <= kk && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    // The point falls among the digits: 123.45 gives digits 12345 and kk 3.
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // Small fractions get -kk zeros after the point: 0.00001 has kk -4, while 1e-6 has kk -5 and
    // is written as "1e-6".
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
}

void Writer::before_value() {
  // The key has already written the comma and indentation for this member, so its value follows
  // directly and only clears the flag.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (!f.empty) out_.push_back(',');
  f.empty = false;
  if (style_ == Style::pretty) newline_indent();
}

Writer& Writer::begin_object() {
  // Must come before the push, so that the separator is worked out against the enclosing frame,
  // not the new one.
  before_value();
  out_.push_back('{');
  stack_.push_back(Frame{true});
  return *this;
}

Writer& Writer::end_object() {
  bool empty = stack_.back().empty;
  // Popping first puts the closing brace at the depth of the line that opened the object. An empty
  // object stays "{}" in pretty style too.
  stack_.pop_back();
  if (style_ == Style::pretty && !empty) newline_indent();
  out_.push_back('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back(Frame{false});
  return *this;
}

Writer& Writer::end_array() {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (style_ == Style::pretty && !empty) newline_indent();
  out_.push_back(']');
  return *this;
}

Writer& Writer::key(std::string_view k) {
  before_value();
  append_quoted(out_, k);
  out_.append(style_ == Style::pretty ? ": " : ":");
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_.append("null");
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
  return *this;
}

Writer& Writer::number(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::number(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::number(double v) {
  // Tested before before_value, because null calls it itself and a second call would add another
  // separator.
  if (!std::isfinite(v)) return null();
  before_value();
  out_.append(format_double(v));
  return *this;
}

Writer& Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::null:
      return null();
    case Kind::boolean:
      return boolean(v.as_bool());
    case Kind::number:
      if (v.is_u64()) return number(v.as_u64());
      if (v.is_i64()) return number(v.as_i64());
      return number(v.as_double());
    case Kind::string:
      return string(v.as_string());
    case Kind::array:
      begin_array();
      for (const Value& item : v.as_array()) value(item);
      return end_array();
    case Kind::object:
      begin_object();
      for (const Member& m : v.as_object()) {
        key(m.key);
        value(m.value);
      }
      return end_object();
  }
  return *this;
}

}  // namespace zv::json
