// The shell on the real desktop backend, under the private X session: global
// shortcuts fired through the X server (xdotool's XTEST key presses), the
// keyboard grab of a recording, and the tray without a tray host.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/app_paths.h"
#include "config/settings_file.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/shell_shortcuts.h"
#include "desktop/shell/shell_state.h"
#include "desktop/shell/tray_menu.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/main_window.h"
#include "desktop/x_keyboard.h"
#include "platform/backend.h"
#include "platform/global_shortcuts.h"
#include "platform/key_recorder.h"
#include "platform/x_session.h"
#include "services/notes/ops.h"
#include "support/gtk_desktop_run.h"
#include "support/loop_driver.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::desktop::shell {
namespace {

using namespace std::chrono_literals;

using test_support::wait_for;

// Presses and releases keys through the X server, as a keyboard would.
bool press_keys(std::string_view keys) {
  return std::system(fmt::format("xdotool key --clearmodifiers {} >/dev/null 2>&1", keys).c_str()) == 0;
}

class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& x = test::XSession::get();
    if (!x.ok()) GTEST_SKIP() << "no X server for the GTK backend: " << x.why_not();
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    env.set("ZINDLE_VELLIX_DATA_DIR", (tmp.path() / "data").string());
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (tmp.path() / "config").string());
    env.set("XDG_RUNTIME_DIR", (tmp.path() / "run").string());
    env.set("XDG_CACHE_HOME", (tmp.path() / "cache").string());
  }

  // One run of the application with the desktop state, the shell's flags and
  // the window-event handler; `driver` on a thread of its own.
  void run(const std::function<void(platform::AppHandle&)>& driver) {
    test_support::run_gtk_desktop(
        [](platform::AppHandle& app) {
          app.manage<DesktopState>(std::make_shared<DesktopState>());
          app.manage<ShellState>(std::make_shared<ShellState>());
        },
        driver);
  }

  // Creates and shows the main window (without the reveal sequence of a
  // secondary window, which would show it again) and waits for its focus.
  static std::shared_ptr<platform::Window> focused_main(platform::AppHandle& app) {
    platform::WindowSpec spec;
    spec.label = "main";
    spec.width = 600;
    spec.height = 400;
    auto made = app.windows().create(spec);
    EXPECT_TRUE(made);
    if (!made) return nullptr;
    auto main = *made;
    EXPECT_TRUE(main->show());
    EXPECT_TRUE(main->set_focus());
    EXPECT_TRUE(wait_for([&] { return main->is_visible().value_or(false) && main->is_focused().value_or(false); }))
        << "the main window did not get the focus";
    return main;
  }

  // The stored settings with new notes placed where the shortcut puts them
  // without the cursor, after `change`.
  config::AppConfig settings_without_cursor_placement(const std::function<void(config::AppConfig&)>& change = {}) {
    auto paths = config::resolve_data_dir();
    EXPECT_TRUE(paths);
    auto cfg = config::load_app_config(*paths);
    EXPECT_TRUE(cfg);
    cfg->open_at_cursor = false;
    if (change) change(*cfg);
    EXPECT_TRUE(config::save_app_config(*paths, *cfg));
    return *cfg;
  }
  static std::size_t note_count() {
    auto paths = config::resolve_data_dir();
    if (!paths) return 0;
    auto listed = services::list_notes(*paths);
    return listed ? listed->size() : 0u;
  }

  test_support::TempDir tmp{"gtk-shell"};
  test_support::ScopedEnv env;
};

