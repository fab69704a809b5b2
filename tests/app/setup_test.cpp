/*
 * Tests the application's set-up at three levels. setup_app runs on injected steps from a
 * Recorder, which notes the order of calls and the logged lines, so a test sets the result of a
 * step and compares both lists. setup_desktop_shell runs against a headless backend with its home,
 * config and data folders inside a temporary directory, and the tests read the window records,
 * tray and shell calls it leaves. The last test covers the background thread start, whose failure
 * has to end the process and is therefore provoked in a child process.
 */
#include "app/setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "desktop/shell/startup_file.h"
#include "platform/headless/backend.h"
#include "platform/headless/desktop.h"
#include "services/sync/status.h"
#include "support/file_text.h"
#include "support/memory_credential_store.h"
#include "support/recording_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/helper/report.h"

namespace zv::app {
namespace {

using ScopeOnlyAppHandle = test_support::RecordingApp;

// The fields after the two lists are the results the steps will return, all successful by default.
// The lambdas from steps() hold a pointer to this object, so it must outlive them and stay where
// it is.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> lines;
  // When false, both calls of the resolve step fail, since the hook resolves the directories
  // twice.
  bool resolves = true;
  core::Result<std::size_t> pruned = std::size_t{0};
  core::Result<std::size_t> promoted = std::size_t{0};
  core::Status updater;
  core::Status desktop;

