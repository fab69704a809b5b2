// The cloud account side against a loopback fake of the cloud service: reply
// records, the account view, the base address and token, the key escrow and
// the log-in, account and device flows.
#include "services/cloud/cloud_api.h"

#include <gtest/gtest.h>

#include <thread>

#include "services/cloud/fake_cloud.h"
#include "support/file_text.h"
#include "support/memory_credential_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::cloud {
namespace {

using test::FakeCloud;

// Holds the seven fields the reader insists on and none it can do without. It is kept as text so
// that cases can splice it into an envelope, repeat it as a duplicate member, or place it in an
// array next to a token.
constexpr std::string_view kMinimalUser =
    R"({"email":"a@b.c","plan":"free","spaceUsed":0,"spaceTotal":5,"quotaUsed":0,"quotaResetAt":9,"deviceLimit":3})";

// Covers what the reply readers accept. A missing nullable field stays empty and a missing counter
// becomes 0, but a required field that is absent, null, of the wrong type or given twice makes the
// whole record fail.
TEST(CloudRecords, ReadByTheStrictRules) {
  // The parser itself has to let a repeated `user` member through, because the duplicate is
  // expected as an error of read_me_response and not of the parse.
  auto parse = [](std::string_view text) { return json::parse(text).value(); };
  auto me = read_me_response(parse(std::string(R"({"user":)") + std::string(kMinimalUser) + "}"));
  ASSERT_TRUE(me) << me.error().to_string();
  EXPECT_FALSE(me->uid);
  EXPECT_FALSE(me->nickname);
  // An absent limit stays empty, so it can be told from a limit of 0. The two counters checked
  // next have no such state and fall back to 0.
  EXPECT_FALSE(me->quota_total);
  EXPECT_EQ(me->quota_text_used, 0);
  EXPECT_EQ(me->quota_image_count, 0);

  // The lambdas capture nothing, so a plain function pointer can hold them. Each one flattens its
  // reader's result to a string: the error message, or an empty string when the record was read.
  struct Case {
    std::string body;
    std::string (*read)(const json::Value&);
    std::string error;  // empty: reads
  } cases[] = {
      {R"({"user":{"email":"a","plan":"p","spaceUsed":0,"spaceTotal":0,"quotaUsed":0,"quotaResetAt":0}})",
       [](const json::Value& v) { return read_me_response(v) ? "" : read_me_response(v).error().message; },
       "missing field `deviceLimit`"},
      {R"({"user":{"email":"a","plan":"p","spaceUsed":0,"spaceTotal":0,"quotaUsed":0,"quotaResetAt":0,)"
       R"("deviceLimit":1,"quotaTextUsed":null}})",
       [](const json::Value& v) { return read_me_response(v) ? "" : read_me_response(v).error().message; }, "null"},
      {R"({"user":{"email":"a","plan":"p","spaceUsed":1.0,"spaceTotal":0,"quotaUsed":0,"quotaResetAt":0,)"
       R"("deviceLimit":1}})",
       [](const json::Value& v) { return read_me_response(v) ? "" : read_me_response(v).error().message; },
       "floating point"},
      {std::string(R"({"user":)") + std::string(kMinimalUser) + R"(,"user":)" + std::string(kMinimalUser) + "}",
       [](const json::Value& v) { return read_me_response(v) ? "" : read_me_response(v).error().message; },
       "duplicate field `user`"},
      {R"({"rev":42})",
       [](const json::Value& v) { return read_rev_response(v) ? "" : read_rev_response(v).error().message; },
       "integer `42`"},
      {R"({"rev":"42"})",
       [](const json::Value& v) { return read_rev_response(v) ? "" : read_rev_response(v).error().message; }, ""},
      {R"({"devices":null})",
       [](const json::Value& v) { return read_devices_response(v) ? "" : read_devices_response(v).error().message; },
       "null"},
      {R"({"devices":[]})",
       [](const json::Value& v) { return read_devices_response(v) ? "" : read_devices_response(v).error().message; },
       ""},
      {R"({"nickname":null,"more":{"a":[1,[2]]}})",
       [](const json::Value& v) { return read_nickname_response(v) ? "" : read_nickname_response(v).error().message; },
       ""},
      {std::string(R"(["tok",)") + std::string(kMinimalUser) + "]",
       [](const json::Value& v) { return read_login_response(v) ? "" : read_login_response(v).error().message; }, ""},
      {std::string("[") + std::string(kMinimalUser) + R"(,"tok"])",
       [](const json::Value& v) { return read_login_response(v) ? "" : read_login_response(v).error().message; },
       "expected a string"},
  };
  // The bodies pin down some easily missed rules. 1.0 is refused where an integer is due, a rev
  // has to be the string "42" and not the number 42, and unknown members such as `more` are
  // skipped. A log-in reply also reads as an array in field order, token first, so the swapped
  // array fails with "expected a string".
  for (const auto& c : cases) {
    const std::string error = c.read(parse(c.body));
    // The empty case needs its own branch: searching for an empty string succeeds at position 0 of
    // any text, so the substring check below would pass even if the reader had failed.
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.body;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.body << " -> " << error;
    }
  }
  // No key and an empty key are different answers: `{}` gives no value, while `{"key":""}` gives a
  // value that is an empty string.
  EXPECT_EQ(read_key_response(parse("{}")).value(), std::nullopt);
  EXPECT_EQ(read_key_response(parse(R"({"key":""})")).value(), std::optional<std::string>(""));
}