TEST_F(GtkShellTest, RegisteredShortcutsFireFromTheKeyboard) {
  settings_without_cursor_placement([](config::AppConfig& c) { c.toggle_visibility_shortcut = "Ctrl+Alt+H"; });
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);

  run([&](platform::AppHandle& app) {
    std::vector<std::string> logged;
    app.main_thread().call(
        [&] { register_startup_shortcuts(app, [&](std::string_view line) { logged.emplace_back(line); }); });
    ASSERT_TRUE(logged.empty()) << logged.front();
    auto main = focused_main(app);
    ASSERT_TRUE(main);

    ASSERT_TRUE(press_keys("ctrl+alt+h"));
    EXPECT_TRUE(wait_for([&] { return !main->is_visible().value_or(true); })) << "the toggle did not hide main";
    ASSERT_TRUE(press_keys("ctrl+alt+h"));
    EXPECT_TRUE(wait_for([&] { return main->is_visible().value_or(false); })) << "the toggle did not show main";

    // With Num Lock on the chord still fires (its lock variants are grabbed too).
    ASSERT_TRUE(press_keys("Num_Lock"));
    ASSERT_TRUE(press_keys("ctrl+space"));
    std::string tile;
    EXPECT_TRUE(wait_for([&] {
      auto notes = services::list_notes(*paths);
      if (!notes || notes->empty()) return false;
      tile = tiles::note_tile_label(notes->front().id);
      auto w = app.windows().get(tile);
      return w && w->is_visible().value_or(false);
    })) << "no note tile opened";
    ASSERT_TRUE(press_keys("Num_Lock"));
    EXPECT_EQ(services::list_notes(*paths)->size(), 1u);
  });
}

// A held chord is one press however long the keyboard repeats it; two quick
// presses are two.
TEST_F(GtkShellTest, AHeldShortcutActsOncePerPress) {
  settings_without_cursor_placement();

  run([&](platform::AppHandle& app) {
    app.main_thread().call([&] { register_startup_shortcuts(app, [](std::string_view) {}); });
    auto notes = note_count;
    // Held well past the keyboard's repeat delay (660 ms by default).
    ASSERT_EQ(std::system("xdotool keydown ctrl+space >/dev/null 2>&1"), 0);
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(std::system("xdotool keyup ctrl+space >/dev/null 2>&1"), 0);
    ASSERT_TRUE(wait_for([&] { return notes() >= 1; })) << "the held shortcut made no note";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(notes(), 1u) << "the held shortcut acted more than once";

    ASSERT_TRUE(press_keys("ctrl+space ctrl+space"));
    EXPECT_TRUE(wait_for([&] { return notes() >= 3; })) << "two quick presses did not make two notes";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(notes(), 3u);
  });
}

// A chord still held when it is registered (just recorded, the recording
// over) is no press however long it repeats, whichever key is let go first;
// its next press acts.
TEST_F(GtkShellTest, AShortcutHeldWhileItIsRegisteredActsFromItsNextPress) {
  const config::AppConfig cfg = settings_without_cursor_placement();

  run([&](platform::AppHandle& app) {
    auto notes = note_count;
    auto shortcuts = app.state<platform::GlobalShortcuts>();
    ASSERT_TRUE(shortcuts);
    app.main_thread().call([&] { register_startup_shortcuts(app, [](std::string_view) {}); });
    std::size_t made = 0;
    for (const char* release : {"space ctrl", "ctrl space"}) {
      SCOPED_TRACE(release);
      ASSERT_TRUE(shortcuts->unregister_all());
      ASSERT_EQ(std::system("xdotool keydown ctrl+space >/dev/null 2>&1"), 0);
      ASSERT_TRUE(apply_app_shortcuts(app, cfg, false));
      // Past the keyboard's repeat delay (660 ms by default).
      std::this_thread::sleep_for(2s);
      ASSERT_EQ(std::system(fmt::format("xdotool keyup {} >/dev/null 2>&1", release).c_str()), 0);
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(notes(), made) << "the held shortcut acted";
      ASSERT_TRUE(press_keys("ctrl+space"));
      ++made;
      EXPECT_TRUE(wait_for([&] { return notes() >= made; })) << "the next press made no note";
      made = notes();
    }
  });
}

