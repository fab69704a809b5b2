// Capsules on the headless backend: folding at the nearer edge of the
// window's monitor, unfolding to the exact former bounds, resizing and
// snapping back, a newer placement stopping a running animation, the
// tile-capsules.json flags and folding again after a restart.
#include "desktop/tiles/capsules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "desktop/desktop_fixture.h"
#include "desktop/desktop_state.h"
#include "desktop/tiles/tile_files.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/dialog_windows.h"
#include "desktop/windows/window_factory.h"
#include "services/notes/ops.h"
#include "support/fake_monitor.h"
#include "support/loop_driver.h"

namespace zv::desktop::tiles {
namespace {

using namespace std::chrono_literals;

// The second monitor continues to the right of the first and is shorter, which makes both its x
// offset and its own height matter. The third has a scale of 2, where a capsule measures 128 by 68
// instead of 64 by 34.
const platform::Monitor kFullHd = test_support::monitor_with_panel(0, 1920, 1080, 1.0, "a");
const platform::Monitor kSecond = test_support::monitor_with_panel(1920, 1280, 1024, 1.0, "b");
const platform::Monitor kUhd = test_support::monitor_with_panel(0, 3840, 2160, 2.0, "c");

class CapsuleTest : public test_support::DesktopFixture {
 protected:
  // A note tile at these bounds (the tile layout leaves non-overlapping ones
  // in place), once its reveal is over.
  std::string tile(std::string_view id, WindowBounds at) {
    auto opened = open_note_tile(app(), id, at, false);
    // The helper returns a value, so the fatal assertions cannot be used here. It returns an empty
    // label instead, and the caller's next checks fail on it.
    EXPECT_TRUE(opened);
    if (!opened) return "";
    wait_revealed(*opened);
    EXPECT_EQ(bounds(*opened), at);
    return *opened;
  }
  // Gives all zeros for a window without a record, which equals none of the bounds the tests
  // expect.
  WindowBounds bounds(std::string_view label) {
    auto r = record(label);
    if (!r) return {};
    return {r->position.x, r->position.y, r->size.width, r->size.height};
  }
  std::optional<CapsuleState> capsule(std::string_view label) {
    return app().state<DesktopState>()->capsule_state(label);
  }
  // A label saved with false and a label that is not in the file both answer false. Tests that
  // need to tell them apart read the map themselves.
  bool stored(std::string_view label) {
    auto m = load_tile_capsules(data_dir());
    auto it = m.find(label);
    return it != m.end() && it->second;
  }
  // Waits up to 1000 × 5 ms for the running animations to end, then lets the queued window events
  // be handled, so that bounds read afterwards are final.
  void wait_for_animations() {
    for (int i = 0; i < 1000 && running_capsule_animations() > 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(running_capsule_animations(), 0) << "an animation did not end";
    drain();
  }
  void TearDown() override {
    // Animations use the application's windows, so they have to end before the fixture takes the
    // application down.
    wait_for_animations();
    DesktopFixture::TearDown();
  }
};

struct FoldCase {
  const char* name;
  std::vector<platform::Monitor> monitors;
  WindowBounds tile;
  WindowBounds capsule;
  bool left;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

// CapsuleTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second test base class.
class CapsuleFold : public CapsuleTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(CapsuleFold, DocksAtTheNearerEdgeOfTheWindowsMonitor) {
  const FoldCase& c = GetParam();
  backend->set_monitors(c.monitors);
  const std::string label = tile("n", c.tile);
  auto folded = set_window_capsule(app(), label, true);
  ASSERT_TRUE(folded) << core::to_string(folded.error());
  // The value tells the side the capsule docked at: true for left, false for right.
  EXPECT_EQ(*folded, c.left);
  EXPECT_EQ(bounds(label), c.capsule);
  ASSERT_TRUE(capsule(label));
  EXPECT_EQ(capsule(label)->rect, c.capsule);
  EXPECT_FALSE(record(label)->resizable);
  EXPECT_TRUE(stored(label));
  EXPECT_TRUE(is_capsule_collapsed(app(), label));
}

// In "RightHalf" the strip's middle is 1200 + 32 = 1232, past 960, so x becomes 1920 - 64 = 1856.
// The tile's y is kept unless the capsule would leave the monitor: 1060 becomes 1080 - 34 = 1046,
// and on the shorter second monitor 1000 becomes 1024 - 34 = 990.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapsuleFold,
    ::testing::Values(
        FoldCase{"RightHalf", {kFullHd}, {1200, 300, 320, 420}, {1856, 300, 64, 34}, false},
        FoldCase{"LeftHalf", {kFullHd}, {100, 500, 320, 420}, {0, 500, 64, 34}, true},
        FoldCase{"KeptAboveTheMonitorsBottom", {kFullHd}, {1200, 1060, 320, 10}, {1856, 1046, 64, 34}, false},
        FoldCase{"AtScaleTwo", {kUhd}, {3000, 400, 640, 840}, {3712, 400, 128, 68}, false},
        FoldCase{"OnTheSecondMonitorsLeftEdge", {kFullHd, kSecond}, {2000, 500, 320, 420}, {1920, 500, 64, 34}, true},
        FoldCase{
            "KeptOnTheSecondMonitorsHeight", {kFullHd, kSecond}, {2600, 1000, 320, 20}, {3136, 990, 64, 34}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CapsuleTest, UnfoldingGoesBackToTheFirstFoldsBoundsAfterResizingSnappingAndFoldingAgain) {
  const WindowBounds at{1200, 300, 320, 420};
  const std::string label = tile("n", at);
  ASSERT_TRUE(set_window_capsule(app(), label, true));

  auto widened = resize_window_capsule(app(), label, 500);
  ASSERT_TRUE(widened);
  EXPECT_FALSE(*widened);
  wait_for_animations();
  EXPECT_EQ(bounds(label), (WindowBounds{1640, 300, 280, 34}));  // 500 is kept to 280
  // The recorded rectangle follows the window once the animation has ended; the later steps start
  // from it.
  EXPECT_EQ(capsule(label)->rect, bounds(label));

  // At x 400 the strip's middle is 432, left of 960, so the snap changes the side. It also brings
  // the width back from 280 to 64.
  ASSERT_TRUE(app().windows().get(label)->set_position({400, 700}));  // dragged to the left half
  auto snapped = snap_window_capsule(app(), label);
  ASSERT_TRUE(snapped);
  EXPECT_TRUE(*snapped);
  wait_for_animations();
  EXPECT_EQ(bounds(label), (WindowBounds{0, 700, 64, 34}));

  // Folding again re-docks on the recorded side and keeps the first bounds.
  ASSERT_TRUE(set_window_capsule(app(), label, true));
  EXPECT_EQ(bounds(label), (WindowBounds{0, 700, 64, 34}));
  // Folding a window that is already folded must not store the capsule's own bounds here, or
  // unfolding would have no tile size to return to.
  EXPECT_EQ(app().state<DesktopState>()->expanded_bounds(label), at);

  // Remembers how many calls came before, so that only those made by the unfold are compared.
  const std::size_t before = record(label)->calls.size();
  auto unfolded = set_window_capsule(app(), label, false);
  ASSERT_TRUE(unfolded);
  EXPECT_FALSE(*unfolded);
  EXPECT_EQ(bounds(label), at);
  const std::vector<std::string> calls = record(label)->calls;
  std::vector<std::string> after(calls.begin() + std::ptrdiff_t(before), calls.end());
  EXPECT_EQ(after, (std::vector<std::string>{"set_resizable true", "set_size 320x420", "set_position 1200,300"}));
  EXPECT_FALSE(capsule(label));
  EXPECT_FALSE(stored(label));
  EXPECT_TRUE(load_tile_capsules(data_dir()).contains(label));  // kept with false
  // The saved layout also has the tile's own bounds, not those of the capsule.
  EXPECT_EQ(load_tile_windows(data_dir()).at(label).expanded, at);
}

TEST_F(CapsuleTest, ResizingKeepsTheWidthBetween64And280AndOnlyAFoldedWindowIsResized) {
  const std::string label = tile("n", {1200, 300, 320, 420});
  // On an unfolded window this succeeds, returns false and changes nothing.
  auto unfolded = resize_window_capsule(app(), label, 200);
  ASSERT_TRUE(unfolded);
  EXPECT_FALSE(*unfolded);
  EXPECT_EQ(bounds(label), (WindowBounds{1200, 300, 320, 420}));

  ASSERT_TRUE(set_window_capsule(app(), label, true));
  ASSERT_TRUE(resize_window_capsule(app(), label, 200));
  wait_for_animations();
  EXPECT_EQ(bounds(label), (WindowBounds{1720, 300, 200, 34}));
  const std::vector<std::string> calls = record(label)->calls;
  std::vector<std::string> widths;
  for (const std::string& c : calls) {
    // Only sizes with the capsule's height count. The prefix is 9 characters long and "x34" is 3,
    // so "set_size 95x34" with its 14 characters leaves the 2 of "95".
    if (c.starts_with("set_size ") && c.ends_with("x34")) widths.push_back(c.substr(9, c.size() - 12));
  }
  // The fold's 64, then the animation's twelve steps and the target once more.
  EXPECT_EQ(widths, (std::vector<std::string>{"64", "95", "121", "143", "160", "173", "183", "190", "195", "198", "199",
                                              "200", "200", "200"}));

  // A width of 10 is raised to the minimum of 64, and x follows to 1920 - 64 = 1856 so that the
  // capsule stays at the right edge.
  ASSERT_TRUE(resize_window_capsule(app(), label, 10));
  wait_for_animations();
  EXPECT_EQ(bounds(label), (WindowBounds{1856, 300, 64, 34}));
  EXPECT_EQ(capsule(label)->rect, bounds(label));
}

TEST_F(CapsuleTest, UnfoldingWhileACapsuleWidensLeavesTheWindowAtItsUnfoldedBounds) {
  const WindowBounds at{1200, 300, 320, 420};
  const std::string label = tile("n", at);
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(set_window_capsule(app(), label, true));
    ASSERT_TRUE(resize_window_capsule(app(), label, 280));
    // Even rounds unfold at once; rounds 1 and 3 wait 20 and 60 ms, so the unfold meets the
    // animation at different steps.
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));  // mid-animation
    ASSERT_TRUE(set_window_capsule(app(), label, false));
    wait_for_animations();
    // A step applied after the unfold would leave the tile at a capsule's size or position, so the
    // bounds are read only when no animation is running.
    EXPECT_EQ(bounds(label), at) << "round " << round;
    EXPECT_FALSE(capsule(label)) << "a superseded animation recorded its state";
  }
}

TEST_F(CapsuleTest, AnUnfoldLostToTheCapsulesLateSizeIsAppliedAgainButAUsersNewSizeStays) {
  const WindowBounds at{1200, 300, 320, 420};
  const std::string label = tile("n", at);
  auto window = app().windows().get(label);
  ASSERT_TRUE(window);

  // The capsule's size arrives after the unfold's: the tile comes back anyway.
  ASSERT_TRUE(set_window_capsule(app(), label, true));
  ASSERT_TRUE(set_window_capsule(app(), label, false));
  // Set directly on the window, past the capsule code, to play a capsule size that takes effect
  // too late.
  ASSERT_TRUE(window->set_size({64, 34}));
  // The bounds are applied again some time after the unfold returned, hence the wait instead of a
  // direct comparison.
  EXPECT_TRUE(test_support::wait_for([&] { return bounds(label) == at; }))
      << "left at " << bounds(label).width << "x" << bounds(label).height;

  // A size the user gives it right after the unfold (wider, if lower) is kept.
  ASSERT_TRUE(set_window_capsule(app(), label, true));
  ASSERT_TRUE(set_window_capsule(app(), label, false));
  // Wider than the tile's 320 but lower than its 420, so being smaller in one direction alone must
  // not be taken for a late capsule size.
  ASSERT_TRUE(window->set_size({480, 300}));
  std::this_thread::sleep_for(1500ms);  // longer than the unfold's settling
  drain();
  EXPECT_EQ(bounds(label), (WindowBounds{1200, 300, 480, 300}));
}

TEST_F(CapsuleTest, ASecondResizeStopsTheFirstAndAClosedWindowEndsItsAnimationQuietly) {
  const std::string label = tile("n", {1200, 300, 320, 420});
  ASSERT_TRUE(set_window_capsule(app(), label, true));
  ASSERT_TRUE(resize_window_capsule(app(), label, 280));
  // Starts while the first animation may still be running. Only the newer target may win: 1920 -
  // 120 = 1800.
  ASSERT_TRUE(resize_window_capsule(app(), label, 120));
  wait_for_animations();
  EXPECT_EQ(bounds(label), (WindowBounds{1800, 300, 120, 34}));
  EXPECT_EQ(capsule(label)->rect, bounds(label));

  ASSERT_TRUE(resize_window_capsule(app(), label, 280));
  // Closes the window in the middle of its animation, which has to end without recording a capsule
  // for it.
  ASSERT_TRUE(app().windows().get(label)->close());
  wait_for_animations();
  EXPECT_FALSE(app().windows().get(label));
  EXPECT_FALSE(capsule(label));
  // Closing removes the entry from the file, whereas unfolding keeps it with false.
  EXPECT_FALSE(load_tile_capsules(data_dir()).contains(label));
}

TEST_F(CapsuleTest, CapsulesOnOneEdgeStackAndLineUpEightPixelsApart) {
  // The three tiles do not overlap, so each opens where it is asked to. The first two share y 300
  // and compete for the same slot once folded.
  const std::string a = tile("a", {1200, 300, 320, 420});
  const std::string b = tile("b", {1560, 300, 320, 420});
  const std::string c = tile("c", {1200, 750, 300, 200});
  ASSERT_TRUE(set_window_capsule(app(), a, true));
  ASSERT_TRUE(set_window_capsule(app(), b, true));
  EXPECT_EQ(bounds(b), (WindowBounds{1856, 342, 64, 34}));  // one step lower
  // Dropped 16 pixels below b: snaps to 8 below it.
  ASSERT_TRUE(set_window_capsule(app(), c, true));
  // The second capsule ends at 342 + 34 = 376, so 392 is 16 below it. The slot 8 below it is 384,
  // close enough to snap to.
  ASSERT_TRUE(app().windows().get(c)->set_position({1856, 392}));
  ASSERT_TRUE(snap_window_capsule(app(), c));
  EXPECT_EQ(bounds(c), (WindowBounds{1856, 384, 64, 34}));
}

TEST_F(CapsuleTest, TheCalendarFirstFoldsAtTheEdgeNearerToTheWholeWindow) {
  // A capsule-wide strip at this window's left would have its middle at 532 and choose the left
  // edge. The calendar is measured as a whole, which gives the right edge instead.
  ASSERT_TRUE(windows::open_calendar_window(app(), WindowBounds{500, 200, 1000, 600}));
  wait_revealed("tile-calendar");
  auto folded = set_window_capsule(app(), "tile-calendar", true);
  ASSERT_TRUE(folded);
  EXPECT_FALSE(*folded);  // 420 to the right edge, 500 to the left
  EXPECT_EQ(bounds("tile-calendar"), (WindowBounds{1856, 200, 64, 34}));
}

TEST_F(CapsuleTest, WithoutAWindowNothingChangesAndANeverFoldedWindowOnlySavesFalse) {
  for (bool collapsed : {true, false}) {
    auto r = set_window_capsule(app(), "tile-missing", collapsed);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  // The fallback of true makes an error fail this check too, so the call has to succeed and answer
  // false.
  EXPECT_FALSE(resize_window_capsule(app(), "tile-missing", 200).value_or(true));
  EXPECT_FALSE(snap_window_capsule(app(), "tile-missing").value_or(true));
  // Folding or unfolding a window that does not exist must not even create the file.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "tile-capsules.json"));

  const std::string label = tile("n", {1200, 300, 320, 420});
  ASSERT_TRUE(set_window_capsule(app(), label, false));
  EXPECT_EQ(bounds(label), (WindowBounds{1200, 300, 320, 420}));
  EXPECT_EQ(load_tile_capsules(data_dir()), (TileCapsuleMap{{label, false}}));
}

// A page names the window to re-dock: a window that cannot fold (the main
// window, a dialog, the reminder pop-up) is not shrunk into a capsule.
TEST_F(CapsuleTest, SnappingAWindowThatCannotFoldLeavesItAsItIs) {
  // The last two are prefixes with no id after them, so a matching prefix alone does not make a
  // window foldable.
  for (const std::string label : {"main", "reminder-popup", "calendar-todo-editor", "tile-", "notepad-"}) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.position = platform::LogicalPosition{300, 200};
    spec.width = 1180;
    spec.height = 760;
    ASSERT_TRUE(app().windows().create(spec)) << label;
    drain();
    const WindowBounds before = bounds(label);
    ASSERT_EQ(before.width, 1180u) << label;
    auto snapped = snap_window_capsule(app(), label);
    ASSERT_TRUE(snapped) << label;
    EXPECT_FALSE(*snapped) << label;
    wait_for_animations();
    EXPECT_EQ(bounds(label), before) << label;
    EXPECT_FALSE(capsule(label)) << label;
    EXPECT_FALSE(resize_window_capsule(app(), label, 200).value_or(true)) << label;
    EXPECT_EQ(bounds(label), before) << label;
  }
}

TEST_F(CapsuleTest, AFoldedTileReopensAtItsPlaceAndFoldsAgainAfterARestart) {
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  const std::string id = services::create_note(*paths, {"t", "<p>x</p>", "", std::nullopt})->id;
  const WindowBounds at{1200, 300, 320, 420};
  const std::string label = tile(id, at);
  ASSERT_TRUE(set_window_capsule(app(), label, true));
  // The snapshot is taken while the tile is still open. The application is then marked as quitting
  // before it stops, and the folded flag has to survive, although closing a tile in normal use
  // removes it.
  snapshot_tile_windows(app());
  app().state<DesktopState>()->set_quitting();
  stop();

  start();
  EXPECT_EQ(restore_tile_windows(app(), 0, nullptr), 1u);
  wait_revealed(label);
  auto r = record(label);
  ASSERT_TRUE(r);
  // The script is part of the window's specification and, as the check below shows, runs exactly
  // once.
  EXPECT_EQ(r->spec.init_scripts, (std::vector<std::string>{std::string(windows::capsule_restore_script())}));
  EXPECT_EQ(bounds(label), (WindowBounds{1856, 300, 64, 34}));
  EXPECT_EQ(r->scripts, (std::vector<std::string>{std::string(windows::capsule_restore_script())}));
  // The bounds from before the restart are known again, so the capsule can be unfolded to its
  // former place and size.
  EXPECT_EQ(app().state<DesktopState>()->expanded_bounds(label), at);

  ASSERT_TRUE(set_window_capsule(app(), label, false));
  EXPECT_EQ(bounds(label), at);
}

}  // namespace
}  // namespace zv::desktop::tiles
