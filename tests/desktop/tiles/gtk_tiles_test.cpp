// Tiles on the real desktop backend, under the private X session: a tile
// opened, moved, closed and brought back after a restart, its layer as the
// window manager sees it (_NET_WM_STATE_ABOVE / _BELOW), a tile folded into a
// capsule and unfolded, notepads taken from and returned to the pool, and the
// reminder pop-up at the bottom right without the focus.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "config/app_paths.h"
#include "config/settings_file.h"
#include "core/atomic_file.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/quit.h"
#include "desktop/tiles/capsules.h"
#include "desktop/tiles/layer_log.h"
#include "desktop/tiles/tile_files.h"
#include "desktop/tiles/tile_layers.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/dialog_windows.h"
#include "desktop/windows/main_window.h"
#include "desktop/windows/notepad_windows.h"
#include "desktop/x_client_message.h"
#include "platform/backend.h"
#include "platform/x_session.h"
#include "services/notes/ops.h"
#include "support/fake_logind.h"
#include "support/fake_session_manager.h"
#include "support/gtk_desktop_run.h"
#include "support/loop_driver.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::desktop::tiles {
namespace {

using namespace std::chrono_literals;

using test_support::wait_for;

// The window manager's state atoms of an X window, as xprop prints them.
std::string wm_state(std::uint64_t xid) {
  // Returns the raw text that xprop prints, so callers search it for atom names. An empty string
  // comes back when the command could not be started, and xprop's error messages are thrown away.
  std::string out;
  std::FILE* p = ::popen(fmt::format("xprop -id {} _NET_WM_STATE 2>/dev/null", xid).c_str(), "r");
  if (!p) return out;
  // fgets takes at most 511 characters at a time; a longer line arrives in pieces, and appending
  // them restores it whole.
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  ::pclose(p);
  return out;
}

// Stands in for the pages' answer to the save hand-off: records which window
// was asked and answers when the test says so.
class HeldSaveHandOff final : public shell::EditorSaveHandOff {
 public:
  // Answers at once with an empty list, so a request by this route does not wait for the test. The
  // held answers are those of save_window.
  void save_open_editors(platform::AppHandle&, std::function<void(std::vector<std::string>)> done) override {
    done({});
  }
  // Notes the label and parks the callback instead of calling it, which leaves the window's close
  // undecided until answer() runs. There is one slot: a second request before the answer replaces
  // the first callback, so a test must answer each request before causing the next.
  void save_window(platform::AppHandle&, std::string label,
                   std::function<void(std::optional<std::string>)> done) override {
    // The request comes from the application while the test's driver thread polls asked(), so both
    // fields are touched under the lock.
    std::lock_guard lock(mutex_);
    asked_.push_back(std::move(label));
    pending_ = std::move(done);
  }
  // Hands out a copy made under the lock, so the caller can look at it while further requests come
  // in.
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // Answers the waiting request on the main thread.
  void answer(platform::AppHandle& app, std::optional<std::string> failure) {
    // The callback is moved out under the lock but called after the lock is released. It may lead
    // to another save_window, which would deadlock on the non-recursive mutex if it were still
    // held.
    std::function<void(std::optional<std::string>)> done;
    {
      std::lock_guard lock(mutex_);
      done = std::move(pending_);
    }
    // Fails when no request is waiting. A fatal assertion returns from this function alone, so the
    // calling test goes on after it.
    ASSERT_TRUE(done);
    // The lambda borrows done and failure by reference, so this relies on call() coming back after
    // the lambda has run.
    app.main_thread().call([&] { done(failure); });
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> asked_;
  std::function<void(std::optional<std::string>)> pending_;
};

// Each test gets its own data, config and runtime folders. They outlive a single run(), so a test
// can call run() twice and have the second application start from the files of the first, which is
// how a restart is played.
class GtkTilesTest : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running at all, so a machine without an X server
  // reports skipped tests and not failures.
  void SetUp() override {
    auto& x = test::XSession::get();
    if (!x.ok()) GTEST_SKIP() << "no X server for the GTK backend: " << x.why_not();
    // The variables must be set before the body runs: tests create notes through
    // config::resolve_data_dir() and read the records through data_dir(), and both have to mean
    // this folder.
    env.set("ZINDLE_VELLIX_DATA_DIR", (tmp.path() / "data").string());
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (tmp.path() / "config").string());
    env.set("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
  }

  // One run of the application: the desktop state and window-event handler of
  // the real set-up, `driver` on a thread of its own; the loop ends after it.
  void run(const std::function<void(platform::AppHandle&)>& driver) {
    // The state and the pool are made anew for every run, so nothing in memory passes from one run
    // to the next; what a second run knows it has read from disk.
    test_support::run_gtk_desktop(
        [](platform::AppHandle& app) {
          app.manage<DesktopState>(std::make_shared<DesktopState>());
          app.manage<windows::NotepadPool>(std::make_shared<windows::NotepadPool>());
        },
        driver);
  }

  std::filesystem::path data_dir() const { return tmp.path() / "data"; }

