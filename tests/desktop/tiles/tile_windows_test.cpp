// Tiles on the headless backend: opening, toggling, their records across a
// restart, deletion of their note, layers and the main window's close.
#include "desktop/tiles/tile_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>

#include "core/atomic_file.h"
#include "desktop/desktop_fixture.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/shell_state.h"
#include "desktop/shell/tray_menu.h"
#include "desktop/tiles/capsules.h"
#include "desktop/tiles/tile_layers.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/note_window_close.h"
#include "desktop/windows/window_factory.h"
#include "platform/headless/desktop.h"
#include "services/notes/ops.h"

namespace zv::desktop::tiles {
namespace {

class TileWindowsTest : public test_support::DesktopFixture {
 protected:
  std::string make_note() {
    auto paths = config::resolve_data_dir();
    auto note = services::create_note(*paths, {"t", "<p>x</p>", "", std::nullopt});
    EXPECT_TRUE(note);
    return note ? note->id : "";
  }
  bool open(std::string_view label) { return app().windows().get(label) != nullptr; }
  // Waits until the window is gone and its close handling has run.
  void wait_closed(std::string_view label) {
    for (int i = 0; i < 200 && open(label); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    drain();
    EXPECT_FALSE(open(label)) << label;
  }
  std::vector<std::string> emitted(std::string_view event) {
    std::vector<std::string> out;
    for (const auto& e : backend->emitted()) {
      if (e.event == event) out.push_back(json::to_string(e.payload));
    }
    return out;
  }
};

TEST_F(TileWindowsTest, ToggleOpensAFramelessTileAtTheRightEdgeAndClosesIt) {
  auto opened = toggle_note_tile(app(), "a&view=main#x", std::nullopt);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(*opened);
  auto r = record("tile-a-view-main-x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->spec.url, "index.html?view=tile&noteId=a%26view%3Dmain%23x");
  EXPECT_FALSE(r->spec.decorations);
  EXPECT_TRUE(r->spec.skip_taskbar);
  EXPECT_TRUE(r->spec.transparent);
  EXPECT_FALSE(r->spec.visible);  // created hidden, then shown
  EXPECT_TRUE(r->visible);
  EXPECT_EQ(r->position, (platform::PhysicalPosition{1620, 72}));
  EXPECT_EQ(r->size, (platform::PhysicalSize{260, 260}));

  // A second tile stacks below the first; one at the same place moves down.
  ASSERT_TRUE(open_note_tile(app(), "second", std::nullopt, false));
  EXPECT_EQ(record("tile-second")->position, (platform::PhysicalPosition{1620, 122}));
  ASSERT_TRUE(open_note_tile(app(), "third", WindowBounds{1622, 70, 258, 262}, false));
  EXPECT_EQ(record("tile-third")->position, (platform::PhysicalPosition{1622, 172}));

  auto closed = toggle_note_tile(app(), "a&view=main#x", std::nullopt);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(*closed);
  wait_closed("tile-a-view-main-x");
  EXPECT_EQ(emitted("tile-window-closed"), (std::vector<std::string>{"\"a-view-main-x\""}));
  TileWindowMap records = load_tile_windows(data_dir());
  EXPECT_FALSE(records.contains("tile-a-view-main-x"));
  EXPECT_TRUE(records.at("tile-second").is_open);
}

TEST_F(TileWindowsTest, OpenTilesComeBackWhereTheyWereAfterARestart) {
  std::string a = make_note(), b = make_note();
  ASSERT_TRUE(open_note_tile(app(), a, WindowBounds{100, 100, 300, 300}, false));
  ASSERT_TRUE(open_note_tile(app(), b, WindowBounds{600, 200, 320, 400}, false));
  ASSERT_TRUE(open_todo_tile(app(), WindowBounds{900, 500, 260, 260}));
  ASSERT_TRUE(app().windows().get(note_tile_label(b))->set_position({640, 240}));
  drain();
  snapshot_tile_windows(app());
  app().state<DesktopState>()->set_quitting();
  stop();

  start();
  EXPECT_EQ(restore_tile_windows(app(), 0, nullptr), 3u);
  EXPECT_EQ(record(note_tile_label(a))->position, (platform::PhysicalPosition{100, 100}));
  EXPECT_EQ(record(note_tile_label(b))->position, (platform::PhysicalPosition{640, 240}));
  EXPECT_EQ(record(note_tile_label(b))->size, (platform::PhysicalSize{320, 400}));
  EXPECT_EQ(record("tile-todo")->spec.url, "index.html?view=tile&todo=1");
  // Nothing more to reopen the second time.
  EXPECT_EQ(restore_tile_windows(app(), 0, nullptr), 0u);
}

// A tile moved while its reveal nudges it a pixel wider stays where it was
// moved: the way back from the nudge restores the size, not an older place.
TEST_F(TileWindowsTest, ATileMovedDuringItsRevealNudgeStaysWhereItWasMoved) {
  const std::string id = make_note(), label = note_tile_label(id);
  ASSERT_TRUE(open_note_tile(app(), id, WindowBounds{500, 300, 300, 260}, false));
  const platform::PhysicalPosition moved{120, 90};
  std::promise<void> done;
  // On the main thread, so the move lands between the nudge and its way back.
  std::function<void()> poll = [&] {
    auto r = record(label);
    if (r && r->size == platform::PhysicalSize{301, 260}) {
      (void)app().windows().get(label)->set_position(moved);
      done.set_value();
      return;
    }
    app().main_thread().post_after(std::chrono::milliseconds(1), poll);
  };
  app().main_thread().post(poll);
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(15)), std::future_status::ready) << "no nudge";
  wait_revealed(label);
  EXPECT_EQ(record(label)->position, moved);
  EXPECT_EQ(record(label)->size, (platform::PhysicalSize{300, 260}));
}

// The headless desktop has one 1920x1080 monitor with a 40 px panel. One
// record a row, since a tile restored over another one is moved off it.
struct RestoredRect {
  const char* name;
  WindowBounds saved;
  platform::PhysicalPosition position;
  platform::PhysicalSize size;
};
void PrintTo(const RestoredRect& c, std::ostream* os) { *os << c.name; }

class RestoredRectTest : public TileWindowsTest, public testing::WithParamInterface<RestoredRect> {};

TEST_P(RestoredRectTest, IsKeptOnTheScreen) {
  const RestoredRect& row = GetParam();
  std::string id = make_note();
  ASSERT_TRUE(save_tile_windows(data_dir(), {{note_tile_label(id), {true, row.saved, id}}}));
  EXPECT_EQ(restore_tile_windows(app(), 0, nullptr), 1u);
  auto r = record(note_tile_label(id));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->position, row.position);
  EXPECT_EQ(r->size, row.size);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RestoredRectTest,
    testing::Values(RestoredRect{"larger_than_the_screen", {0, 0, 40000, 40000}, {0, 0}, {1920, 1040}},
                    RestoredRect{"on_a_monitor_that_is_gone", {9000, 9000, 300, 260}, {1620, 780}, {300, 260}}),
    [](const testing::TestParamInfo<RestoredRect>& info) { return std::string(info.param.name); });

// The start-up reopens recorded tiles one after another, and a tile that opens
// or moves meanwhile has the records written: that write must not mark the
// tiles still to be reopened as closed, or a crash or kill at that moment
// loses them for every later start. A close is still recorded.
TEST_F(TileWindowsTest, RecordingTheLayoutLeavesTheRecordsOfTilesNotReopenedYetOpen) {
  // The shell's state counts the layout changes, as the desktop set-up has it.
  auto follow_layout = [this] { app().manage<shell::ShellState>(std::make_shared<shell::ShellState>()); };
  follow_layout();
  const std::string a = make_note(), b = make_note(), c = make_note();
  const WindowBounds ra{100, 100, 300, 300}, rb{600, 200, 320, 400}, rc{900, 500, 260, 260};
  ASSERT_TRUE(save_tile_windows(
      data_dir(),
      {{note_tile_label(a), {true, ra, a}}, {note_tile_label(b), {true, rb, b}}, {note_tile_label(c), {true, rc, c}}}));
  ASSERT_TRUE(open_note_tile(app(), a, ra, false));
  ASSERT_TRUE(open_note_tile(app(), c, rc, false));
  ASSERT_TRUE(app().windows().get(note_tile_label(a))->set_position({140, 120}));
  std::this_thread::sleep_for(kLayoutRecordDelay * 2);
  drain();
  TileWindowMap records = load_tile_windows(data_dir());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records.at(note_tile_label(b)).is_open) << "a tile not reopened yet was recorded as closed";
  EXPECT_EQ(records.at(note_tile_label(b)).expanded, rb);
  EXPECT_EQ(records.at(note_tile_label(a)).expanded, (WindowBounds{140, 120, 300, 300}));

