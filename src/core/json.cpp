/*
 * Reads JSON text into a tree of Values, writes trees or streamed calls back as text, and converts
 * Values to plain C++ types with positioned errors. Parser walks the text once by recursive
 * descent and stamps each Value with the line and column where it ended; the read_ functions put
 * that position in their errors. parse keeps members in read order with duplicates, while
 * parse_document also sorts them by key and keeps the last of equal keys. Parser and append_quoted
 * share plain_run to skip over ordinary bytes quickly.
 */
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace zv::json {

std::string Error::to_string() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// ---- Value ----

Kind Value::kind() const {
  // The numbers are positions of the alternatives in data_, so reordering the variant means
  // changing this switch too. Three alternatives (unsigned, signed and double) share the one kind
  // number.
  switch (data_.index()) {
    case 0: return Kind::null;
    case 1: return Kind::boolean;
    case 2:
    case 3:
    case 4: return Kind::number;
    case 5: return Kind::string;
    case 6: return Kind::array;
    default: return Kind::object;
  }
}

// Gives each integer one stored form: zero and above become unsigned, and only negatives stay
// signed. Thus 5 set from a signed value matches a parsed 5 by alternative, and read_u64 can treat
// a signed value as out of range.
void Value::normalise_int() {
  if (auto* i = std::get_if<std::int64_t>(&data_); i && *i >= 0) {
    data_ = static_cast<std::uint64_t>(*i);
  }
}

// Integers above 2^53 may be rounded here. On a Value that is not a number the last std::get
// throws.
double Value::as_double() const {
  if (auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  if (auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  return std::get<double>(data_);
}

// Searches from the back so that the last of several equal keys wins, the same choice to_document
// makes. It is a linear scan, so it also works on members that are not sorted. The result points
// into the member storage, and adding members can invalidate it.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = as_object();
  for (auto it = o.rbegin(); it != o.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

// Inserts or replaces by binary search, so the members must already be sorted by key, as
// to_document leaves them. After push_member has added keys out of order, the search can miss an
// existing key. A Value that is not an object loses its content and becomes an empty object first.
Value& Value::set(std::string_view key, Value v) {
  if (!is_object()) data_ = Object{};
  Object& o = as_object();
  auto it = std::lower_bound(o.begin(), o.end(), key,
                             [](const Member& m, std::string_view k) { return m.key < k; });
  if (it != o.end() && it->key == key) {
    it->value = std::move(v);
  } else {
    o.insert(it, Member{std::string(key), std::move(v)});
  }
  return *this;
}

// Appends without looking for an equal key and without sorting, so the caller decides the order
// and answers for duplicates.
Value& Value::push_member(std::string key, Value v) {
  if (!is_object()) data_ = Object{};
  as_object().push_back(Member{std::move(key), std::move(v)});
  return *this;
}

bool Value::operator==(const Value& other) const {
  if (kind() != other.kind()) return false;
  if (is_number()) {
    // Numbers held in the same form compare exactly. Mixed forms compare as doubles, so the
    // integer 1 equals 1.0, and 2^53 + 1 also equals the double 2^53 because the conversion rounds
    // it.
    if (data_.index() == other.data_.index()) return data_ == other.data_;
    return as_double() == other.as_double();
  }
  return data_ == other.data_;
}

// Supplies the "found" half of the messages built by invalid_type. Scalars show their content,
// while arrays and objects show only their kind, which keeps messages short for large values.
std::string Value::describe() const {
  switch (kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::number:
      if (is_u64()) return fmt::format("integer `{}`", as_u64());
      if (is_i64()) return fmt::format("integer `{}`", as_i64());
      return fmt::format("floating point `{}`", format_double(std::get<double>(data_)));
    case Kind::string: {
      std::string out = "string ";
      append_quoted(out, as_string());
      return out;
    }
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "value";
}

// ---- Parser ----

namespace {

// Length of the longest prefix of [p, p + n) made of bytes that a JSON string
// holds as they are: not a control character, quotation mark or backslash
// (and, when stop_at_non_ascii, below 0x80). Looks at eight bytes at a time.
std::size_t plain_run(const char* p, std::size_t n, bool stop_at_non_ascii) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // memcpy allows a load from any alignment. Byte order does not matter, because the word is
    // only tested for whether it holds a special byte, not where.
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    // XOR turns a matching byte into zero, and zero is what the subtraction below detects.
    std::uint64_t quote = x ^ (kOnes * '"');
    std::uint64_t slash = x ^ (kOnes * '\\');
    // A byte under the limit borrows and sets its top bit: 0x0A - 0x20 gives 0xEA, while 0x41 -
    // 0x20 gives 0x21. The & ~x term drops bytes that had the top bit from the start, such as
    // 0xE9. A borrow can mark a neighbour wrongly, but only when a real match lies below it, so
    // the yes or no answer for the word stays exact.
    std::uint64_t special = ((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash);
    special &= kHigh;
    if (stop_at_non_ascii) special |= x & kHigh;
    if (special != 0) break;
  }
  // Finds the exact stopping byte inside the word that ended the loop above, and handles a tail of
  // fewer than eight bytes.
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == '\\' || (stop_at_non_ascii && c >= 0x80)) break;
  }
  return i;
}

// Bounds the recursion of parse_value. The outermost container has depth 0, so 128 nested
// containers are accepted and the 129th is refused.
constexpr int kMaxDepth = 128;

// Recursive descent over s_, with i_ as the next byte to read and line_ and col_ as the position
// of the last byte consumed. Methods that find a wrong byte usually consume it before calling
// fail, so that the error points at that byte. The parser holds only a view, so the text must
// outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<Value> run() {
    auto v = parse_value(0);
    if (!v) return v;
    skip_ws();
    // Only white space may follow the top-level value, so "1 2" fails at the 2.
    if (i_ < s_.size()) {
      advance();
      return fail("trailing characters");
    }
    return v;
  }

 private:
  std::unexpected<Error> fail(std::string message) const {
    return std::unexpected(Error{std::move(message), line_, col_});
  }

  // Consumes one byte, tracking the position of the last consumed byte.
  void advance() {
    if (s_[i_] == '\n') {
      ++line_;
      // The next byte consumed becomes column 1, so columns count from 1 while 0 means just after
      // a line break.
      col_ = 0;
    } else {
      ++col_;
    }
    ++i_;
  }

  void skip_ws() {
    const std::size_t n = s_.size();
    // Works on local copies of the index and column and stores them back after the loop. line_ is
    // changed directly, so both stores must stay for the position to remain consistent.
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

  // Called after a value's last byte is consumed, so the position is that of the closing quote,
  // bracket or final digit, not of the start.
  void mark(Value& v) const { v.set_position(line_, col_); }

  // Picks the rule from the first byte. The depth passes unchanged to the container parsers, which
  // check it and add one for their children.
  Result<Value> parse_value(int depth) {
    skip_ws();
    if (i_ >= s_.size()) return fail("EOF while parsing a value");
    char c = s_[i_];
    switch (c) {
      case 'n': return parse_literal("null", Value());
      case 't': return parse_literal("true", Value(true));
      case 'f': return parse_literal("false", Value(false));
      case '"': {
        advance();
        auto str = parse_string();
        if (!str) return std::unexpected(str.error());
        Value v(std::move(*str));
        mark(v);
        return v;
      }
      case '[': return parse_array(depth);
      case '{': return parse_object(depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
        advance();
        return fail("expected value");
    }
  }

  // Compares byte by byte so that an error falls on the first difference: "nul" is an end of
  // input, "nux" fails at the x. Whatever follows the word is left to the caller, so "nullx" fails
  // there.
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

  // Checks the JSON number grammar by hand first, because from_chars accepts forms that JSON
  // forbids, such as a leading zero. The checked text is then converted as an integer if it has no
  // fraction or exponent, and otherwise as a double.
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
      // A zero may not be followed by another digit, so 0 and 0.5 pass while 01 fails.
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
          // An integer cannot hold negative zero, so "-0" is stored as a double to keep its sign.
          v = x == 0 ? Value(-0.0) : Value(x);
          mark(v);
          return v;
        }
      } else {
        std::uint64_t x = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
        if (ec == std::errc() && p == text.data() + text.size()) {
          v = Value(x);
          mark(v);
          return v;
        }
      }
    }
    // Reached by fractions, exponents and integers too large for 64 bits. For example,
    // 18446744073709551616 is one past the unsigned range and becomes a double.
    double d = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is out of range.
      if (std::fabs(d) > 1.0 || std::isinf(d)) return fail("number out of range");
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || !std::isfinite(d)) {
      return fail("number out of range");
    }
    v = Value(d);
    mark(v);
    return v;
  }

  Result<unsigned> hex4() {
    unsigned cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) return fail("EOF while parsing a string");
      char c = s_[i_];
      advance();
      cp <<= 4;
      if (c >= '0' && c <= '9') {
        cp |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        cp |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        cp |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return fail("invalid escape");
      }
    }
    return cp;
  }

  // Writes the lead byte with the high bits and then six bits per following byte. For 0xE9 the
  // lead is 0xC0 | 3 = 0xC3 and the next is 0x80 | 0x29 = 0xA9. Surrogates are not checked here;
  // parse_string has already refused or joined them.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // Length of the valid UTF-8 sequence at s_[i_] (lead byte >= 0x80), or 0.
  std::size_t utf8_sequence_length() const {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    unsigned char c = b(0);
    std::size_t n = 0;
    unsigned cp = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 would exceed
    // 0x10FFFF, so none of them has a branch.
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
    // This test must come before the loop, which reads n bytes from i_ without checking the end.
    if (i_ + n > s_.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Refuses characters written with more bytes than needed: E0 80 80 decodes to 0, below 0x800.
    // The next line refuses encoded surrogates, such as ED A0 80 for 0xD800.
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
      if (run > i_) {
        out.append(s_.data() + i_, run - i_);
        // A plain run holds no line break, since control characters end it, so only the column
        // moves.
        col_ += static_cast<std::uint32_t>(run - i_);
        i_ = run;
      }
      if (i_ >= s_.size()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        advance();
        return out;
      }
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
        // A multi-byte character counts as one column, so columns in strings count characters, not
        // bytes.
        ++col_;
        continue;
      }
      advance();  // backslash
      if (i_ >= s_.size()) return fail("EOF while parsing a string");
      char e = s_[i_];
      advance();
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto cp = hex4();
          if (!cp) return std::unexpected(cp.error());
          unsigned code = *cp;
          // A low surrogate is valid only as the second half of a pair, and that half is read
          // further down, so meeting one here is an error.
          if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              return fail("unexpected end of hex escape");
            }
            advance();
            advance();
            auto low = hex4();
            if (!low) return std::unexpected(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default: return fail("invalid escape");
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
      advance();
      if (c == ']') break;
      if (c != ',') return fail("expected `,` or `]`");
      skip_ws();
      // Checked here because parse_value would otherwise report the bracket as "expected value".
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
    // Members are kept in the order read, duplicates included, so that a later step can either
    // merge them or report them.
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
        // The offending byte has just been consumed, so it is at i_ - 1. An empty object returned
        // earlier, which means a closing brace seen here can only follow a comma.
        return fail(s_[i_ - 1] == '}' ? "trailing comma" : "key must be a string");
      }
      advance();
      auto key = parse_string();
      if (!key) return std::unexpected(key.error());
      // Taken before the value is parsed, so the member remembers where its key ended. The value
      // carries its own position.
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