  // A failed read gives a default WindowBounds. Inside a wait_for comparison that simply does not
  // match, and the polling goes on.
  static WindowBounds geometry(platform::Window& w) { return windows::outer_bounds(w).value_or(WindowBounds{}); }
  // The reveal of a new window has ended (its line is in the layer log).
  static bool revealed(std::string_view label) {
    // A log without a path or one that cannot be read counts as not revealed yet, so this can be
    // polled from the moment the tile is opened.
    auto path = layer_log_path();
    if (!path) return false;
    auto text = core::read_file(*path);
    // The space after the label is part of the search: without it, "tile-1" would also be found in
    // a line about "tile-12".
    return text && text->find(fmt::format("present_new_window label={} ", label)) != std::string::npos;
  }

  // Members are destroyed in reverse order, so env goes before the folder that its variables point
  // into.
  test_support::TempDir tmp{"gtk-tiles"};
  test_support::ScopedEnv env;
};

// One tile is moved and kept, the other is closed. The records are read between the two runs, so a
// failure shows whether the writing or the restoring went wrong.
TEST_F(GtkTilesTest, ATileOpenedMovedAndClosedComesBackWhereItWasAfterARestart) {
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  std::string kept = services::create_note(*paths, {"kept", "<p>k</p>", "", std::nullopt})->id;
  std::string closed = services::create_note(*paths, {"closed", "<p>c</p>", "", std::nullopt})->id;
  const platform::PhysicalPosition moved{300, 220};

  run([&](platform::AppHandle& app) {
    ASSERT_TRUE(open_note_tile(app, kept, std::nullopt, false));
    ASSERT_TRUE(open_note_tile(app, closed, std::nullopt, false));
    auto tile = app.windows().get(note_tile_label(kept));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(wait_for([&] { return tile->is_visible().value_or(false); }));
    ASSERT_TRUE(tile->set_position(moved));
    // The window manager carries out a move in its own time, so the position is polled. A failed
    // read counts as the default position, which is not 300,220 and cannot pass for an arrival.
    EXPECT_TRUE(wait_for([&] { return tile->outer_position().value_or(platform::PhysicalPosition{}) == moved; }))
        << "the tile did not move";

    // Toggling a tile that is open closes it, and the false in the result says that it is no
    // longer open.
    auto toggled = toggle_note_tile(app, closed, std::nullopt);
    ASSERT_TRUE(toggled);
    EXPECT_FALSE(*toggled);
    EXPECT_TRUE(wait_for([&] { return !app.windows().get(note_tile_label(closed)); }));
    // The record is waited for separately, since the file may be rewritten a little after the
    // window has gone.
    EXPECT_TRUE(wait_for([&] { return !load_tile_windows(data_dir()).contains(note_tile_label(closed)); }));

    // The order matters. The snapshot is taken while the tile's window still exists, and the
    // quitting flag is up before the end of the run takes the windows down, because the record
    // must still say open afterwards.
    snapshot_tile_windows(app);
    app.state<DesktopState>()->set_quitting();
  });
  TileWindowMap records = load_tile_windows(data_dir());
  ASSERT_TRUE(records.contains(note_tile_label(kept)));
  EXPECT_TRUE(records.at(note_tile_label(kept)).is_open);
  // Checking x is enough at this point; the second run compares the whole position of the restored
  // window.
  EXPECT_EQ(records.at(note_tile_label(kept)).expanded.x, moved.x);
  EXPECT_FALSE(records.contains(note_tile_label(closed)));

  run([&](platform::AppHandle& app) {
    // Two tiles were opened but one record is left, so exactly one tile may come back.
    EXPECT_EQ(restore_tile_windows(app, 0, nullptr), 1u);
    auto tile = app.windows().get(note_tile_label(kept));
    ASSERT_TRUE(tile);
    EXPECT_FALSE(app.windows().get(note_tile_label(closed)));
    EXPECT_TRUE(wait_for([&] { return tile->is_visible().value_or(false); }));
    EXPECT_TRUE(wait_for([&] { return tile->outer_position().value_or(platform::PhysicalPosition{}) == moved; }))
        << "the tile came back elsewhere";
    // The fallback is the value that fails the check, so a state that cannot be read does not pass
    // as undecorated. The visibility and focus checks below choose their fallbacks in the same
    // way.
    EXPECT_EQ(tile->is_decorated().value_or(true), false);
  });
}

// The end of the system or of the desktop session, as logind (PrepareForShutdown(true),
// after a delay inhibitor taken at start) or GNOME's session manager (EndSession,
// after a QueryEndSession answered at once) announces it: the application runs its
// own quit (the tile records are written) and lets the end go on (closes the
// inhibitor, answers EndSession) only once that has run.
TEST_F(GtkTilesTest, TheSystemsShutdownAndTheSessionsEndRunTheQuitBeforeLettingTheEndGoOn) {
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  std::string id = services::create_note(*paths, {"kept", "<p>k</p>", "", std::nullopt})->id;
  // Both rounds use the same note and the same data folder, so the log-out round starts with the
  // record that the shutdown round left behind.
  for (platform::EndRequest how : {platform::EndRequest::shutdown, platform::EndRequest::log_out}) {
    const bool shutdown = how == platform::EndRequest::shutdown;
    SCOPED_TRACE(shutdown ? "shutdown" : "log-out");
    test_support::FakeLogind logind;
    ASSERT_TRUE(logind.ok()) << logind.why_not();
    test_support::FakeSessionManager manager;
    ASSERT_TRUE(manager.ok()) << manager.why_not();
    test_support::ScopedEnv buses;
    // The addresses are set before the backend is created, so that it connects to the two fakes
    // and not to the buses of the machine running the test.
    buses.set("DBUS_SYSTEM_BUS_ADDRESS", logind.address());
    buses.set("DBUS_SESSION_BUS_ADDRESS", manager.address());
    // The x differs per round, 260 for the shutdown and 320 for the log-out. The old record
    // therefore cannot satisfy the check at the end of the second round if its quit wrote nothing.
    const platform::PhysicalPosition moved{shutdown ? 260 : 320, 180};

    platform::BackendOptions o;
    o.identifier = "com.corvanta.test";
    // The event callback has to be given in the options, before there is an application handle. It
    // stays null until the set-up step fills it in, and window events that come earlier are
    // dropped.
    platform::AppHandle* running = nullptr;
    o.on_window_event = [&running](platform::Window& w, const platform::WindowEvent& e) {
      if (running) desktop::windows::on_window_event(*running, w, e);
    };
    // Collects each end request the backend reports, so that a double or wrong report shows up
    // after the run.
    std::vector<platform::EndRequest> asked;
    o.on_end_request = [&asked](platform::AppHandle& app, platform::EndRequest why) {
      asked.push_back(why);
      shell::end_for_session(app);
    };
    auto backend = platform::create_gtk_backend(std::move(o));
    ASSERT_TRUE(backend) << core::to_string(backend.error());
    bool held_while_running = false;
    // Comes back once the loop has ended. The locals captured by reference stay alive throughout,
    // and the checks below look at the finished application.
    int status = test_support::run_with_driver(
        **backend,
        [&](platform::AppHandle& app) {
          app.manage<DesktopState>(std::make_shared<DesktopState>());
          app.manage<windows::NotepadPool>(std::make_shared<windows::NotepadPool>());
          running = &app;
        },
        [&](platform::AppHandle& app) {
          // Both connections must stand before the end is announced; an announcement sent earlier
          // would reach nobody and the wait for the quit would run out.
          ASSERT_TRUE(wait_for([&] { return logind.inhibits() == 1; })) << "no inhibitor was taken";
          ASSERT_TRUE(wait_for([&] { return manager.registered() == 1; })) << "no session client was registered";
          ASSERT_TRUE(open_note_tile(app, id, std::nullopt, false));
          auto tile = app.windows().get(note_tile_label(id));
          ASSERT_TRUE(tile);
          EXPECT_TRUE(wait_for([&] { return tile->is_visible().value_or(false); }));
          ASSERT_TRUE(tile->set_position(moved));
          EXPECT_TRUE(wait_for([&] { return tile->outer_position().value_or(platform::PhysicalPosition{}) == moved; }));
          if (shutdown) {
            // Read just before the signal goes out: an inhibitor given up too early would
            // otherwise look the same as one released after the quit.
            held_while_running = !logind.inhibitor_released();
            logind.prepare_for_shutdown(true);
          } else {
            manager.send("QueryEndSession");
            // The query must get exactly one answer, true, while the application carries on. Its
            // quit belongs to EndSession, which is why the quitting flag is read between the two
            // messages.
            EXPECT_TRUE(wait_for([&] { return manager.responses() == std::vector<bool>{true}; }))
                << "the query was not answered";
            held_while_running = !app.state<DesktopState>()->quitting();
            manager.send("EndSession");
          }
          // The quit runs on the main thread and takes its time, so this wait is given a longer
          // limit than the default.
          EXPECT_TRUE(wait_for([&] { return app.state<DesktopState>()->quitting(); }, std::chrono::seconds(20)))
              << "the end did not end the application";
        });
    EXPECT_EQ(status, 0);
    // One entry in either round: the log-out sends two messages, but the query must not be
    // reported as an end request of its own.
    EXPECT_EQ(asked, std::vector<platform::EndRequest>{how});
    EXPECT_TRUE(held_while_running) << "the end was let go before it was asked for";
    if (shutdown) {
      EXPECT_EQ(logind.last_what(), "shutdown");
      // A delay lock postpones the shutdown until its descriptor is closed, while a block lock
      // would refuse it.
      EXPECT_EQ(logind.last_mode(), "delay");
      EXPECT_TRUE(logind.inhibitor_released()) << "the inhibitor is still held after the quit";
    } else {
      // The answer is sent as the loop ends; under load the fake may take it a little later.
      EXPECT_TRUE(wait_for([&] {
        // The first true is the answer to QueryEndSession from before the quit, the second the
        // answer to EndSession.
        return manager.responses() == std::vector<bool>{true, true};
      })) << "the end of the session was not answered";
    }
    // The driver takes no snapshot in this test, so an open record with the new x must come from
    // the application's own quit.
    TileWindowMap records = load_tile_windows(data_dir());
    ASSERT_TRUE(records.contains(note_tile_label(id)));
    EXPECT_TRUE(records.at(note_tile_label(id)).is_open);
    EXPECT_EQ(records.at(note_tile_label(id)).expanded.x, moved.x);
  }
}

TEST_F(GtkTilesTest, ALayerChangeIsSeenByTheWindowManager) {
  run([&](platform::AppHandle& app) {
    ASSERT_TRUE(open_note_tile(app, "layered", std::nullopt, false));
    auto tile = app.windows().get("tile-layered");
    ASSERT_TRUE(tile);
    ASSERT_TRUE(wait_for([&] { return tile->is_visible().value_or(false); }));
    // On the X backend the native handle is the window id that xprop needs; 0 stands for no
    // handle.
    std::uint64_t xid = tile->native_handle().value_or(0);
    ASSERT_NE(xid, 0u);
    // Top expects the above atom alone, bottom the below atom alone, default neither. Default
    // comes last so that it has a state to clear.
    struct Step {
      TileLayer layer;
      bool above;
      bool below;
    } steps[] = {
        {TileLayer::top, true, false}, {TileLayer::bottom, false, true}, {TileLayer::default_layer, false, false}};
    for (const auto& s : steps) {
      set_tile_layer(app, "layered", s.layer, std::nullopt);
      // Both atoms are compared in the same poll, so the old one must have gone as well as the new
      // one arrived: after the step from top to bottom, a window that still has ABOVE does not
      // pass.
      bool seen = wait_for([&] {
        std::string st = wm_state(xid);
        return (st.find("_NET_WM_STATE_ABOVE") != std::string::npos) == s.above &&
               (st.find("_NET_WM_STATE_BELOW") != std::string::npos) == s.below;
      });
      EXPECT_TRUE(seen) << layer_word(s.layer) << ": " << wm_state(xid);
      // The default layer is expected as an entry too; at() throws if choosing it had removed the
      // entry.
      EXPECT_EQ(load_tile_layers(data_dir()).at("layered"), s.layer);
    }
  });
}

// A tile against the right edge of the work area (where a window manager keeps
// a window whole on the screen) keeps its place through the repaint nudge of
// its reveal, so that its record and the next start have it there too.
TEST_F(GtkTilesTest, ATileAgainstTheScreensRightEdgeStaysThereThroughItsReveal) {
  run([&](platform::AppHandle& app) {
    auto primary = app.windows().primary_monitor();
    // The outer test is whether the query worked, the inner one whether there is a primary
    // monitor.
    ASSERT_TRUE(primary && *primary);
    const auto& m = **primary;
    // Flush with the right edge: in a work area 1920 wide starting at 0, x is 1620 and 1620 + 300
    // = 1920. The casts keep the sum signed, as a monitor's origin can be negative.
    const WindowBounds at{m.work_position.x + std::int32_t(m.work_size.width) - 300, m.work_position.y + 120, 300, 320};
    auto label = open_note_tile(app, "edge", at, false);
    ASSERT_TRUE(label);
    auto tile = app.windows().get(*label);
    ASSERT_TRUE(tile);
    // The log line alone is not enough; the tile must also have left the revealing state, or the
    // position could be read in the middle of the nudge.
    ASSERT_TRUE(wait_for([&] { return revealed(*label) && !windows::is_revealing(*label); }, 15s))
        << "the tile's reveal did not end";
    EXPECT_TRUE(wait_for([&] { return geometry(*tile) == at; }))
        << "the tile is at " << geometry(*tile).x << "," << geometry(*tile).y << " " << geometry(*tile).width << "x"
        << geometry(*tile).height;
    snapshot_tile_windows(app);
    // Indexing gives a default record when the label is absent, so that case shows up as a failed
    // comparison and not as an exception.
    EXPECT_EQ(load_tile_windows(data_dir())[*label].expanded, at);
    app.state<DesktopState>()->set_quitting();
  });
}

TEST_F(GtkTilesTest, ATileFoldsIntoACapsuleAtTheScreenEdgeAndUnfoldsAtItsPlace) {
  const WindowBounds at{700, 200, 320, 420};
  run([&](platform::AppHandle& app) {
    auto label = open_note_tile(app, "folded", at, false);
    ASSERT_TRUE(label);
    auto tile = app.windows().get(*label);
    ASSERT_TRUE(tile);
    // The tile must really be at this rectangle before it is folded, since this is the place it is
    // expected to unfold to.
    ASSERT_TRUE(wait_for([&] { return tile->is_visible().value_or(false) && geometry(*tile) == at; }))
        << "the tile did not open at its place";
    ASSERT_TRUE(wait_for([&] { return revealed(*label); }, 15s)) << "the tile's reveal did not end";

    auto monitor = tile->current_monitor();
    ASSERT_TRUE(monitor && *monitor);
    const auto& m = **monitor;
    // 64 by 34 are logical sizes; the window's bounds are in physical pixels, so they are
    // converted with the monitor's scale factor.
    const std::uint32_t w = physical_size(64, m.scale_factor), h = physical_size(34, m.scale_factor);
    // The bar sits against the edge of the whole monitor, not of the work area, and keeps the
    // tile's y. On a monitor 1920 wide at scale 1 that is x = 1920 - 64 = 1856, y = 200.
    const WindowBounds capsule{m.position.x + std::int32_t(m.size.width) - std::int32_t(w), at.y, w, h};
    auto folded = set_window_capsule(app, *label, true);
    ASSERT_TRUE(folded) << core::to_string(folded.error());
    EXPECT_FALSE(*folded);
    EXPECT_TRUE(wait_for([&] { return geometry(*tile) == capsule; }))
        << "the capsule is at " << geometry(*tile).x << "," << geometry(*tile).y << " " << geometry(*tile).width << "x"
        << geometry(*tile).height;
    // Read with at(), so folding must have stored an entry. After unfolding, the same entry is
    // expected to be there with false, not to be erased.
    EXPECT_TRUE(load_tile_capsules(data_dir()).at(*label));

    ASSERT_TRUE(set_window_capsule(app, *label, false));
    EXPECT_TRUE(wait_for([&] { return geometry(*tile) == at; }))
        << "unfolded at " << geometry(*tile).x << "," << geometry(*tile).y << " " << geometry(*tile).width << "x"
        << geometry(*tile).height;
    EXPECT_FALSE(load_tile_capsules(data_dir()).at(*label));
    // The count of running animations has to fall back to zero, which shows that neither the fold
    // nor the unfold left one going.
    EXPECT_TRUE(wait_for([] { return running_capsule_animations() == 0; }));
  });
}

// A capsule widened on hover, dragged off the edge and dropped there is docked
// at the edge again, 64 wide: the window manager keeps a window whole on the
// screen, so the narrowing must not leave the capsule where it pushed the
// wider bar in from the edge.
TEST_F(GtkTilesTest, AWidenedCapsuleDroppedAwayFromTheEdgeSnapsBackFlushWithIt) {
  run([&](platform::AppHandle& app) {
    auto monitor = app.windows().primary_monitor();
    ASSERT_TRUE(monitor && *monitor);
    const auto& m = **monitor;
    // On a monitor 1920 wide the tile spans 1560 to 1860, close to the right edge but 60 pixels
    // short of it, so the dock there is the work of the fold.
    const WindowBounds at{m.position.x + std::int32_t(m.size.width) - 360, m.position.y + 200, 300, 300};
    auto label = open_note_tile(app, "dropped", at, false);
    ASSERT_TRUE(label);
    auto tile = app.windows().get(*label);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(wait_for([&] { return revealed(*label) && !windows::is_revealing(*label); }, 15s));
    ASSERT_TRUE(set_window_capsule(app, *label, true));
    const double s = m.scale_factor;
    const std::uint32_t w64 = physical_size(64, s), wide = physical_size(280, s), h = physical_size(34, s);
    // The width is passed in logical pixels, while the check that follows compares with its
    // physical size.
    ASSERT_TRUE(resize_window_capsule(app, *label, 280));
    // Both conditions are needed: a step of the animation that is still running could move the bar
    // again after the drag below.
    ASSERT_TRUE(wait_for([&] { return running_capsule_animations() == 0 && geometry(*tile).width == wide; }))
        << "the capsule did not widen: " << geometry(*tile).width;

    // The page's drag moves the widened bar to the middle of the screen.
    const std::int32_t x = m.position.x + std::int32_t(m.size.width) / 2 + 100, y = m.position.y + 300;
    // On a monitor 1920 wide x is 960 + 100 = 1060, so the bar is right of the middle and the
    // right edge is the one it has to go back to.
    ASSERT_TRUE(tile->set_position({x, y}));
    ASSERT_TRUE(wait_for([&] { return geometry(*tile).x == x && geometry(*tile).y == y; }));
    auto left = snap_window_capsule(app, *label);
    ASSERT_TRUE(left) << core::to_string(left.error());
    EXPECT_FALSE(*left);
    // The dock keeps the y where the bar was dropped and takes x from the narrow width: 1920 - 64
    // = 1856 at scale 1. Working from the wide bar would give 1640 and leave a gap.
    const WindowBounds docked{m.position.x + std::int32_t(m.size.width) - std::int32_t(w64), y, w64, h};
    EXPECT_TRUE(wait_for([&] { return running_capsule_animations() == 0 && geometry(*tile) == docked; }))
        << "the capsule is at " << geometry(*tile).x << "," << geometry(*tile).y << " " << geometry(*tile).width << "x"
        << geometry(*tile).height << ", not " << docked.x << "," << docked.y;
    app.state<DesktopState>()->set_quitting();
  });
}

// Deleting the note of a tile folded into a capsule closes the capsule: the
// tile size the user chose stays remembered, not the capsule's bar.
TEST_F(GtkTilesTest, DeletingTheNoteOfAFoldedTileKeepsTheRememberedTileSize) {
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  // Starts from the stored settings, or from the defaults when none can be loaded, so that the
  // save below changes nothing but the sizes.
  config::AppConfig cfg = config::load_app_config(*paths).value_or(config::AppConfig{});
  // The size is kept in two places, per surface and as the general width and height. Both get 400
  // by 450, the size the tile is opened with, so any later difference comes from the fold or the
  // close.
  cfg.surface_sizes["noteTile"] = {400, 450};
  cfg.surface_width = 400;
  cfg.surface_height = 450;
  ASSERT_TRUE(config::save_app_config(*paths, cfg));
  run([&](platform::AppHandle& app) {
    auto label = open_note_tile(app, "deleted", WindowBounds{300, 150, 400, 450}, false);
    ASSERT_TRUE(label);
    ASSERT_TRUE(wait_for([&] { return revealed(*label) && !windows::is_revealing(*label); }, 15s));
    ASSERT_TRUE(set_window_capsule(app, *label, true));
    auto tile = app.windows().get(*label);
    ASSERT_TRUE(tile);
    // Height tells the two states apart: 450 for the tile, 34 logical pixels for the bar. Without
    // this wait the note could be deleted before the window has the capsule's size.
    ASSERT_TRUE(wait_for([&] { return geometry(*tile).height == physical_size(34, tile->scale_factor().value_or(1)); }))
        << "the tile did not fold";
    // As the note store's deletion does it: the records go before the window's close is handled.
    app.main_thread().call([&] { close_note_tile_on_delete(app, "deleted"); });
    EXPECT_TRUE(wait_for([&] { return !app.windows().get(*label); })) << "the tile did not close";
  });
  // Loaded again after the run has ended, so that anything written while the window closed is
  // included.
  auto kept = config::load_app_config(*paths);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->surface_sizes.at("noteTile"), (config::SurfaceSize{400, 450}));
  EXPECT_EQ(kept->surface_width, 400u);
}