  // What a restart finds there: every tile comes back.
  app().state<DesktopState>()->set_quitting();
  stop();
  start();
  follow_layout();
  EXPECT_EQ(restore_tile_windows(app(), 0, nullptr), 3u);
  auto reopened = record(note_tile_label(b));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->position, (platform::PhysicalPosition{600, 200}));

  ASSERT_TRUE(toggle_note_tile(app(), c, std::nullopt));
  wait_closed(note_tile_label(c));
  std::this_thread::sleep_for(kLayoutRecordDelay * 2);
  drain();
  records = load_tile_windows(data_dir());
  EXPECT_FALSE(records.contains(note_tile_label(c)));
  EXPECT_TRUE(records.at(note_tile_label(a)).is_open);
  EXPECT_TRUE(records.at(note_tile_label(b)).is_open);
}

TEST_F(TileWindowsTest, ARecordOfADeletedNoteIsNotReopenedAndStays) {
  TileWindowMap m{{"tile-gone", {true, {1, 2, 300, 300}, "gone"}}, {"tile-", {true, {1, 2, 3, 4}, std::nullopt}}};
  ASSERT_TRUE(save_tile_windows(data_dir(), m));
  EXPECT_EQ(restore_tile_windows(app(), 0, nullptr), 0u);
  EXPECT_FALSE(open("tile-gone"));
  EXPECT_TRUE(load_tile_windows(data_dir()).contains("tile-gone"));
}

