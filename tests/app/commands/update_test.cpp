/*
 * Runs the update command rows against real update state in a temporary folder and a keyring held
 * in memory. The fixture registers the rows, then hands the state and the keyring to the app,
 * where the commands look them up by type. Tests keep their own pointers to both, so they can
 * prepare saved state, begin an install or make the keyring fail, then check the JSON a row
 * answers. Error answers are compared by code, or by message text where the arguments themselves
 * are refused.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/commands.h"
#include "support/command_rows.h"
#include "support/memory_credential_store.h"
#include "updater/state/state_file.h"
#include "updater/state/updater_state.h"

namespace zv::app {
namespace {

// The update rows over a registered update state and an in-memory keyring.
struct UpdateRows : test_support::CommandRowsTest {
  UpdateRows() : CommandRowsTest("update-rows") {}
  void SetUp() override {
    register_update_commands(table);
    updater::state::InstallContext copy;
    copy.os = updater::UpdateOs::windows;
    copy.arch = updater::UpdateArch::x86_64;
    copy.install_kind = updater::InstallKind::windows_portable;
    // The version and install kind given here describe the running copy; tests compare them with
    // what an update state file on disk claims.
    state = std::make_shared<updater::state::UpdaterState>(root / "config" / "updates", "1.0.77", copy);
    app.manage<updater::state::UpdaterState>(state);
    // Registered under the interface type, while the fixture keeps the concrete type because
    // fail_with is needed later.
    app.manage<platform::CredentialStore>(keyring);
  }
  // Fills the invocation by hand so that a test can choose the window that sends it. The name must
  // be a registered row and args must be valid JSON, since both results are dereferenced
  // unchecked.
  Answer call_from(std::string_view window, std::string_view name, std::string_view args) {
    Invocation inv;
    inv.command = std::string(name);
    inv.payload = *json::parse_document(args);
    inv.window_label = std::string(window);
    inv.app = &app;
    return table.find(name)->run(inv);
  }

  std::shared_ptr<updater::state::UpdaterState> state;
  std::shared_ptr<test_support::MemoryCredentialStore> keyring =
      std::make_shared<test_support::MemoryCredentialStore>();
};

TEST_F(UpdateRows, StatusShowsTheRunningCopysInstallKind) {
  // The saved file disagrees with the running copy on both version and install kind, so the
  // answers below show which of the two wins.
  updater::UpdateStateDto stored = updater::state::fresh_update_state("0.1.0");
  stored.install_kind = updater::InstallKind::windows_nsis;
  ASSERT_TRUE(updater::state::save_update_state(state->updates_dir(), stored));
  const Answer status = call("update_status", "{}");
  ASSERT_TRUE(status.ok) << status.body;
  EXPECT_EQ(body(status).find("installKind")->as_string(), "windowsPortable");
  EXPECT_EQ(body(status).find("currentVersion")->as_string(), "1.0.77");
  EXPECT_EQ(code(call("update_cancel", "{}")), "updateCancelUnavailable");
}

TEST_F(UpdateRows, TheMirrorKeyIsSetButOnlyWhetherOneIsStoredComesBack) {
  ASSERT_TRUE(call("update_mirror_chyan_cdk_set", R"({"cdk":"  secret-cdk "})").ok);
  const Answer got = call("update_mirror_chyan_cdk_get", "{}");
  ASSERT_TRUE(got.ok) << got.body;
  EXPECT_EQ(got.body, "true");
  const Answer settings = call("update_settings_get", "{}");
  ASSERT_TRUE(settings.ok) << settings.body;
  EXPECT_EQ(settings.body.find("secret-cdk"), std::string::npos);
  // The blanks around the key are trimmed before it is stored: "  secret-cdk " leaves 10
  // characters. Only that length reaches the settings, not the text.
  EXPECT_EQ(body(settings).find("mirrorChyanCdkLength")->as_u64(), 10u);
  EXPECT_EQ(code(call("update_mirror_chyan_cdk_set", R"({"cdk":"   "})")), "mirrorChyanCdkEmpty");
  ASSERT_TRUE(call("update_mirror_chyan_cdk_clear", "{}").ok);
  EXPECT_EQ(call("update_mirror_chyan_cdk_get", "{}").body, "false");
  ASSERT_TRUE(call("update_mirror_chyan_cdk_set", R"({"cdk":"k"})").ok);
  // A key is stored just before this, so the "false" below comes from the failing keyring and not
  // from an empty one.
  keyring->fail_with("locked");
  EXPECT_EQ(code(call("update_mirror_chyan_cdk_set", R"({"cdk":"x"})")), "updateSecureStoreUnavailable");
  // A keyring that fails reads as no key; the row still answers.
  const Answer unreadable = call("update_mirror_chyan_cdk_get", "{}");
  ASSERT_TRUE(unreadable.ok) << unreadable.body;
  EXPECT_EQ(unreadable.body, "false");
}

TEST_F(UpdateRows, SettingsSaveTakesTheRecordAndRefusesAShortOne) {
  const Answer saved =
      call("update_settings_save", R"({"settings":{"autoCheck":false,"autoDownload":true,"checkIntervalHours":5000,)"
                                   R"("checkSourcePreference":"githubFirst","downloadSourcePreference":"githubFirst",)"
                                   R"("channel":"beta","allowPrerelease":true,"hasMirrorChyanCdk":true}})");
  ASSERT_TRUE(saved.ok) << saved.body;
  // The interval is capped on saving: 5000 hours comes back as 720.
  EXPECT_EQ(body(saved).find("checkIntervalHours")->as_u64(), 720u);
  // The request claims a key, but the keyring of this test is empty; the flag in the answer
  // follows the keyring.
  EXPECT_FALSE(body(saved).find("hasMirrorChyanCdk")->as_bool());
  // A record may also arrive as an array, which must then have all 10 elements; two are refused
  // while the arguments are read.
  const Answer refused = call("update_settings_save", R"({"settings":[true,false]})");
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.body.find("struct UpdateSettingsDto with 10 elements"), std::string::npos) << refused.body;
}

TEST_F(UpdateRows, APrepareReportCountsForTheWindowThatSentIt) {
  const std::string id = state->begin_install_prepare({"main", "tile-1"});
  const std::string args = R"({"requestId":")" + id + R"(","windowLabel":"tile-1","status":"failed"})";
  ASSERT_TRUE(call_from("main", "update_install_prepare_report", args).ok);
  // std::get throws unless the poll has already failed, so this also checks that one failed report
  // ends the preparation although the other window has not answered.
  auto failed = std::get<updater::state::InstallPrepareFailed>(state->poll_install_prepare(id));
  EXPECT_EQ(failed.window_label, "main") << "the sender, not the label it names";
  EXPECT_EQ(failed.message, "窗口未能完成安装前保存");
  const Answer bad = call_from("main", "update_install_prepare_report",
                               R"({"requestId":")" + id + R"(","windowLabel":"main","status":"done"})");
  ASSERT_FALSE(bad.ok);
  EXPECT_NE(bad.body.find("unknown variant `done`, expected `ready` or `failed`"), std::string::npos) << bad.body;
}

}  // namespace
}  // namespace zv::app
