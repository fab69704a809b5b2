/*
 * Checks how the sync settings travel to and from sync.json, and how the password and passphrase
 * go to a credential store beside it. The load and save calls take no path: they find the file
 * through environment variables, which the fixture points at a temporary directory before a test
 * body runs. Tests put raw text or a saved record there and compare what loading returns, or the
 * bytes on disk. Secrets go through an in-memory keyring that can be told to fail, and are looked
 * up in it directly, so trimming on read cannot hide what was really stored.
 */
#include "services/sync/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/atomic_file.h"
#include "support/file_text.h"
#include "support/memory_credential_store.h"
#include "support/pipe_reads.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::sync {
namespace {

class SyncConfigTest : public ::testing::Test {
 protected:
  // COMPUTERNAME is cleared and HOSTNAME fixed so that the default device name is "desk-1" on
  // whatever machine runs the tests; comparisons with the default record rely on it.
  SyncConfigTest() {
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (tmp.path() / "config").string());
    env.set("ZINDLE_VELLIX_DATA_DIR", (tmp.path() / "data").string());
    env.set("COMPUTERNAME", std::nullopt);
    env.set("HOSTNAME", "desk-1");
  }
  std::filesystem::path file() const { return tmp.path() / "config" / "sync.json"; }
  void write_file(const std::string& text) { test_support::write_text(file(), text); }
  std::string stored(std::string_view entry) {
    auto e = keyring.entries();
    auto it = e.find({std::string(kSyncSecretService), std::string(entry)});
    return it == e.end() ? "<none>" : it->second;
  }

  // Members are destroyed in reverse order, so the directory object outlives the environment
  // settings that point into it.
  test_support::TempDir tmp{"sync-config"};
  test_support::ScopedEnv env;
  test_support::MemoryCredentialStore keyring;
};

constexpr std::string_view kFull =
    R"({"provider":"webdav","enabled":true,"serverUrl":"https://dav.example/dav/","account":"a@b","remoteDir":"d",)"
    R"("deviceName":"pc","syncImages":false,"autoIntervalMinutes":15,"lastSyncAt":null,"lastResult":"ok"})";

