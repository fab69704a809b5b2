/*
 * Pins the ASCII-only case mapping and hex digit helpers at the edges of their ranges, where bytes
 * outside ASCII and embedded NULs must pass through unchanged or be refused.
 */
#include "core/text/ascii.h"

#include <gtest/gtest.h>

namespace zv::core {
namespace {

TEST(Ascii, LowersOnlyTheAsciiCapitals) {
  EXPECT_EQ(ascii_lower("Content-TYPE: Text/HTML"), "content-type: text/html");
  // "@" and "[" are the neighbours of A to Z, and "`" comes just before "a", so a range one too
  // wide shows here.
  EXPECT_EQ(ascii_lower("ÄÖ笔记 @[Z]`"), "ÄÖ笔记 @[z]`");
  EXPECT_EQ(ascii_lower(std::string_view("A\0\xC3\x84", 4)), std::string_view("a\0\xC3\x84", 4));
}

TEST(Ascii, UppersOnlyTheAsciiSmallLetters) {
  EXPECT_EQ(ascii_upper("setup-x64.exe {z}"), "SETUP-X64.EXE {Z}");
  EXPECT_EQ(ascii_upper("äö笔记 `a@"), "äö笔记 `A@");
  EXPECT_EQ(ascii_upper(std::string_view("z\0\xC3\xA4", 4)), std::string_view("Z\0\xC3\xA4", 4));
}

TEST(Ascii, HexDigitsOfEitherCaseAndNothingBesideThem) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  // The bytes just outside each range, and a UTF-8 lead byte.
  for (const char c : {'/', ':', '`', 'g', '@', 'G', '\0', '\xEF'}) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
  EXPECT_TRUE(is_hex_digits("09afAF"));
  // Holds for empty text too, so a caller that needs at least one digit has to check the length
  // itself.
  EXPECT_TRUE(is_hex_digits(""));
  EXPECT_FALSE(is_hex_digits("0x1F"));
  // Stopping at the NUL would leave "ab" and wrongly pass.
  EXPECT_FALSE(is_hex_digits(std::string_view("ab\0c", 4)));
}

}  // namespace
}  // namespace zv::core
