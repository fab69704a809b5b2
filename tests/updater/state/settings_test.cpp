/*
 * Checks how the update settings are loaded, saved and turned into the DTO that callers receive.
 * The settings come from two places: most fields live in settings.json under the updates folder,
 * while the mirror key lives in a credential store, here one held in memory, and only its presence
 * and length reach the DTO. A load repairs or replaces what it finds, so the tests compare the
 * returned value and then the bytes left on disk. gtest builds the fixture anew for each test, so
 * no file or key carries over from one test to the next.
 */
#include "updater/state/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "support/file_text.h"
#include "support/memory_credential_store.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"

namespace zv::updater::state {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::MemoryCredentialStore;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// Compared byte for byte, so field order, indentation and the final newline all count. The two
// fields about the mirror key are absent because they are not written to the file.
const char* kDefaultsFile =
    "{\n"
    "  \"autoCheck\": true,\n"
    "  \"autoDownload\": false,\n"
    "  \"checkIntervalHours\": 24,\n"
    "  \"checkSourcePreference\": \"mirrorChyanFirst\",\n"
    "  \"downloadSourcePreference\": \"mirrorChyanFirst\",\n"
    "  \"channel\": \"stable\",\n"
    "  \"allowPrerelease\": false,\n"
    "  \"lastAutoCheckAt\": null\n"
    "}\n";

class UpdateSettingsTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: state_ takes its path from dir_, so
  // dir_ has to come first.
  TempDir dir_{"settings"};
  UpdaterState state_{dir_.path() / "updates", "1.0.0"};
  MemoryCredentialStore store_;
  fs::path file() const { return dir_.path() / "updates" / "settings.json"; }