TEST_F(GtkTilesTest, NotepadsAreTakenFromAndReturnedToThePool) {
  run([&](platform::AppHandle& app) {
    auto pool = app.state<windows::NotepadPool>();
    std::vector<std::string> labels;
    // Three notepads, one more than the pool is expected to keep, so that both outcomes of a
    // return are seen.
    for (int i = 0; i < 3; ++i) {
      auto label = windows::open_notepad_window(app, std::nullopt, std::nullopt);
      ASSERT_TRUE(label) << core::to_string(label.error());
      labels.push_back(*label);
    }
    for (const std::string& label : labels) {
      auto w = app.windows().get(label);
      ASSERT_TRUE(w);
      ASSERT_TRUE(wait_for([&] { return w->is_visible().value_or(false); })) << label << " did not show";
    }
    for (const std::string& label : labels) ASSERT_TRUE(windows::recycle_notepad_window(app, label));
    // The first two returned are kept in the order they came; the third finds the pool full and
    // its window is closed.
    EXPECT_EQ(pool->labels(), (std::vector<std::string>{labels[0], labels[1]}));
    EXPECT_TRUE(wait_for([&] { return !app.windows().get(labels[2]); })) << "the third notepad stayed open";
    for (int i : {0, 1}) {
      // A pooled notepad keeps its window and is merely hidden, so its label must still lead to
      // one.
      auto w = app.windows().get(labels[i]);
      ASSERT_TRUE(w);
      EXPECT_TRUE(wait_for([&] { return !w->is_visible().value_or(true); })) << labels[i] << " stayed shown";
    }

    auto reused = windows::open_notepad_window(app, std::nullopt, std::nullopt);
    ASSERT_TRUE(reused);
    // The pool hands out the notepad returned last: from labels 0 and 1 it gives 1, and 0 stays
    // behind.
    EXPECT_EQ(*reused, labels[1]);
    auto w = app.windows().get(*reused);
    EXPECT_TRUE(wait_for([&] { return w->is_visible().value_or(false); })) << "the pooled notepad did not come back";
    EXPECT_EQ(pool->labels(), (std::vector<std::string>{labels[0]}));
  });
}