// Normalises the tree from the outside in, recursing through arrays and members. Sorted, unique
// keys are what Value::set needs for its binary search.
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
      // Equal keys are neighbours after the sort, in read order, so overwriting keeps the last:
      // {"b":1,"a":2,"b":3} becomes a = 2, b = 3.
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

// ---- Writer ----

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  // Start of the text not yet copied. For a, line break, b the loop copies "a", writes the escape
  // and moves this to 2, and the append after the loop copies "b".
  std::size_t run = 0;
  for (std::size_t i = plain_run(s.data(), s.size(), false); i < s.size();
       i += 1 + plain_run(s.data() + i + 1, s.size() - i - 1, false)) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\t': esc = "\\t"; break;
      case '\n': esc = "\\n"; break;
      case '\f': esc = "\\f"; break;
      case '\r': esc = "\\r"; break;
      default: break;
    }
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

// Expects a finite value; Writer::number turns the others into null before calling. The result has
// a point or an exponent in it, so parsing it gives a double again rather than an integer.
std::string format_double(double v) {
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  // Shortest digits and their decimal exponent, then laid out as the
  // shortest-round-trip formatters of other JSON writers do.
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double.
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
  // from_chars accepts a minus sign but not a plus, and to_chars writes "e+03".
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // position of the decimal point relative to the digits
  std::string out = negative ? "-" : "";
  // Whole numbers: 1500 has digits "15" and kk = 4, so two zeros are added to make "1500.0". Up to
  // 16 places are written out; 1e16 has kk = 17 and takes the exponent form.
  if (length <= kk && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    // The next case has the point inside the digits: 12.5 has digits "125" and kk = 2.
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // Very large or very small values keep one digit before the point. 1e-6 has kk = -5, just past
    // the limit above, and prints as "1e-6", while 1e-5 prints as "0.00001".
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
  // Two spaces per open container, so callers must push or pop the frame before calling.
  out_.append(stack_.size() * 2, ' ');
}

// Runs before each value and each key to place the separator. A value straight after key() gets
// none, because the comma and indent were already written in front of the key. At the top level
// nothing is added either, so several top-level values would run together.
void Writer::before_value() {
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
  before_value();
  out_.push_back('{');
  stack_.push_back(Frame{true});
  return *this;
}

Writer& Writer::end_object() {
  // Read before the pop, which destroys the frame. The pop in turn comes before the indent, so
  // that the brace lines up with the line that opened the object. Needs an open container, since
  // back() on an empty stack is undefined.
  bool empty = stack_.back().empty;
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
  // Tells the next before_value() that its separator is already written, so exactly one value must
  // follow each key.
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
  // Enough for the 20 digits of the largest unsigned value. to_chars adds no terminator, so the
  // end comes from r.ptr.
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
  // JSON has no form for NaN or infinity. This returns before before_value(), because null() makes
  // that call itself and a second one would add another separator.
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

// Replays a tree through the streaming calls, so it can be used for a single member or item in the
// middle of a streamed document. Members go out in stored order, duplicates included. Recursion is
// as deep as the tree.
Writer& Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::null: return null();
    case Kind::boolean: return boolean(v.as_bool());
    case Kind::number:
      // Integers are tried first so that they keep all their digits instead of passing through a
      // double.
      if (v.is_u64()) return number(v.as_u64());
      if (v.is_i64()) return number(v.as_i64());
      return number(v.as_double());
    case Kind::string: return string(v.as_string());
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

// ---- Record reading ----

Error invalid_type(const Value& v, std::string_view expected) {
  return Error{fmt::format("invalid type: {}, expected {}", v.describe(), expected), v.line(), v.column()};
}

// For a value of the right type but outside the accepted range or set; the caller words the found
// part.
Error invalid_value(const Value& v, std::string_view unexpected, std::string_view expected) {
  return Error{fmt::format("invalid value: {}, expected {}", unexpected, expected), v.line(), v.column()};
}

Error invalid_length(const Value& v, std::size_t len, std::string_view expected) {
  return Error{fmt::format("invalid length {}, expected {}", len, expected), v.line(), v.column()};
}

Error custom_error(const Value& v, std::string message) { return Error{std::move(message), v.line(), v.column()}; }

Result<std::string> read_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.as_string();
}

Result<bool> read_bool(const Value& v) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.as_bool();
}