TEST_F(GtkShellTest, RecordingGrabsTheKeyboardForItsWindowUntilItsTimeLimit) {
  run([&](platform::AppHandle& app) {
    app.main_thread().call([&] { register_startup_shortcuts(app, [](std::string_view) {}); });
    auto main = focused_main(app);
    ASSERT_TRUE(main);
    auto recorder = app.state<platform::KeyRecorder>();
    ASSERT_TRUE(recorder);

    std::mutex m;
    std::vector<platform::RecordedKey> keys;
    std::atomic<bool> ended{false};
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(recorder->start(
        "main", 2s,
        [&](const platform::RecordedKey& k) {
          std::lock_guard lock(m);
          keys.push_back(k);
        },
        [&] { ended = true; }));
    EXPECT_EQ(recorder->recording_label(), "main");
    ASSERT_TRUE(press_keys("ctrl+shift+k"));
    ASSERT_TRUE(press_keys("shift+1"));
    ASSERT_TRUE(press_keys("ctrl+space"));
    auto count = [&] {
      std::lock_guard lock(m);
      return keys.size();
    };
    EXPECT_TRUE(wait_for([&] { return count() == 3; })) << count();
    {
      std::lock_guard lock(m);
      ASSERT_EQ(keys.size(), 3u);
      EXPECT_EQ(keys[0], (platform::RecordedKey{"K", true, false, true, false}));
      EXPECT_EQ(keys[1], (platform::RecordedKey{"1", false, false, true, false}));
      EXPECT_EQ(keys[2], (platform::RecordedKey{"Space", true, false, false, false}));
    }
    EXPECT_FALSE(ended.load()) << "the recording ended before its time";
    auto paths = config::resolve_data_dir();
    EXPECT_TRUE(services::list_notes(*paths).value_or(std::vector<services::NoteMetadata>{}).empty())
        << "the grabbed Ctrl+Space reached the global shortcut";

    EXPECT_TRUE(wait_for([&] { return ended.load(); })) << "the recording outlived its time limit";
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms) << "the recording ended before its time limit";
    EXPECT_FALSE(recorder->recording_label());
    ASSERT_TRUE(press_keys("k"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count(), 3u) << "keys reached the recorder after it ended";
  });
}

// A Russian layout gives the letter and sign keys Cyrillic symbols: the
// recorder names each by its symbol in the keymap's Latin layout, the key the
// grabbed shortcut then fires on.
TEST_F(GtkShellTest, RecordingNamesKeysOfANonLatinLayoutAsTheShortcutFiresOnThem) {
  if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0) GTEST_SKIP() << "setxkbmap is not installed";
  ASSERT_EQ(std::system("setxkbmap -layout us,ru >/dev/null 2>&1"), 0);
  struct Restore {
    ~Restore() {
      test::lock_layout_group(0);
      (void)std::system("setxkbmap -layout us >/dev/null 2>&1");
    }
  } restore;
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  auto cfg = config::load_app_config(*paths);
  ASSERT_TRUE(cfg);
  cfg->toggle_visibility_shortcut = "Ctrl+Alt+H";
  ASSERT_TRUE(config::save_app_config(*paths, *cfg));
  auto ctrl = test::keycode_of("Control_L");
  auto alt = test::keycode_of("Alt_L");
  ASSERT_TRUE(ctrl && alt);

  run([&](platform::AppHandle& app) {
    app.main_thread().call([&] { register_startup_shortcuts(app, [](std::string_view) {}); });
    auto main = focused_main(app);
    ASSERT_TRUE(main);
    ASSERT_TRUE(test::lock_layout_group(1));
    auto recorder = app.state<platform::KeyRecorder>();
    ASSERT_TRUE(recorder);

    struct Case {
      const char* keysym;
      const char* name;
    };
    for (const Case& c : {Case{"h", "H"}, Case{"comma", ","}, Case{"bracketleft", "["}, Case{"1", "1"}}) {
      SCOPED_TRACE(c.keysym);
      auto key = test::keycode_of(c.keysym);
      ASSERT_TRUE(key);
      std::mutex m;
      std::vector<platform::RecordedKey> keys;
      ASSERT_TRUE(recorder->start(
          "main", 10s,
          [&](const platform::RecordedKey& k) {
            std::lock_guard lock(m);
            keys.push_back(k);
          },
          [] {}));
      ASSERT_TRUE(test::press_keycodes({*ctrl, *alt, *key}));
      EXPECT_TRUE(wait_for([&] {
        std::lock_guard lock(m);
        return !keys.empty();
      })) << "the key reached the recorder without a name";
      recorder->stop();
      std::lock_guard lock(m);
      if (!keys.empty()) {
        EXPECT_EQ(keys.front(), (platform::RecordedKey{c.name, true, true, false, false}));
      }
    }

    auto h = test::keycode_of("h");
    ASSERT_TRUE(h);
    ASSERT_TRUE(test::press_keycodes({*ctrl, *alt, *h}));
    EXPECT_TRUE(wait_for([&] { return !main->is_visible().value_or(true); }))
        << "Ctrl+Alt+H did not fire with the Russian layout active";
  });
}