TEST_F(GtkTilesTest, AWindowManagerCloseOfANoteTileOrNotepadWaitsForThePagesSave) {
  // Shared between the application, which calls it, and the driver, which reads the requests and
  // gives the answers.
  auto hand_off = std::make_shared<HeldSaveHandOff>();
  // Does the set-up itself and not through run(), because the held hand-off must be registered
  // next to the state and the pool.
  test_support::run_gtk_desktop(
      [&](platform::AppHandle& app) {
        app.manage<DesktopState>(std::make_shared<DesktopState>());
        app.manage<windows::NotepadPool>(std::make_shared<windows::NotepadPool>());
        app.manage<shell::EditorSaveHandOff>(hand_off);
      },
      [&](platform::AppHandle& app) {
        ASSERT_TRUE(open_note_tile(app, "typed", std::nullopt, false));
        auto pad_label = windows::open_notepad_window(app, std::nullopt, std::nullopt);
        ASSERT_TRUE(pad_label);
        auto tile = app.windows().get("tile-typed");
        auto pad = app.windows().get(*pad_label);
        ASSERT_TRUE(tile && pad);
        // Both windows must be on the screen before their X ids are used to send them a close
        // request.
        for (auto* w : {tile.get(), pad.get()}) {
          ASSERT_TRUE(wait_for([&] { return w->is_visible().value_or(false); })) << w->label() << " did not show";
        }
        auto xid = [](platform::Window& w) { return w.native_handle().value_or(0); };

        // Asked to close, the tile stays while its page is asked; a page that could not save keeps it.
        ASSERT_TRUE(test::send_wm_delete_window(xid(*tile)));
        // Waiting for the count shows that the request has arrived and its callback is parked,
        // which answer() needs.
        ASSERT_TRUE(wait_for([&] { return hand_off->asked().size() == 1; })) << "the page was not asked to save";
        EXPECT_EQ(hand_off->asked().back(), "tile-typed");
        EXPECT_TRUE(app.windows().get("tile-typed"));
        hand_off->answer(app, "disk full");
        // An empty call as a barrier: a close that the answer had queued on the main thread before
        // it would have run by now, so the visibility read next means something.
        app.main_thread().call([] {});
        EXPECT_TRUE(tile->is_visible().value_or(false)) << "closed although its page could not save";
        // Asked again and saved, it closes and its record goes.
        ASSERT_TRUE(test::send_wm_delete_window(xid(*tile)));
        ASSERT_TRUE(wait_for([&] { return hand_off->asked().size() == 2; }));
        hand_off->answer(app, std::nullopt);
        EXPECT_TRUE(wait_for([&] { return !app.windows().get("tile-typed"); })) << "the saved tile stayed open";
        // Read without polling: by the time the window is gone, its record is expected to be gone
        // as well.
        EXPECT_FALSE(load_tile_windows(data_dir()).contains("tile-typed"));

        // The notepad saved goes back to the pool, hidden.
        ASSERT_TRUE(test::send_wm_delete_window(xid(*pad)));
        ASSERT_TRUE(wait_for([&] { return hand_off->asked().size() == 3; }));
        EXPECT_EQ(hand_off->asked().back(), *pad_label);
        hand_off->answer(app, std::nullopt);
        // The pointer taken at the start still serves here, because a recycled notepad is hidden
        // and its window kept.
        EXPECT_TRUE(wait_for([&] { return !pad->is_visible().value_or(true); })) << "the notepad stayed shown";
        EXPECT_EQ(app.state<windows::NotepadPool>()->labels(), (std::vector<std::string>{*pad_label}));
      });
}

