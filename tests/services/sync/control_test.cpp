// Run control: the guarded run with its checks and records, the connection
// test and the automatic task's timing.
#include "services/sync/control.h"

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "services/cloud/cloud_api.h"
#include "services/sync/usage.h"
#include "support/apache_dav.h"
#include "support/file_text.h"
#include "support/memory_credential_store.h"
#include "support/recording_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::sync {
namespace {

namespace fs = std::filesystem;

// A recording app that also owns a runtime, so code under test that asks the app for one gets a
// working object. It lives as long as the fixture that holds the app.
class AppWithRuntime : public test_support::RecordingApp {
 public:
  platform::Runtime& runtime() override { return runtime_; }

 private:
  platform::Runtime runtime_{1, 2};
};

// Each test gets a fresh temporary folder, keyring, app and state, while one server serves the
// whole suite. The tests stay apart on that server because each call of configure() picks a new
// remote folder.
class RunControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test_support::ApacheDav(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  RunControl() {
    // load_sync_config() and load_sync_usage() take no path, so these variables are what leads
    // them into the temporary folder. They must be set before a test calls either.
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (tmp.path() / "config").string());
    env.set("ZINDLE_VELLIX_DATA_DIR", (tmp.path() / "data").string());
    fs::create_directories(tmp.path() / "data");
  }
  // A nullopt passes no value for that secret, which is how the refusal cases leave one out. The
  // assertion returns from this helper alone: a failed save marks the test as failed but does not
  // stop the caller.
  void configure(bool password = true, bool passphrase = true) {
    SyncConfig c = default_sync_config();
    c.server_url = server->url();
    c.account = test_support::ApacheDav::kUser;
    c.remote_dir = "control-" + std::to_string(++counter);
    c.kdf_iterations = 2;
    ASSERT_TRUE(save_sync_secrets(
        keyring, c, password ? std::optional<std::string>(test_support::ApacheDav::kPassword) : std::nullopt,
        passphrase ? std::optional<std::string>("passphrase-1") : std::nullopt));
  }
  core::Result<SyncReport> run() { return run_sync_guarded(app, state, keyring); }

  static inline test_support::ApacheDav* server = nullptr;
  static inline int counter = 0;
  test_support::TempDir tmp{"sync-control"};
  test_support::ScopedEnv env;
  test_support::MemoryCredentialStore keyring;
  AppWithRuntime app;
  SyncState state;
};

// The cases share one fixture and run in order: first no configuration at all, then a passphrase
// without a password, then a password without a passphrase.
TEST_F(RunControl, RefusedRunsRecordTheirErrorAndChangeNothingElse) {
  struct Case {
    std::function<void()> setup;
    std::string code, message;
  } cases[] = {
      {[] {}, "syncNotConfigured", "还没有配置同步：请在「设置 → 数据同步」里填写坚果云账号"},
      {[this] { configure(false, true); }, "syncPasswordMissing", "还没有保存坚果云的「应用密码」"},
      {[this] {
         keyring.fail_with(std::nullopt);
         // The case before saved a passphrase, which must go so that it is the one thing lacking
         // here.
         ASSERT_TRUE(keyring.delete_secret(kSyncSecretService, kPassphraseEntry));
         configure(true, false);
       },
       "syncPassphraseMissing", "还没有设置端到端加密口令"},
  };
  for (auto& c : cases) {
    c.setup();
    const std::string before = test_support::read_text(tmp.path() / "config" / "sync.json");
    auto r = run();
    ASSERT_FALSE(r) << c.code;
    EXPECT_EQ(r.error().code, c.code);
    SyncStatus s = read_sync_status(state);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.last_error, c.message);
    // A gate left set by a refused run would turn the next case's error into syncAlreadyRunning.
    EXPECT_FALSE(state.run_gate->load());
    EXPECT_EQ(test_support::read_text(tmp.path() / "config" / "sync.json"), before);
  }
  EXPECT_TRUE(app.events().empty());
}

TEST_F(RunControl, ARunWhileAnotherHoldsTheGateIsRefusedAtOnce) {
  state.run_gate->store(true);
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "syncAlreadyRunning");
  EXPECT_EQ(r.error().message, "上一次同步还没结束");
  EXPECT_TRUE(state.run_gate->load()) << "the gate stays with the run that holds it";
  // The refusal goes to the caller alone. Written to the shared status, it would look like an
  // error of the run in progress.
  EXPECT_FALSE(read_sync_status(state).last_error);
}

TEST_F(RunControl, ASuccessfulRunIsRecordedEverywhereAndAnnounced) {
  configure();
  test_support::write_text(tmp.path() / "data" / "notes" / "a_A.md", "hello");
  auto r = run();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->uploaded, 1u);
  SyncConfig saved = load_sync_config();
  EXPECT_EQ(saved.last_sync_at, r->finished_at);
  EXPECT_EQ(saved.last_result, "上传 1 · 下载 0");
  // The totals start from nothing in the fresh folder, so after one run they equal that run's own
  // figures.
  EXPECT_EQ(load_sync_usage().total_up, r->bytes_up);
  EXPECT_EQ(load_sync_usage().sync_count, 1u);
  SyncStatus s = read_sync_status(state);
  EXPECT_FALSE(s.running);
  ASSERT_TRUE(s.last_report);
  EXPECT_EQ(s.progress.phase, SyncPhase::done);
  auto events = app.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().name, "sync://progress");
  EXPECT_EQ(events.back().name, "sync://finished");
  EXPECT_EQ(events.back().payload, json::to_string(*r));
  EXPECT_FALSE(state.run_gate->load());
}

