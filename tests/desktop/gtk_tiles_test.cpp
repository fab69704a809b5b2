// Tiles on the real desktop backend, under the private X session: a tile
// opened, moved, closed and brought back after a restart, and its layer as
// the window manager sees it (_NET_WM_STATE_ABOVE / _BELOW).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "config/app_paths.h"
#include "desktop/desktop_state.h"
#include "desktop/main_window.h"
#include "desktop/tile_files.h"
#include "desktop/tile_layers.h"
#include "desktop/tile_windows.h"
#include "platform/backend.h"
#include "platform/x_session.h"
#include "services/notes/notes_ops.h"
#include "support/loop_driver.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::desktop {
namespace {

using namespace std::chrono_literals;

using test_support::wait_for;

// The window manager's state atoms of an X window, as xprop prints them.
std::string wm_state(std::uint64_t xid) {
  std::string out;
  std::FILE* p = ::popen(fmt::format("xprop -id {} _NET_WM_STATE 2>/dev/null", xid).c_str(), "r");
  if (!p) return out;
  // fgets returns at most 511 characters at a time, so a longer line is put together from several
  // reads.
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  ::pclose(p);
  return out;
}

class GtkTilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& x = test::XSession::get();
    // Only the X server is required here; no keys are pressed, so xdotool is not checked for.
    if (!x.ok()) GTEST_SKIP() << "no X server for the GTK backend: " << x.why_not();
    env.set("ZINDLE_VELLIX_DATA_DIR", (tmp.path() / "data").string());
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (tmp.path() / "config").string());
    env.set("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
  }

  // One run of the application: the desktop state and window-event handler of
  // the real set-up, `driver` on a thread of its own; the loop ends after it.
  void run(const std::function<void(platform::AppHandle&)>& driver) {
    platform::BackendOptions o;
    o.identifier = "com.corvanta.test";
    // Null until the set-up has managed the desktop state, so the handler ignores events that come
    // before it. The backend is declared later and destroyed first, which keeps this reference
    // valid for its handler.
    platform::AppHandle* running = nullptr;
    o.on_window_event = [&running](platform::Window& w, const platform::WindowEvent& e) {
      if (running) on_window_event(*running, w, e);
    };
    auto backend = platform::create_gtk_backend(std::move(o));
    ASSERT_TRUE(backend) << core::to_string(backend.error());
    test_support::run_with_driver(
        **backend,
        [&](platform::AppHandle& app) {
          app.manage<DesktopState>(std::make_shared<DesktopState>());
          running = &app;
        },
        driver);
  }

  // The same directory the environment variable names, so a test can read the stored files while
  // no application runs.
  std::filesystem::path data_dir() const { return tmp.path() / "data"; }

  test_support::TempDir tmp{"gtk-tiles"};
  test_support::ScopedEnv env;
};

TEST_F(GtkTilesTest, ATileOpenedMovedAndClosedComesBackWhereItWasAfterARestart) {
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  // Both notes are stored before the first run. Each run gets a new DesktopState, so what the
  // second one knows of the tiles can come only from disk.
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
    // The move is complete only once the window reports it; a failed read gives the default
    // position, which does not match.
    EXPECT_TRUE(wait_for([&] { return tile->outer_position().value_or(platform::PhysicalPosition{}) == moved; }))
        << "the tile did not move";

    auto toggled = toggle_note_tile(app, closed, std::nullopt);
    ASSERT_TRUE(toggled);
    // False means the toggle left the tile closed: it was open, so this call closed it.
    EXPECT_FALSE(*toggled);
    EXPECT_TRUE(wait_for([&] { return !app.windows().get(note_tile_label(closed)); }));
    // The window and its stored record are waited for separately, as one can be gone before the
    // other.
    EXPECT_TRUE(wait_for([&] { return !load_tile_windows(data_dir()).contains(note_tile_label(closed)); }));

    // Closing a tile drops its record, as just seen, yet the record of the tile still open must
    // survive the end of the run. So the open tiles are written first and the state is marked as
    // quitting before the driver returns and the loop ends.
    snapshot_tile_windows(app);
    app.state<DesktopState>()->set_quitting();
  });
  TileWindowMap records = load_tile_windows(data_dir());
  // Checked first because at() throws on a missing key.
  ASSERT_TRUE(records.contains(note_tile_label(kept)));
  EXPECT_TRUE(records.at(note_tile_label(kept)).is_open);
  // Only x is compared in the file; the second run checks the whole position on the restored
  // window.
  EXPECT_EQ(records.at(note_tile_label(kept)).expanded.x, moved.x);
  EXPECT_FALSE(records.contains(note_tile_label(closed)));

  run([&](platform::AppHandle& app) {
    // One of the two tiles comes back: the closed one has no record left, though its note still
    // exists.
    EXPECT_EQ(restore_tile_windows(app, 0, nullptr), 1u);
    auto tile = app.windows().get(note_tile_label(kept));
    ASSERT_TRUE(tile);
    EXPECT_FALSE(app.windows().get(note_tile_label(closed)));
    EXPECT_TRUE(wait_for([&] { return tile->is_visible().value_or(false); }));
    EXPECT_TRUE(wait_for([&] { return tile->outer_position().value_or(platform::PhysicalPosition{}) == moved; }))
        << "the tile came back elsewhere";
    // A decoration state that cannot be read counts as decorated and fails the check.
    EXPECT_EQ(tile->is_decorated().value_or(true), false);
  });
}

TEST_F(GtkTilesTest, ALayerChangeIsSeenByTheWindowManager) {
  run([&](platform::AppHandle& app) {
    ASSERT_TRUE(open_note_tile(app, "layered", std::nullopt, false));
    // The label is "tile-" followed by the note id given above.
    auto tile = app.windows().get("tile-layered");
    ASSERT_TRUE(tile);
    // Waits for the tile to be shown before its X id is taken and its state is read with xprop.
    ASSERT_TRUE(wait_for([&] { return tile->is_visible().value_or(false); }));
    // 0 stands for a handle that could not be read, and the next line stops the test on it.
    std::uint64_t xid = tile->native_handle().value_or(0);
    ASSERT_NE(xid, 0u);
    // The order gives each step something to undo: bottom must clear ABOVE as well as set BELOW,
    // and the default layer must clear BELOW. Run first, the default step would pass on a window
    // that had never had a layer.
    struct Step {
      TileLayer layer;
      bool above;
      bool below;
    } steps[] = {
        {TileLayer::top, true, false}, {TileLayer::bottom, false, true}, {TileLayer::default_layer, false, false}};
    for (const auto& s : steps) {
      set_tile_layer(app, "layered", s.layer, std::nullopt);
      // The window manager updates the property in its own time, so it is read again until both
      // flags match. For top, ABOVE must be present and BELOW absent in the same reading.
      bool seen = wait_for([&] {
        std::string st = wm_state(xid);
        return (st.find("_NET_WM_STATE_ABOVE") != std::string::npos) == s.above &&
               (st.find("_NET_WM_STATE_BELOW") != std::string::npos) == s.below;
      });
      EXPECT_TRUE(seen) << layer_word(s.layer) << ": " << wm_state(xid);
      // The choice must also be stored under the note id, not the window label.
      EXPECT_EQ(load_tile_layers(data_dir()).at("layered"), s.layer);
    }
  });
}

}  // namespace
}  // namespace zv::desktop