TEST_F(GtkTilesTest, TheReminderPopUpShowsAtTheBottomRightWithoutTakingTheFocus) {
  run([&](platform::AppHandle& app) {
    platform::WindowSpec spec;
    spec.label = "main";
    spec.title = "main";
    spec.width = 400;
    spec.height = 300;
    auto main = app.windows().create(spec);
    ASSERT_TRUE(main);
    // Main must have the focus before the pop-up appears; otherwise the last check could not tell
    // whether it was taken away.
    ASSERT_TRUE(wait_for([&] { return (*main)->is_focused().value_or(false); })) << "the main window has no focus";

    ASSERT_TRUE(windows::show_reminder_popup(app, {{"t1", "Call the bank"}}));
    auto popup = app.windows().get("reminder-popup");
    ASSERT_TRUE(popup);
    auto primary = app.windows().primary_monitor();
    ASSERT_TRUE(primary && *primary);
    // The expected place comes from the application's own function, so the two checks below test
    // that function by itself: 16 pixels from the right and the bottom of the work area. With 1920
    // by 1080 at 0,0 the corner is at 1904,1064.
    const WindowBounds expected = windows::reminder_popup_rect(*primary);
    const auto& work = (*primary)->work_position;
    const auto& area = (*primary)->work_size;
    EXPECT_EQ(expected.x + std::int32_t(expected.width), work.x + std::int32_t(area.width) - 16);
    EXPECT_EQ(expected.y + std::int32_t(expected.height), work.y + std::int32_t(area.height) - 16);
    EXPECT_TRUE(wait_for([&] { return popup->is_visible().value_or(false) && geometry(*popup) == expected; }))
        << "the pop-up is at " << geometry(*popup).x << "," << geometry(*popup).y;
    EXPECT_FALSE(popup->is_focused().value_or(true));
    EXPECT_TRUE((*main)->is_focused().value_or(false)) << "the pop-up took the focus";
  });
}

