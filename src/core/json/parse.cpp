/*
 * Turns JSON text into a Value tree by recursive descent, in one pass and without backtracking. A
 * single cursor with its line and column is shared by all the parsing steps; each step starts at
 * the cursor and leaves it just past what it read, so errors and finished values both take their
 * position from it. The first error ends the parse and is handed up unchanged through every level.
 * Objects keep their members as read, and a separate pass sorts them and drops duplicates when a
 * document is wanted.
 */
#include "core/json/json.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/json/plain_run.h"

namespace zv::json {

namespace {

using detail::plain_run;

// strtod of a JSON number text, independent of the process's locale.
double c_locale_strtod(const std::string& text) {
  // Created on the first call and kept for the life of the process; initialisation of a
  // function-local static is thread-safe. In a locale with a decimal comma, plain strtod would
  // stop at the point of "1.5".
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  return ::strtod_l(text.c_str(), nullptr, c_locale);
}

// Bounds the recursion of parse_value, and with it that of to_document over parsed values. The
// outermost container has depth 0, so 128 nested containers are read and the 129th is refused;
// scalars are not counted.
constexpr int kMaxDepth = 128;

// Holds a view, so the text must outlive the parser, and serves for one run, since the cursor is
// never reset. Whatever moves i_ must also bring line_ and col_ up to date.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Value> run() {
    auto v = parse_value(0);
    if (!v) return v;
    skip_ws();
    if (i_ < s_.size()) {
      // Steps onto the first stray byte, so that the error points at it and not at the end of the
      // value.
      advance();
      return fail("trailing characters");
    }
    return v;
  }

 private:
  // Reports the last consumed byte. Callers therefore consume an offending byte before failing,
  // but at the end of the text they fail where they stand.
  std::unexpected<Error> fail(std::string message) const {
    return std::unexpected(Error{std::move(message), line_, col_});
  }

  // Consumes one byte, tracking the position of the last consumed byte.
  void advance() {
    // Needs i_ < s_.size(). A line feed counts as column 0 of the line it opens, so the first byte
    // after it is column 1.
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    ++i_;
  }

  // The position after the bytes from s_[from] up to i_, consumed at once.
  void track_from(std::size_t from) {
    // For decode_escape, which moves the cursor without counting. The line feed case matters here:
    // a backslash followed by a raw line feed is a fault whose bytes include that line feed.
    for (std::size_t k = from; k < i_; ++k) {
      if (s_[k] == '\n') {
        ++line_;
        col_ = 0;
      } else {
        ++col_;
      }
    }
  }

  void skip_ws() {
    const std::size_t n = s_.size();
    std::size_t i = i_;
    std::uint32_t col = col_;
    while (i < n) {
      char c = s_[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++col;
      } else if (c == '\n') {
        ++line_;
        col = 0;
      } else {
        break;
      }
      ++i;
    }
    i_ = i;
    col_ = col;
  }

  void mark(Value& v) const { v.set_position(line_, col_); }

