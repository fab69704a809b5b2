// Small UTF-8 text helpers used where paths and settings become text.
//
// Pure functions on bytes; any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace zv::config {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, every ill-formed sequence replaced by one U+FFFD
// (the maximal ill-formed subpart rule).
std::string utf8_lossy(std::string_view bytes);

// The text without the characters of the Unicode White_Space property at
// either end; ill-formed bytes count as non-space.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace zv::config