TEST_F(GtkTilesTest, ABatchShownWhileThePopUpClosesGetsAPopUpThatStaysOpen) {
  run([&](platform::AppHandle& app) {
    ASSERT_TRUE(windows::show_reminder_popup(app, {{"t1", "Call the bank"}}));
    ASSERT_TRUE(app.windows().get("reminder-popup"));
    // "知道了" and the next batch in one moment: the close is still queued.
    core::Status shown;
    // Both steps share one call on the main thread, so the loop gets no turn between them and the
    // second batch meets a pop-up whose close is still waiting.
    ASSERT_TRUE(app.main_thread().call([&] {
      windows::close_reminder_popup(app);
      shown = windows::show_reminder_popup(app, {{"t2", "Water the plants"}});
    }));
    ASSERT_TRUE(shown);
    // Each empty call lets the main thread work off what was queued before it. Several rounds also
    // cover work that the close itself queues, so a pop-up found afterwards is one that stays.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(app.main_thread().call([] {}));
    auto popup = app.windows().get("reminder-popup");
    ASSERT_TRUE(popup) << "the batch went to the closing pop-up and no pop-up is left";
    EXPECT_TRUE(wait_for([&] { return popup->is_visible().value_or(false); }));
    // Just the second batch may be left; the first was dismissed together with its pop-up.
    EXPECT_EQ(windows::reminder_popup_alerts(app), (std::vector<services::ReminderAlert>{{"t2", "Water the plants"}}));
  });
}

}  // namespace
}  // namespace zv::desktop::tiles