// Compares the complete text, so the order of the keys, the missing blanks and the nulls for unset
// fields are all part of what is checked. A field added to the view has to be added here in the
// place where it is written.
TEST(CloudAccountView, WritesEveryKeyInItsPlace) {
  CloudAccountView view;
  view.user.email = "a@b.c";
  // A quote and a line break, both of which JSON has to escape. The expected text is a raw string,
  // so its \" and \n are two characters each, just as they appear in the output.
  view.user.nickname = "引\"号\n";
  view.user.plan = "free";
  view.user.space_used = -1;
  view.devices = {{"d1", "电脑", "windows", 5, true}, {"d2", "手机", "android", 6, false}};
  EXPECT_EQ(json::to_string(view),
            R"({"uid":null,"email":"a@b.c","nickname":"引\"号\n","plan":"free","planExpiresAt":null,"spaceUsed":-1,)"
            R"("spaceTotal":0,"quotaUsed":0,"quotaTotal":null,"quotaTextUsed":0,"quotaTextTotal":null,)"
            R"("quotaImageUsed":0,"quotaImageTotal":null,"quotaImageCount":0,"quotaImageLimit":null,)"
            R"("quotaResetAt":0,"deviceLimit":0,"devices":[{"id":"d1","name":"电脑","platform":"windows",)"
            R"("lastSeenAt":5,"current":true},{"id":"d2","name":"手机","platform":"android","lastSeenAt":6,)"
            R"("current":false}]})");
  // With no devices the key is still written, as an empty array and not as null.
  view.devices.clear();
  EXPECT_TRUE(json::to_string(view).ends_with(R"("devices":[]})"));
}

TEST(CloudBaseUrl, TakesTheCloudServerOnlyFromCloudSettings) {
  const std::string fallback(default_cloud_base_url());
  struct Case {
    sync::SyncProvider provider;
    std::string server, expected;
  } cases[] = {
      {sync::SyncProvider::cloud, "  https://c.example/x///  ", "https://c.example/x"},
      {sync::SyncProvider::cloud, "/", fallback},
      {sync::SyncProvider::cloud, "   ", fallback},
      {sync::SyncProvider::webdav, "https://c.example", fallback},
      {sync::SyncProvider::cloud, std::string(sync::kDefaultWebDavServerUrl), fallback},
      {sync::SyncProvider::cloud, "https://dav.JIANGUOYUN.com/dav", "https://dav.JIANGUOYUN.com/dav"},
      {sync::SyncProvider::cloud, "https://c.example/api", "https://c.example/api"},
  };
  for (const auto& c : cases) {
    // Starting from the defaults for each case leaves provider and server as the two things that
    // differ, so nothing carries over from the case before.
    sync::SyncConfig config = sync::default_sync_config();
    config.provider = c.provider;
    config.server_url = c.server;
    EXPECT_EQ(cloud_base_url(config), c.expected) << c.server;
  }
  EXPECT_TRUE(default_cloud_base_url().starts_with("https://"));
}

TEST(SyncKeys, AGeneratedKeyIsRandomHexBehindItsPrefix) {
  const std::string a = generate_sync_key().value(), b = generate_sync_key().value();
  EXPECT_NE(a, b);
  // 3 characters of prefix and 64 hex digits make 67. At 4 bits a digit that is 256 bits of key.
  ASSERT_EQ(a.size(), 67u);
  EXPECT_TRUE(a.starts_with("sk-"));
  // The search starts at index 3 because the prefix "sk-" holds characters that are not hex
  // digits. Upper-case digits would fail here too.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 3), std::string::npos);
  // Together with the next check this fixes the minimum at 6 bytes, not characters: two Chinese
  // characters of 3 bytes each in UTF-8 are enough. Outer blanks do not count, so "  abcde  " is 9
  // bytes long but has 5 that matter, and is refused.
  EXPECT_TRUE(is_usable_sync_key("我的"));  // 6 bytes
  EXPECT_FALSE(is_usable_sync_key("  abcde  "));
}