Result<std::uint64_t> read_u64(const Value& v) {
  if (v.is_u64()) return v.as_u64();
  // A signed value here is negative, so it is an integer out of range. A double is a wrong type,
  // even 3.0.
  if (v.is_i64()) return std::unexpected(invalid_value(v, v.describe(), "u64"));
  return std::unexpected(invalid_type(v, "u64"));
}

Result<std::uint32_t> read_u32(const Value& v) {
  if (v.is_u64()) {
    if (v.as_u64() > 0xFFFFFFFFull) return std::unexpected(invalid_value(v, v.describe(), "u32"));
    return static_cast<std::uint32_t>(v.as_u64());
  }
  if (v.is_i64()) return std::unexpected(invalid_value(v, v.describe(), "u32"));
  return std::unexpected(invalid_type(v, "u32"));
}

Result<std::int64_t> read_i64(const Value& v) {
  if (v.is_i64()) return v.as_i64();
  if (v.is_u64()) {
    // Compared as unsigned before the cast, so that a value such as 2^63 is reported instead of
    // turning negative.
    if (v.as_u64() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(invalid_value(v, v.describe(), "i64"));
    }
    return static_cast<std::int64_t>(v.as_u64());
  }
  return std::unexpected(invalid_type(v, "i64"));
}

// Accepts integers as well, so 3 reads as 3.0; large ones may be rounded by as_double.
Result<double> read_f64(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.as_double();
}

Result<std::vector<std::string>> read_string_list(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.as_array().size());
  for (const Value& item : v.as_array()) {
    auto s = read_string(item);
    // The first item that is not a string ends the reading, and the error carries that item's own
    // position.
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

namespace detail {

std::string struct_expectation(std::string_view name, std::size_t count) {
  return fmt::format("struct {} with {} element{}", name, count, count == 1 ? "" : "s");
}

// The absent key has no position of its own, so the error points at the end of the value passed
// in.
Error missing_field(const Value& at, std::string_view key) {
  return Error{fmt::format("missing field `{}`", key), at.line(), at.column()};
}

// Takes a bare position rather than a Value, so a caller can pass the one stored with a Member's
// key.
Error duplicate_field(std::uint32_t line, std::uint32_t column, std::string_view key) {
  return Error{fmt::format("duplicate field `{}`", key), line, column};
}

}  // namespace detail

}  // namespace zv::json
