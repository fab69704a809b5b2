// The keyring store against a real gnome-keyring on the test's own session bus.
#include "platform/secret_service.h"

#include <gtest/gtest.h>

#include "support/keyring_session.h"

namespace zv::platform {
namespace {

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& session = test_support::KeyringSession::get();
    ASSERT_TRUE(session.ok()) << session.why_not();
    store_ = make_secret_service_store();
  }
  std::shared_ptr<CredentialStore> store_;
};

TEST_F(SecretServiceTest, EntriesAreWrittenReplacedReadAndDeletedByServiceAndEntry) {
  ASSERT_TRUE(store_->write_secret("zv-test-a", "password", "first"));
  ASSERT_TRUE(store_->write_secret("zv-test-a", "password", "second 口令"));
  ASSERT_TRUE(store_->write_secret("zv-test-a", "passphrase", "other"));
  ASSERT_TRUE(store_->write_secret("zv-test-b", "password", "elsewhere"));

  auto read = store_->read_secret("zv-test-a", "password");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->value_or("<none>"), "second 口令");
  EXPECT_EQ(store_->read_secret("zv-test-a", "passphrase")->value_or("<none>"), "other");
  EXPECT_EQ(store_->read_secret("zv-test-b", "password")->value_or("<none>"), "elsewhere");

  ASSERT_TRUE(store_->delete_secret("zv-test-a", "password"));
  auto gone = store_->read_secret("zv-test-a", "password");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
  EXPECT_EQ(store_->read_secret("zv-test-a", "passphrase")->value_or("<none>"), "other");
  EXPECT_EQ(store_->read_secret("zv-test-b", "password")->value_or("<none>"), "elsewhere");
}

TEST_F(SecretServiceTest, MissingEntriesReadAsAbsentAndDeleteWithoutError) {
  auto read = store_->read_secret("zv-test-missing", "nothing");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_FALSE(read->has_value());
  EXPECT_TRUE(store_->delete_secret("zv-test-missing", "nothing"));
}

}  // namespace
}  // namespace zv::platform