// Gives each test its own settings folder, an in-memory keyring and a running fake service. The
// tests look at three places that have to agree after a log-in: the keyring entries, sync.json and
// the key held in the fake's escrow.
class CloudAccountTest : public ::testing::Test {
 protected:
  // The variables have to be set before a test loads or saves a sync config, so that sync.json
  // lands below the temporary folder. The computer name is fixed because the log-in test expects
  // it back as the device name.
  CloudAccountTest() : tmp("cloud-api") {
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (tmp.path() / "config").string());
    env.set("ZINDLE_VELLIX_DATA_DIR", (tmp.path() / "data").string());
    env.set("COMPUTERNAME", "pc");
  }
  // Writes sync.json as it stands before a log-in. The account given is the one logged in last,
  // and empty means none. The folder and the interval of 15 are there to be found unchanged after
  // the log-in. A failed assertion in here returns from this helper alone, and the calling test
  // runs on.
  void use_cloud(std::string server, std::string account = "") {
    sync::SyncConfig c = sync::default_sync_config();
    c.provider = sync::SyncProvider::cloud;
    c.server_url = std::move(server);
    c.account = std::move(account);
    c.remote_dir = "笔记";
    c.auto_interval_minutes = 15;
    ASSERT_TRUE(sync::save_sync_config(c));
  }
  // Looks into the keyring's contents directly, so a missing entry (no value) can be told from an
  // entry that holds an empty string.
  std::optional<std::string> secret(std::string_view entry) {
    auto all = keyring.entries();
    auto it = all.find({std::string(sync::kSyncSecretService), std::string(entry)});
    return it == all.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // The request lines in the order the fake recorded them, for tests that check the sequence of a
  // whole flow.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& s : cloud.seen()) out.push_back(s.line);
    return out;
  }

  // Declared first and therefore destroyed last: the folder outlives the other members, including
  // the environment that names paths inside it.
  test_support::TempDir tmp;
  test_support::ScopedEnv env;
  test_support::MemoryCredentialStore keyring;
  // The token the fake hands out at a log-in. Tests that skip the log-in pass or store the same
  // "tok-1" themselves.
  FakeCloud cloud{"tok-1"};
};

TEST_F(CloudAccountTest, LogInStoresTheTokenAndEscrowedKeyAndPointsSyncAtTheCloud) {
  // The added slashes must be gone from the saved address, which is compared with the plain url
  // further down.
  use_cloud(cloud.url() + "///");
  auto view = cloud_login(keyring, "me@example.com", "123456", "Windows 电脑", "windows");
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->user.email, "me@example.com");
  ASSERT_EQ(view->devices.size(), 2u);
  EXPECT_TRUE(view->devices[0].current);

  // The order matters: the key is settled before the account and the devices are read. Seeding an
  // empty escrow takes three requests, a read, an upload and a read back to see which key the
  // service kept. One more key read follows before the account is fetched.
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"POST /api/auth/verify", "GET /api/cloud/key", "PUT /api/cloud/key",
                                      "GET /api/cloud/key", "GET /api/cloud/key", "GET /api/me", "GET /api/devices"}));
  const auto seen = cloud.seen();
  EXPECT_EQ(seen[0].body,
            R"({"code":"123456","device":{"name":"Windows 电脑","platform":"windows"},"email":"me@example.com"})");
  // The verify request is what yields the token, so it has none to send. From the next request on
  // the token goes along as a bearer header.
  EXPECT_EQ(seen[0].authorization, "");
  EXPECT_EQ(seen[1].authorization, "Bearer tok-1");

  EXPECT_EQ(secret(sync::kCloudTokenEntry), "tok-1");
  EXPECT_EQ(secret(sync::kPasswordEntry), std::nullopt);  // the token has its own entry
  // Has to hold before the passphrase is compared below, since two empty optionals would count as
  // equal. The fake started without a key, so the one it holds now was generated by this log-in,
  // hence the prefix.
  ASSERT_TRUE(cloud.key());
  EXPECT_TRUE(cloud.key()->starts_with("sk-"));
  EXPECT_EQ(secret(sync::kPassphraseEntry), cloud.key());

  const sync::SyncConfig saved = sync::load_sync_config();
  EXPECT_EQ(saved.provider, sync::SyncProvider::cloud);
  EXPECT_EQ(saved.server_url, cloud.url());
  EXPECT_EQ(saved.account, "me@example.com");
  // The folder and the interval come from use_cloud: the log-in changes the provider, address and
  // account in sync.json and leaves the user's other sync settings alone.
  EXPECT_EQ(saved.remote_dir, "笔记");
  EXPECT_EQ(saved.auto_interval_minutes, 15u);
  EXPECT_EQ(saved.device_name, "pc");
}

// The order of choice is the service's key if usable, then the device's passphrase if it belongs
// to this account and is usable, then a new key. In the second case "abcde" has 5 bytes and is too
// short, while the device's passphrase has 6 and is uploaded in its place.
TEST_F(CloudAccountTest, TheEscrowPrefersTheServiceThenTheSameAccountsPassphrase) {
  struct Case {
    std::string name;
    std::optional<std::string> service_key, device_key;
    bool same_account;
    std::string expected;  // "generated": a new key
    bool uploads;
  } cases[] = {
      {"usable service key, spaces kept", "  abcdefg  ", "device-pass", true, "  abcdefg  ", false},
      {"short service key replaced by the device passphrase", "abcde", "我的", true, "我的", true},
      {"no service key, passphrase of another account", std::nullopt, "device-pass", false, "generated", true},
      {"no service key, short passphrase", std::nullopt, "abcde", true, "generated", true},
  };
  for (const auto& c : cases) {
    cloud.set_key(c.service_key);
    if (c.device_key) {
      ASSERT_TRUE(keyring.write_secret(sync::kSyncSecretService, sync::kPassphraseEntry, *c.device_key));
    }
    // The fake keeps its request list across the cases, so each case counts from where the
    // previous one ended.
    const std::size_t before = cloud.seen().size();
    CloudApi api(cloud.url(), keyring);
    // The second argument says whether the stored passphrase belongs to the account being logged
    // in. When false, that passphrase must not be uploaded, however usable it is.
    auto key = api.fetch_or_seed_sync_key("tok-1", c.same_account);
    ASSERT_TRUE(key) << c.name << ": " << key.error().message;
    if (c.expected == "generated") {
      EXPECT_TRUE(key->starts_with("sk-") && key->size() == 67) << c.name << ": " << *key;
    } else {
      EXPECT_EQ(*key, c.expected) << c.name;
    }
    // A usable service key costs one read. Seeding costs three requests: the read, the upload and
    // the read back.
    EXPECT_EQ(cloud.seen().size() - before, c.uploads ? 3u : 1u) << c.name;
    if (c.uploads) {
      EXPECT_EQ(cloud.key(), *key) << c.name;
    }
  }
}

