// Capsule arithmetic: the free-slot search, snapping to neighbours, the edge
// chosen and the animation's eased steps.
#include "desktop/tiles/capsule_geometry.h"

#include <gtest/gtest.h>

#include "support/fake_monitor.h"

namespace zv::desktop::tiles {
namespace {

// A 64 by 34 capsule at the right edge of a 1920 by 1080 monitor.
const CapsuleSlot kRight{1856, 64, 34, 64, 0, 1080};

struct SlotCase {
  const char* name;
  CapsuleSlot slot;
  std::vector<WindowBounds> others;
  std::int32_t start;
  std::int32_t free;     // find_free_capsule_y
  // One step is the capsule's height plus a gap of 8, so 34 + 8 = 42: from a taken 300 the search
  // tries 342 and then 258. Snapping aims at 8 pixels below or above a neighbour, within half a
  // capsule's height. With a neighbour at 100 to 134, a start of 150 is 8 away from 142 and moves
  // there, while 164 is 22 away, beyond the reach of 17, and stays.
  std::int32_t snapped;  // snap_capsule_y
};

// Found by the test library through the argument's type, so a failing case is reported by its name
// instead of its raw bytes.
void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

class CapsuleSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(CapsuleSlots, FindTheFreeSlotThenSnapToTheNearestNeighbour) {
  const SlotCase& c = GetParam();
  EXPECT_EQ(find_free_capsule_y(c.others, c.slot, c.start), c.free);
  // Gets the same start as the search above, not its result, so snapping has to avoid taken slots
  // by itself: 300 still becomes 342 when 300 is occupied.
  EXPECT_EQ(snap_capsule_y(c.others, c.slot, c.start), c.snapped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapsuleSlots,
    ::testing::Values(
        SlotCase{"AloneStaysWhereItIs", kRight, {}, 300, 300, 300}, SlotCase{"KeptOnTheMonitor", kRight, {}, -50, 0, 0},
        SlotCase{"KeptAboveTheMonitorBottom", kRight, {}, 5000, 1046, 1046},
        SlotCase{"SameHeightSameEdgeGoesOneStepDown", kRight, {{1856, 300, 64, 34}}, 300, 342, 342},
        SlotCase{"BelowTakenTooGoesOneStepUp", kRight, {{1856, 300, 64, 34}, {1856, 342, 64, 34}}, 300, 258, 258},
        SlotCase{"AtTheBottomTurnsUpward", kRight, {{1856, 1046, 64, 34}}, 1046, 1004, 1004},
        SlotCase{"AFullEdgeKeepsTheKeptYAndOverlaps", kRight, {{1856, 0, 64, 1080}}, 2000, 1046, 1046},
        SlotCase{"TheOtherEdgeIsNoNeighbour", kRight, {{0, 300, 64, 34}, {0, 150, 64, 34}}, 300, 300, 300},
        SlotCase{"OnlyTheRightStripOfAWideCapsuleCounts",
                 {1720, 200, 34, 64, 0, 1080},
                 {{1720, 300, 64, 34}},
                 300,
                 300,
                 300},
        SlotCase{"ASecondMonitorsCapsulesAreNoNeighbours",
                 {3136, 64, 34, 64, 0, 1024},
                 {{1856, 300, 64, 34}, {1856, 350, 64, 34}},
                 300,
                 300,
                 300},
        SlotCase{"SixteenBelowANeighbourMovesUpToEightBelowIt", kRight, {{1856, 100, 64, 34}}, 150, 150, 142},
        SlotCase{"EightAboveANeighbourIsPulledToEightAbove", kRight, {{1856, 100, 64, 34}}, 50, 50, 58},
        SlotCase{"BeyondTheReachStaysFree", kRight, {{1856, 100, 64, 34}}, 164, 164, 164},
        SlotCase{"EqualDistancesKeepTheFirstNeighboursSlot",
                 kRight,
                 {{1856, 100, 64, 34}, {1856, 200, 64, 34}},
                 150,
                 150,
                 142},
        SlotCase{
            "AtScaleTwoTheReachIsHalfTheHeight", {1792, 128, 68, 128, 0, 2160}, {{1792, 100, 128, 68}}, 210, 210, 176}),
    [](const auto& info) { return std::string(info.param.name); });

// The middle of the strip is compared with the middle of the monitor. At x 927 it lies at 927 + 32
// = 959, left of 960, and at 928 it reaches 960, which counts as right. On the second monitor the
// right edge is 1920 + 1280 = 3200, giving 3136 for a width of 64 and 3000 for 200.
TEST(CapsuleEdges, TheNearerEdgeIsDecidedFromACapsuleWideStripAtTheWindowsLeft) {
  const platform::Monitor first = test_support::monitor_with_panel(0, 1920, 1080);
  const platform::Monitor second = test_support::monitor_with_panel(1920, 1280, 1024);
  struct Case {
    // Refers to the monitors above, which must therefore outlive the table.
    const platform::Monitor& m;
    std::int32_t window_x;
    std::uint32_t width;
    bool left;
    std::int32_t x;
  } cases[] = {
      {first, 100, 64, true, 0},        {first, 927, 64, true, 0},      {first, 928, 64, false, 1856},
      {first, 1500, 64, false, 1856},   {second, 2000, 64, true, 1920}, {second, 2600, 64, false, 3136},
      {second, 2600, 200, false, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x " << c.window_x << " on the monitor at " << c.m.position.x);
    EXPECT_EQ(nearer_edge_is_left(c.m, c.window_x, c.width), c.left);
    EXPECT_EQ(capsule_x(c.m, c.left, c.width), c.x);
  }
}

TEST(CapsuleAnimation, WidensFrom64To200InTwelveEasedStepsThenSetsTheTargetOnceMore) {
  const WindowBounds target{1720, 300, 200, 34};
  auto frames = capsule_animation_frames({64, 34}, {1856, 300}, target, true);
  std::vector<std::uint32_t> widths;
  for (const auto& f : frames) widths.push_back(f.size.width);
  EXPECT_EQ(widths, (std::vector<std::uint32_t>{95, 121, 143, 160, 173, 183, 190, 195, 198, 199, 200, 200, 200}));
  // The sixth of twelve steps is half the time, and 1 - 0.5³ = 0.875. The width is 64 + 136 ×
  // 0.875 = 183 and x is 1856 - 119 = 1737, which keeps the right edge at 1920.
  EXPECT_EQ(frames[5].position, (platform::PhysicalPosition{1737, 300}));  // e = 0.875
  EXPECT_EQ(frames.back(), (CapsuleFrame{{200, 34}, platform::PhysicalPosition{1720, 300}}));
  for (const auto& f : frames) EXPECT_EQ(f.size.height, 34u);

  auto narrowing = capsule_animation_frames({200, 34}, {1720, 300}, {1856, 300, 64, 34}, false);
  EXPECT_EQ(narrowing.front().size.width, 169u);
  // With the last argument false the frames carry no position at all, so only the size is
  // animated.
  EXPECT_FALSE(narrowing.front().position);
  EXPECT_EQ(narrowing.back(), (CapsuleFrame{{64, 34}, std::nullopt}));
}

}  // namespace
}  // namespace zv::desktop::tiles