// The calls cover where the password comes from: typed with spaces around it, which are trimmed;
// absent, so the stored one is used; blank for another server; and typed but wrong.
TEST_F(RunControl, TheConnectionTestUsesTheStoredSecretOnlyForTheSavedServer) {
  configure();
  const SyncConfig saved = load_sync_config();
  auto typed = sync_test_connection(app, keyring, SyncProvider::webdav, saved.server_url, saved.account, "typed-folder",
                                    std::string("  ") + test_support::ApacheDav::kPassword + " ");
  ASSERT_TRUE(typed) << typed.error().message;
  EXPECT_EQ(*typed, server->url() + "typed-folder/");
  EXPECT_TRUE(fs::is_directory(server->folder() / "typed-folder")) << "the test creates the remote folder";

  auto stored = sync_test_connection(app, keyring, SyncProvider::webdav, saved.server_url, saved.account,
                                     "stored-folder", std::nullopt);
  ASSERT_TRUE(stored) << stored.error().message;

  // A blank password counts as none typed, and the address differs from the saved one, so there is
  // nothing to send. The code syncPasswordMissing, rather than a network error, shows that the
  // call stops before connecting.
  auto elsewhere = sync_test_connection(app, keyring, SyncProvider::webdav, "http://127.0.0.1:1/", saved.account, "x",
                                        std::string(" "));
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().code, "syncPasswordMissing") << "the saved password never goes to another server";

  auto wrong = sync_test_connection(app, keyring, SyncProvider::webdav, saved.server_url, saved.account, "x",
                                    std::string("wrong"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, "syncUnauthorized");
  EXPECT_EQ(load_sync_config(), saved);
}

// A user who logged out of the cloud on purpose gets no failed automatic run
// every minute; the next log-in brings the runs back.
TEST_F(RunControl, ALogOutOfTheCloudHoldsTheAutomaticTaskUntilTheNextLogIn) {
  using namespace std::chrono_literals;
  SyncConfig c = default_sync_config();
  c.provider = SyncProvider::cloud;
  c.server_url = "http://127.0.0.1:1";
  c.auto_interval_minutes = 1;
  ASSERT_TRUE(save_sync_secrets(keyring, c, std::string("token-1"), std::string("passphrase-1")));
  // The fixture owns the keyring, so the shared pointer gets a deleter that does nothing; the
  // default one would delete a member object.
  app.manage<platform::CredentialStore>(std::shared_ptr<platform::CredentialStore>(&keyring, [](auto*) {}));
  app.manage<SyncState>(std::make_shared<SyncState>(state));
  cloud::cloud_logout(keyring);

  // The default hooks stay in place except for the sleep, the clock, the log and the stop
  // condition, so the loop makes its usual decisions without real waiting.
  AutoSyncHooks h = default_auto_sync_hooks(app);
  auto now = std::chrono::steady_clock::time_point{};
  std::vector<std::string> failures;
  h.sleep = [&](std::chrono::seconds s) { now += s; };
  h.now = [&] { return now; };
  h.log = [&](std::string_view line) { failures.emplace_back(line); };
  h.keep_going = [&] { return now < std::chrono::steady_clock::time_point{} + 5min; };
  auto_sync_loop(h);
  // The message is evaluated only when the expectation fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(failures.empty()) << failures.front();

  ASSERT_TRUE(write_sync_secret(keyring, kCloudTokenEntry, "token-2"));  // logged in again
  // The first loop left the clock at the five-minute limit, where keep_going would end the second
  // loop at once.
  now = {};
  auto_sync_loop(h);
  ASSERT_FALSE(failures.empty()) << "the automatic runs are back";
  EXPECT_EQ(failures.front().find("syncTokenMissing"), std::string::npos) << failures.front();
}

// The automatic task on a clock that sleeping moves forward.
TEST(AutoSync, RunsOneIntervalAfterStartAndAfterEachRunAndAtOnceOnAChange) {
  using namespace std::chrono_literals;
  auto now = std::chrono::steady_clock::time_point{};
  std::uint32_t interval = 15;
  bool busy = false;
  std::vector<std::chrono::seconds> runs;  // times of the runs since start
  std::function<void()> at_each_sleep = [] {};
  AutoSyncHooks h;
  h.interval_minutes = [&] { return interval; };
  // The clock moves first and the script for that moment runs after it, so the loop's next check
  // sees the new time together with the new gate or interval.
  h.sleep = [&](std::chrono::seconds s) {
    now += s;
    at_each_sleep();
  };
  h.now = [&] { return now; };
  h.gate_busy = [&] { return busy; };
  h.run = [&]() -> core::Result<SyncReport> {
    runs.push_back(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()));
    return SyncReport{};
  };
  h.keep_going = [&] { return now < std::chrono::steady_clock::time_point{} + 61min; };
  h.log = [](std::string_view) {};
  at_each_sleep = [&] {
    const auto t = now.time_since_epoch();
    busy = t >= 15min && t < 15min + 30s;  // a manual run holds the gate when the first run falls due
    // The exact comparison needs a sleep that ends at 40:30, which 30 s steps reach. Without the
    // change the third run would come at 45:30, 15 minutes after the second.
    if (t == 40min + 30s) interval = 30;   // a change during the wait after the second run
  };
  auto_sync_loop(h);
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(runs[0], 15min + 30s) << "one interval after the start, then 30 s while the gate is held";
  EXPECT_EQ(runs[1], 30min + 30s) << "the next one interval after the previous ended";
  EXPECT_EQ(runs[2], 40min + 30s) << "a changed interval starts a run at the next check";

  runs.clear();
  now = {};
  interval = 0;
  at_each_sleep = [] {};
  h.keep_going = [&] { return now < std::chrono::steady_clock::time_point{} + 10min; };
  auto_sync_loop(h);
  EXPECT_TRUE(runs.empty()) << "interval 0 never runs";
}

}  // namespace
}  // namespace zv::sync