TEST_F(CloudAccountTest, TwoFirstDevicesEndWithTheKeyTheServiceKept) {
  // The other device's upload lands between this device's read and its own
  // upload, which the service answers and does not keep.
  cloud.set_key("other-device-key");
  // The canned answer serves one read. The steps are then: the first read says null, the device
  // uploads a key of its own, the canned reply to the upload stores nothing, and the read back
  // finds "other-device-key", which has to win over the key just generated.
  cloud.can("GET /api/cloud/key", {200, R"({"key":null})"});
  cloud.can("PUT /api/cloud/key", {200, "{}"});
  use_cloud(cloud.url());
  auto view = cloud_login(keyring, "me@example.com", "123456", "Windows 电脑", "windows");
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(secret(sync::kPassphraseEntry), "other-device-key");
}

// The service took the key upload, and only the read after it (which looks
// for another first device's key) failed: the key the escrow now holds is the
// device's, on a first log-in as on a log-in again without a passphrase.
TEST_F(CloudAccountTest, AKeyUploadTheServiceTookIsKeptWhenTheReadAfterItFails) {
  use_cloud(cloud.url());
  // The second pass differs because sync.json now names this account as the last one, so the
  // log-in takes the path of a returning account. With its passphrase deleted at the end of the
  // first pass, it still has to generate a key.
  for (const std::string login : {"first log-in", "log-in again without a passphrase"}) {
    cloud.set_key(std::nullopt);
    // The 1 lets one matching read through first. The read that finds the escrow empty therefore
    // works, and the 502 hits the one after the upload.
    cloud.can("GET /api/cloud/key", {502, ""}, 1);
    auto view = cloud_login(keyring, "me@example.com", "123456", "pc", "windows");
    ASSERT_TRUE(view) << login << ": " << view.error().message;
    ASSERT_TRUE(cloud.key()) << login;
    EXPECT_TRUE(cloud.key()->starts_with("sk-")) << login;
    EXPECT_EQ(secret(sync::kPassphraseEntry), cloud.key()) << login;
    cloud_logout(keyring);
    // The log-out keeps the passphrase, so it is removed by hand. Otherwise the second pass would
    // seed the old key instead of generating one.
    ASSERT_TRUE(keyring.delete_secret(sync::kSyncSecretService, sync::kPassphraseEntry));
  }
}

TEST_F(CloudAccountTest, AnotherAccountAfterLogOutNeverGetsThePreviousPassphrase) {
  use_cloud(cloud.url());
  ASSERT_TRUE(cloud_login(keyring, "first@example.com", "123456", "pc", "windows"));
  const std::string first_key = secret(sync::kPassphraseEntry).value();
  cloud_logout(keyring);
  EXPECT_EQ(cloud_account(keyring).error().code, "cloudNotLoggedIn");
  EXPECT_EQ(secret(sync::kPassphraseEntry), first_key);  // log-out keeps the passphrase and sync.json
  // The account name left in sync.json is what lets the next log-in tell a returning account from
  // a different one.
  EXPECT_EQ(sync::load_sync_config().account, "first@example.com");

  cloud.set_key(std::nullopt);  // the second account holds no key yet
  const std::size_t second_start = cloud.seen().size();
  ASSERT_TRUE(cloud_login(keyring, "second@example.com", "123456", "pc", "windows"));
  EXPECT_NE(cloud.key(), first_key);
  EXPECT_EQ(secret(sync::kPassphraseEntry), cloud.key());
  const auto seen = cloud.seen();
  // Searches the bodies of all requests since the second log-in began, so the first account's key
  // would be noticed in any of them and not just in the key upload.
  for (std::size_t i = second_start; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].body.find(first_key), std::string::npos) << seen[i].line;
  }

  // The second account's key read failing once at the log-in: the first
  // account's passphrase neither goes to its escrow nor stays for its data.
  cloud_logout(keyring);
  // The second log-in replaced the passphrase and the account name. Both are put back here, so the
  // device again looks as if the first account had been the last to log in.
  ASSERT_TRUE(keyring.write_secret(sync::kSyncSecretService, sync::kPassphraseEntry, first_key));
  use_cloud(cloud.url(), "first@example.com");
  cloud.set_key(std::nullopt);
  cloud.can("GET /api/cloud/key", {500, ""});
  auto failed = cloud_login(keyring, "second@example.com", "123456", "pc", "windows");
  EXPECT_NE(cloud.key(), first_key);
  ASSERT_FALSE(failed);  // logged in without its key, the device would sync with the other one
  EXPECT_EQ(failed.error().message, "读取同步密钥失败：HTTP 500");
  EXPECT_EQ(cloud_account(keyring).error().code, "cloudNotLoggedIn");
  // The failed log-in must not record the new account. Had it done so, the retry below would take
  // the first account's passphrase for the second account's own and upload it.
  EXPECT_EQ(sync::load_sync_config().account, "first@example.com");
  ASSERT_TRUE(cloud_login(keyring, "second@example.com", "123456", "pc", "windows"));
  EXPECT_EQ(secret(sync::kPassphraseEntry), cloud.key());
  EXPECT_NE(cloud.key(), first_key);

  // The same account again may seed its own passphrase into an empty escrow.
  cloud_logout(keyring);
  const std::string second_key = secret(sync::kPassphraseEntry).value();
  cloud.set_key(std::nullopt);
  // The blanks and capitals are deliberate: accounts are compared without regard to either, so
  // this counts as the same account and its stored passphrase is uploaded instead of a new key.
  ASSERT_TRUE(cloud_login(keyring, " Second@Example.com ", "123456", "pc", "windows"));
  EXPECT_EQ(cloud.key(), second_key);
}

