// The calendar window and the dialog windows on the headless backend.
#include "desktop/windows/dialog_windows.h"

#include <gtest/gtest.h>

#include "desktop/desktop_fixture.h"
#include "desktop/tiles/tile_files.h"
#include "desktop/tiles/tile_layers.h"
#include "support/fake_monitor.h"

namespace zv::desktop::windows {
namespace {

using services::ReminderAlert;

platform::Monitor work_area(double scale, std::uint32_t width, std::uint32_t height) {
  return test_support::monitor_with_panel(0, width, height + 40, scale);
}

TEST(ReminderPopupRect, SitsAtTheBottomRightWithItsMargin) {
  // The margin is 16 and the size 330 by 200 at scale 1: 1920 - 16 - 330 = 1574 and 1040 - 16 -
  // 200 = 824. Margin and size both grow with the scale, so 1.5 gives 24, 495 and 300.
  EXPECT_EQ(reminder_popup_rect(work_area(1.0, 1920, 1040)), (WindowBounds{1574, 824, 330, 200}));
  EXPECT_EQ(reminder_popup_rect(work_area(1.5, 1920, 1040)),
            (WindowBounds{1920 - 24 - 495, 1040 - 24 - 300, 495, 300}));
  EXPECT_EQ(reminder_popup_rect(work_area(2.0, 3840, 2080)),
            (WindowBounds{3840 - 32 - 660, 2080 - 32 - 400, 660, 400}));
  // Without a monitor there is no edge to measure from, so a fixed place and the unscaled size are
  // used.
  EXPECT_EQ(reminder_popup_rect(std::nullopt), (WindowBounds{200, 200, 330, 200}));
}

class DialogWindowsTest : public test_support::DesktopFixture {
 protected:
  // Returns the matching payloads as JSON text in the order they were sent. Reading does not clear
  // the log, so a later call in the same test still sees earlier events.
  std::vector<std::string> emitted(std::string_view target, std::string_view event) {
    std::vector<std::string> out;
    for (const auto& e : backend->emitted()) {
      if (e.target == target && e.event == event) out.push_back(json::to_string(e.payload));
    }
    return out;
  }
};

TEST_F(DialogWindowsTest, ThePopupMergesAlertsFirstTextWinningAndNeverTakesTheFocus) {
  ASSERT_TRUE(show_reminder_popup(app(), {{"a", "A"}, {"b", "B"}, {"a", "again"}}));
  auto r = record("reminder-popup");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->spec.url, "index.html?view=reminder");
  EXPECT_FALSE(r->spec.focus);
  EXPECT_TRUE(r->always_on_top);
  EXPECT_FALSE(r->resizable);
  EXPECT_TRUE(r->visible);
  EXPECT_FALSE(r->focused);
  EXPECT_EQ(r->position, (platform::PhysicalPosition{1574, 824}));
  EXPECT_EQ(r->size, (platform::PhysicalSize{330, 200}));
  EXPECT_TRUE(emitted("reminder-popup", "reminder-alerts-changed").empty()) << "a new pop-up reads its alerts";

  ASSERT_TRUE(show_reminder_popup(app(), {{"b", "other"}, {"c", "C"}}));
  std::vector<ReminderAlert> expected{{"a", "A"}, {"b", "B"}, {"c", "C"}};
  EXPECT_EQ(reminder_popup_alerts(app()), expected);
  // The event carries the whole merged list, not just the new alert, and "b" keeps its first text.
  EXPECT_EQ(emitted("reminder-popup", "reminder-alerts-changed"),
            (std::vector<std::string>{R"([{"id":"a","text":"A"},{"id":"b","text":"B"},{"id":"c","text":"C"}])"}));
  EXPECT_FALSE(record("reminder-popup")->focused);

  close_reminder_popup(app());
  drain();
  EXPECT_FALSE(app().windows().get("reminder-popup"));
  ASSERT_TRUE(show_reminder_popup(app(), {{"d", "D"}}));
  // Closing also drops the collected alerts; otherwise "a", "b" and "c" would come back with "d".
  EXPECT_EQ(reminder_popup_alerts(app()), (std::vector<ReminderAlert>{{"d", "D"}}));
}

// "知道了" (or the close button) and the next batch in the same moment: the
// close asked for is still waiting on the main loop when the batch is shown.
// The batch must end up in a pop-up that stays open, not in the closing one.
TEST_F(DialogWindowsTest, ABatchShownWhileThePopupClosesReachesAPopupThatStaysOpen) {
  ASSERT_TRUE(show_reminder_popup(app(), {{"a", "A"}}));
  drain();
  ASSERT_TRUE(record("reminder-popup"));

  core::Status shown;
  // Both calls run inside one main-thread task, so the loop cannot carry out the close between
  // them. The status is kept outside because an ASSERT in the lambda would only leave the lambda.
  ASSERT_TRUE(app().main_thread().call([&] {
    close_reminder_popup(app());
    shown = show_reminder_popup(app(), {{"b", "B"}});
  }));
  ASSERT_TRUE(shown);
  // Lets the pending close finish, so the record read next belongs to a pop-up that outlasted it.
  drain();

  auto r = record("reminder-popup");
  ASSERT_TRUE(r) << "the batch went to the closing pop-up and no pop-up is left";
  EXPECT_TRUE(r->visible);
  EXPECT_FALSE(r->focused);
  EXPECT_EQ(reminder_popup_alerts(app()), (std::vector<ReminderAlert>{{"b", "B"}}));
  // The new pop-up reads the list itself, as any new one does.
  EXPECT_TRUE(emitted("reminder-popup", "reminder-alerts-changed").empty());

  // A close that has run before the next batch leaves the usual new pop-up.
  close_reminder_popup(app());
  drain();
  EXPECT_FALSE(record("reminder-popup"));
  ASSERT_TRUE(show_reminder_popup(app(), {{"c", "C"}}));
  drain();
  EXPECT_TRUE(record("reminder-popup"));
}

TEST_F(DialogWindowsTest, TheTodoEditorOpensOnceCentredAndIsRetargetedAfterwards) {
  ASSERT_TRUE(open_todo_editor_window(app(), "2026-03-01", std::nullopt, std::string("2026-03-05")));
  auto r = record("calendar-todo-editor");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->spec.url, "index.html?view=todo-editor&date=2026-03-01&endDate=2026-03-05");
  EXPECT_EQ(r->size, (platform::PhysicalSize{400, 640}));
  // Centred on a 1920 by 1040 work area: (1920 - 400) / 2 = 760 and (1040 - 640) / 2 = 200.
  EXPECT_EQ(r->position, (platform::PhysicalPosition{760, 200}));
  // Moved off centre so that the check after the second open can tell a reused window from one
  // that was centred again.
  ASSERT_TRUE(app().windows().get("calendar-todo-editor")->set_position({10, 10}));