TEST_F(TileWindowsTest, TheRecordKeepsTheRealNoteIdOfALabelUnsafeId) {
  ASSERT_TRUE(open_note_tile(app(), "a b/c", std::nullopt, false));
  snapshot_tile_windows(app());
  TileWindowMap records = load_tile_windows(data_dir());
  ASSERT_TRUE(records.contains("tile-a-b-c"));
  EXPECT_EQ(records.at("tile-a-b-c").note_id, "a b/c");
}

TEST_F(TileWindowsTest, DeletingANoteClosesItsTileAndDropsItsRecords) {
  const std::string id = "a&b=c";
  const std::string label = note_tile_label(id);
  ASSERT_TRUE(open_note_tile(app(), id, std::nullopt, false));
  ASSERT_TRUE(open_note_tile(app(), "other", std::nullopt, false));
  snapshot_tile_windows(app());
  set_tile_layer(app(), id, TileLayer::top, std::nullopt);
  set_tile_layer(app(), "other", TileLayer::bottom, std::nullopt);
  ASSERT_TRUE(save_tile_capsules(data_dir(), {{label, true}, {"tile-other", false}}));

  DesktopTileCloser(app()).close_tile(id, false);
  wait_closed(label);
  EXPECT_FALSE(load_tile_windows(data_dir()).contains(label));
  EXPECT_TRUE(load_tile_windows(data_dir()).contains("tile-other"));
  EXPECT_EQ(load_tile_layers(data_dir()), (TileLayerMap{{"other", TileLayer::bottom}}));
  EXPECT_EQ(load_tile_capsules(data_dir()), (TileCapsuleMap{{"tile-other", false}}));

  // A tile whose page could not store its text keeps its window, and the text in it.
  DesktopTileCloser(app()).close_tile("other", true);
  drain();
  EXPECT_TRUE(open("tile-other"));
  EXPECT_FALSE(load_tile_windows(data_dir()).contains("tile-other"));
}