TEST_F(CloudAccountTest, ALogInEndedWhileTheServiceIsSlowLeavesNothingOfTheNewAccount) {
  use_cloud(cloud.url());
  ASSERT_TRUE(cloud_login(keyring, "first@example.com", "123456", "pc", "windows"));
  const std::string first_key = secret(sync::kPassphraseEntry).value();
  cloud_logout(keyring);
  cloud.set_key(std::nullopt);  // the second account holds no key yet

  // The service is slow to give the second account's key, and the
  // application ends meanwhile: its next start finds the keyring as the
  // log-in left it at that moment, and its account page reads the account.
  cloud.hold_next("GET /api/cloud/key");
  // The log-in blocks inside its key read, so it needs a thread of its own while this one inspects
  // what a restart would find.
  std::thread login([&] { (void)cloud_login(keyring, "second@example.com", "123456", "pc", "windows"); });
  // The result is kept and asserted after the join. A failing ASSERT here would return from the
  // test with the thread still joinable, and destroying such a thread ends the whole process.
  const bool held = cloud.wait_held();
  auto after_restart = cloud_account(keyring);
  const std::optional<std::string> passphrase = secret(sync::kPassphraseEntry);
  const std::optional<std::string> escrow = cloud.key();
  cloud.release_held();
  login.join();
  ASSERT_TRUE(held);
  // The token may be stored only once the key is settled. A token written earlier would make the
  // restarted application count as logged in while the keyring still holds the first account's
  // passphrase.
  EXPECT_EQ(after_restart ? std::string("logged in") : after_restart.error().code, "cloudNotLoggedIn");
  EXPECT_EQ(passphrase, first_key);
  EXPECT_EQ(escrow, std::nullopt);  // the first account's passphrase never seeds the second's escrow

  // Once released, the same log-in runs to its end: the account reads, and a new key is both in
  // the escrow and on the device.
  EXPECT_TRUE(cloud_account(keyring));
  ASSERT_TRUE(cloud.key());
  EXPECT_NE(cloud.key(), first_key);
  EXPECT_EQ(secret(sync::kPassphraseEntry), cloud.key());
}

// Walks through the log-in's steps in order and fails one at a time: the code, the key upload, the
// key read, then the account read. What has to remain differs with the step that failed.
TEST_F(CloudAccountTest, FailuresOfTheLogInLeaveWhatTheyMust) {
  use_cloud(cloud.url());
  auto wrong = cloud_login(keyring, "me@example.com", "000000", "pc", "windows");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, "syncHttpError");
  EXPECT_EQ(wrong.error().message, "验证码不对");
  // A refused code ends the log-in before anything is written to the keyring.
  EXPECT_TRUE(keyring.entries().empty());

  // A key upload answered with a page instead of JSON did not reach the
  // escrow: the new key is not taken, so no device syncs with a key that no
  // other device of the account can get.
  cloud.can("PUT /api/cloud/key", {200, "<html><body>stored</body></html>"});
  auto unescrowed = cloud_login(keyring, "me@example.com", "123456", "pc", "windows");
  ASSERT_FALSE(unescrowed);
  EXPECT_EQ(unescrowed.error().code, "cloudBadResponse");
  EXPECT_TRUE(unescrowed.error().message.starts_with("上传同步密钥：服务器返回无法解析（"))
      << unescrowed.error().message;
  EXPECT_EQ(cloud.key(), std::nullopt);
  EXPECT_EQ(secret(sync::kCloudTokenEntry), std::nullopt);
  EXPECT_EQ(secret(sync::kPassphraseEntry), std::nullopt);

  // A failing key step of the account logged in last still logs in and keeps
  // its passphrase entry.
  use_cloud(cloud.url(), "me@example.com");
  ASSERT_TRUE(keyring.write_secret(sync::kSyncSecretService, sync::kPassphraseEntry, "kept-passphrase"));
  cloud.can("GET /api/cloud/key", {500, ""});
  // The same failed key read ends the log-in when the account changes, because the stored
  // passphrase would then belong to someone else. Here the account is the one named in sync.json,
  // so the device can go on with the passphrase it has.
  ASSERT_TRUE(cloud_login(keyring, "me@example.com", "123456", "pc", "windows"));
  EXPECT_EQ(secret(sync::kCloudTokenEntry), "tok-1");
  EXPECT_EQ(secret(sync::kPassphraseEntry), "kept-passphrase");

  // The account read failing after sync.json was saved: the next read works.
  cloud_logout(keyring);
  cloud.can("GET /api/me", {503, ""});
  auto failed = cloud_login(keyring, "me@example.com", "123456", "pc", "windows");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "读取账号信息失败：HTTP 503");
  // No second log-in is needed: the token was already stored when the account read failed, and the
  // 503 was used up by that one request.
  EXPECT_TRUE(cloud_account(keyring));
}