  // Captures what the code under test writes to standard error.
  std::string stderr_of(const std::function<void()>& body) {
    ::testing::internal::CaptureStderr();
    // Must run between the two capture calls. gtest allows one stderr capture at a time, so body
    // must not call stderr_of itself.
    body();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(UpdateSettingsTest, NoFileGivesTheDefaultsAndWritesThem) {
  auto dto = get_update_settings(state_, store_);
  ASSERT_TRUE(dto) << core::to_string(dto.error());
  EXPECT_EQ(*dto, UpdateSettingsDto{});
  // Nothing was saved explicitly: reading the settings is what wrote this file.
  EXPECT_EQ(read_text(file()), kDefaultsFile);
  // The DTO's JSON is compact and ends with the two key fields, answered from the empty store as
  // false and null.
  EXPECT_EQ(json::to_string(*dto),
            R"({"autoCheck":true,"autoDownload":false,"checkIntervalHours":24,)"
            R"("checkSourcePreference":"mirrorChyanFirst","downloadSourcePreference":"mirrorChyanFirst",)"
            R"("channel":"stable","allowPrerelease":false,"lastAutoCheckAt":null,"hasMirrorChyanCdk":false,)"
            R"("mirrorChyanCdkLength":null})");
}

TEST_F(UpdateSettingsTest, PartialAndOutOfRangeFilesAreReadWithoutRewriting) {
  struct Case {
    const char* text;
    StoredUpdateSettings expected;
  };
  StoredUpdateSettings only_download;
  only_download.auto_download = true;
  StoredUpdateSettings one_hour;
  one_hour.check_interval_hours = 1;
  StoredUpdateSettings capped;
  capped.check_interval_hours = 720;
  capped.channel = UpdateChannel::beta;
  // Expected from the array form, where values go by position: autoCheck false, autoDownload
  // false, interval 6. The fields after the third keep their defaults.
  StoredUpdateSettings from_array;
  from_array.auto_check = false;
  from_array.check_interval_hours = 6;
  // The interval is held to 1..720, so 0 loads as 1 and 5000 as 720. An unknown key is ignored,
  // and a channel may also be written as an object with the name as its only key and null as its
  // value.
  const Case cases[] = {
      {R"({"autoDownload":true})", only_download},
      {R"({"checkIntervalHours":0,"somethingNew":[1]})", one_hour},
      {R"({"checkIntervalHours":5000,"channel":{"beta":null}})", capped},
      {"[false,false,6]", from_array},
  };
  for (const Case& c : cases) {
    write_text(file(), c.text);
    auto loaded = load_update_settings_file(state_.updates_dir());
    ASSERT_TRUE(loaded) << c.text;
    EXPECT_EQ(*loaded, c.expected) << c.text;
    // The limits apply to the loaded value alone: the file still says 5000 after 720 was returned.
    EXPECT_EQ(read_text(file()), c.text);
  }
}

TEST_F(UpdateSettingsTest, CorruptFilesAreMovedAsideAndReplacedByTheDefaults) {
  // Each text fails for its own reason: no JSON, a wrong type, an unknown channel, a repeated key,
  // a negative interval and text after the end. -1 makes the file corrupt, whereas 0 and 5000 in
  // the test above are only clamped.
  const char* corrupt[] = {"not json",
                           R"({"autoCheck":"yes"})",
                           R"({"channel":"nightly"})",
                           R"({"autoCheck":true,"autoCheck":true})",
                           R"({"checkIntervalHours":-1})",
                           "[]x"};
  for (const char* text : corrupt) {
    // Removes the copy made in the previous round; otherwise the count of moved files below would
    // not be 1.
    fs::remove_all(state_.updates_dir());
    write_text(file(), text);
    auto loaded = load_update_settings_file(state_.updates_dir());
    ASSERT_TRUE(loaded) << text;
    EXPECT_EQ(*loaded, StoredUpdateSettings{}) << text;
    EXPECT_EQ(read_text(file()), kDefaultsFile) << text;
    int moved = 0;
    for (const auto& e : fs::directory_iterator(state_.updates_dir())) {
      // The folder also holds the new settings.json, which the pattern passes over. The copy's
      // name carries 14 digits, and its content must be the rejected text unchanged.
      if (std::regex_match(e.path().filename().string(), std::regex(R"(settings\.corrupt-\d{14}\.json)"))) {
        ++moved;
        EXPECT_EQ(read_text(e.path()), text);
      }
    }
    EXPECT_EQ(moved, 1) << text;
  }
}

// settings.json lies in the user's configuration folder and is read by the
// settings page and the automatic check: a pipe in its place is refused at
// once, as an unreadable file is, and left as it is.
TEST_F(UpdateSettingsTest, APipeInPlaceOfTheFileFailsWithIoAtOnce) {
  fs::create_directories(state_.updates_dir());
  // Opening a pipe for reading normally blocks until a writer appears, and this test provides none
  // of its own.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  const auto loaded =
      test_support::unless_held_by_pipe(file(), [&] { return load_update_settings_file(state_.updates_dir()); });
  // Two layers of result: the outer one is empty if the load was held by the pipe, the inner one
  // is the load's own success or error. The outer must be checked before it is dereferenced.
  ASSERT_TRUE(loaded.has_value()) << "the load still waited for the pipe after 20 s";
  ASSERT_FALSE(loaded->has_value());
  EXPECT_EQ(loaded->error().code, "io");
  EXPECT_TRUE(loaded->error().message.ends_with("(os error 95)")) << loaded->error().message;
  // symlink_status looks at the entry without opening it. Finding a pipe shows that it was neither
  // moved aside as corrupt nor replaced by the defaults.
  EXPECT_EQ(fs::symlink_status(file()).type(), fs::file_type::fifo);
}

TEST_F(UpdateSettingsTest, SaveClampsTheIntervalAndKeepsTheFilesLastCheck) {
  const core::Timestamp checked{sys_days{2025y / 3 / 1} + 8h};
  // The time of the last check is passed apart from the settings, and this puts 08:00 on 1 March
  // 2025 into the file before the loop starts.
  ASSERT_TRUE(save_update_settings(state_.updates_dir(), StoredUpdateSettings{}, checked));
  // Pairs of the interval given and the one stored: below the range, above it and inside it.
  for (auto [given, stored] : {std::pair{0u, 1u}, std::pair{5000u, 720u}, std::pair{12u, 12u}}) {
    UpdateSettingsDto dto;
    dto.settings.check_interval_hours = given;
    dto.settings.auto_download = true;
    dto.settings.check_source_preference = CheckSourcePreference::github_first;
    // This time must lose to the one in the file. If the caller's value won, saving settings that
    // were read earlier could undo the record of a newer check.
    dto.settings.last_auto_check_at = core::Timestamp{sys_days{2030y / 1 / 1}};
    // The key fields of the argument are not believed either: the store is empty, so the reply
    // says there is no key and no length.
    dto.has_mirror_chyan_cdk = true;
    dto.mirror_chyan_cdk_length = 99;
    auto saved = save_update_settings_with_cdk(state_, store_, dto);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->settings.check_interval_hours, stored);
    EXPECT_EQ(saved->settings.last_auto_check_at, checked);
    EXPECT_FALSE(saved->has_mirror_chyan_cdk);
    EXPECT_EQ(saved->mirror_chyan_cdk_length, std::nullopt);
    auto reread = load_update_settings_file(state_.updates_dir());
    EXPECT_EQ(*reread, saved->settings);
  }
  EXPECT_NE(read_text(file()).find("\"lastAutoCheckAt\": \"2025-03-01T08:00:00Z\""), std::string::npos);
}

TEST_F(UpdateSettingsTest, SettingsArgumentNeedsTheKeyFlagButNotItsLength) {
  // The parse result is dereferenced unchecked, so the texts below must be valid JSON; only the
  // reading of the fields may fail.
  auto parse = [](std::string_view text) { return read_update_settings_dto(*json::parse(text)); };
  // Seven fields without the braces, so that each case can add its own ending.
  const std::string eight = R"("autoCheck":true,"autoDownload":false,"checkIntervalHours":3,)"
                            R"("checkSourcePreference":"githubFirst","downloadSourcePreference":"mirrorChyanFirst",)"
                            R"("channel":"beta","allowPrerelease":true)";
  // lastAutoCheckAt is absent here as well, yet the error names only the key flag.
  auto without_flag = parse("{" + eight + "}");
  ASSERT_FALSE(without_flag);
  EXPECT_EQ(without_flag.error().message, "missing field `hasMirrorChyanCdk`");
  auto without_length = parse("{" + eight + R"(,"hasMirrorChyanCdk":false,"lastAutoCheckAt":null})");
  ASSERT_TRUE(without_length) << without_length.error().to_string();
  EXPECT_EQ(without_length->settings.check_interval_hours, 3u);
  EXPECT_EQ(without_length->settings.channel, UpdateChannel::beta);
  // The array form needs all ten positions. Leaving out the last one, the key length, is an error
  // here although the object form allows it.
  auto array = parse(R"([true,false,3,"githubFirst","githubFirst","stable",false,null,true,4])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->mirror_chyan_cdk_length, 4u);
  auto short_array = parse(R"([true,false,3,"githubFirst","githubFirst","stable",false,null,true])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message, "invalid length 9, expected struct UpdateSettingsDto with 10 elements");
  // Most fields are absent; the error names the first one in field order.
  auto missing_key = parse(R"({"autoCheck":true})");
  EXPECT_EQ(missing_key.error().message, "missing field `autoDownload`");
}

TEST_F(UpdateSettingsTest, MirrorKeyIsStoredTrimmedAndOnlyItsLengthIsReported) {
  const KeyStoreEntry& entry = state_.key_entry();
  ASSERT_TRUE(save_mirror_chyan_cdk(store_, entry, "  abc-123\t"));
  // The store is addressed by service and entry name together, and the blanks around the key are
  // gone.
  EXPECT_EQ(store_.entries().at({"zindle-vellix", "mirrorchyan-cdk"}), "abc-123");
  EXPECT_EQ(read_mirror_chyan_cdk(store_, entry), "abc-123");
  auto dto = get_update_settings(state_, store_);
  EXPECT_TRUE(dto->has_mirror_chyan_cdk);
  // Counted after trimming: the text passed in has 10 characters, the stored key has 7.
  EXPECT_EQ(dto->mirror_chyan_cdk_length, 7u);
  EXPECT_EQ(json::to_string(*dto).find("abc-123"), std::string::npos);

  // U+3000 is the ideographic space, so trimming has to know more than the ASCII blanks. The
  // refused save leaves the earlier key in place.
  auto blank = save_mirror_chyan_cdk(store_, entry, " \t\u3000 ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), core::new_app_error("mirrorChyanCdkEmpty", "Mirror酱 CDK 不能为空"));
  EXPECT_EQ(read_mirror_chyan_cdk(store_, entry), "abc-123");

  ASSERT_TRUE(clear_mirror_chyan_cdk(store_, entry));
  // The second call finds no key and still succeeds, so callers need not ask first.
  ASSERT_TRUE(clear_mirror_chyan_cdk(store_, entry));
  EXPECT_EQ(read_mirror_chyan_cdk(store_, entry), std::nullopt);
  EXPECT_FALSE(*has_mirror_chyan_cdk(store_, entry));

  // A secret of blanks only counts as no key.
  ASSERT_TRUE(store_.write_secret(entry.service, entry.entry, "   "));
  EXPECT_FALSE(*has_mirror_chyan_cdk(store_, entry));
  EXPECT_EQ(read_mirror_chyan_cdk(store_, entry), std::nullopt);
  EXPECT_FALSE(mirror_key_status(store_, entry).has_key);
}

TEST_F(UpdateSettingsTest, AnUnavailableKeyringNeverLeaksTheKey) {
  const KeyStoreEntry& entry = state_.key_entry();
  ASSERT_TRUE(save_mirror_chyan_cdk(store_, entry, "secret-cdk-value"));
  // From here on the store's calls fail, until fail_with is given nullopt below.
  store_.fail_with("the keyring is locked");

  // This function returns an optional with no error, so a locked keyring looks like a missing key.
  // has_mirror_chyan_cdk does return the error, for callers that must tell the two apart.
  EXPECT_EQ(read_mirror_chyan_cdk(store_, entry), std::nullopt);
  const std::string logged = stderr_of([&] {
    MirrorKeyStatus status = mirror_key_status(store_, entry);
    EXPECT_FALSE(status.has_key);
    EXPECT_EQ(status.length, std::nullopt);
  });
  EXPECT_EQ(logged,
            "failed to read MirrorChyan CDK from secure storage: updateSecureStoreUnavailable: "
            "系统安全存储不可用：the keyring is locked\n");
  const core::AppError expected =
      core::new_app_error("updateSecureStoreUnavailable", "系统安全存储不可用：the keyring is locked");
  EXPECT_EQ(has_mirror_chyan_cdk(store_, entry).error(), expected);
  EXPECT_EQ(save_mirror_chyan_cdk(store_, entry, "new-key").error(), expected);
  EXPECT_EQ(clear_mirror_chyan_cdk(store_, entry).error(), expected);

  // Joins the log with the debug text of both errors. The save is handed the key itself, so an
  // error that quoted its argument would show up in the search.
  std::string everything = logged;
  for (auto r : {save_mirror_chyan_cdk(store_, entry, "secret-cdk-value"), clear_mirror_chyan_cdk(store_, entry)}) {
    everything += core::to_debug_string(r.error());
  }
  EXPECT_EQ(everything.find("secret-cdk-value"), std::string::npos);

  // The stored key outlived the failed saves and clears: none of them changed it.
  store_.fail_with(std::nullopt);
  EXPECT_EQ(read_mirror_chyan_cdk(store_, entry), "secret-cdk-value");
}

}  // namespace
}  // namespace zv::updater::state