  // The depth is the number of containers around this value. The first byte alone picks the
  // branch, and each branch marks its value once its last byte is consumed.
  Result<Value> parse_value(int depth) {
    skip_ws();
    if (i_ >= s_.size()) return fail("EOF while parsing a value");
    char c = s_[i_];
    switch (c) {
      case 'n':
        return parse_literal("null", Value());
      case 't':
        return parse_literal("true", Value(true));
      case 'f':
        return parse_literal("false", Value(false));
      case '"': {
        advance();
        auto str = parse_string();
        if (!str) return std::unexpected(str.error());
        Value v(std::move(*str));
        mark(v);
        return v;
      }
      case '[':
        return parse_array(depth);
      case '{':
        return parse_object(depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
        advance();
        return fail("expected value");
    }
  }

  // Stops at the last letter without looking further: "nullx" yields null here, and the caller
  // then refuses the "x" as a trailing character or a missing separator.
  Result<Value> parse_literal(std::string_view word, Value v) {
    for (char w : word) {
      if (i_ >= s_.size()) return fail("EOF while parsing a value");
      if (s_[i_] != w) {
        advance();
        return fail("expected ident");
      }
      advance();
    }
    mark(v);
    return v;
  }

  // First walks the JSON number grammar, which is stricter than the conversion functions, then
  // converts the slice it covered. Digits alone try an integer type first; everything else becomes
  // a double.
  Result<Value> parse_number() {
    std::size_t start = i_;
    bool negative = false;
    bool is_float = false;
    if (s_[i_] == '-') {
      negative = true;
      advance();
    }
    if (i_ >= s_.size()) return fail("EOF while parsing a value");
    if (s_[i_] == '0') {
      advance();
      // A leading zero must stand alone: "01" fails at column 2, while "0", "0.5" and "0e1" go on.
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
        advance();
        return fail("invalid number");
      }
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') advance();
    } else {
      advance();
      return fail("invalid number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      advance();
      if (i_ >= s_.size()) return fail("EOF while parsing a value");
      if (!(s_[i_] >= '0' && s_[i_] <= '9')) {
        advance();
        return fail("invalid number");
      }
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') advance();
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      advance();
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) advance();
      if (i_ >= s_.size()) return fail("EOF while parsing a value");
      if (!(s_[i_] >= '0' && s_[i_] <= '9')) {
        advance();
        return fail("invalid number");
      }
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') advance();
    }
    std::string_view text = s_.substr(start, i_ - start);
    Value v;
    if (!is_float) {
      if (negative) {
        std::int64_t x = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
        if (ec == std::errc() && p == text.data() + text.size()) {
          // An integer has no negative zero, so "-0" becomes the double -0.0 to keep its sign;
          // "-5" stays an i64.
          v = x == 0 ? Value(-0.0) : Value(x);
          mark(v);
          return v;
        }
      } else {
        // A whole number too large for its integer type falls through to the double conversion:
        // 18446744073709551615 stays a u64, but 18446744073709551616 is read as a double and may
        // lose digits.
        std::uint64_t x = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
        if (ec == std::errc() && p == text.data() + text.size()) {
          v = Value(x);
          mark(v);
          return v;
        }
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc::result_out_of_range) {
      // from_chars leaves `d` untouched here; strtod in the C locale tells the
      // two apart: an overflow is refused, an underflow reads as the nearest
      // representable value (a subnormal number or a signed zero).
      d = c_locale_strtod(std::string(text));
      // "1e400" comes back as infinity and is refused; "1e-400" comes back as zero and is kept.
      if (std::isinf(d)) return fail("number out of range");
    } else if (ec != std::errc() || !std::isfinite(d)) {
      return fail("number out of range");
    }
    v = Value(d);
    mark(v);
    return v;
  }

  // Length of the valid UTF-8 sequence at s_[i_] (lead byte >= 0x80), or 0.
  std::size_t utf8_sequence_length() const {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    unsigned char c = b(0);
    std::size_t n = 0;
    unsigned cp = 0;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only code
    // points past U+10FFFF, so they are refused outright.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      cp = c & 0x07;
    } else {
      return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a text cut off inside
    // a sequence.
    if (i_ + n > s_.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Refuses what the lead byte alone does not rule out: overlong forms such as E0 80 80, and F4
    // 90 80 80, which would be U+110000. The next test refuses encoded surrogates, such as ED A0
    // 80 for U+D800.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
  }

  // After the opening quote; consumes the closing quote.
  Result<std::string> parse_string() {
    std::string out;
    while (true) {
      // Copy a run of plain bytes at once.
      std::size_t run = i_ + plain_run(s_.data() + i_, s_.size() - i_, true);
      // The run holds no control character and nothing above ASCII, so it has no line feed and
      // each byte is one column; adding its length is enough.
      if (run > i_) {
        out.append(s_.data() + i_, run - i_);
        col_ += static_cast<std::uint32_t>(run - i_);
        i_ = run;
      }
      if (i_ >= s_.size()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        advance();
        return out;
      }
      // This includes raw tabs and line feeds, which JSON allows in a string only as escapes.
      if (c < 0x20) {
        advance();
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c >= 0x80) {
        std::size_t n = utf8_sequence_length();
        if (n == 0) {
          advance();
          return fail("invalid unicode code point");
        }
        out.append(s_.data() + i_, n);
        i_ += n;
        // A multi-byte character counts as one column here, however many bytes it takes.
        ++col_;
        continue;
      }
      // Only a backslash can be left at this point. The position is brought up to date before the
      // result is looked at, so that a fault is reported at the last byte decode_escape read.
      const std::size_t backslash = i_;
      const detail::EscapeFault fault = detail::decode_escape(s_, i_, out);
      track_from(backslash);
      switch (fault) {
        case detail::EscapeFault::none:
          break;
        case detail::EscapeFault::end:
          return fail("EOF while parsing a string");
        case detail::EscapeFault::invalid:
          return fail("invalid escape");
        case detail::EscapeFault::lone_surrogate:
          return fail("lone leading surrogate in hex escape");
        case detail::EscapeFault::unpaired:
          return fail("unexpected end of hex escape");
      }
    }
  }

  Result<Value> parse_array(int depth) {
    if (depth >= kMaxDepth) return fail("recursion limit exceeded");
    advance();  // [
    Array items;
    skip_ws();
    if (i_ >= s_.size()) return fail("EOF while parsing a list");
    if (s_[i_] == ']') {
      advance();
      Value v(std::move(items));
      mark(v);
      return v;
    }
    while (true) {
      auto item = parse_value(depth + 1);
      if (!item) return item;
      items.push_back(std::move(*item));
      skip_ws();
      if (i_ >= s_.size()) return fail("EOF while parsing a list");
      char c = s_[i_];
      // Consumed before it is judged, so that a closing bracket counts into the array's end
      // position and a wrong byte into the error's.
      advance();
      if (c == ']') break;
      if (c != ',') return fail("expected `,` or `]`");
      skip_ws();
      // Without this look ahead, "[1,]" would fail in parse_value as "expected value"; here it is
      // a trailing comma at column 4.
      if (i_ < s_.size() && s_[i_] == ']') {
        advance();
        return fail("trailing comma");
      }
    }
    Value v(std::move(items));
    mark(v);
    return v;
  }

  Result<Value> parse_object(int depth) {
    if (depth >= kMaxDepth) return fail("recursion limit exceeded");
    advance();  // {
    Object members;
    members.reserve(8);
    skip_ws();
    if (i_ >= s_.size()) return fail("EOF while parsing an object");
    if (s_[i_] == '}') {
      advance();
      Value v(std::move(members));
      mark(v);
      return v;
    }
    while (true) {
      skip_ws();
      if (i_ >= s_.size()) return fail("EOF while parsing an object");
      if (s_[i_] != '"') {
        advance();
        // An empty object has already returned, so a closing brace met here can only follow a
        // comma.
        return fail(s_[i_ - 1] == '}' ? "trailing comma" : "key must be a string");
      }
      advance();
      auto key = parse_string();
      if (!key) return std::unexpected(key.error());
      // Taken right after the closing quote, before white space and the value move the cursor on;
      // read_record uses it to place duplicate-field errors.
      std::uint32_t key_line = line_, key_col = col_;
      skip_ws();
      if (i_ >= s_.size()) return fail("EOF while parsing an object");
      if (s_[i_] != ':') {
        advance();
        return fail("expected `:`");
      }
      advance();
      auto value = parse_value(depth + 1);
      if (!value) return value;
      // Duplicates are stored too: read_record has to see them to refuse them, and to_document
      // settles them.
      members.push_back(Member{std::move(*key), std::move(*value), key_line, key_col});
      skip_ws();
      if (i_ >= s_.size()) return fail("EOF while parsing an object");
      char c = s_[i_];
      advance();
      if (c == '}') break;
      if (c != ',') return fail("expected `,` or `}`");
    }
    Value v(std::move(members));
    mark(v);
    return v;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t col_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).run(); }

// Works from the outside in, moving values instead of copying them, and keeps their positions.
// Scalars come back unchanged.
Value to_document(Value v) {
  if (v.is_array()) {
    for (Value& item : v.as_array()) item = to_document(std::move(item));
  } else if (v.is_object()) {
    Object& o = v.as_object();
    // Stable sort keeps the read order among equal keys; the last one wins.
    std::stable_sort(o.begin(), o.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    Object out;
    out.reserve(o.size());
    for (Member& m : o) {
      m.value = to_document(std::move(m.value));
      // Sorting has made equal keys neighbours, so comparing with the last one kept is enough:
      // b=1, a=2, b=3 becomes a=2, b=3. The later value replaces the earlier one whole; nested
      // objects are not merged.
      if (!out.empty() && out.back().key == m.key) {
        out.back() = std::move(m);
      } else {
        out.push_back(std::move(m));
      }
    }
    o = std::move(out);
  }
  return v;
}

Result<Value> parse_document(std::string_view text) {
  auto v = parse(text);
  if (!v) return v;
  return to_document(std::move(*v));
}

}  // namespace zv::json