// The service's own error text is shown for the 404 that carries one, but not for the 500, which
// gets the operation's name and the status. 401 and 429 have codes of their own, and a 200 whose
// body cannot be read counts as a bad response and not as success.
TEST_F(CloudAccountTest, RepliesAndStatusesMapToTheUsersErrors) {
  use_cloud(cloud.url());
  ASSERT_TRUE(keyring.write_secret(sync::kSyncSecretService, sync::kCloudTokenEntry, "tok-1"));
  CloudApi api(cloud.url(), keyring);
  struct Case {
    std::string request;
    FakeCloud::Canned answer;
    // A std::function and not a plain pointer as in the record cases, because these calls capture
    // the api object.
    std::function<core::AppError()> call;
    std::string code, message;  // message: the start of the message
  } cases[] = {
      {"POST /api/auth/send-code",
       {200, ""},
       [&] { return api.send_code("a@b.c").error(); },
       "cloudBadResponse",
       "发送验证码：服务器返回无法解析（"},
      {"PUT /api/user/avatar",
       {200, ""},
       [&] { return api.avatar_upload("tok-1", "data:x").error(); },
       "cloudBadResponse",
       "上传头像：服务器返回无法解析（"},
      {"GET /api/cloud/rev",
       {200, R"({"rev":42})"},
       [&] { return api.rev("tok-1").error(); },
       "cloudBadResponse",
       "读取云端版本：服务器返回无法解析（"},
      {"GET /api/user/avatar",
       {500, R"({"error":"x"})"},
       [&] { return api.avatar_get("tok-1").error(); },
       "syncHttpError",
       "读取头像失败：HTTP 500"},
      {"DELETE /api/devices/d-2",
       {404, R"({"error":"设备不存在"})"},
       [&] { return api.remove_device("d-2", "tok-1").error(); },
       "syncHttpError",
       "设备不存在"},
      {"DELETE /api/devices/d-2",
       {404, ""},
       [&] { return api.remove_device("d-2", "tok-1").error(); },
       "syncHttpError",
       "移除设备失败：远端路径不存在"},
      {"GET /api/me",
       {401, ""},
       [&] { return api.account("tok-1").error(); },
       "syncUnauthorized",
       "读取账号信息失败：登录已过期，请重新登录青禾云账号"},
      {"PATCH /api/me/nickname",
       {429, ""},
       [&] { return api.set_nickname("tok-1", "n").error(); },
       "syncQuotaExceeded",
       "修改昵称失败：本月同步额度已用完"},
  };
  for (const auto& c : cases) {
    cloud.can(c.request, c.answer);
    const core::AppError e = c.call();
    EXPECT_EQ(e.code, c.code) << c.request;
    // Compares the start alone, since the messages about unreadable replies go on with details
    // after the opening bracket.
    EXPECT_TRUE(e.message.starts_with(c.message)) << c.request << ": " << e.message;
  }
}

// A broken or hostile service that answers without end is cut off after a
// few MiB, whatever the status, instead of filling the memory.
TEST_F(CloudAccountTest, AnAnswerThatNeverEndsIsCutOffAndRefused) {
  CloudApi api(cloud.url(), keyring);
  // 256 MiB on offer, against a client limit of 4194304 bytes, which is 4 MiB.
  constexpr std::uint64_t kOffered = std::uint64_t{256} << 20;
  struct Case {
    std::string request;
    int status;
    std::function<core::AppError()> call;
    std::string code, message;
  } cases[] = {
      {"GET /api/cloud/rev", 200, [&] { return api.rev("tok-1").error(); }, "cloudBadResponse",
       "读取云端版本：服务器返回的数据超过 4194304 字节的上限，已中止"},
      {"GET /api/user/avatar", 200, [&] { return api.avatar_get("tok-1").error(); }, "cloudBadResponse",
       "头像数据异常（体积过大）"},
      {"GET /api/me", 500, [&] { return api.account("tok-1").error(); }, "syncHttpError", "读取账号信息失败：HTTP 500"},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = cloud.flooded_bytes();
    cloud.flood(c.request, c.status, kOffered);
    const core::AppError e = c.call();
    EXPECT_EQ(e.code, c.code) << c.request;
    EXPECT_EQ(e.message, c.message) << c.request;
    // The bound is a quarter of the offer, 64 MiB, and not the 4 MiB limit itself, because the
    // fake can have sent data into network buffers that the client did not read before it stopped.
    EXPECT_LT(cloud.flooded_bytes() - before, kOffered / 4) << c.request << ": the client read on";
  }
}

