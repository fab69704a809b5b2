#include "core/text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zv::core {
namespace {

TEST(UnicodeText, DecodesOneCharacterOrTheIllFormedPartThatEndsIt) {
  struct Case {
    const char* bytes;
    std::size_t at;
    char32_t code_point;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"a", 0, U'a', 1, true},
      {"\xC3\xA9", 0, U'\u00E9', 2, true},
      {"x\xE7\xAC\x94", 1, U'\u7B14', 3, true},
      {"\xF0\x9F\x93\x9D", 0, U'\U0001F4DD', 4, true},
      {"\xC0\xAF", 0, 0, 1, false},          // overlong "/"
      {"\xED\xA0\x80", 0, 0, 1, false},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0, 1, false},  // past U+10FFFF
      {"\xE7\xAC", 0, 0, 2, false},          // cut short
      {"\xE7\xACx", 0, 0, 2, false},         // broken off by ASCII
      {"\x80", 0, 0, 1, false},              // a lone continuation byte
  };
  for (const auto& c : cases) {
    const Utf8Char got = decode_utf8_char(c.bytes, c.at);
    EXPECT_EQ(got.valid, c.valid) << c.bytes;
    EXPECT_EQ(got.code_point, c.code_point) << c.bytes;
    EXPECT_EQ(got.length, c.length) << c.bytes;
  }
}

TEST(UnicodeText, WhiteSpaceIsTheUnicodeSetNotTheZeroWidthOnes) {
  for (char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u2007', U'\u2028', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E', U'\0'}) {
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(trim_unicode_whitespace("\u3000 笔记\u00A0\n"), "笔记");
}

// The check reads whole words of ASCII at a time: each sequence is tried at
// every offset of a word, followed by nothing or by ASCII up to past the next word.
TEST(UnicodeText, ValidityIsTheSameAtEveryOffsetAroundTheWordsReadAtOnce) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"\xC3\xA9", true},
      {"\xE7\xAC\x94", true},
      {"\xF0\x9F\x93\x9D", true},
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xEF\xBF\xBD\xC3\xA9", true},  // two in a row
      {"\xC0\xAF", false},             // overlong "/"
      {"\xE0\x80\xAF", false},         // overlong in three bytes
      {"\xF0\x80\x80\xAF", false},     // overlong in four bytes
      {"\xED\xA0\x80", false},         // a surrogate
      {"\xED\xBF\xBF", false},         // the last surrogate
      {"\xF4\x90\x80\x80", false},     // past U+10FFFF
      {"\xE7\xAC", false},             // cut short
      {"\xF0\x9F\x93", false},         // cut short after three of four
      {"\xE7", false},                 // a lead byte alone
      {"\x80", false},                 // a lone continuation byte
      {"\xC3\xA9\xA9", false},         // one continuation too many
      {"\xFF", false},
      {std::string_view("\0", 1), true},  // NUL is ASCII
  };
  for (const auto& c : cases) {
    for (std::size_t before = 0; before < 16; ++before) {
      for (std::size_t after = 0; after < 10; ++after) {
        const std::string text = std::string(before, 'a') + std::string(c.bytes) + std::string(after, 'z');
        EXPECT_EQ(is_valid_utf8(text), c.valid) << testing::PrintToString(std::string(c.bytes)) << " after " << before
                                                << " and before " << after << " ASCII bytes";
      }
    }
  }
  // An ill-formed byte far behind a long run of ASCII.
  std::string long_text(4099, 'x');
  EXPECT_TRUE(is_valid_utf8(long_text));
  long_text[4097] = '\x80';
  EXPECT_FALSE(is_valid_utf8(long_text));
}

}  // namespace
}  // namespace zv::core
