// WindowBounds in JSON, pixel rounding, label-safe ids and page addresses.
#include "desktop/window_bounds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zv::desktop {
namespace {

// Checks the helpers that carry window geometry and names between JSON, pixels, labels and page
// addresses. The JSON and label cases are tables run in a loop, with the input printed on failure
// to tell the rows apart. The rounding and address cases are direct comparisons.
TEST(WindowBoundsJson, ReadsObjectsAndFourNumberArraysAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<WindowBounds> expected;
  } cases[] = {
      {R"({"x":-10,"y":0,"width":320,"height":420})", WindowBounds{-10, 0, 320, 420}},
      {R"({"height":4,"width":3,"y":2,"x":1,"extra":true})", WindowBounds{1, 2, 3, 4}},
      {"[10,-5,300,200]", WindowBounds{10, -5, 300, 200}},
      {"[1,2,3]", std::nullopt},
      {"[1,2,3,4,5]", std::nullopt},
      {R"({"x":1.5,"y":0,"width":1,"height":1})", std::nullopt},
      {R"({"x":0,"y":0,"width":-1,"height":1})", std::nullopt},
      {R"({"x":2147483648,"y":0,"width":1,"height":1})", std::nullopt},
      {R"({"x":0,"y":0,"width":4294967296,"height":1})", std::nullopt},
      {R"({"x":0,"y":0,"width":1})", std::nullopt},
      {R"({"x":0,"x":1,"y":0,"width":1,"height":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    // Each row is well-formed JSON, the repeated "x" included, so a refusal has to come from
    // read_window_bounds and not from the parser.
    ASSERT_TRUE(v) << c.text;
    auto r = read_window_bounds(*v);
    if (c.expected) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
      EXPECT_EQ(*r, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(r) << c.text;
    }
  }
  EXPECT_EQ(json::to_string(WindowBounds{-10, 0, 320, 420}), R"({"x":-10,"y":0,"width":320,"height":420})");
}

TEST(PixelRounding, HalvesGoAwayFromZeroAndValuesAreClamped) {
  EXPECT_EQ(physical_size(260, 1.5), 390u);
  EXPECT_EQ(physical_size(0.5, 1.0), 1u);
  EXPECT_EQ(physical_size(-3, 2.0), 0u);
  // Values out of range stop at the limits of the 32-bit result: 1e12 becomes 4294967295 here, and
  // -1e12 becomes -2147483648 as a coordinate.
  EXPECT_EQ(physical_size(1e12, 1.0), 4294967295u);
  EXPECT_EQ(physical_coord(-0.5, 1.0), -1);
  EXPECT_EQ(physical_coord(2.5, 1.0), 3);
  EXPECT_EQ(physical_coord(std::nan(""), 2.0), 0);
  EXPECT_EQ(physical_coord(-1e12, 1.0), -2147483648);
  EXPECT_EQ(logical_length(390, 1.5), 260);
  // 301 / 2.0 is 150.5, which rounds to 151. A scale of 0 cannot be divided by, so the length
  // comes back unchanged.
  EXPECT_EQ(logical_length(301, 2.0), 151);
  EXPECT_EQ(logical_length(300, 0), 300);
}

TEST(LabelSafeId, KeepsLettersDigitsUnderscoreAndDashAndTrimsDashes) {
  struct Case {
    const char* id;
    const char* label;
  } cases[] = {
      {"a b/c", "a-b-c"}, {"--x--", "x"}, {"3f2a-00b1_Z", "3f2a-00b1_Z"}, {"笔记", ""}, {"a&b=c#d", "a-b-c-d"},
  };
  // The fourth id has no ASCII character to keep, so its label is empty; an empty result is valid.
  for (const auto& c : cases) EXPECT_EQ(label_safe_id(c.id), c.label) << c.id;
}

TEST(PageAddress, PercentEncodesEveryValue) {
  EXPECT_EQ(page_address("tile", {{"noteId", "a&view=main#x"}}), "index.html?view=tile&noteId=a%26view%3Dmain%23x");
  EXPECT_EQ(page_address("tile", {{"noteId", "a/b c"}, {"edit", "1"}}), "index.html?view=tile&noteId=a%2Fb%20c&edit=1");
  // A character outside ASCII is encoded byte by byte from its UTF-8 form, three bytes here.
  EXPECT_EQ(page_address("notepad", {{"noteId", "笔"}}), "index.html?view=notepad&noteId=%E7%AC%94");
  EXPECT_EQ(page_address("calendar"), "index.html?view=calendar");
}

}  // namespace
}  // namespace zv::desktop
