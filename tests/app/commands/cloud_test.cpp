// The rows of the cloud account commands against a loopback fake of the cloud service.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "services/cloud/cloud_api.h"
#include "services/cloud/fake_cloud.h"
#include "support/command_rows.h"
#include "support/memory_credential_store.h"

namespace zv::app {
namespace {

// Each test gets a fake service, a credential store in memory and a saved configuration that leads
// to the fake. Tests look at both ends: the answers of the rows and the requests the fake has
// seen.
class CloudRows : public test_support::CommandRowsTest {
 protected:
  // The store and the fake are declared further down but are initialised before this body runs, so
  // it can use them.
  CloudRows() : CommandRowsTest("cloud-rows") {
    register_cloud_commands(table);
    app.manage<platform::CredentialStore>(keyring);
    sync::SyncConfig c = sync::default_sync_config();
    c.provider = sync::SyncProvider::cloud;
    // The address has to be saved and not just set, because the commands are not given this
    // object.
    c.server_url = cloud.url();
    EXPECT_TRUE(sync::save_sync_config(c));
  }
  std::shared_ptr<test_support::MemoryCredentialStore> keyring =
      std::make_shared<test_support::MemoryCredentialStore>();
  cloud::test::FakeCloud cloud{"tok-1"};
};

TEST_F(CloudRows, WithoutATokenNothingIsSent) {
  // A stored token of nothing but spaces has to count as no token.
  ASSERT_TRUE(keyring->write_secret(sync::kSyncSecretService, sync::kCloudTokenEntry, "   "));
  const std::pair<std::string, std::string> calls[] = {
      {"cloud_account", "{}"},
      {"cloud_rev", "{}"},
      {"cloud_avatar_get", "{}"},
      {"cloud_set_nickname", R"({"nickname":"n"})"},
      {"cloud_remove_device", R"({"id":"d"})"},
      {"cloud_avatar_upload", R"({"dataUrl":"data:x"})"},
  };
  for (const auto& [name, args] : calls) {
    Answer a = call(name, args);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(code(a), "cloudNotLoggedIn") << name;
    EXPECT_NE(a.body.find("还没有登录青禾云账号"), std::string::npos) << name;
  }
  // The error alone would not show that the check came before the network. No request may have
  // reached the fake.
  EXPECT_TRUE(cloud.seen().empty());
  // The code request needs no log-in.
  EXPECT_EQ(call("cloud_send_code", R"({"email":"me@example.com"})").body, "null");
  EXPECT_EQ(cloud.seen().size(), 1u);
}

TEST_F(CloudRows, LogInAccountRevisionAndLogOut) {
  Answer login = call("cloud_login", R"({"email":"me@example.com","code":"123456","deviceName":"Windows 电脑",)"
                                     R"("platform":"windows"})");
  ASSERT_TRUE(login.ok) << login.body;
  EXPECT_TRUE(login.body.starts_with(R"({"uid":7,"email":"me@example.com","nickname":"小舟","plan":"vip",)"))
      << login.body;
  EXPECT_NE(login.body.find(R"("devices":[{"id":"d-1","name":"Windows 电脑")"), std::string::npos);
  // Both commands must describe the account with exactly the same text.
  EXPECT_EQ(call("cloud_account", "{}").body, login.body);
  cloud.set_rev("42");
  EXPECT_EQ(call("cloud_rev", "{}").body, R"("42")");
  EXPECT_EQ(call("cloud_avatar_get", "{}").body, "null");
  EXPECT_EQ(call("cloud_remove_device", R"({"id":"d-2"})").body, "null");

  EXPECT_EQ(call("cloud_logout", "{}").body, "null");
  // Logging out ends the session but keeps the account's address in the configuration and the
  // passphrase entry in the store, as the next checks show.
  EXPECT_EQ(code(call("cloud_account", "{}")), "cloudNotLoggedIn");
  EXPECT_EQ(sync::load_sync_config().account, "me@example.com");
  EXPECT_TRUE(
      keyring->entries().contains({std::string(sync::kSyncSecretService), std::string(sync::kPassphraseEntry)}));
}

TEST_F(CloudRows, ArgumentsAreRequiredTexts) {
  // One call lacks its only argument, one lacks "platform", and one gives a number for a text.
  // Decoding has to stop them all before a request is sent.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"cloud_send_code", "{}"},
           {"cloud_login", R"({"email":"a","code":"1","deviceName":"d"})"},
           {"cloud_set_nickname", R"({"nickname":5})"},
       }) {
    EXPECT_FALSE(call(name, args).ok) << name;
  }
  EXPECT_TRUE(cloud.seen().empty());
}

}  // namespace
}  // namespace zv::app