  SetupSteps steps() {
    SetupSteps s;
    s.resolve = [this]() -> core::Result<config::AppPaths> {
      calls.push_back("resolve");
      if (!resolves) return std::unexpected(core::new_app_error("io", "no home"));
      return config::AppPaths{"/cfg", "/data"};
    };
    s.prune_trash = [this](const config::AppPaths&) {
      calls.push_back("prune_trash");
      return pruned;
    };
    // Builds a real state object, because the hook registers it with the application and hands it
    // to init_updater. Its version is what turns up in the recorded "init_updater 1.0.77".
    s.make_updater_state = [this] {
      calls.push_back("updater_state");
      return std::make_shared<updater::state::UpdaterState>("/cfg/updates", "1.0.77");
    };
    s.init_updater = [this](const updater::state::UpdaterState& state) {
      calls.push_back("init_updater " + state.running_version());
      return updater;
    };
    s.desktop_setup = [this](platform::AppHandle& app) {
      // Adds an entry only when the state is already registered, so a hook that registered it
      // after the desktop step would fail the comparison of the call lists.
      if (app.state<updater::state::UpdaterState>()) calls.push_back("(update state registered)");
      calls.push_back("desktop");
      return desktop;
    };
    s.promote_conflicts = [this](const config::AppPaths&) {
      calls.push_back("promote");
      return promoted;
    };
    // The two thread starters are merely recorded. No thread runs, which keeps the order of the
    // calls fixed.
    s.start_image_pruning = [this](platform::AppHandle&) { calls.push_back("pruning_thread"); };
    s.start_update_check = [this](platform::AppHandle&) { calls.push_back("update_check_thread"); };
    s.log = [this](std::string_view l) { lines.emplace_back(l); };
    return s;
  }
};

using Calls = std::vector<std::string>;

TEST(SetupHook, RunsItsStepsInOrderAndAllowsThePictureFolders) {
  ScopeOnlyAppHandle app;
  Recorder r;
  ASSERT_TRUE(setup_app(app, r.steps()));
  // "resolve" appears twice: once ahead of the trash pruning and again after the desktop step,
  // ahead of the promotion of conflict notes.
  EXPECT_EQ(r.calls, (Calls{"resolve", "prune_trash", "updater_state", "init_updater 1.0.77", "update_check_thread",
                            "(update state registered)", "desktop", "resolve", "promote", "pruning_thread"}));
  EXPECT_TRUE(r.lines.empty()) << "nothing dropped and nothing promoted writes no line";
  // The same three paths are checked on both scopes the application holds, since allowing a folder
  // on one does not show that the other got it. The file directly under /data proves that the two
  // picture folders were allowed and not their parent.
  EXPECT_TRUE(app.scope.is_allowed("/data/images/n1/a.png"));
  EXPECT_TRUE(app.scope.is_allowed("/data/backgrounds/bg-1.png"));
  EXPECT_FALSE(app.scope.is_allowed("/data/metadata.json"));
  EXPECT_TRUE(app.file_scope().is_allowed("/data/images/n1/a.png"));
  EXPECT_TRUE(app.file_scope().is_allowed("/data/backgrounds/bg-1.png"));
  EXPECT_FALSE(app.file_scope().is_allowed("/data/metadata.json"));
}

TEST(SetupHook, ReportsCountsAndFailuresAndGoesOn) {
  struct {
    core::Result<std::size_t> pruned, promoted;
    core::Status updater;
    Calls lines;
  } cases[] = {
      {std::size_t{3},
       std::size_t{2},
       {},
       {"pruned 3 expired trash entries at startup", "promoted 2 legacy conflict notes"}},
      {std::unexpected(core::new_app_error("trash", "坏了")),
       std::unexpected(core::new_app_error("io", "denied")),
       std::unexpected(core::new_app_error("updateStateLockTimeout", "等待更新状态文件锁超时")),
       {"startup trash prune failed: trash: 坏了",
        "failed to initialize updater infrastructure: updateStateLockTimeout: 等待更新状态文件锁超时",
        "failed to promote legacy conflict notes: io: denied"}},
  };
  // Lines are expected in the order of the steps: pruning, updater, promotion. An error is written
  // as its code and message after the prefix, for example "io: denied".
  for (auto& c : cases) {
    ScopeOnlyAppHandle app;
    Recorder r;
    r.pruned = c.pruned;
    r.promoted = c.promoted;
    r.updater = c.updater;
    ASSERT_TRUE(setup_app(app, r.steps()));
    EXPECT_EQ(r.lines, c.lines);
    // The last step is still reached when three earlier ones failed, so none of these failures
    // ends the hook.
    EXPECT_EQ(r.calls.back(), "pruning_thread");
    // The state stays registered even when init_updater returned an error.
    EXPECT_NE(app.state<updater::state::UpdaterState>(), nullptr);
  }
}

TEST(SetupHook, UnresolvableDirectoriesSkipTheirStepsSilently) {
  ScopeOnlyAppHandle app;
  Recorder r;
  r.resolves = false;
  ASSERT_TRUE(setup_app(app, r.steps()));
  // Compared with the full run, just prune_trash and promote are gone, the two steps that take the
  // resolved paths. The second resolve is still attempted after the first one failed.
  EXPECT_EQ(r.calls, (Calls{"resolve", "updater_state", "init_updater 1.0.77", "update_check_thread",
                            "(update state registered)", "desktop", "resolve", "pruning_thread"}));
  EXPECT_TRUE(r.lines.empty());
  EXPECT_TRUE(app.scope.allowed().empty());
}

TEST(SetupHook, ADesktopFailureEndsTheHookBeforeTheLaterSteps) {
  ScopeOnlyAppHandle app;
  Recorder r;
  r.desktop = std::unexpected(core::new_app_error("webview", "no display"));
  auto result = setup_app(app, r.steps());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no display");
  // The list stops at "desktop": the second resolve, the promotion and the image pruning are not
  // reached. The update check comes earlier in the order and has already been started by then.
  EXPECT_EQ(r.calls, (Calls{"resolve", "prune_trash", "updater_state", "init_updater 1.0.77", "update_check_thread",
                            "(update state registered)", "desktop"}));
  EXPECT_NE(app.state<updater::state::UpdaterState>(), nullptr);
}

TEST(SetupHook, RegistersTheKeyringAndAnIdleSyncStateForTheCommands) {
  ScopeOnlyAppHandle bare;
  Recorder r;
  ASSERT_TRUE(setup_app(bare, r.steps()));
  EXPECT_NE(bare.state<platform::CredentialStore>(), nullptr) << "the desktop keyring by default";

  ScopeOnlyAppHandle app;
  auto keyring = std::make_shared<test_support::MemoryCredentialStore>();
  // Has to be registered before setup_app runs, which then finds a store in place and does not put
  // its default there.
  app.manage<platform::CredentialStore>(keyring);
  ASSERT_TRUE(setup_app(app, r.steps()));
  EXPECT_EQ(app.state<platform::CredentialStore>(), keyring) << "a keyring registered before is kept";
  auto sync_state = app.state<sync::SyncState>();
  ASSERT_NE(sync_state, nullptr);
  // The gate is false while no synchronisation runs. The status text below pins the field names
  // and the idle values as they appear in JSON.
  EXPECT_FALSE(sync_state->run_gate->load());
  EXPECT_EQ(json::to_string(sync::read_sync_status(*sync_state)),
            R"({"running":false,"progress":{"phase":"idle","current":0,"total":0,"name":"","message":"",)"
            R"("bytesDone":0,"bytesTotal":0},"lastReport":null,"lastError":null})");
}

// The desktop set-up against a headless backend whose loop is not running:
// window operations act on the records at once.
class DesktopSetup : public ::testing::Test {
 protected:
  // All three variables lead into the temporary directory, so the set-up neither reads nor writes
  // the settings and notes of the user running the tests.
  void SetUp() override {
    env.set("HOME", (root / "home").string());
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (root / "config").string());
    env.set("ZINDLE_VELLIX_DATA_DIR", (root / "data").string());
  }
  test_support::TempDir tmp{"desktop-setup"};
  // Initialised from tmp, so it has to stay declared after it.
  std::filesystem::path root = tmp.path();
  test_support::ScopedEnv env;
};