TEST_F(SyncConfigTest, LoadingFollowsTheReadingRulesAndFallsBackToTheWholeDefault) {
  SyncConfig defaults = default_sync_config();
  EXPECT_EQ(defaults.server_url, "https://dav.jianguoyun.com/dav/");
  EXPECT_EQ(defaults.remote_dir, "素舟");
  EXPECT_EQ(defaults.device_name, "desk-1");

  SyncConfig full = defaults;
  full.enabled = true;
  full.server_url = "https://dav.example/dav/";
  full.account = "a@b";
  full.remote_dir = "d";
  full.device_name = "pc";
  full.sync_images = false;
  full.auto_interval_minutes = 15;
  full.last_result = "ok";
  // The matching text says syncImages false and interval 0, so the values expected here come from
  // the loader's rules for the cloud provider and not from the file. That text also leaves out
  // lastSyncAt, which reads the same as null.
  SyncConfig cloud = full;
  cloud.provider = SyncProvider::cloud;
  cloud.sync_images = true;
  cloud.auto_interval_minutes = 1;
  cloud.enabled = false;
  // kdfIterations is a key the loader knows, unlike "extra" in the same text, so its 1000 has to
  // arrive.
  SyncConfig iterations = full;
  iterations.kdf_iterations = 1000;

  // Cases are spliced from this: cutting at "enabled" drops the provider, and putting a member in
  // front adds to the record. With "enabled":false in front, the key appears twice, and neither
  // value wins: the load gives the default.
  const std::string body(kFull.substr(1));  // the members after the opening brace
  struct Case {
    std::string name, text;
    SyncConfig expected;
  } cases[] = {
      {"the full record", std::string(kFull), full},
      {"no provider is webdav", "{" + body.substr(body.find("\"enabled\"")), full},
      {"provider as a unit variant", R"({"provider":{"webdav":null},)" + body.substr(body.find("\"enabled\"")), full},
      {"cloud turns images on and the interval to 1",
       R"({"provider":"cloud","enabled":false,"serverUrl":"https://dav.example/dav/","account":"a@b","remoteDir":"d",)"
       R"("deviceName":"pc","syncImages":false,"autoIntervalMinutes":0,"lastResult":"ok"})",
       cloud},
      {"unknown keys are ignored", "{\"extra\":[1],\"kdfIterations\":1000," + body, iterations},
      {"array of ten values", R"(["webdav",true,"https://dav.example/dav/","a@b","d","pc",false,15,null,"ok"])", full},
      {"unknown provider", R"({"provider":"ftp",)" + body.substr(body.find("\"enabled\"")), defaults},
      {"missing syncImages",
       R"({"enabled":true,"serverUrl":"s","account":"a","remoteDir":"d","deviceName":"pc",)"
       R"("autoIntervalMinutes":15})",
       defaults},
      {"a key given twice", "{\"enabled\":false," + body, defaults},
      {"text after the object", std::string(kFull) + " x", defaults},
      {"a fraction", R"({"autoIntervalMinutes":1.5,)" + body.substr(body.find("\"enabled\"")), defaults},
      {"nine array values", R"(["webdav",true,"s","a","d","pc",false,15,null])", defaults},
      {"null where not optional", "{\"enabled\":null" + body.substr(body.find(",\"serverUrl\"")), defaults},
  };
  // A record that breaks one rule is dropped whole. With syncImages missing, for example, the
  // valid server "s" and interval 15 are lost too, and the result equals the default in each
  // field.
  for (const auto& c : cases) {
    write_file(c.text);
    EXPECT_EQ(load_sync_config(), c.expected) << c.name;
  }
  std::filesystem::remove(file());
  EXPECT_EQ(load_sync_config(), defaults);
  EXPECT_FALSE(std::filesystem::exists(file())) << "loading never writes";
}

// sync.json is read by the settings page, every sync and the cloud account: a
// pipe in its place is read at once as the default, as a damaged file is, and
// a save puts a real file there.
TEST_F(SyncConfigTest, APipeInPlaceOfTheFileIsTheDefaultAtOnce) {
  std::filesystem::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, so a plain call could hang
  // the whole test run. The helper bounds the wait and gives an empty result if the load was held.
  const auto loaded = test_support::unless_held_by_pipe(file(), [] { return load_sync_config(); });
  ASSERT_TRUE(loaded.has_value()) << "the load still waited for the pipe after 20 s";
  EXPECT_EQ(*loaded, default_sync_config());

  SyncConfig changed = default_sync_config();
  changed.device_name = "pc";
  ASSERT_TRUE(save_sync_config(changed));
  // symlink_status looks at the entry itself, so this shows that the save replaced the pipe and
  // did not write into it.
  EXPECT_EQ(std::filesystem::symlink_status(file()).type(), std::filesystem::file_type::regular);
  EXPECT_EQ(load_sync_config(), changed);
}

TEST_F(SyncConfigTest, DeviceNameComesFromComputerNameThenHostName) {
  // Only an unset or non-UTF-8 variable passes the choice on: COMPUTERNAME first, then HOSTNAME,
  // then the fixed "电脑". An empty string stops the search.
  env.set("COMPUTERNAME", "");
  EXPECT_EQ(default_sync_config().device_name, "") << "a set but empty value is used";
  env.set("COMPUTERNAME", "win-pc");
  EXPECT_EQ(default_sync_config().device_name, "win-pc");
  env.set("COMPUTERNAME", "\xff\xfe");
  EXPECT_EQ(default_sync_config().device_name, "desk-1") << "text that is not UTF-8 counts as unset";
  env.set("COMPUTERNAME", std::nullopt);
  env.set("HOSTNAME", std::nullopt);
  EXPECT_EQ(default_sync_config().device_name, "电脑");
}

TEST_F(SyncConfigTest, SavingWritesTheRecordInKeyOrderAndDropsUnknownKeys) {
  write_file(R"({"zzz":1,)" + std::string(kFull.substr(1)));
  SyncConfig c = load_sync_config();
  ASSERT_TRUE(save_sync_config(c));
  EXPECT_EQ(test_support::read_text(file()),
            "{\n  \"provider\": \"webdav\",\n  \"enabled\": true,\n  \"serverUrl\": \"https://dav.example/dav/\",\n"
            "  \"account\": \"a@b\",\n  \"remoteDir\": \"d\",\n  \"deviceName\": \"pc\",\n  \"syncImages\": false,\n"
            "  \"autoIntervalMinutes\": 15,\n  \"lastSyncAt\": null,\n  \"lastResult\": \"ok\"\n}\n");
}

// A settings save that comes while a sync run's end changes the record waits
// for that change and is then stored whole: its interval is not lost under the
// run's older copy.
TEST_F(SyncConfigTest, ASaveDuringAnUpdateOfTheRecordIsNotLost) {
  write_file(std::string(kFull));
  std::promise<void> inside;
  std::atomic<bool> saved{false};
  std::thread run_end([&] {
    ASSERT_TRUE(update_sync_config([&](SyncConfig& c) {
      inside.set_value();
      // Holds the update open long enough for a save that does not wait to finish and set the
      // flag, which the next line would then see.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(saved.load()) << "the save did not wait";
      c.last_result = "run ended";
    }));
  });
  inside.get_future().wait();
  // This copy may be loaded before the update has stored "run ended", and the save writes it
  // whole. For that reason the checks below look at the interval and not at that text.
  SyncConfig changed = load_sync_config();
  changed.auto_interval_minutes = 30;
  ASSERT_TRUE(save_sync_config(changed));
  saved = true;
  run_end.join();
  const SyncConfig now = load_sync_config();
  EXPECT_EQ(now.auto_interval_minutes, 30u);
  // The update must start from the record now on disk. Starting from an older copy would bring the
  // interval back from 30 to 15.
  ASSERT_TRUE(update_sync_config([](SyncConfig& c) { c.last_result = "next run"; }));
  EXPECT_EQ(load_sync_config().auto_interval_minutes, 30u);
  EXPECT_EQ(load_sync_config().last_result, "next run");
}

TEST_F(SyncConfigTest, SaveDerivesEnabledAndStoresTrimmedSecrets) {
  SyncConfig c = default_sync_config();
  // Enabled follows from the interval, in both directions: true with interval 0 is stored as false
  // here, and false with interval 15 becomes true further down.
  c.enabled = true;
  auto view = save_sync_secrets(keyring, c, std::string("  app-pass \n"), std::string(" 六个中文字符 "));
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_FALSE(view->config.enabled) << "interval 0 means not enabled, whatever was sent";
  EXPECT_TRUE(view->has_password);
  EXPECT_TRUE(view->has_passphrase);
  EXPECT_EQ(stored(kPasswordEntry), "app-pass");
  EXPECT_EQ(stored(kPassphraseEntry), "六个中文字符");

  c.enabled = false;
  c.auto_interval_minutes = 15;
  view = save_sync_secrets(keyring, c, std::string("   "), std::string(""));
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->config.enabled);
  EXPECT_TRUE(load_sync_config().enabled);
  EXPECT_EQ(stored(kPasswordEntry), "app-pass") << "a blank password keeps the stored one";
  EXPECT_EQ(stored(kPassphraseEntry), "六个中文字符") << "an empty passphrase is neither measured nor stored";
  // The view is the record's members followed by two flags, which tell that secrets exist without
  // giving their text.
  EXPECT_TRUE(json::to_string(*view).ends_with(R"("lastResult":null,"hasPassword":true,"hasPassphrase":true})"))
      << json::to_string(*view);
}