TEST_F(CloudAccountTest, SmallerOperationsSendAndAnswerAsTheServiceExpects) {
  CloudApi api(cloud.url(), keyring);
  // The slash, blank and question mark have to be percent-encoded. Unencoded, the slash would
  // split the id into two path segments and the question mark would start a query, so the request
  // would name another resource.
  ASSERT_TRUE(api.remove_device("a/b c?", "tok-1"));
  EXPECT_EQ(cloud.seen().back().line, "DELETE /api/devices/a%2Fb%20c%3F");
  ASSERT_TRUE(api.remove_device("ab-12", "tok-1"));
  EXPECT_EQ(cloud.seen().back().line, "DELETE /api/devices/ab-12");

  // An empty nickname is a value that is sent and comes back as such. A reply without the field
  // gives no value, as the canned `{}` shows.
  EXPECT_EQ(api.set_nickname("tok-1", "").value(), std::optional<std::string>(""));
  EXPECT_EQ(cloud.seen().back().body, R"({"nickname":""})");
  cloud.can("PATCH /api/me/nickname", {200, "{}"});
  EXPECT_EQ(api.set_nickname("tok-1", "x").value(), std::nullopt);

  cloud.set_rev("42");
  EXPECT_EQ(api.rev("tok-1").value(), "42");

  EXPECT_EQ(api.avatar_get("tok-1").value(), std::nullopt);  // 404: no avatar
  // An avatar of zero bytes is not the same as no avatar: it gives a data URL with nothing after
  // the comma, where the 404 above gives no value.
  cloud.set_avatar("");
  EXPECT_EQ(api.avatar_get("tok-1").value(), std::optional<std::string>("data:image/jpeg;base64,"));
  // The limit is inclusive: exactly 4 MiB is still read, and one byte more is refused.
  cloud.set_avatar(std::string(4194304, 'a'));
  EXPECT_TRUE(api.avatar_get("tok-1"));
  cloud.set_avatar(std::string(4194305, 'a'));
  EXPECT_EQ(api.avatar_get("tok-1").error().message, "头像数据异常（体积过大）");

  const std::string data_url = "data:image/jpeg;base64," + std::string(1000, 'Q');
  ASSERT_TRUE(api.avatar_upload("tok-1", data_url));
  EXPECT_EQ(cloud.seen().back().body, R"({"data":")" + data_url + R"("})");
}

// A service that cuts a name in the middle of a character (or keeps another
// encoding) still gets its account shown: what is not UTF-8 reads as U+FFFD.
TEST_F(CloudAccountTest, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  use_cloud(cloud.url());
  ASSERT_TRUE(keyring.write_secret(sync::kSyncSecretService, sync::kCloudTokenEntry, "tok-1"));
  const std::string cut = "Windows \xE7\x94";  // "电" without its last byte
  cloud.can("GET /api/devices", {200, R"({"devices":[{"id":"d-1","name":")" + cut +
                                          R"(","platform":"windows","lastSeenAt":1,"current":true}]})"});
  auto view = cloud_account(keyring);
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_EQ(view->devices.size(), 1u);
  // The two bytes left of the three-byte character become one replacement character together, not
  // one each.
  EXPECT_EQ(view->devices[0].name, "Windows \xEF\xBF\xBD");

  CloudApi api(cloud.url(), keyring);
  // 0xC0 cannot begin a character in UTF-8 and 0xAF cannot stand alone, so each byte is replaced
  // separately and two replacement characters come back.
  cloud.can("PATCH /api/me/nickname", {200, "{\"nickname\":\"\xC0\xAF\"}"});
  EXPECT_EQ(api.set_nickname("tok-1", "n").value(), std::optional<std::string>("\xEF\xBF\xBD\xEF\xBF\xBD"));
  // A complete character, then a lead byte followed by a blank. The lead byte is replaced, while
  // the blank has to survive, as it is not part of the broken sequence. Error texts are repaired
  // just like names.
  cloud.can("DELETE /api/devices/d-2", {403, "{\"error\":\"\xE8\xAE\xBE\xE5 \"}"});
  EXPECT_EQ(api.remove_device("d-2", "tok-1").error().message, "\xE8\xAE\xBE\xEF\xBF\xBD ");
}

TEST_F(CloudAccountTest, TheTokenTravelsOnlyToASafeAddress) {
  // The second address begins with "localhost" but is a different host, so the whole host name has
  // to be compared and not its start. Plain http to the fake on this machine is accepted in the
  // other tests.
  for (const std::string base : {"http://cloud.example", "http://localhost.example:8080"}) {
    CloudApi api(base, keyring);
    auto r = api.rev("tok-1");
    ASSERT_FALSE(r) << base;
    EXPECT_EQ(r.error().code, "syncServerInsecure") << base;
    // Asking for a code sends no token, yet it is refused in the same way, before any connection
    // is tried.
    EXPECT_EQ(api.send_code("a@b.c").error().code, "syncServerInsecure") << base;
  }
  EXPECT_TRUE(cloud.seen().empty());

  // A closed port on this machine: the connection failure's own text.
  FakeCloud* gone = new FakeCloud("t");
  const std::string url = gone->url();
  delete gone;
  auto r = CloudApi(url, keyring).send_code("a@b.c");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "syncNetwork");
  EXPECT_EQ(r.error().message, "连不上青禾笔记云服务器，请检查网络");
}