TEST_F(DesktopSetup, ShowsTheMainWindowUnlessSilentAndReportsAFailureToShowIt) {
  struct {
    std::vector<std::string> args;
    std::string label;  // of the main window's description
    bool shown;
    Calls lines;
  } cases[] = {
      {{"zv"}, "main", true, {}},
      {{"zv", "--silent"}, "main", false, {}},
      // A description the window layer refuses: the set-up reports it and goes on.
      {{"zv"}, "", false, {"failed to show main window on startup: webview: a window needs a label"}},
  };
  // A new backend for each case, so a window record from one case cannot satisfy the next.
  for (const auto& c : cases) {
    platform::headless::HeadlessBackend backend{platform::BackendOptions{}, false};
    platform::WindowSpec main;
    main.label = c.label;
    // The description starts out invisible, so a visible record can only come from the set-up
    // showing the window.
    main.visible = false;
    Calls lines;
    core::Status result =
        setup_desktop_shell(backend.app(), c.args, main, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(result) << c.args.back();
    EXPECT_EQ(lines, c.lines) << c.args.back();
    auto rec = backend.record("main");
    // A missing record counts as not shown. In the third case no window named "main" exists and
    // the expression is false, as expected.
    EXPECT_EQ(rec && rec->visible && rec->focused, c.shown) << c.args.back();
  }
}

TEST_F(DesktopSetup, TheFileNamedOnTheCommandLineIsHandedOverAndKeptForThePage) {
  platform::headless::HeadlessBackend backend{platform::BackendOptions{}, false};
  platform::WindowSpec main;
  main.label = "main";
  // The file is never written to disk, so the hand-over is decided by its name alone.
  const std::string file = (root / "start.md").string();
  ASSERT_TRUE(setup_desktop_shell(backend.app(), {"zv", "--silent", file}, main, [](std::string_view) {}));
  EXPECT_TRUE(backend.app().file_scope().is_allowed(file));
  EXPECT_FALSE(backend.app().file_scope().is_allowed((root / "other.md").string()));
  EXPECT_EQ(desktop::shell::take_startup_file_path(), file);
}

// An update helper that relaunched this version waits for its main window:
// the set-up answers it once the window shows, not on a silent start.
TEST_F(DesktopSetup, AShownMainWindowAnswersAnUpdateHelperThatWaitsForIt) {
  for (const bool silent : {true, false}) {
    platform::headless::HeadlessBackend backend{platform::BackendOptions{}, false};
    // Each round has its own updates folder, so a marker from one cannot be mistaken for a marker
    // of the other.
    const std::filesystem::path updates = root / (silent ? "silent" : "shown") / "updates";
    backend.app().manage<updater::state::UpdaterState>(
        std::make_shared<updater::state::UpdaterState>(updates, "1.0.77"));
    // Plays the part of the waiting helper. The path is built from the folder and version that the
    // registered state also carries, and the two have to agree for the set-up to find it.
    test_support::write_text(updater::helper::start_awaited_marker_path(updates, "1.0.77"), "awaiting start x\n");
    platform::WindowSpec main;
    main.label = "main";
    main.visible = false;
    std::vector<std::string> args{"zv"};
    if (silent) args.push_back("--silent");
    ASSERT_TRUE(setup_desktop_shell(backend.app(), args, main, [](std::string_view) {}));
    // Reads as: the started marker exists exactly when the start was not silent.
    EXPECT_EQ(std::filesystem::exists(updater::helper::started_marker_path(updates, "1.0.77")), !silent) << silent;
  }
}

TEST_F(DesktopSetup, AnUnreadableSettingsFileStartsWithTheDefaultTrayAndTellsTheUser) {
  std::filesystem::create_directories(root / "config");
  // The text names the locale "en" before it breaks off, yet the Chinese tray texts are expected
  // below, so nothing may be taken from a half-readable file. The temporary stream closes at the
  // end of the statement, so the text is on disk before the set-up reads it.
  std::ofstream(root / "config" / "config.json") << "{\"locale\": \"en\", broken";
  platform::headless::HeadlessBackend backend{platform::BackendOptions{}, false};
  platform::WindowSpec main;
  main.label = "main";
  Calls lines;
  core::Status result =
      setup_desktop_shell(backend.app(), {"zv"}, main, [&](std::string_view l) { lines.emplace_back(l); });
  ASSERT_TRUE(result) << core::to_string(result.error());
  // The application keeps the tray under its general interface. The cast reaches the headless
  // type, whose tooltip and menu can be read back.
  auto tray = std::dynamic_pointer_cast<platform::headless::HeadlessTray>(backend.app().state<platform::Tray>());
  ASSERT_TRUE(tray && tray->exists());
  EXPECT_EQ(tray->tooltip(), "青禾笔记");
  ASSERT_EQ(tray->menu().size(), 5u);
  EXPECT_EQ(tray->menu()[0].text, "打开主窗口");
  bool told = false;
  for (const std::string& call : backend.shell_calls())
    told = told || call.starts_with("dialog.message 青禾笔记|无法读取设置");
  EXPECT_TRUE(told) << "the user was not told";
  EXPECT_TRUE(backend.record("main") && backend.record("main")->visible);
}

// Virtual memory of this process in bytes.
std::uint64_t address_space_in_use() {
  // The first number in statm is the total size in pages; 1000 pages of 4096 bytes give 4,096,000.
  // If it cannot be read, pages ends up 0 and so does the result.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(SetupThreads, ABackgroundThreadStartsOrTheProcessStops) {
  // A fresh process (the threadsafe style re-runs this test alone, so no
  // stack of an ended thread is kept for reuse) whose address space cannot
  // hold another thread's stack.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child may grow by 1 MiB (1u << 20) beyond what it uses now, too little for a usual default
  // thread stack of several MiB. _Exit(0) is reached only if the call returned, and status 0 then
  // fails the expected 101.
  EXPECT_EXIT(
      {
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max = address_space_in_use() + (1u << 20);
        ::setrlimit(RLIMIT_AS, &cap);
        spawn_detached_or_stop([] {});
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101), "^failed to spawn thread: ");

  // The limit was set in the child process, so this process can still start threads. Atomic,
  // because the new thread writes it while this one polls.
  std::atomic<bool> ran{false};
  spawn_detached_or_stop([&ran] { ran = true; });
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace zv::app
