/*
 * Tests the desktop commands in three settings: a bare table without an application, a fixture
 * holding headless shortcut and key recorder objects, and a headless desktop with real window
 * records. Commands are run by name and their JSON answers compared as text, so key order and
 * message wording count. The tests then look at the headless objects to see that the command
 * reached them. Several tests are sequences in which a later call depends on the state left by an
 * earlier one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/commands.h"
#include "desktop/desktop_fixture.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/startup_file.h"
#include "desktop/tiles/capsules.h"
#include "desktop/tiles/tile_windows.h"
#include "platform/headless/desktop.h"
#include "support/command_rows.h"

namespace zv::app {
namespace {

// Leaves the invocation's application unset, so it suits only commands that can do without one.
// The name must be registered, as the lookup's result is used at once.
std::string call(const CommandTable& table, const char* name) {
  Invocation inv;
  inv.command = name;
  inv.payload = json::Value::object();
  Answer a = table.find(name)->run(inv);
  EXPECT_TRUE(a.ok);
  return a.body;
}

// The startup file is held outside the table, in state shared by the process, and taking it
// empties it. The first "null" therefore needs that no earlier code in the process has left a file
// there.
TEST(DesktopRows, StartupFileIsHandedOutOnceThenNull) {
  CommandTable table;
  register_desktop_commands(table);
  EXPECT_EQ(call(table, "take_startup_file"), "null");
  desktop::shell::set_startup_file("/home/u/笔记 1.md");
  EXPECT_EQ(call(table, "take_startup_file"), "\"/home/u/笔记 1.md\"");
  EXPECT_EQ(call(table, "take_startup_file"), "null");
}

class ShortcutRowsTest : public test_support::CommandRowsTest {
 protected:
  ShortcutRowsTest() {
    register_desktop_commands(table);
    // The three objects are registered under the types the commands ask for, while the fields keep
    // the headless types so tests can drive and inspect them. The fields are initialised before
    // this body runs, so they are ready to hand over.
    app.manage<desktop::DesktopState>(std::make_shared<desktop::DesktopState>());
    app.manage<platform::GlobalShortcuts>(shortcuts);
    app.manage<platform::KeyRecorder>(recorder);
  }
  std::shared_ptr<platform::headless::HeadlessGlobalShortcuts> shortcuts =
      std::make_shared<platform::headless::HeadlessGlobalShortcuts>();
  // The predicate decides which window labels may record: "main" is accepted and "tile-x" is
  // refused.
  std::shared_ptr<platform::headless::HeadlessKeyRecorder> recorder =
      std::make_shared<platform::headless::HeadlessKeyRecorder>([](std::string_view label) { return label == "main"; });
};

TEST_F(ShortcutRowsTest, CheckAnswersTheRecordInItsOrder) {
  // Sets up two kinds of conflict: Ctrl+Space is held by this application's own registry, while
  // Alt+Q is marked as taken.
  ASSERT_TRUE(shortcuts->register_chord({platform::key_modifier::ctrl, "Space"}));
  shortcuts->mark_taken({platform::key_modifier::alt, "KeyQ"});
  struct Case {
    const char* shortcut;
    const char* answer;
  };
  // The message repeats the shortcut as typed, but matching ignores spelling: "control+space" is
  // found to be the held Ctrl+Space. That counts as available, since it is the current one.
  const Case cases[] = {
      {"Ctrl+!", R"({"available":false,"conflictType":"invalid","message":"快捷键 Ctrl+! 不受支持"})"},
      {"control+space", R"({"available":true,"conflictType":"current","message":"快捷键 control+space 当前正在使用"})"},
      {"Alt+f1", R"({"available":true,"conflictType":"none","message":"快捷键 Alt+f1 未检测到冲突"})"},
  };
  for (const Case& c : cases) {
    json::Value args = json::Value::object();
    args.set("shortcut", json::Value(c.shortcut));
    auto a = call("global_shortcut_check", json::to_string(args));
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.body, c.answer);
  }
  auto refused = call("global_shortcut_check", R"({"shortcut":"Alt+Q"})");
  EXPECT_EQ(body(refused).find("conflictType")->as_string(), "registered");
  // Alt+F1 was reported free, and asking must not leave it registered.
  EXPECT_FALSE(shortcuts->is_registered({platform::key_modifier::alt, "KeyF1"}));
}

TEST_F(ShortcutRowsTest, RecordingStartsOnlyForTheCallingWindow) {
  // Built by hand because the test has to choose the window label, which decides whether recording
  // may start.
  app::Invocation inv;
  inv.command = "start_shortcut_recording";
  inv.payload = json::Value::object();
  inv.app = &app;
  inv.window_label = "tile-x";
  auto refused = table.find("start_shortcut_recording")->run(inv);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(code(refused), "shortcutRecording");

  inv.window_label = "main";
  auto started = table.find("start_shortcut_recording")->run(inv);
  ASSERT_TRUE(started.ok) << started.body;
  EXPECT_EQ(started.body, "null");
  EXPECT_EQ(recorder->recording_label(), "main");
  // A key typed while recording becomes one event aimed at the window that started it, not at all
  // windows.
  ASSERT_TRUE(recorder->type({"Escape", false, false, false, false}));
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].target, "main");
  EXPECT_EQ(app.events()[0].name, "shortcut-hook-key");

  auto stopped = call("stop_shortcut_recording", "{}");
  EXPECT_TRUE(stopped.ok) << stopped.body;
  EXPECT_FALSE(recorder->recording_label());
  // This test registered no shortcut itself, so both held ones come from stopping the recording.
  EXPECT_EQ(shortcuts->held().size(), 2u) << "the settings' shortcuts are registered again";
}

// The capsule and notepad rows on the headless desktop: their argument keys,
// their answers and the windows they reach.
class DesktopWindowRows : public test_support::DesktopFixture {
 protected:
  // Unlike the free function of the same name, this passes the application and leaves checking ok
  // to the caller, as one row below expects a failure. The body must be valid JSON, or value()
  // throws.
  Answer call(const char* name, std::string_view body) {
    Invocation inv;
    inv.command = name;
    inv.payload = json::parse(body).value();
    inv.app = &app();
    return table.find(name)->run(inv);
  }
  // Capsule animations may outlive the test body, so they get up to 1000 × 5 ms, about 5 s, to end
  // before the base fixture is taken down.
  void TearDown() override {
    for (int i = 0; i < 1000 && desktop::tiles::running_capsule_animations() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    DesktopFixture::TearDown();
  }
  CommandTable table = [] {
    CommandTable t;
    register_desktop_commands(t);
    return t;
  }();
};

TEST_F(DesktopWindowRows, CapsuleAndNotepadRowsReachTheirWindows) {
  // Note id "n" gives the window label "tile-n", which the rows below use. The capsule calls start
  // after the window is revealed.
  ASSERT_TRUE(desktop::tiles::open_note_tile(app(), "n", desktop::WindowBounds{100, 300, 320, 420}, false));
  wait_revealed("tile-n");
  // The order matters, because the rows share their windows. Collapsing answers true and expanding
  // false; an unknown tile also answers false without being an error. Note "a b" gives the label
  // "notepad-a-b", and the last row, opened without a note, gets that same window back after it
  // was recycled.
  struct Row {
    const char* name;
    const char* body;
    bool ok;
    std::string answer;
  } rows[] = {
      {"set_window_capsule", R"({"label":"tile-n","collapsed":true})", true, "true"},
      {"resize_window_capsule", R"({"label":"tile-n","width":120})", true, "true"},
      {"snap_window_capsule", R"({"label":"tile-n"})", true, "true"},
      {"set_window_capsule", R"({"label":"tile-n","collapsed":false})", true, "false"},
      {"set_window_capsule", R"({"label":"tile-none","collapsed":true})", true, "false"},
      {"set_window_capsule", R"({"label":"tile-n"})", false,
       R"("invalid args `collapsed` for command `set_window_capsule`: command set_window_capsule missing required key collapsed")"},
      {"open_notepad_window", R"({"noteId":"a b","bounds":{"x":10,"y":20,"width":300,"height":200}})", true,
       R"("notepad-a-b")"},
      {"recycle_notepad_window", R"({"label":"notepad-none"})", true, "null"},
      {"recycle_notepad_window", R"({"label":"notepad-a-b"})", true, "null"},
      {"open_notepad_window", "{}", true, R"("notepad-a-b")"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.body);
    Answer a = call(r.name, r.body);
    EXPECT_EQ(a.ok, r.ok);
    EXPECT_EQ(a.body, r.answer);
  }
  // Expanding restores the size from opening, although the capsule was resized to width 120 in
  // between.
  EXPECT_EQ(backend->record("tile-n")->size, (platform::PhysicalSize{320, 420}));
  EXPECT_TRUE(backend->record("notepad-a-b")->visible);
  EXPECT_EQ(table.find("set_window_capsule")->async, true);
}

// The editor's tile button starts from the tiles that are open: note tiles
// only, by the note id they were opened with.
TEST_F(DesktopWindowRows, OpenNoteTilesAreListedByTheirNoteIds) {
  EXPECT_EQ(call("list_open_note_tiles", "null").body, "[]");
  ASSERT_TRUE(desktop::tiles::open_note_tile(app(), "n", desktop::WindowBounds{100, 300, 320, 420}, false));
  ASSERT_TRUE(desktop::tiles::open_note_tile(app(), "a b", desktop::WindowBounds{500, 300, 320, 420}, false));
  ASSERT_TRUE(desktop::tiles::open_todo_tile(app(), desktop::WindowBounds{900, 300, 260, 420}));
  Answer a = call("list_open_note_tiles", "null");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.body, R"(["n","a b"])");
}

}  // namespace
}  // namespace zv::app