TEST_F(SyncConfigTest, CloudIntervalZeroIsSavedAsSentAndLoadedAsOne) {
  SyncConfig c = default_sync_config();
  c.provider = SyncProvider::cloud;
  c.sync_images = false;
  auto view = save_sync_secrets(keyring, c, std::nullopt, std::nullopt);
  ASSERT_TRUE(view);
  // The returned view still shows the 0 that was sent; the cloud rules raise it to 1 when the file
  // is loaded, so the two may differ.
  EXPECT_EQ(view->config.auto_interval_minutes, 0u);
  EXPECT_EQ(load_sync_config().auto_interval_minutes, 1u);
  EXPECT_TRUE(load_sync_config().sync_images);
}

TEST_F(SyncConfigTest, AShortPassphraseFailsAfterThePasswordWasStored) {
  ASSERT_TRUE(save_sync_config(default_sync_config()));
  const std::string before = test_support::read_text(file());
  SyncConfig c = default_sync_config();
  c.account = "changed";
  // Length is measured after trimming: nine characters were sent, but "abcde" has five, one short
  // of six. The password is stored before this check and is not rolled back, while sync.json is
  // written after it and so stays as it was.
  auto r = save_sync_secrets(keyring, c, std::string("pw"), std::string("  abcde  "));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "syncPassphraseTooShort");
  EXPECT_EQ(r.error().message, "加密口令至少 6 位：它是唯一能解开云端笔记的东西，忘了就真的解不开了");
  EXPECT_EQ(test_support::read_text(file()), before);
  EXPECT_EQ(stored(kPasswordEntry), "pw");
  EXPECT_EQ(stored(kPassphraseEntry), "<none>");
}