// A fold on a worker that has looked at its tile and waits for the record
// file while the tile closes: whichever of the two writes first, the close's
// removal of the tile's records stands.
TEST_F(TileWindowsTest, AFoldJustBeforeATilesCloseBringsNoRecordBack) {
  const std::string label = note_tile_label("folded");
  ASSERT_TRUE(open_note_tile(app(), "folded", WindowBounds{200, 200, 300, 300}, false));
  auto tile = app().windows().get(label);
  ASSERT_TRUE(tile);
  wait_revealed(label);
  std::thread fold;
  {
    auto held = core::lock_target(data_dir() / kTileWindowsFile);
    fold = std::thread([&] { (void)set_window_capsule(app(), label, true); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the fold reaches the file's lock
    app().main_thread().post([&] { (void)windows::close_without_save(app(), *tile); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fold.join();
  wait_closed(label);
  EXPECT_FALSE(load_tile_capsules(data_dir()).contains(label));
  EXPECT_FALSE(load_tile_windows(data_dir()).contains(label));
}

TEST_F(TileWindowsTest, LayersReachTheWindowAndTheFile) {
  ASSERT_TRUE(open_note_tile(app(), "n1", std::nullopt, false));
  struct Case {
    TileLayer layer;
    bool on_top;
    bool on_bottom;
  } cases[] = {
      {TileLayer::top, true, false}, {TileLayer::bottom, false, true}, {TileLayer::default_layer, false, false}};
  for (const auto& c : cases) {
    set_tile_layer(app(), "n1", c.layer, std::string("no-such-window"));
    drain();
    auto r = record("tile-n1");
    EXPECT_EQ(r->always_on_top, c.on_top) << layer_word(c.layer);
    EXPECT_EQ(r->always_on_bottom, c.on_bottom) << layer_word(c.layer);
    EXPECT_EQ(get_tile_layer("n1"), c.layer);
  }
  // A tile opened when its note's layer is top stays on top from the start.
  set_tile_layer(app(), "n2", TileLayer::top, std::nullopt);
  ASSERT_TRUE(open_note_tile(app(), "n2", std::nullopt, false));
  EXPECT_TRUE(record("tile-n2")->spec.always_on_top);
}

// The window label comes from the page: a window that is no tile (the main
// window, a dialog) keeps its stacking, and the layer goes to the note's tile.
TEST_F(TileWindowsTest, ALayerNamingAWindowThatIsNoTileGoesToTheNotesTile) {
  for (const char* label : {"main", "reminder-popup", "calendar-todo-editor"}) {
    platform::WindowSpec spec;
    spec.label = label;
    ASSERT_TRUE(app().windows().create(spec)) << label;
  }
  ASSERT_TRUE(open_note_tile(app(), "n1", std::nullopt, false));
  for (const char* label : {"main", "reminder-popup", "calendar-todo-editor"}) {
    for (TileLayer layer : {TileLayer::bottom, TileLayer::top}) {
      set_tile_layer(app(), "n1", layer, std::string(label));
      drain();
      EXPECT_FALSE(record(label)->always_on_bottom) << label;
      EXPECT_FALSE(record(label)->always_on_top) << label;
      EXPECT_EQ(record("tile-n1")->always_on_top, layer == TileLayer::top) << label;
      EXPECT_EQ(record("tile-n1")->always_on_bottom, layer == TileLayer::bottom) << label;
    }
  }
}

TEST_F(TileWindowsTest, ClosingMainHidesToTheTrayOrQuitsWithTheTilesRecorded) {
  platform::WindowSpec main;
  main.label = "main";
  ASSERT_TRUE(app().windows().create(main));
  ASSERT_TRUE(open_note_tile(app(), "n1", std::nullopt, false));
  ASSERT_TRUE(open_note_tile(app(), "n2", std::nullopt, false));
  // A tray host shows the icon, so a hidden main window can come back.
  ASSERT_TRUE(shell::setup_tray(app(), config::AppConfig{}));
  std::dynamic_pointer_cast<platform::headless::HeadlessTray>(app().state<platform::Tray>())->set_host_running(true);

  ASSERT_TRUE(app().windows().get("main")->close());
  drain();
  ASSERT_TRUE(open("main"));
  EXPECT_FALSE(record("main")->visible);

  change_settings([](config::AppConfig& c) { c.close_to_tray = false; });
  ASSERT_TRUE(app().windows().get("main")->close());
  ASSERT_EQ(exit_status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(stop(), 0);
  TileWindowMap records = load_tile_windows(data_dir());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records.at("tile-n1").is_open && records.at("tile-n2").is_open);
}

TEST_F(TileWindowsTest, VisibilityToggleHidesOrdinaryWindowsOnlyAndShowsThemAgain) {
  for (const char* label : {"main", "notepad-1", "notepad-2"}) {
    platform::WindowSpec spec;
    spec.label = label;
    ASSERT_TRUE(app().windows().create(spec));
  }
  app().state<DesktopState>()->mark_tile_surface("notepad-2", true);
  ASSERT_TRUE(open_note_tile(app(), "n1", std::nullopt, false));
  drain();

  windows::toggle_windows_visibility(app());
  EXPECT_FALSE(record("main")->visible);
  EXPECT_FALSE(record("notepad-1")->visible);
  EXPECT_TRUE(record("notepad-2")->visible);
  EXPECT_TRUE(record("tile-n1")->visible);

  windows::toggle_windows_visibility(app());
  drain();
  EXPECT_TRUE(record("main")->visible);
  EXPECT_TRUE(record("notepad-1")->visible);
  EXPECT_TRUE(record("main")->focused);

  // A notepad hidden by the toggle is closed once another window is shown.
  windows::toggle_windows_visibility(app());
  ASSERT_TRUE(open_todo_tile(app(), std::nullopt));
  wait_closed("notepad-1");
  EXPECT_FALSE(record("main")->visible) << "the rest of the list stays hidden and is forgotten";
  windows::toggle_windows_visibility(app());
  EXPECT_TRUE(record("main")->visible) << "with nothing ordinary visible the toggle shows the main window";
}

TEST_F(TileWindowsTest, ASurfaceSizeIsRememberedOnCloseAndUsedForTheNextTile) {
  ASSERT_TRUE(open_note_tile(app(), "n1", std::nullopt, false));
  ASSERT_TRUE(app().windows().get("tile-n1")->set_size({400, 300}));
  ASSERT_TRUE(app().windows().get("tile-n1")->close());
  wait_closed("tile-n1");
  auto cfg = config::config_get();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->surface_sizes.at("noteTile"), (config::SurfaceSize{400, 300}));
  EXPECT_EQ(cfg->surface_width, 400u);
  EXPECT_EQ(surface_size_for(app(), "tile-n2").width, 400);
  EXPECT_EQ(surface_size_for(app(), "tile-todo").width, 260);

  change_settings([](config::AppConfig& c) { c.surface_sizes["todoTile"] = {150, 400}; });
  EXPECT_EQ(surface_size_for(app(), "tile-todo").width, 220);
  EXPECT_EQ(surface_size_for(app(), "tile-todo").height, 400);
}

// A tile folded into a capsule is a bar, not a tile size: a new tile opened
// beside it takes the remembered size, and closing it keeps that size.
TEST_F(TileWindowsTest, AFoldedTileNeitherSizesTheNextTileNorIsRememberedWhenItCloses) {
  change_settings([](config::AppConfig& c) {
    c.surface_sizes["noteTile"] = {400, 450};
    c.surface_width = 400;
    c.surface_height = 450;
  });
  ASSERT_TRUE(open_note_tile(app(), "n1", WindowBounds{200, 100, 400, 450}, false));
  wait_revealed("tile-n1");
  auto folded = set_window_capsule(app(), "tile-n1", true);
  ASSERT_TRUE(folded) << core::to_string(folded.error());
  ASSERT_TRUE(app().state<DesktopState>()->capsule_state("tile-n1"));

  const SurfaceSize next = surface_size_for(app(), "tile-n2");
  EXPECT_EQ(next.width, 400);
  EXPECT_EQ(next.height, 450);

  // Closed by the user, and closed because its note was deleted.
  ASSERT_TRUE(open_note_tile(app(), "n3", WindowBounds{200, 600, 400, 450}, false));
  wait_revealed("tile-n3");
  ASSERT_TRUE(set_window_capsule(app(), "tile-n3", true));
  ASSERT_TRUE(app().windows().get("tile-n1")->close());
  wait_closed("tile-n1");
  close_note_tile_on_delete(app(), "n3");
  wait_closed("tile-n3");
  auto cfg = config::config_get();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->surface_sizes.at("noteTile"), (config::SurfaceSize{400, 450}));
  EXPECT_EQ(cfg->surface_width, 400u);
  EXPECT_EQ(cfg->surface_height, 450u);
}

// Monitors that change while the application runs: a monitor unplugged, then
// the one left set to a smaller mode.
TEST_F(TileWindowsTest, WindowsLeftOffTheScreenByAMonitorChangeComeBackOnIt) {
  platform::Monitor left;
  left.name = "left";
  left.size = {1920, 1080};
  left.work_size = {1920, 1040};
  platform::Monitor right = left;
  right.name = "right";
  right.position = right.work_position = {1920, 0};
  right.size = right.work_size = {1280, 1024};
  backend->set_monitors({left, right});
  auto window_at = [&](const std::string& label, WindowBounds b) {
    platform::WindowSpec spec;
    spec.label = label;
    ASSERT_TRUE(app().windows().create(spec));
    auto w = app().windows().get(label);
    ASSERT_TRUE(w->set_size({b.width, b.height}) && w->set_position({b.x, b.y}));
  };
  window_at("main", {2000, 50, 1180, 760});
  window_at("tile-on-right", {2300, 900, 300, 300});
  window_at("tile-astride", {1800, 100, 300, 300});
  window_at("tile-on-left", {100, 100, 300, 300});
  window_at("notepad-1", {3000, 600, 260, 260});
  ASSERT_TRUE(open_note_tile(app(), "folded", WindowBounds{2800, 400, 300, 300}, false));
  wait_revealed("tile-folded");
  ASSERT_TRUE(set_window_capsule(app(), "tile-folded", true));
  ASSERT_EQ(record("tile-folded")->position, (platform::PhysicalPosition{3136, 400}));
  drain();

  backend->set_monitors({left});
  app().main_thread().call([&] { windows::on_screen_changed(app()); });
  drain();
  auto bounds = [&](std::string_view label) {
    auto r = record(label);
    return r ? WindowBounds{r->position.x, r->position.y, r->size.width, r->size.height} : WindowBounds{};
  };
  // Onto the work area of the monitor left, at their size; what still lies on it stays.
  EXPECT_EQ(bounds("main"), (WindowBounds{740, 50, 1180, 760}));
  EXPECT_EQ(bounds("tile-on-right"), (WindowBounds{1620, 740, 300, 300}));
  EXPECT_EQ(bounds("tile-astride"), (WindowBounds{1620, 100, 300, 300}));
  EXPECT_EQ(bounds("tile-on-left"), (WindowBounds{100, 100, 300, 300}));
  EXPECT_EQ(bounds("notepad-1"), (WindowBounds{1660, 600, 260, 260}));
  // A capsule docks again at the edge of the monitor left.
  EXPECT_EQ(bounds("tile-folded"), (WindowBounds{1856, 400, 64, 34}));

  // A smaller mode: no larger than the work area (a tile no smaller than a
  // tile may be); a maximized main window is the window manager's to fit.
  platform::Monitor small = left;
  small.size = {1024, 768};
  small.work_size = {1024, 728};
  backend->set_monitors({small});
  app().main_thread().call([&] { windows::on_screen_changed(app()); });
  drain();
  EXPECT_EQ(bounds("main"), (WindowBounds{0, 0, 1024, 728}));
  EXPECT_EQ(bounds("tile-on-right"), (WindowBounds{724, 428, 300, 300}));
  EXPECT_EQ(bounds("tile-on-left"), (WindowBounds{100, 100, 300, 300}));
  EXPECT_EQ(bounds("tile-folded"), (WindowBounds{960, 400, 64, 34}));

  ASSERT_TRUE(app().windows().get("main")->set_position({3000, 0}));
  ASSERT_TRUE(app().windows().get("main")->maximize());
  backend->set_monitors({left});
  app().main_thread().call([&] { windows::on_screen_changed(app()); });
  drain();
  EXPECT_EQ(bounds("main").x, 3000);
}

}  // namespace
}  // namespace zv::desktop::tiles