TEST_F(GtkShellTest, WithoutATrayHostClosingMainQuits) {
  int status = -1;
  run([&](platform::AppHandle& app) {
    ASSERT_TRUE(app.main_thread().call([&] { EXPECT_TRUE(setup_tray(app, config::AppConfig{})); }));
    auto main = focused_main(app);
    ASSERT_TRUE(main);
    EXPECT_FALSE(tray_is_shown(app)) << "the private session runs no tray";
    ASSERT_TRUE(main->close());
    EXPECT_TRUE(wait_for([&] { return app.state<DesktopState>()->quitting(); })) << "closing main did not quit";
    status = 0;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(GtkShellTest, RecordingEndsWhenItsWindowClosesOrLosesTheFocus) {
  for (const char* how : {"close", "focus"}) {
    SCOPED_TRACE(how);
    run([&](platform::AppHandle& app) {
      auto main = focused_main(app);
      ASSERT_TRUE(main);
      platform::WindowSpec spec;
      spec.label = "other";
      spec.width = 300;
      spec.height = 200;
      spec.focus = false;
      auto other = app.windows().create(spec);
      ASSERT_TRUE(other);
      ASSERT_TRUE(wait_for([&] { return (*other)->is_visible().value_or(false); }));
      ASSERT_TRUE(wait_for([&] { return main->is_focused().value_or(false); }));
      auto recorder = app.state<platform::KeyRecorder>();
      std::atomic<bool> ended{false};
      ASSERT_TRUE(recorder->start(
          "main", 30s, [](const platform::RecordedKey&) {}, [&] { ended = true; }));
      if (std::string_view(how) == "close") {
        ASSERT_TRUE(app.main_thread().call([&] { (void)main->destroy(); }));
      } else {
        // The input focus moves to another window, as a click into another program moves it.
        std::uint64_t xid = (*other)->native_handle().value_or(0);
        ASSERT_NE(xid, 0u);
        // (Refused until the window manager has mapped it.)
        ASSERT_TRUE(wait_for(
            [&] { return std::system(fmt::format("xdotool windowfocus {} >/dev/null 2>&1", xid).c_str()) == 0; }));
      }
      EXPECT_TRUE(wait_for([&] { return ended.load(); })) << "the recording went on";
      EXPECT_FALSE(recorder->recording_label());
    });
  }
}

// A system tray of its own (trayer, an XEmbed tray) for as long as it lives;
// ended by its process id.
class XEmbedTray {
 public:
  XEmbedTray() {
    pid_ = ::fork();
    if (pid_ == 0) {
      // Forked from a thread of the application, which keeps the end signals from its children.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--SetDockType",
               "true", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~XEmbedTray() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(GtkShellTest, AnXEmbedTrayShowsTheFallbackIconAndClosingMainHidesWhileItRuns) {
  if (std::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
  run([&](platform::AppHandle& app) {
    auto host = std::make_unique<XEmbedTray>();
    ASSERT_TRUE(app.main_thread().call([&] { EXPECT_TRUE(setup_tray(app, config::AppConfig{})); }));
    EXPECT_TRUE(wait_for([&] { return tray_is_shown(app); })) << "the status icon was not embedded";
    auto main = focused_main(app);
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->close());
    EXPECT_TRUE(wait_for([&] { return !main->is_visible().value_or(true); })) << "closing main did not hide it";

    // The tray goes away: the icon is no longer shown, and closing quits.
    host->stop();
    EXPECT_TRUE(wait_for([&] { return !tray_is_shown(app); }));
    ASSERT_TRUE(main->show());
    ASSERT_TRUE(main->close());
    EXPECT_TRUE(wait_for([&] { return app.state<DesktopState>()->quitting(); })) << "closing main did not quit";
  });
}

// The screen rectangle of the status icon in the XEmbed tray (the plug GTK
// embeds it with), or none while it is not shown there. Main thread.
std::optional<std::array<int, 4>> embedded_icon_rect() {
  std::optional<std::array<int, 4>> out;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it && !out; it = it->next) {
    GtkWidget* w = GTK_WIDGET(it->data);
    GdkWindow* gdk = gtk_widget_get_window(w);
    if (std::string_view(G_OBJECT_TYPE_NAME(w)) != "GtkTrayIcon" || !gdk || !gtk_widget_get_mapped(w)) continue;
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    out = std::array<int, 4>{x, y, gdk_window_get_width(gdk), gdk_window_get_height(gdk)};
  }
  g_list_free(windows);
  return out;
}

// The menu popped up from the tray, while it is shown. Main thread.
GtkWidget* shown_tray_menu() {
  GtkWidget* out = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it && !out; it = it->next) {
    GtkWidget* w = GTK_WIDGET(it->data);
    if (gtk_window_get_window_type(GTK_WINDOW(w)) != GTK_WINDOW_POPUP || !gtk_widget_get_mapped(w)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    if (child && GTK_IS_MENU(child)) out = child;
  }
  g_list_free(windows);
  return out;
}

// The user has the tray's menu open while a settings save that changes none
// of its entries (the theme here) refreshes the tray: the menu stays open.
TEST_F(GtkShellTest, ATrayMenuOpenWhileASaveChangesNothingInItStaysOpen) {
  if (std::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
  run([&](platform::AppHandle& app) {
    auto host = std::make_unique<XEmbedTray>();
    config::AppConfig cfg;
    ASSERT_TRUE(app.main_thread().call([&] { EXPECT_TRUE(setup_tray(app, cfg)); }));
    // The icon may still be settling into the tray when it is first seen there
    // (a click then reaches the tray, not the icon): it is clicked again where
    // it is now until the menu shows.
    GtkWidget* menu = nullptr;
    for (int attempt = 0; attempt < 5 && !menu; ++attempt) {
      std::optional<std::array<int, 4>> icon;
      ASSERT_TRUE(wait_for([&] {
        return tray_is_shown(app) && app.main_thread().call([&] { icon = embedded_icon_rect(); }) && icon;
      })) << "the status icon was not embedded";
      const auto [x, y, w, h] = *icon;
      ASSERT_EQ(
          std::system(fmt::format("xdotool mousemove {} {} click 3 >/dev/null 2>&1", x + w / 2, y + h / 2).c_str()), 0);
      wait_for([&] { return app.main_thread().call([&] { menu = shown_tray_menu(); }) && menu; }, 2s);
    }
    ASSERT_TRUE(menu) << "a right click did not open the menu";

    cfg.theme = "dark";
    ASSERT_TRUE(create_tray(app, cfg));
    std::this_thread::sleep_for(300ms);
    GtkWidget* still = nullptr;
    ASSERT_TRUE(app.main_thread().call([&] { still = shown_tray_menu(); }));
    EXPECT_EQ(still, menu) << "the open menu was closed by the refresh";
    EXPECT_TRUE(press_keys("Escape"));
    EXPECT_TRUE(wait_for([&] { return app.main_thread().call([&] { still = shown_tray_menu(); }) && !still; }));
  });
}

// A StatusNotifier watcher on the test's session bus, as a panel's tray host
// runs one: it owns org.kde.StatusNotifierWatcher and notes every item that
// registers. Served on the main context (the GTK loop); start() and the
// queries on the main thread.
class FakeWatcher {
 public:
  bool start() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) return fail(error);
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierHostRegistered'/>"
        "</interface></node>";
    node_ = g_dbus_node_info_new_for_xml(xml, &error);
    if (!node_) return fail(error);
    static const GDBusInterfaceVTable vtable{&FakeWatcher::on_call, &FakeWatcher::on_get, nullptr, {}};
    id_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this,
                                            nullptr, &error);
    if (id_ == 0) return fail(error);
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) return fail(error);
    g_variant_unref(reply);
    return true;
  }
  ~FakeWatcher() {
    if (id_ != 0) g_dbus_connection_unregister_object(bus_, id_);
    if (node_) g_dbus_node_info_unref(node_);
    if (bus_) {
      GVariant* r =
          g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "ReleaseName", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr,
                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (r) g_variant_unref(r);
      g_object_unref(bus_);
    }
  }
  // (bus name, object path) of the registered items.
  std::vector<std::pair<std::string, std::string>> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }
  GDBusConnection* bus() const { return bus_; }

 private:
  bool fail(GError* error) {
    ADD_FAILURE() << "fake watcher: " << (error ? error->message : "?");
    g_clear_error(&error);
    return false;
  }
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      std::string name = service[0] == '/' ? sender : service;
      std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
      std::lock_guard lock(self->mutex_);
      self->items_.emplace_back(name, path);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer) {
    std::string_view p(property);
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint id_ = 0;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> items_;
};

// One entry of an item's dbusmenu: its id, its label, and how a user reads it
// (a separator as "-", a ticked check item with "[x] ", an unticked one "[ ] ").
struct MenuEntry {
  gint32 id = 0;
  std::string label;
  std::string shown;
};

struct Menu {
  std::string path;
  std::vector<MenuEntry> entries;
};

// The top-level entries of an item's menu as its dbusmenu layout gives them.
std::optional<Menu> read_menu(GDBusConnection* bus, const std::string& name, const std::string& item_path) {
  GVariant* menu = g_dbus_connection_call_sync(bus, name.c_str(), item_path.c_str(), "org.freedesktop.DBus.Properties",
                                               "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!menu) return std::nullopt;
  Menu out;
  GVariant* boxed = nullptr;
  g_variant_get(menu, "(v)", &boxed);
  out.path = g_variant_get_string(boxed, nullptr);
  g_variant_unref(boxed);
  g_variant_unref(menu);
  const gchar* no_props[] = {nullptr};
  GVariant* layout = g_dbus_connection_call_sync(bus, name.c_str(), out.path.c_str(), "com.canonical.dbusmenu",
                                                 "GetLayout", g_variant_new("(ii^as)", 0, -1, no_props), nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!layout) return std::nullopt;
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* child = g_variant_get_child_value(children, i);
    GVariant* inner = g_variant_get_variant(child);
    MenuEntry entry;
    GVariant* props = nullptr;
    g_variant_get(inner, "(i@a{sv}@av)", &entry.id, &props, nullptr);
    const gchar* label = nullptr;
    const gchar* type = nullptr;
    const gchar* toggle = nullptr;
    gint32 state = 0;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    g_variant_lookup(props, "toggle-type", "&s", &toggle);
    g_variant_lookup(props, "toggle-state", "i", &state);
    entry.label = label ? label : "";
    if (type && std::string_view(type) == "separator") {
      entry.shown = "-";
    } else {
      if (toggle && std::string_view(toggle) == "checkmark") entry.shown = state == 1 ? "[x] " : "[ ] ";
      entry.shown += entry.label;
    }
    out.entries.push_back(std::move(entry));
    g_variant_unref(props);
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  return out;
}

// The labels of an item's menu as a user reads them.
std::vector<std::string> menu_labels(GDBusConnection* bus, const std::string& name, const std::string& item_path) {
  std::vector<std::string> out;
  if (auto menu = read_menu(bus, name, item_path)) {
    for (MenuEntry& entry : menu->entries) out.push_back(std::move(entry.shown));
  }
  return out;
}

TEST_F(GtkShellTest, ATrayHostShowsTheMenuInTheLanguageAndClosingMainHides) {
  run([&](platform::AppHandle& app) {
    auto watcher = std::make_shared<FakeWatcher>();
    bool up = false;
    ASSERT_TRUE(app.main_thread().call([&] { up = watcher->start(); }));
    ASSERT_TRUE(up);
    config::AppConfig cfg;
    cfg.locale = "en-US";
    cfg.close_to_tray = true;
    ASSERT_TRUE(app.main_thread().call([&] { EXPECT_TRUE(setup_tray(app, cfg)); }));
    // The item counts as shown before the watcher has taken its registration.
    EXPECT_TRUE(wait_for([&] { return tray_is_shown(app) && watcher->items().size() == 1; }))
        << "the item did not reach the watcher";
    auto items = watcher->items();
    ASSERT_EQ(items.size(), 1u);
    const auto [name, path] = items.front();

    struct Case {
      const char* locale;
      std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"en-US", {"Open Main Window", "[x] Close to Tray", "[ ] Launch on Startup", "-", "Quit"}},
        {"zh-TW", {"打開主視窗", "[x] 關閉到系統匣", "[ ] 開機自啟", "-", "退出"}},
        {"", {"打开主窗口", "[x] 关闭到托盘", "[ ] 开机自启动", "-", "退出"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.locale);
      cfg.locale = c.locale;
      ASSERT_TRUE(app.main_thread().call([&] { EXPECT_TRUE(create_tray(app, cfg)); }));
      std::vector<std::string> seen;
      EXPECT_TRUE(wait_for([&] { return (seen = menu_labels(watcher->bus(), name, path)) == c.labels; }))
          << fmt::format("{}", fmt::join(seen, " | "));
    }

    auto main = focused_main(app);
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->close());
    EXPECT_TRUE(wait_for([&] { return !main->is_visible().value_or(true); })) << "closing main did not hide it";
    EXPECT_FALSE(app.state<DesktopState>()->quitting());

    // The host's secondary activation (a middle click) shows the main window again.
    GVariant* done = g_dbus_connection_call_sync(
        watcher->bus(), name.c_str(), path.c_str(), "org.kde.StatusNotifierItem", "SecondaryActivate",
        g_variant_new("(ii)", 0, 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(done) << "the item did not take SecondaryActivate";
    g_variant_unref(done);
    EXPECT_TRUE(wait_for([&] { return main->is_visible().value_or(false); })) << "a middle click did not show main";
    app.main_thread().call([&] { watcher.reset(); });
  });
}

// Chooses the entry labelled `label` in an item's dbusmenu, as a tray host
// does when the user clicks it.
bool click_menu_entry(GDBusConnection* bus, const std::string& name, const std::string& item_path,
                      std::string_view label) {
  const auto menu = read_menu(bus, name, item_path);
  if (!menu) return false;
  const auto entry = std::ranges::find(menu->entries, label, &MenuEntry::label);
  if (entry == menu->entries.end()) return false;
  GVariant* done =
      g_dbus_connection_call_sync(bus, name.c_str(), menu->path.c_str(), "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", entry->id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!done) return false;
  g_variant_unref(done);
  return true;
}

// A start-at-login entry that answers as told and counts the changes asked of it.
class CountingStartAtLogin final : public platform::StartAtLogin {
 public:
  explicit CountingStartAtLogin(bool refuse) : refuse_(refuse) {}
  core::Result<bool> is_enabled() override { return enabled_.load(); }
  core::Status enable() override { return change(true); }
  core::Status disable() override { return change(false); }
  int changes() const { return changes_.load(); }

 private:
  core::Status change(bool on) {
    ++changes_;
    if (refuse_) return std::unexpected(core::new_app_error("io", "Read-only file system (os error 30)"));
    enabled_ = on;
    return {};
  }
  const bool refuse_;
  std::atomic<bool> enabled_{false};
  std::atomic<int> changes_{0};
};

// A check item chosen in the tray host's menu shows the setting as it is
// afterwards: ticked when the toggle went through, still clear when start at
// login refused the change and the setting stayed off.
TEST_F(GtkShellTest, ATrayCheckItemShowsTheSettingAsItIsAfterItIsChosen) {
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "start at login refuses" : "start at login changes");
    settings_without_cursor_placement([](config::AppConfig& c) { c.locale = "en-US"; });
    run([&](platform::AppHandle& app) {
      auto entry = std::make_shared<CountingStartAtLogin>(refuse);
      app.manage<platform::StartAtLogin>(entry);
      auto watcher = std::make_shared<FakeWatcher>();
      bool up = false;
      ASSERT_TRUE(app.main_thread().call([&] { up = watcher->start(); }));
      ASSERT_TRUE(up);
      auto cfg = config::config_get();
      ASSERT_TRUE(cfg);
      ASSERT_TRUE(app.main_thread().call([&] { EXPECT_TRUE(setup_tray(app, *cfg)); }));
      ASSERT_TRUE(wait_for([&] { return tray_is_shown(app) && watcher->items().size() == 1; }));
      const auto [name, path] = watcher->items().front();
      std::vector<std::string> seen;
      ASSERT_TRUE(wait_for([&] { return (seen = menu_labels(watcher->bus(), name, path)).size() == 5; }));
      ASSERT_EQ(seen[2], "[ ] Launch on Startup");

      ASSERT_TRUE(click_menu_entry(watcher->bus(), name, path, "Launch on Startup"));
      ASSERT_TRUE(wait_for([&] { return entry->changes() == 1; })) << "the toggle did not reach start at login";
      // The handler runs on the main thread: once a later call returns, it is over.
      ASSERT_TRUE(app.main_thread().call([] {}));
      const std::string expected = refuse ? "[ ] Launch on Startup" : "[x] Launch on Startup";
      EXPECT_TRUE(wait_for([&] {
        seen = menu_labels(watcher->bus(), name, path);
        return seen.size() == 5 && seen[2] == expected;
      })) << fmt::format("{}", fmt::join(seen, " | "));
      // It stays so.
      std::this_thread::sleep_for(300ms);
      seen = menu_labels(watcher->bus(), name, path);
      ASSERT_EQ(seen.size(), 5u);
      EXPECT_EQ(seen[2], expected);
      auto stored = config::config_get();
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->autostart, !refuse);
      app.main_thread().call([&] { watcher.reset(); });
    });
  }
}

// A panel whose tray host starts after the application: the icon moves to it.
TEST_F(GtkShellTest, ATrayHostStartedLaterTakesTheIcon) {
  run([&](platform::AppHandle& app) {
    ASSERT_TRUE(app.main_thread().call([&] { EXPECT_TRUE(setup_tray(app, config::AppConfig{})); }));
    EXPECT_FALSE(tray_is_shown(app)) << "no tray host runs yet";
    auto watcher = std::make_shared<FakeWatcher>();
    bool up = false;
    ASSERT_TRUE(app.main_thread().call([&] { up = watcher->start(); }));
    ASSERT_TRUE(up);
    EXPECT_TRUE(wait_for([&] { return watcher->items().size() == 1 && tray_is_shown(app); }))
        << "the icon did not move to the new tray host";
    app.main_thread().call([&] { watcher.reset(); });
  });
}

}  // namespace
}  // namespace zv::desktop::shell
