// The rows of the sync settings, secrets, status and usage commands.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "services/sync/config.h"
#include "services/sync/status.h"
#include "support/command_rows.h"
#include "support/file_text.h"
#include "support/memory_credential_store.h"

namespace zv::app {
namespace {

class SyncRows : public test_support::CommandRowsTest {
 protected:
  SyncRows() : CommandRowsTest("sync-rows") {
    register_sync_commands(table);
    // The credentials live in memory, so the tests do not touch the user's keyring. Fixture and
    // commands share both objects, which lets a test plant a secret or a sync result and then
    // inspect what a command made of it.
    app.manage<platform::CredentialStore>(keyring);
    app.manage<sync::SyncState>(state);
    env.set("COMPUTERNAME", "pc");
  }
  std::shared_ptr<test_support::MemoryCredentialStore> keyring =
      std::make_shared<test_support::MemoryCredentialStore>();
  std::shared_ptr<sync::SyncState> state = std::make_shared<sync::SyncState>();
};

// Names no provider and asks for enabled false; the saved view answers with provider "webdav" and
// enabled true.
constexpr std::string_view kConfig =
    R"({"enabled":false,"serverUrl":"https://dav.example/dav/","account":"me","remoteDir":"素舟","deviceName":"pc",)"
    R"("syncImages":true,"autoIntervalMinutes":30})";

TEST_F(SyncRows, SaveGetAndClearAnswerTheViewWithTheSecretsPresence) {
  // The whole answer is compared, which also shows that the view tells whether a password exists
  // but does not contain it. A null passphrase stores nothing.
  Answer saved = call("sync_config_save",
                      R"({"config":)" + std::string(kConfig) + R"(,"password":" app-pass ","passphrase":null})");
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.body,
            R"({"provider":"webdav","enabled":true,"serverUrl":"https://dav.example/dav/","account":"me",)"
            R"("remoteDir":"素舟","deviceName":"pc","syncImages":true,"autoIntervalMinutes":30,"lastSyncAt":null,)"
            R"("lastResult":null,"hasPassword":true,"hasPassphrase":false})");
  EXPECT_TRUE(std::filesystem::exists(root / "config" / "sync.json"));
  EXPECT_EQ(call("sync_config_get", "{}").body, saved.body);

  // The two flags choose which secrets to remove. Only the password was stored, so clearing it
  // empties the keyring.
  Answer cleared = call("sync_secrets_clear", R"({"password":true,"passphrase":false})");
  ASSERT_TRUE(cleared.ok);
  EXPECT_NE(cleared.body.find(R"("hasPassword":false,"hasPassphrase":false})"), std::string::npos);
  EXPECT_TRUE(keyring->entries().empty());
}

TEST_F(SyncRows, BadArgumentsAreRejectedBeforeTheBodyRuns) {
  // The reason is looked for inside the answer, as the full message has more text around it.
  struct Case {
    std::string command, args, reason;
  } cases[] = {
      {"sync_config_save", R"({"config":5})", "invalid type: integer `5`, expected struct SyncConfig"},
      {"sync_config_save", R"({"config":{"provider":"ftp"}})", "unknown variant `ftp`, expected `webdav` or `cloud`"},
      {"sync_secrets_clear", R"({"password":"yes","passphrase":true})", "expected a boolean"},
      {"sync_secrets_clear", R"({"password":true})", "missing required key passphrase"},
  };
  // This secret is the witness for the clear commands: had a rejected call reached its body, the
  // entry could be gone. The missing sync.json does the same for the save commands.
  ASSERT_TRUE(keyring->write_secret(sync::kSyncSecretService, sync::kPasswordEntry, "kept"));
  for (const auto& c : cases) {
    Answer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.args;
    EXPECT_NE(a.body.find(c.reason), std::string::npos) << a.body;
  }
  EXPECT_EQ(keyring->entries().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(root / "config" / "sync.json"));
}

TEST_F(SyncRows, ATooShortPassphraseIsTheBodysError) {
  // "12345" has the right type, so it passes argument decoding and is refused by the body for its
  // length, with a code instead of a plain string.
  Answer a = call("sync_config_save", R"({"config":)" + std::string(kConfig) + R"(,"passphrase":"12345"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(code(a), "syncPassphraseTooShort");
}

TEST_F(SyncRows, StatusAndUsageNeverFail) {
  EXPECT_EQ(call("sync_status", "{}").body,
            R"({"running":false,"progress":{"phase":"idle","current":0,"total":0,"name":"","message":"",)"
            R"("bytesDone":0,"bytesTotal":0},"lastReport":null,"lastError":null})");
  // Written straight into the shared state, which is where the status command finds it, without
  // running a sync.
  sync::record_sync_result(*state, std::nullopt, std::string("下载失败：HTTP 500"));
  EXPECT_NE(call("sync_status", "{}").body.find(R"("lastError":"下载失败：HTTP 500")"), std::string::npos);
  // A usage file that cannot be parsed counts as no usage yet: the command answers with zero
  // counters instead of an error.
  test_support::write_text(root / "config" / "sync-usage.json", "not json");
  EXPECT_EQ(
      call("sync_usage_get", "{}").body,
      R"({"version":1,"month":"","monthUp":0,"monthDown":0,"totalUp":0,"totalDown":0,"lastAt":null,"syncCount":0})");
}

}  // namespace
}  // namespace zv::app
