#include "core/text/ascii.h"

#include <gtest/gtest.h>

namespace zv::core {
namespace {

TEST(Ascii, LowersOnlyTheAsciiCapitals) {
  EXPECT_EQ(ascii_lower("Content-TYPE: Text/HTML"), "content-type: text/html");
  EXPECT_EQ(ascii_lower("ÄÖ笔记 @[Z]`"), "ÄÖ笔记 @[z]`");
  EXPECT_EQ(ascii_lower(std::string_view("A\0\xC3\x84", 4)), std::string_view("a\0\xC3\x84", 4));
}

TEST(Ascii, UppersOnlyTheAsciiSmallLetters) {
  EXPECT_EQ(ascii_upper("setup-x64.exe {z}"), "SETUP-X64.EXE {Z}");
  EXPECT_EQ(ascii_upper("äö笔记 `a@"), "äö笔记 `A@");
  EXPECT_EQ(ascii_upper(std::string_view("z\0\xC3\xA4", 4)), std::string_view("Z\0\xC3\xA4", 4));
}

}  // namespace
}  // namespace zv::core
