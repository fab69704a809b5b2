// The keyring store against a real gnome-keyring on the test's own session bus.
#include "platform/secret_service.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/keyring_session.h"
#include "support/scoped_env.h"

namespace zv::platform {
namespace {

using namespace std::chrono_literals;

// Each test talks to the bus of its keyring, whatever bus other tests of the
// process (the GTK ones) opened before.
class SecretServiceTest : public ::testing::Test {
 protected:
  // The address is set before the store is made, so the store has this keyring's bus to find. A
  // test with a keyring of its own calls this again, which replaces both the address and the store
  // that SetUp chose.
  void use(const test_support::KeyringSession& session) {
    ASSERT_TRUE(session.ok()) << session.why_not();
    env_.set("DBUS_SESSION_BUS_ADDRESS", session.address());
    store_ = make_secret_service_store();
  }
  void SetUp() override { use(test_support::KeyringSession::get()); }

  test_support::ScopedEnv env_;
  // Declared after the environment, so it is destroyed before it.
  std::shared_ptr<CredentialStore> store_;
};

TEST_F(SecretServiceTest, EntriesAreWrittenReplacedReadAndDeletedByServiceAndEntry) {
  // The four writes leave three entries: the second replaces the first, while the others share
  // only the service or only the entry name with it. A lookup by one half of the key would mix
  // them up.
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
  // The outer result says that the keyring answered, the inner one whether it had the entry.
  // Absence is therefore no error.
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

TEST_F(SecretServiceTest, AKeyringThatDoesNotAnswerFailsEachCallWithinItsLimit) {
  // A keyring of its own, because hanging the one SetUp uses would stall the tests that share it.
  test_support::KeyringSession own;
  use(own);
  ASSERT_TRUE(store_->write_secret("zv-test-hung", "password", "kept"));
  own.hang();

  // The second round shows that a call that timed out leaves the store able to fail the next one
  // just as promptly, with the same code.
  for (int round = 0; round < 2; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto read = store_->read_secret("zv-test-hung", "password");
    // Taken before the assertions, so only the call is measured.
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(read) << "round " << round;
    EXPECT_EQ(read.error().code, kSecureStoreUnanswered);
    EXPECT_LT(took, 8s) << "round " << round;
  }
  auto written = store_->write_secret("zv-test-hung", "password", "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, kSecureStoreUnanswered);
}

// The desktop restarts a keyring that crashed; the store then talks to the new
// one, instead of failing every call until the application is restarted.
TEST_F(SecretServiceTest, AKeyringStartedAgainIsUsedWithoutRestartingTheApplication) {
  test_support::KeyringSession own;
  use(own);
  ASSERT_TRUE(store_->write_secret("zv-test-restart", "password", "before"));
  ASSERT_TRUE(own.restart()) << own.why_not();

  // The store is the one made before the restart, as use is not called again; it has to reach the
  // new keyring by itself. Reading "before" also shows that the entry outlived the process that
  // took it.
  auto read = store_->read_secret("zv-test-restart", "password");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->value_or("<none>"), "before");
  auto written = store_->write_secret("zv-test-restart", "password", "after");
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(store_->read_secret("zv-test-restart", "password")->value_or("<none>"), "after");
  // Deleting goes through the same old store, so reading, writing and removing are all tried after
  // the restart.
  EXPECT_TRUE(store_->delete_secret("zv-test-restart", "password"));
  EXPECT_FALSE(store_->read_secret("zv-test-restart", "password")->has_value());
}

}  // namespace
}  // namespace zv::platform
