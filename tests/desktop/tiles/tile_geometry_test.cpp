// Placement arithmetic on fake monitors at scales 1, 1.5 and 2.
#include "desktop/tiles/tile_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fake_monitor.h"

namespace zv::desktop::tiles {
namespace {

// Runs the placement functions on made-up monitors and compares the rectangles they return, with
// no window involved. Most checks are tables whose rows hold the input and the expected result.
// Tile and dialog sizes go in as logical sizes and come out in physical pixels, so the same
// request gives other numbers at another scale. This helper makes a monitor 40 pixels taller than
// the wanted work area, to leave room for the panel, and then moves the work area to the given
// place. A missing monitor is a case of its own for the functions that take an optional one.
platform::Monitor monitor(double scale, platform::PhysicalPosition work_at, platform::PhysicalSize work) {
  platform::Monitor m = test_support::monitor_with_panel(0, work.width, work.height + 40, scale);
  m.work_position = work_at;
  return m;
}

const platform::Monitor kScale1 = monitor(1.0, {0, 0}, {1920, 1040});
const platform::Monitor kScale15 = monitor(1.5, {0, 0}, {1920, 1040});
// The work area starts at 100,50 so that a result which forgets to add its origin comes out wrong.
const platform::Monitor kScale2 = monitor(2.0, {100, 50}, {3840, 2000});

struct DefaultRectCase {
  // Becomes part of the gtest name, so it must be unique in its table and consist of letters,
  // digits and underscores.
  const char* name;
  std::optional<platform::Monitor> primary;
  platform::LogicalSize size;
  std::vector<WindowBounds> tiles;
  std::optional<WindowBounds> expected;
};
// gtest finds PrintTo through the namespace of its argument, so it has to stay beside the struct;
// a failure then shows the row's name.
void PrintTo(const DefaultRectCase& c, std::ostream* os) { *os << c.name; }

class DefaultTileRect : public ::testing::TestWithParam<DefaultRectCase> {};

TEST_P(DefaultTileRect, PlacesANewTileAtTheRightEdgeBelowTheLowestTile) {
  const auto& c = GetParam();
  EXPECT_EQ(default_tile_rect(c.primary, c.size, c.tiles), c.expected);
}

// The gap is 40 logical pixels at the right and 72 at the top. At scale 1.5 a tile is 390 wide, so
// x is 1920 - 60 - 390 = 1470 and y is 108. With other tiles present y is the lowest top plus 50,
// here 300 + 50 = 350. After a tile at 900 it would be 950, which is pulled back to 1040 - 260 =
// 780. A tile too wide for the work area keeps its width and starts at the left edge.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultTileRect,
    ::testing::Values(
        DefaultRectCase{"FirstTileAtScale1", kScale1, {260, 260}, {}, WindowBounds{1620, 72, 260, 260}},
        DefaultRectCase{"FirstTileAtScale15", kScale15, {260, 260}, {}, WindowBounds{1470, 108, 390, 390}},
        DefaultRectCase{"FirstTileAtScale2OnAnOffsetWorkArea",
                        kScale2,
                        {260, 260},
                        {},
                        WindowBounds{100 + 3840 - 80 - 520, 50 + 144, 520, 520}},
        DefaultRectCase{"BelowTheLowestTop",
                        kScale1,
                        {260, 260},
                        {{1620, 108, 260, 260}, {1620, 300, 260, 260}},
                        WindowBounds{1620, 350, 260, 260}},
        DefaultRectCase{"PushedUpToEndAtTheWorkAreaBottom",
                        kScale1,
                        {260, 260},
                        {{1620, 900, 260, 260}},
                        WindowBounds{1620, 1040 - 260, 260, 260}},
        DefaultRectCase{
            "WiderThanTheWorkAreaStaysAtItsLeftEdge", kScale1, {4000, 260}, {}, WindowBounds{0, 72, 4000, 260}},
        DefaultRectCase{"NoMonitorNoRectangle", std::nullopt, {260, 260}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct OverlapCase {
  const char* name;
  WindowBounds rect;
  std::vector<WindowBounds> tiles;
  std::optional<platform::Monitor> primary;
  // Just y is listed, since the test requires x, width and height to come back unchanged.
  std::int32_t expected_y;
};
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class AvoidTileOverlap : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(AvoidTileOverlap, MovesOnlyDownAndOnlyOnAConflict) {
  const auto& c = GetParam();
  WindowBounds out = avoid_tile_overlap(c.rect, c.tiles, c.primary);
  EXPECT_EQ(out.y, c.expected_y);
  EXPECT_EQ(out.x, c.rect.x);
  EXPECT_EQ(out.width, c.rect.width);
  EXPECT_EQ(out.height, c.rect.height);
}

// A tile conflicts if its place and size are within 4 pixels, or if it covers 60 % of the
// rectangle: from x 140 it covers 60 of the 100 columns, from 141 only 59. The new y is the tile's
// top plus 50 logical pixels, not the old y plus 50: 96 becomes 100 + 50 = 150, and 100 becomes 0
// + 50 = 50. At scale 2 the step is 100. At 800 the moved rectangle would end at 1150, past 1040,
// so it stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, AvoidTileOverlap,
    ::testing::Values(
        OverlapCase{"NoTiles", {100, 100, 300, 300}, {}, kScale1, 100},
        OverlapCase{"WithinFourPixelsMovesDown", {104, 96, 296, 304}, {{100, 100, 300, 300}}, kScale1, 150},
        OverlapCase{"FivePixelsOffAndSmallOverlapStays", {105, 400, 300, 300}, {{100, 100, 300, 300}}, kScale1, 400},
        OverlapCase{"FiftyNinePercentStays", {100, 100, 100, 100}, {{141, 0, 100, 200}}, kScale1, 100},
        OverlapCase{"SixtyPercentMoves", {100, 100, 100, 100}, {{140, 0, 100, 200}}, kScale1, 50},
        OverlapCase{"StepIsScaled", {100, 100, 300, 300}, {{100, 100, 300, 300}}, kScale2, 200},
        OverlapCase{"NoRoomBelowKeepsTheRectangle", {100, 800, 300, 300}, {{100, 800, 300, 300}}, kScale1, 800},
        OverlapCase{"NoMonitorMovesByFifty", {100, 800, 300, 300}, {{100, 800, 300, 300}}, std::nullopt, 850}),
    [](const auto& info) { return std::string(info.param.name); });

// Two monitors side by side: 1920x1080 at scale 1 (primary) and 2560x1440 at
// scale 1.5 to its right, each with a 40 px panel at the bottom.
const platform::Monitor kLeft = test_support::monitor_with_panel(0, 1920, 1080, 1.0, "left");
const platform::Monitor kRight = test_support::monitor_with_panel(1920, 2560, 1440, 1.5, "right");

struct RestoreCase {
  const char* name;
  WindowBounds recorded;
  std::vector<platform::Monitor> monitors;
  WindowBounds expected;
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class ClampRestoredRect : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(ClampRestoredRect, KeepsTheRectangleOnTheMonitorItMostlyLiesOn) {
  const auto& c = GetParam();
  std::optional<platform::Monitor> primary;
  // The first monitor of a row counts as the primary one, so the order in the table matters.
  if (!c.monitors.empty()) primary = c.monitors.front();
  EXPECT_EQ(clamp_restored_rect(c.recorded, c.monitors, primary, {220, 220}), c.expected);
}

// The right work area spans x 1920 to 4480 and y 0 to 1400. A rectangle from 1800 to 2200 has 120
// columns on the left and 280 on the right, so it moves to 1920. One at x 5000 touches neither
// monitor and goes to the primary, at 1920 - 300 = 1620. The minimum of 220 is logical, hence 330
// at scale 1.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClampRestoredRect,
    ::testing::Values(
        RestoreCase{"InsideStaysAsItIs", {100, 100, 300, 300}, {kLeft, kRight}, {100, 100, 300, 300}},
        RestoreCase{
            "HugeShrinksToTheWorkAreaItMostlyCovers", {0, 0, 40000, 40000}, {kLeft, kRight}, {1920, 0, 2560, 1400}},
        RestoreCase{"OnAGoneMonitorComesToThePrimary", {5000, 300, 300, 300}, {kLeft, kRight}, {1620, 300, 300, 300}},
        RestoreCase{"FarAboveAndLeftComesToThePrimary", {-9000, -9000, 300, 300}, {kLeft}, {0, 0, 300, 300}},
        RestoreCase{"AcrossTheEdgeGoesToTheLargerPart", {1800, 500, 400, 400}, {kLeft, kRight}, {1920, 500, 400, 400}},
        RestoreCase{"OverThePanelMovesUp", {100, 900, 300, 300}, {kLeft}, {100, 740, 300, 300}},
        RestoreCase{"TooSmallGrowsToTheScaledMinimum", {2000, 100, 10, 10}, {kLeft, kRight}, {2000, 100, 330, 330}},
        RestoreCase{"WithoutMonitorsAsItIs", {0, 0, 40000, 40000}, {}, {0, 0, 40000, 40000}}),
    [](const auto& info) { return std::string(info.param.name); });

// Half the scaled size is taken off the pointer: 960 - 130 = 830. At 1910,10 that gives 1780,-120,
// which is pulled back to 1660,0.
TEST(CursorRect, CentresAtThePointerTruncatesAndStaysInTheWorkArea) {
  struct Case {
    platform::CursorPosition cursor;
    std::optional<platform::Monitor> monitor;
    WindowBounds expected;
  } cases[] = {
      {{960, 500}, kScale1, {830, 370, 260, 260}},
      {{960.7, 500.9}, kScale15, {960 - 195, 500 - 195, 390, 390}},
      {{1910, 10}, kScale1, {1920 - 260, 0, 260, 260}},
      {{500, 500}, std::nullopt, {370, 370, 260, 260}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rect_centered_at_cursor(c.cursor, c.monitor, {260, 260}), c.expected) << c.cursor.x << "," << c.cursor.y;
  }
  // A width of 260.9 must give 260; rounding would give 261.
  platform::LogicalSize odd{260.9, 261.9};
  EXPECT_EQ(rect_centered_at_cursor({500, 500}, kScale1, odd).width, 260u);
}

// The width is 400 logical pixels and the height lies between 200 and the work area's. At scale 2
// a height of 660 would be 1320 and is cut to 1200. NaN counts as the minimum, so y is (1040 -
// 200) / 2 = 420. Without a monitor the corner is fixed and no upper limit applies.
TEST(DialogRect, CentresAndClampsTheHeight) {
  const platform::Monitor small = monitor(1.0, {0, 0}, {1600, 600});
  const platform::Monitor small2 = monitor(2.0, {0, 0}, {3200, 1200});
  struct Case {
    std::optional<platform::Monitor> primary;
    double height;
    WindowBounds expected;
  } cases[] = {
      {small, 660, {600, 0, 400, 600}},          {small, 100, {600, 200, 400, 200}},
      {small2, 660, {1200, 0, 800, 1200}},       {kScale1, std::nan(""), {760, 420, 400, 200}},
      {std::nullopt, 660, {240, 140, 400, 660}}, {std::nullopt, 50, {240, 140, 400, 200}},
  };
  for (const auto& c : cases) EXPECT_EQ(centered_dialog_rect(c.primary, c.height), c.expected) << c.height;
}

TEST(RecordBounds, SitInTheRightPartOfThePrimaryWorkArea) {
  EXPECT_EQ(default_record_bounds(kScale1), (WindowBounds{1920 - 368, 48, 320, 420}));
  // These bounds are not scaled: at scale 2 the offsets stay 368 and 48 and the size 320 by 420,
  // unlike a new tile's.
  EXPECT_EQ(default_record_bounds(kScale2), (WindowBounds{100 + 3840 - 368, 98, 320, 420}));
  EXPECT_EQ(default_record_bounds(std::nullopt), (WindowBounds{120, 120, 320, 420}));
}

TEST(LiesOnMonitors, OnlyAWindowWhollyOnTheMonitorsDoes) {
  // Together they reach from x 0 to 3200, but the right one ends at y 1024. A window from 1000 to
  // 1060 fits the left one and still fails, because part of it hangs below the right one.
  const std::vector<platform::Monitor> two{test_support::monitor_with_panel(0, 1920, 1080),
                                           test_support::monitor_with_panel(1920, 1280, 1024)};
  const struct {
    WindowBounds rect;
    bool on;
  } cases[] = {
      {{100, 100, 300, 300}, true},    // on one, under its panel too
      {{1800, 100, 300, 300}, true},   // astride both
      {{1800, 1000, 300, 60}, false},  // below the shorter one
      {{3100, 100, 300, 300}, false},  // past the right edge
      {{-10, 0, 300, 300}, false},     // past the left edge
      {{500, 500, 0, 0}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lies_on_monitors(c.rect, two), c.on) << c.rect.x << "," << c.rect.y;
  }
  // With no monitors there is nothing to lie on, so the answer is false.
  EXPECT_FALSE(lies_on_monitors({0, 0, 10, 10}, {}));
}

}  // namespace
}  // namespace zv::desktop::tiles
