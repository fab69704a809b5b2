// Small UTF-8 text helpers used where paths and settings become text.
//
// Pure functions on bytes; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv::core {

// One character read from UTF-8 bytes.
struct Utf8Char {
  char32_t code_point = 0;  // 0 when !valid
  std::size_t length = 1;   // bytes consumed: the maximal ill-formed subpart when !valid
  bool valid = false;
};

// The character that starts at bytes[i]; requires i < bytes.size(). Overlong
// forms, surrogates and values past U+10FFFF are ill-formed.
Utf8Char decode_utf8_char(std::string_view bytes, std::size_t i);

// Whether the character has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, every ill-formed sequence replaced by one U+FFFD
// (the maximal ill-formed subpart rule).
std::string utf8_lossy(std::string_view bytes);

// The text without the characters of the Unicode White_Space property at
// either end; ill-formed bytes count as non-space.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace zv::core
