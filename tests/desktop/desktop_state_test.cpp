// The desktop state's lists, flags and shortcut matching.
#include "desktop/desktop_state.h"

#include <gtest/gtest.h>

#include <thread>

namespace zv::desktop {
namespace {

// Drives DesktopState alone, with no window or main loop: a fresh state takes a run of calls and
// its answers are compared. What counts is the order of calls, since reads such as
// take_hidden_windows empty what they return, while repeated stores keep the first value. One test
// also calls the state from two threads at once.
TEST(DesktopStateTest, HiddenWindowsAreTakenOnce) {
  DesktopState s;
  EXPECT_FALSE(s.take_hidden_windows());
  s.store_hidden_windows({"main", "notepad-1"});
  EXPECT_EQ(s.take_hidden_windows(), (std::vector<std::string>{"main", "notepad-1"}));
  EXPECT_FALSE(s.take_hidden_windows());
}

TEST(DesktopStateTest, TileSurfacesAreListedOnce) {
  DesktopState s;
  s.mark_tile_surface("notepad-1", true);
  s.mark_tile_surface("notepad-1", true);
  EXPECT_EQ(s.tile_surfaces(), (std::vector<std::string>{"notepad-1"}));
  EXPECT_TRUE(s.is_tile_surface("notepad-1"));
  // A label matches only as a whole; its prefix does not.
  EXPECT_FALSE(s.is_tile_surface("notepad-"));
  s.mark_tile_surface("notepad-1", false);
  EXPECT_FALSE(s.is_tile_surface("notepad-1"));
}

TEST(DesktopStateTest, ShortcutsMatchVisibilityThenNewNoteThenFocusAndDefaultToNewNote) {
  DesktopState s;
  ShortcutBinding a{1, "A"}, b{2, "B"}, c{4, "C"};
  EXPECT_EQ(s.match_shortcut_action(a), ShortcutAction::new_note);
  // The slots are new note, visibility, focus, so b makes a note and a toggles.
  s.set_shortcuts({b, a, c});
  EXPECT_EQ(s.match_shortcut_action(a), ShortcutAction::toggle_visibility);
  EXPECT_EQ(s.match_shortcut_action(b), ShortcutAction::new_note);
  EXPECT_EQ(s.match_shortcut_action(c), ShortcutAction::focus_tiles);
  EXPECT_EQ(s.match_shortcut_action({1, "Z"}), ShortcutAction::new_note);
  // With a in both of the first two slots, visibility is tested first and wins.
  s.set_shortcuts({a, a, std::nullopt});
  EXPECT_EQ(s.match_shortcut_action(a), ShortcutAction::toggle_visibility);
}

TEST(DesktopStateTest, AlertsMergedAtOnceAreAllKeptAndTheFirstTextWins) {
  DesktopState s;
  EXPECT_TRUE(s.reminder_alerts().empty());
  // The prefixes keep the ids distinct, so 2 x 200 merges must leave 400 alerts; an update lost
  // between the threads would leave fewer.
  constexpr int kPerThread = 200;
  auto merge = [&](const std::string& prefix) {
    for (int i = 0; i < kPerThread; ++i) s.merge_reminder_alerts({{prefix + std::to_string(i), "t"}});
  };
  std::thread a(merge, "a"), b(merge, "b");
  a.join();
  b.join();
  EXPECT_EQ(s.reminder_alerts().size(), 2u * kPerThread);

  DesktopState fresh;
  // The second "x" is dropped within one call, and the later call drops its "x" too; the order
  // stays that of first arrival.
  auto merged = fresh.merge_reminder_alerts({{"x", "first"}, {"y", "y"}, {"x", "repeat"}});
  EXPECT_EQ(merged, (std::vector<services::ReminderAlert>{{"x", "first"}, {"y", "y"}}));
  merged = fresh.merge_reminder_alerts({{"x", "later"}, {"z", "z"}});
  EXPECT_EQ(merged, (std::vector<services::ReminderAlert>{{"x", "first"}, {"y", "y"}, {"z", "z"}}));
}

TEST(DesktopStateTest, CapsuleStateGenerationsAndExpandedBoundsAreForgottenTogether) {
  DesktopState s;
  EXPECT_EQ(s.current_capsule_generation("tile-a"), 0u);
  EXPECT_EQ(s.bump_capsule_generation("tile-a"), 1u);
  EXPECT_EQ(s.bump_capsule_generation("tile-a"), 2u);
  s.record_capsule_state("tile-a", {CapsuleSide::left, 10, {0, 10, 64, 34}});
  s.record_capsule_state("tile-b", {CapsuleSide::right, 0, {1856, 0, 64, 34}});
  s.remember_expanded_bounds("tile-a", {1, 2, 3, 4});
  // The second call must not replace the bounds already remembered.
  s.remember_expanded_bounds("tile-a", {9, 9, 9, 9});
  EXPECT_EQ(s.expanded_bounds("tile-a"), (WindowBounds{1, 2, 3, 4}));
  EXPECT_EQ(s.other_capsule_rects("tile-a"), (std::vector<WindowBounds>{{1856, 0, 64, 34}}));
  s.forget_capsule_runtime_state("tile-a");
  EXPECT_FALSE(s.capsule_state("tile-a"));
  EXPECT_FALSE(s.expanded_bounds("tile-a"));
  // Forgetting drops the counter as well, so it reads 0 again, as for a label never bumped.
  EXPECT_EQ(s.current_capsule_generation("tile-a"), 0u);
  EXPECT_TRUE(s.capsule_state("tile-b"));
}

}  // namespace
}  // namespace zv::desktop