namespace zv::desktop::tiles {
namespace {

// A main window 400x300 at its place, shown and focused.
std::shared_ptr<platform::Window> focused_main(platform::AppHandle& app) {
  // Returns null when the window cannot be created, which callers must check. A window that does
  // not get the focus is still returned, with the failure recorded.
  platform::WindowSpec spec;
  spec.label = "main";
  spec.title = "main";
  spec.width = 400;
  spec.height = 300;
  auto main = app.windows().create(spec);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not compile
  // in a function that returns one.
  EXPECT_TRUE(main);
  if (!main) return nullptr;
  EXPECT_TRUE(wait_for([&] { return (*main)->is_focused().value_or(false); })) << "the main window has no focus";
  return *main;
}

TEST_F(GtkTilesTest, AfterTilesAreRestoredTheFocusIsInMain) {
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  // The records are written by hand in place of an earlier run, so the test starts directly with
  // the restore.
  TileWindowMap records;
  for (int i = 0; i < 2; ++i) {
    std::string id = services::create_note(*paths, {fmt::format("n{}", i), "<p>x</p>", "", std::nullopt})->id;
    // The tiles are stacked without overlap: the first covers y 100 to 360, the second starts at
    // 400.
    records.emplace(note_tile_label(id), TileWindowRecord{true, {700, 100 + 300 * i, 300, 260}, id});
  }
  ASSERT_TRUE(save_tile_windows(data_dir(), records));

  run([&](platform::AppHandle& app) {
    auto main = focused_main(app);
    ASSERT_TRUE(main);
    EXPECT_EQ(restore_tile_windows(app, 0, nullptr), 2u);
    // Showing a window can move the focus, so both reveals must be over before it is judged where
    // the focus came to rest.
    for (const auto& [label, record] : records) {
      EXPECT_TRUE(wait_for([&] { return revealed(label); }, 15s)) << label << ": the reveal did not end";
    }
    EXPECT_TRUE(wait_for([&] { return main->is_focused().value_or(false); })) << "a restored tile kept the focus";
    for (const auto& [label, record] : records) {
      auto tile = app.windows().get(label);
      ASSERT_TRUE(tile);
      EXPECT_FALSE(tile->is_focused().value_or(true)) << label;
    }
  });
}

// A new note's tile opened while the start-up still restores the others (the
// new-note shortcut pressed at once) keeps the focus: main does not take it back.
TEST_F(GtkTilesTest, ATileOpenedWhileTilesAreRestoredKeepsTheFocus) {
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  std::string restored = services::create_note(*paths, {"old", "<p>x</p>", "", std::nullopt})->id;
  ASSERT_TRUE(save_tile_windows(data_dir(),
                                {{note_tile_label(restored), TileWindowRecord{true, {700, 100, 300, 260}, restored}}}));
  // Created after the records were saved, so it has none: the restore counts one tile, and this
  // note's tile comes from the explicit open below.
  std::string fresh = services::create_note(*paths, {"", "", "", std::nullopt})->id;

  run([&](platform::AppHandle& app) {
    auto main = focused_main(app);
    ASSERT_TRUE(main);
    // Runs on a thread of its own so that the driver can open the new tile while the restore is
    // still at work.
    std::thread restore([&] { EXPECT_EQ(restore_tile_windows(app, 0, nullptr), 1u); });
    // From here to the join the checks are EXPECT: a fatal assertion would leave the function with
    // the thread still joinable, and its destructor would end the whole program.
    EXPECT_TRUE(wait_for([&] { return app.windows().get(note_tile_label(restored)) != nullptr; }, 15s));
    EXPECT_TRUE(open_note_tile(app, fresh, std::nullopt, true));
    // The restore must have finished before the focus is judged, since handing it back to main
    // would be among its last steps.
    restore.join();
    auto tile = app.windows().get(note_tile_label(fresh));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(wait_for([&] { return tile->is_focused().value_or(false); })) << "the new tile has no focus";
    // A poll would succeed at once, as the tile already has the focus. The fixed pause gives a
    // late return of the focus to main time to show.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(tile->is_focused().value_or(false)) << "the new tile lost the focus";
    EXPECT_FALSE(main->is_focused().value_or(true));
  });
}

TEST_F(GtkTilesTest, ACapsuleRecordOfTheMainWindowDoesNotFoldIt) {
  // No note is created in this test, so the folder is made here before the files are written into
  // it.
  std::filesystem::create_directories(data_dir());
  ASSERT_TRUE(core::write_file_atomic(data_dir() / kTileCapsulesFile, R"({"capsules":{"main":true}})"));
  // Main gets a window record as well as a capsule entry, so both restore steps below come across
  // its label.
  ASSERT_TRUE(save_tile_windows(data_dir(), {{"main", TileWindowRecord{true, {50, 60, 400, 300}, std::nullopt}}}));

  run([&](platform::AppHandle& app) {
    auto main = focused_main(app);
    ASSERT_TRUE(main);
    // The reference is the place main really has, as the window manager chose it, and not the
    // numbers in the record.
    const WindowBounds before = geometry(*main);
    app.main_thread().call([&] { restore_folded_capsules(app); });
    // Zero, although there is an open record: main is not a tile and must not be counted or opened
    // as one.
    EXPECT_EQ(restore_tile_windows(app, 0, nullptr), 0u);
    // Nothing is supposed to happen, so there is no event to wait for. The pause gives a wrongly
    // started fold time to change the window's bounds.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(geometry(*main), before) << "main is at " << geometry(*main).x << "," << geometry(*main).y << " "
                                       << geometry(*main).width << "x" << geometry(*main).height;
    // The state in memory must not list main as a capsule either; unchanged bounds alone would not
    // show that.
    EXPECT_FALSE(app.state<DesktopState>()->capsule_state("main"));
  });
}

}  // namespace
}  // namespace zv::desktop::tiles