TEST_F(SyncConfigTest, AnUnreachableKeyringFailsWritesAndReadsAsAbsent) {
  ASSERT_TRUE(keyring.write_secret(kSyncSecretService, kPasswordEntry, "kept"));
  // The secret is written before the failure is switched on, so that there is something a failed
  // delete could have lost.
  keyring.fail_with("no Secret Service on the bus");
  auto r = save_sync_secrets(keyring, default_sync_config(), std::string("new"), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "syncSecureStoreUnavailable");
  EXPECT_EQ(r.error().message, "无法保存到系统凭据管理器：no Secret Service on the bus");
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(read_sync_secret(keyring, kPasswordEntry));
  auto view = clear_sync_secrets(keyring, true, true);
  ASSERT_TRUE(view);
  // False here means that the password cannot be read, not that it is gone: the entry is found
  // again below.
  EXPECT_FALSE(view->has_password);
  keyring.fail_with(std::nullopt);
  EXPECT_EQ(stored(kPasswordEntry), "kept") << "a failed delete changed nothing and reported nothing";
}

TEST_F(SyncConfigTest, BlankStoredSecretsReadAsAbsentAndClearDeletesOnlyWhatIsAsked) {
  // Written straight to the store, past the trimming a save does, to show that reading trims as
  // well and takes a blank secret as absent.
  ASSERT_TRUE(keyring.write_secret(kSyncSecretService, kPasswordEntry, " \t "));
  ASSERT_TRUE(keyring.write_secret(kSyncSecretService, kPassphraseEntry, " secret-1 "));
  EXPECT_FALSE(read_sync_secret(keyring, kPasswordEntry));
  EXPECT_EQ(read_sync_secret(keyring, kPassphraseEntry), "secret-1");

  auto none = clear_sync_secrets(keyring, false, false);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->has_passphrase);
  auto cleared = clear_sync_secrets(keyring, false, true);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->has_passphrase);
  // The flags stand for password, then passphrase, so the blank password entry must survive this
  // call untouched.
  EXPECT_EQ(stored(kPasswordEntry), " \t ");
  EXPECT_EQ(cleared->config, load_sync_config());
  EXPECT_FALSE(std::filesystem::exists(file())) << "clearing never writes sync.json";
}

}  // namespace
}  // namespace zv::sync