  ASSERT_TRUE(open_todo_editor_window(app(), "2026-03-02", std::nullopt, std::nullopt));
  EXPECT_EQ(emitted("calendar-editor-target", "calendar-editor-target").size(), 0u);
  // Absent values are sent as null here, while the page address leaves them out.
  EXPECT_EQ(emitted("calendar-todo-editor", "calendar-editor-target"),
            (std::vector<std::string>{R"({"date":"2026-03-02","todoId":null,"endDate":null})"}));
  EXPECT_EQ(record("calendar-todo-editor")->position, (platform::PhysicalPosition{10, 10}));

  ASSERT_TRUE(open_reminder_picker_window(app(), "t&1"));
  EXPECT_EQ(record("reminder-picker")->spec.url, "index.html?view=reminder-picker&todoId=t%261");
  // The requested height is held between 200 and the work area's 1040, so 10000 becomes 1040 and
  // 50 becomes 200.
  ASSERT_TRUE(fit_reminder_picker_window(app(), 10000));
  EXPECT_EQ(record("reminder-picker")->size.height, 1040u);
  ASSERT_TRUE(fit_reminder_picker_window(app(), 50));
  EXPECT_EQ(record("reminder-picker")->size.height, 200u);
  ASSERT_TRUE(open_reminder_picker_window(app(), "t2"));
  EXPECT_EQ(emitted("reminder-picker", "reminder-picker-target"), (std::vector<std::string>{"\"t2\""}));
}

TEST_F(DialogWindowsTest, TheCalendarTogglesAndReopensWhereItWasClosed) {
  // The layer is stored under "calendar-window" although the window's label is "tile-calendar"; it
  // must be set before opening to show in the window's spec.
  tiles::set_tile_layer(app(), "calendar-window", tiles::TileLayer::top, std::nullopt);
  auto opened = toggle_calendar_window(app(), WindowBounds{300, 200, 500, 400});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(*opened);
  auto r = record("tile-calendar");
  EXPECT_EQ(r->spec.url, "index.html?view=calendar");
  EXPECT_TRUE(r->spec.always_on_top);
  // Differs from the opening place of 300, 200, so the last check proves that the place at closing
  // is the one remembered.
  ASSERT_TRUE(app().windows().get("tile-calendar")->set_position({320, 240}));

  auto closed = toggle_calendar_window(app(), std::nullopt);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(*closed);
  // The close may take several turns of the loop; the limit of 200 keeps one that never ends from
  // hanging the test.
  for (int i = 0; i < 200 && app().windows().get("tile-calendar"); ++i) drain();
  drain();
  tiles::TileWindowMap records = tiles::load_tile_windows(data_dir());
  ASSERT_TRUE(records.contains("tile-calendar"));
  // The record stays after closing, marked as not open, because the next toggle takes its position
  // from it.
  EXPECT_FALSE(records.at("tile-calendar").is_open);

  ASSERT_TRUE(toggle_calendar_window(app(), std::nullopt));
  EXPECT_EQ(record("tile-calendar")->position, (platform::PhysicalPosition{320, 240}));
}

// The place the calendar was closed at lay on a larger screen or on a monitor
// that is gone: it opens on the work area there is now, at least 220 by 220.
TEST_F(DialogWindowsTest, TheCalendarReopensOnTheScreenThereIsNow) {
  backend->set_monitors({work_area(1.0, 1280, 760)});
  ASSERT_TRUE(tiles::update_tile_windows(data_dir(), [](tiles::TileWindowMap& m) {
    m["tile-calendar"] = tiles::TileWindowRecord{false, WindowBounds{3000, 1500, 500, 100}, std::nullopt};
    return true;
  }));
  ASSERT_TRUE(toggle_calendar_window(app(), std::nullopt));
  auto r = record("tile-calendar");
  ASSERT_TRUE(r);
  // The height is raised from 100 to 220 before the place is pulled in, giving 780, 540. Using the
  // saved height would give y = 660 and push the bottom edge to 880, below the 760 available.
  EXPECT_EQ(r->position, (platform::PhysicalPosition{1280 - 500, 760 - 220}));
  EXPECT_EQ(r->size, (platform::PhysicalSize{500, 220}));
}

}  // namespace
}  // namespace zv::desktop::windows
