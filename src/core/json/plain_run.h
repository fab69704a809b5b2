#pragma once

// Shared by the JSON parser and writer and by the notes index's quick reader;
// not part of the json.h contract.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text/ascii.h"

namespace zv::json::detail {

// Length of the longest prefix of [p, p + n) made of bytes that a JSON string
// holds as they are: not a control character, quotation mark or backslash
// (and, when stop_at_non_ascii, below 0x80). Looks at eight bytes at a time.
inline std::size_t plain_run(const char* p, std::size_t n, bool stop_at_non_ascii) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    std::uint64_t quote = x ^ (kOnes * '"');
    std::uint64_t slash = x ^ (kOnes * '\\');
    std::uint64_t special = ((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash);
    special &= kHigh;
    if (stop_at_non_ascii) special |= x & kHigh;
    if (special != 0) break;
  }
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '"' || c == '\\' || (stop_at_non_ascii && c >= 0x80)) break;
  }
  return i;
}

// Appends the UTF-8 bytes of a code point (at most U+10FFFF, not a surrogate).
inline void append_code_point(std::string& out, unsigned cp) {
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

// What decode_escape met.
enum class EscapeFault {
  none,
  end,             // the text ends inside the escape
  invalid,         // an escape JSON does not know, or a digit that is not hexadecimal
  lone_surrogate,  // a trailing surrogate first, or a leading one followed by no trailing one
  unpaired,        // a leading surrogate not followed by another escape of four digits
};

inline EscapeFault read_hex4(std::string_view s, std::size_t& i, unsigned& cp) {
  cp = 0;
  for (int k = 0; k < 4; ++k) {
    if (i >= s.size()) return EscapeFault::end;
    const int digit = core::hex_digit_value(s[i++]);
    if (digit < 0) return EscapeFault::invalid;
    cp = (cp << 4) | static_cast<unsigned>(digit);
  }
  return EscapeFault::none;
}

// Appends what the escape whose backslash is s[i] stands for. `i` moves past
// every byte read: past the escape, or on a fault past the byte that showed
// it (at the end of the text, or for "unpaired" just after the four digits).
inline EscapeFault decode_escape(std::string_view s, std::size_t& i, std::string& out) {
  ++i;  // the backslash
  if (i >= s.size()) return EscapeFault::end;
  const char e = s[i++];
  switch (e) {
    case '"':
    case '\\':
    case '/':
      out.push_back(e);
      return EscapeFault::none;
    case 'b':
      out.push_back('\b');
      return EscapeFault::none;
    case 'f':
      out.push_back('\f');
      return EscapeFault::none;
    case 'n':
      out.push_back('\n');
      return EscapeFault::none;
    case 'r':
      out.push_back('\r');
      return EscapeFault::none;
    case 't':
      out.push_back('\t');
      return EscapeFault::none;
    case 'u':
      break;
    default:
      return EscapeFault::invalid;
  }
  unsigned cp = 0;
  if (const EscapeFault f = read_hex4(s, i, cp); f != EscapeFault::none) return f;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return EscapeFault::lone_surrogate;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (i + 1 >= s.size() || s[i] != '\\' || s[i + 1] != 'u') return EscapeFault::unpaired;
    i += 2;
    unsigned low = 0;
    if (const EscapeFault f = read_hex4(s, i, low); f != EscapeFault::none) return f;
    if (low < 0xDC00 || low > 0xDFFF) return EscapeFault::lone_surrogate;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_code_point(out, cp);
  return EscapeFault::none;
}

}  // namespace zv::json::detail