TEST_F(CloudAccountTest, TheCodeAndTheKeyFollowNoRedirectToAnotherOrigin) {
  // Another origin (another port) that would take the e-mail code or the key,
  // or hand out a token or a key of its own.
  FakeCloud elsewhere("tok-elsewhere");
  elsewhere.can("GET /api/cloud/key", {200, R"({"key":"a-key-from-elsewhere"})"});
  elsewhere.can("POST /api/auth/verify",
                {200, std::string(R"({"token":"tok-elsewhere","user":)") + std::string(kMinimalUser) + "}"});
  use_cloud(cloud.url());
  CloudApi api(cloud.url(), keyring);
  cloud.set_key(std::nullopt);
  // 307 here and 308 below tell a client to repeat the same method and body at the new address, so
  // following them would hand the key or the e-mail code to the other origin.
  cloud.can("PUT /api/cloud/key", {307, "", elsewhere.url() + "/api/cloud/key"});
  auto seeded = api.fetch_or_seed_sync_key("tok-1", false);
  // The escrow is still empty after the refused upload. This time the read itself is redirected,
  // and following it would bring in a key chosen by the other origin.
  cloud.can("GET /api/cloud/key", {302, "", elsewhere.url() + "/api/cloud/key"});
  auto taken = api.fetch_or_seed_sync_key("tok-1", false);
  cloud.can("POST /api/auth/verify", {308, "", elsewhere.url() + "/api/auth/verify"});
  auto login = cloud_login(keyring, "me@example.com", "123456", "pc", "windows");

  EXPECT_TRUE(elsewhere.seen().empty());
  EXPECT_EQ(cloud.key(), std::nullopt);
  EXPECT_EQ(secret(sync::kCloudTokenEntry), std::nullopt);
  std::vector<core::AppError> errors;
  for (const auto& r : {seeded, taken}) {
    // Prints the key that was wrongly accepted, which tells a generated one from the one planted
    // on the other origin.
    ASSERT_FALSE(r) << *r;
    errors.push_back(r.error());
  }
  ASSERT_FALSE(login);
  errors.push_back(login.error());
  for (const core::AppError& e : errors) {
    EXPECT_EQ(e.code, "syncNetwork");
    EXPECT_EQ(e.message, "网络请求失败：redirected to another origin");
  }

  // On the service's own origin a redirect is followed, the token with it.
  cloud.set_rev("r9");
  // The canned redirect serves one request. The repeated request to the same path then reaches the
  // fake's ordinary answer, which is the rev set above.
  cloud.can("GET /api/cloud/rev", {308, "", cloud.url() + "/api/cloud/rev"});
  EXPECT_EQ(api.rev("tok-1").value(), "r9");
  EXPECT_EQ(cloud.seen().back().line, "GET /api/cloud/rev");
  EXPECT_EQ(cloud.seen().back().authorization, "Bearer tok-1");
}

TEST_F(CloudAccountTest, TheTokenMovesOnceOutOfTheWebDavEntry) {
  // Older versions kept the cloud token in the WebDAV password entry.
  use_cloud(cloud.url());
  // The blanks around the token have to be trimmed on the way, or it would not match the bare
  // "tok-1" expected in the new entry.
  ASSERT_TRUE(keyring.write_secret(sync::kSyncSecretService, sync::kPasswordEntry, " tok-1 "));
  EXPECT_EQ(cloud_token(keyring).value(), "tok-1");
  EXPECT_EQ(secret(sync::kCloudTokenEntry), "tok-1");
  // The old entry is cleared once the token is moved, which leaves it free for a real WebDAV
  // password.
  EXPECT_EQ(secret(sync::kPasswordEntry), std::nullopt);

  // After a log-out a WebDAV password stored later is never taken for a token.
  cloud_logout(keyring);
  ASSERT_TRUE(keyring.write_secret(sync::kSyncSecretService, sync::kPasswordEntry, "webdav-app-password"));
  EXPECT_EQ(cloud_token(keyring).error().code, "cloudNotLoggedIn");
  EXPECT_EQ(secret(sync::kPasswordEntry), "webdav-app-password");

  // With the WebDAV provider chosen there is no cloud log-in at all.
  ASSERT_TRUE(keyring.write_secret(sync::kSyncSecretService, sync::kCloudTokenEntry, "tok-1"));
  // The token is in its own entry this time, so the refusal below comes from the provider in
  // sync.json alone.
  sync::SyncConfig webdav = sync::load_sync_config();
  webdav.provider = sync::SyncProvider::webdav;
  ASSERT_TRUE(sync::save_sync_config(webdav));
  EXPECT_EQ(cloud_token(keyring).error().code, "cloudNotLoggedIn");
  EXPECT_EQ(sync_config_view(keyring, webdav)->has_password, true);  // the WebDAV password
}

}  // namespace
}  // namespace zv::cloud
