// The cloud store against a loopback fake of the cloud storage API.
#include "services/sync/remote/cloud_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "services/cloud/fake_cloud.h"
#include "services/sync/crypto.h"
#include "services/sync/run.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::sync::remote {
namespace {

namespace fs = std::filesystem;

TEST(CloudStoreBuild, NormalisesTheBaseAndRefusesBadInput) {
  EXPECT_EQ(build_cloud_client(" https://h:8/ ", "t").value()->root_url(), "https://h:8/api/cloud/");
  EXPECT_EQ(build_cloud_client("https://h/api/cloud//", "t").value()->root_url(), "https://h/api/cloud/");
  struct Case {
    std::string url, token, code, message;
  } cases[] = {
      {"", "", "syncServerEmpty", "请填写服务器地址"},
      {"https://h", "  ", "syncTokenMissing", "请先登录青禾云账号"},
      {"ftp://h", "t", "syncServerInvalid", "服务器地址必须以 http:// 或 https:// 开头"},
      {"just a host", "t", "syncServerInvalid", "服务器地址不是合法的 URL"},
      {"https://h", "a\nb", "syncTokenInvalid", "登录凭证包含非法字符，请重新登录"},
      // The token goes over plain http only to this machine.
      {"http://h", "t", "syncServerInsecure", "云服务地址必须以 https:// 开头（本机地址除外）"},
      {"http://127.0.0.1.example.com", "t", "syncServerInsecure", "云服务地址必须以 https:// 开头（本机地址除外）"},
  };
  for (const auto& c : cases) {
    auto r = build_cloud_client(c.url, c.token);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().code, c.code) << c.url;
    EXPECT_EQ(r.error().message, c.message) << c.url;
  }
  for (const char* loopback : {"http://localhost:9", "http://127.8.0.1", "http://[::1]:8"}) {
    EXPECT_TRUE(build_cloud_client(loopback, "t")) << loopback;
  }
  auto store = build_cloud_client("https://h", "t").value();
  EXPECT_EQ(store->store_url("file", "/objects//a b.enc"), "https://h/api/cloud/file/objects/a%20b.enc");
  EXPECT_EQ(store->store_url("dir", ""), "https://h/api/cloud/dir");
  EXPECT_EQ(store->store_url("file", "objects/../x"), "https://h/api/cloud/file/objects/x");
}

class CloudStoreTest : public ::testing::Test {
 protected:
  cloud::test::FakeCloud cloud{"token-1"};
  std::unique_ptr<CloudStore> store = build_cloud_client(cloud.url(), " token-1 ").value();
};

TEST_F(CloudStoreTest, StatusesBecomeTheUsersErrorsWithTheServersOwnMessage) {
  struct Case {
    std::string target;
    cloud::test::FakeCloud::Canned answer;
    std::string code, message;
  } cases[] = {
      {"GET /api/cloud/file/kdf.json",
       {401, R"({"error":"账号已在别处登出"})"},
       "syncUnauthorized",
       "账号已在别处登出"},
      {"GET /api/cloud/file/kdf.json",
       {401, ""},
       "syncUnauthorized",
       "下载云端文件失败：登录已过期，请重新登录青禾云账号"},
      {"GET /api/cloud/file/kdf.json", {500, "<html>oops</html>"}, "syncHttpError", "下载云端文件失败：HTTP 500"},
      {"GET /api/cloud/file/kdf.json", {403, R"({"error":5})"}, "syncForbidden", "下载云端文件失败：服务器拒绝访问"},
  };
  for (const auto& c : cases) {
    cloud.can(c.target, c.answer);
    auto r = store->download("kdf.json", kMaxManifestBytes);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  cloud.can("PUT /api/cloud/file/x", {413, ""});
  EXPECT_EQ(store->upload("x", "1", std::nullopt).error().message, "上传到青禾笔记云失败：云空间不足");
  cloud.can("PUT /api/cloud/file/x", {429, ""});
  EXPECT_EQ(store->upload("x", "1", std::nullopt).error().message, "上传到青禾笔记云失败：本月同步额度已用完");
  cloud.can("GET /api/cloud/usage", {404, ""});
  EXPECT_EQ(store->check().error().message, "连接青禾笔记云失败：远端路径不存在");
  auto wrong = build_cloud_client(cloud.url(), "other").value()->check();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "令牌无效，请重新登录");
  auto closed = build_cloud_client("http://127.0.0.1:1", "t").value()->check();
  EXPECT_EQ(closed.error().message, "连不上青禾笔记云服务器，请检查网络");
}

TEST_F(CloudStoreTest, FilesTagsListingsAndImageReports) {
  ASSERT_TRUE(store->create_dir(""));
  ASSERT_TRUE(store->create_dir("")) << "an existing folder (409) is success";
  auto tag = store->upload("objects/aa.enc", "one", std::nullopt);
  ASSERT_TRUE(tag && *tag);
  EXPECT_EQ(**tag, "\"v1\"") << "the tag is kept with its quotes";
  EXPECT_FALSE(store->upload("objects/aa.enc", "two", std::string("\"v0\"")));
  EXPECT_TRUE(store->upload("objects/aa.enc", "two", **tag));
  EXPECT_FALSE(store->upload_new("objects/aa.enc", "three").value());
  auto file = store->download("objects/aa.enc", kMaxManifestBytes).value();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->content, "two");
  EXPECT_FALSE(store->download("objects/none.enc", kMaxManifestBytes).value());
  EXPECT_TRUE(store->remove("objects/none.enc"));

  auto listed = store->list("/objects/");
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].path, "objects/aa.enc");
  EXPECT_EQ((*listed)[0].size, 3u);
  EXPECT_EQ(cloud.requests().back(), "GET /api/cloud/list?dir=objects");

  cloud.can("GET /api/cloud/list?dir=objects", {200, R"({"entries":[{"path":"p","size":1,"isDir":false,"etag":""}]})"});
  EXPECT_FALSE(store->list("objects").value()[0].etag);
  cloud.can("GET /api/cloud/list?dir=objects", {200, R"({"entries":[{"path":"p","isDir":false}]})"});
  EXPECT_EQ(store->list("objects").error().code, "syncBadResponse");

  const std::size_t before = cloud.requests().size();
  EXPECT_TRUE(store->report_image_objects({}));
  EXPECT_EQ(cloud.requests().size(), before) << "an empty report sends nothing";
  EXPECT_TRUE(store->report_image_objects({"a1", "b2"}));
  EXPECT_EQ(cloud.last_body(), R"({"images":["a1","b2"]})");
}

TEST_F(CloudStoreTest, TwoDevicesSyncThroughTheCloud) {
  test_support::TempDir a("cloud-a"), b("cloud-b");
  SyncConfig config = default_sync_config();
  config.provider = SyncProvider::cloud;
  config.server_url = cloud.url();
  config.kdf_iterations = 2;
  cloud.set_key("passphrase-1");  // the account's key in escrow, as the log-in left it
  test_support::write_text(a.path() / "notes" / "c_Cloud.md", "via the cloud");
  test_support::write_text(a.path() / "images" / "n" / "p.png", "png");
  auto first = run_sync(SyncRequest{a.path(), config, "token-1", "passphrase-1", {}});
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->uploaded, 2u);
  EXPECT_EQ(cloud.last_body().substr(0, 11), R"({"images":[)") << "the image objects were reported last";
  auto second = run_sync(SyncRequest{b.path(), config, "token-1", "passphrase-1", {}});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->downloaded, 2u);
  EXPECT_EQ(test_support::read_text(b.path() / "notes" / "c_Cloud.md"), "via the cloud");
}

// Whole runs of two devices through the fake, with the progress each run told.
class CloudSyncTest : public ::testing::Test {
 protected:
  static constexpr int kNotes = 20;

  void SetUp() override {
    config.provider = SyncProvider::cloud;
    config.server_url = cloud.url();
    config.kdf_iterations = 2;      // the derivation's cost is not under test here
    cloud.set_key("passphrase-1");  // the account's key in escrow, as the log-in left it
    for (int i = 0; i < kNotes; ++i) test_support::write_text(a.path() / note(i), text(i));
  }
  static std::string note(int i) { return fmt::format("notes/n{0:02}_N{0}.md", i); }
  static std::string text(int i) { return fmt::format("note {} in the cloud", i); }
  // The keys every device derives (after the first run).
  SyncKeys keys() const {
    return derive_sync_key("passphrase-1", parse_remote_kdf(cloud.file("kdf.json"))->params).value();
  }
  core::Result<SyncReport> run(const test_support::TempDir& device) {
    progress.clear();
    return run_sync(SyncRequest{device.path(), config, "token-1", "passphrase-1",
                                [this](const SyncProgress& p) { progress.push_back(p); }});
  }
  // The notes of b that hold their text, by number.
  // A run stopped before it set the account's storage up, because the escrow
  // holds another key than this device's: nothing of it is left in the cloud.
  void expect_stopped_before_the_set_up(const core::Result<SyncReport>& refused, const std::string& why) const {
    ASSERT_FALSE(refused) << why;
    EXPECT_EQ(refused.error().code, "syncKdfMissing") << why << ": " << refused.error().message;
    EXPECT_EQ(refused.error().message,
              "青禾云账号保存的同步密钥不是本机正在用的口令：为免用另一把密钥建立云端数据，已停止同步。"
              "请重新登录青禾云账号")
        << why;
    EXPECT_FALSE(cloud.has_file("kdf.json")) << why;
    EXPECT_FALSE(cloud.has_file("manifest.enc")) << why;
    EXPECT_EQ(cloud.object_files(), 0) << why;
  }
  std::vector<int> notes_on_b() const {
    std::vector<int> out;
    for (int i = 0; i < kNotes; ++i) {
      if (fs::exists(b.path() / note(i))) {
        EXPECT_EQ(test_support::read_text(b.path() / note(i)), text(i));
        out.push_back(i);
      }
    }
    return out;
  }

  cloud::test::FakeCloud cloud{"token-1"};
  SyncConfig config = default_sync_config();
  test_support::TempDir a{"cloud-a"}, b{"cloud-b"};
  std::vector<SyncProgress> progress;
};

// The fake answers the first object requests only once the whole window of
// them waits, so a store that sent one object at a time would see none answered.
TEST_F(CloudSyncTest, ObjectsTravelAWindowAtATimeAndTheDownloadsProgressStaysInOrder) {
  cloud.hold_objects(static_cast<int>(kTransferWindow));
  auto up = run(a);
  ASSERT_TRUE(up) << up.error().message;
  EXPECT_EQ(up->uploaded, static_cast<std::uint64_t>(kNotes));
  EXPECT_EQ(cloud.most_objects_waiting(), static_cast<int>(kTransferWindow)) << "uploads under way at once";

  cloud.hold_objects(static_cast<int>(kTransferWindow));
  auto down = run(b);
  ASSERT_TRUE(down) << down.error().message;
  EXPECT_EQ(down->downloaded, static_cast<std::uint64_t>(kNotes));
  EXPECT_EQ(cloud.most_objects_waiting(), static_cast<int>(kTransferWindow)) << "downloads under way at once";
  EXPECT_EQ(notes_on_b().size(), static_cast<std::size_t>(kNotes));

  // Each file's step comes in plan order and its bytes are told under its
  // name before the next file's step, the last time whole.
  std::uint64_t step = 0;
  std::string name;
  std::optional<SyncProgress> last_bytes;
  for (const SyncProgress& p : progress) {
    if (p.phase != SyncPhase::downloading) continue;
    if (p.current > 0) {
      if (step > 0) {
        EXPECT_TRUE(last_bytes && last_bytes->bytes_done == last_bytes->bytes_total) << name;
      }
      EXPECT_EQ(p.current, ++step);
      EXPECT_EQ(p.total, static_cast<std::uint64_t>(kNotes));
      name = p.name;
      last_bytes.reset();
    } else {
      EXPECT_EQ(p.name, name) << "bytes told under the file being taken";
      last_bytes = p;
    }
  }
  EXPECT_EQ(step, static_cast<std::uint64_t>(kNotes));
  EXPECT_TRUE(last_bytes && last_bytes->bytes_done == last_bytes->bytes_total && last_bytes->bytes_total > 0);
}

// One upload refused among others under way ends the run with its error once
// they ended, and commits nothing; the next run names what arrived and sends the rest.
TEST_F(CloudSyncTest, AnObjectUploadRefusedAmongOthersUnderWayEndsTheRunAndTheNextSendsAll) {
  cloud.hold_objects(static_cast<int>(kTransferWindow));
  cloud.answer_object(5, {413, ""});
  auto failed = run(a);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "syncQuotaExceeded");
  EXPECT_EQ(failed.error().message, "上传到青禾笔记云失败：云空间不足");
  EXPECT_EQ(cloud.most_objects_waiting(), static_cast<int>(kTransferWindow));
  EXPECT_FALSE(cloud.has_file("manifest.enc")) << "nothing is committed";
  EXPECT_EQ(cloud.object_files(), cloud.object_requests() - 1) << "every other upload sent arrived whole";

  auto next = run(a);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->uploaded + next->skipped_objects, static_cast<std::uint64_t>(kNotes));
  EXPECT_GT(next->skipped_objects, 0u);
  ASSERT_TRUE(run(b));
  EXPECT_EQ(notes_on_b().size(), static_cast<std::size_t>(kNotes));
}

// A write the service sends on to another origin arrives there without the
// token, so only a server that takes anyone's writes can take it, and that
// is not the account's storage: the run fails instead of counting the commit
// as done (every later run then refused the service's own manifest as
// older), and the next run commits to the service.
TEST_F(CloudSyncTest, AManifestWriteSentOnToAnotherOriginFailsTheRunAndTheNextCommitsHere) {
  ASSERT_TRUE(run(a));
  test_support::write_text(a.path() / "notes/late_Late.md", "late");
  cloud::test::FakeCloud elsewhere{"another-token"};
  elsewhere.can("PUT /api/cloud/file/manifest.enc", {201, ""});
  cloud.can("PUT /api/cloud/file/manifest.enc", {307, "", elsewhere.url() + "/api/cloud/file/manifest.enc"});
  auto redirected = run(a);
  EXPECT_TRUE(elsewhere.requests().empty()) << "nothing is sent to the other origin";
  ASSERT_FALSE(redirected) << "the commit elsewhere was counted as done";
  EXPECT_EQ(redirected.error().code, "syncNetwork") << redirected.error().message;

  auto next = run(a);
  ASSERT_TRUE(next) << next.error().code << " " << next.error().message;
  ASSERT_TRUE(run(b));
  EXPECT_EQ(test_support::read_text(b.path() / "notes/late_Late.md"), "late");
}

// The service lost the account's storage (the account deleted and signed up
// again): a device that synced there sets it up again under the key the
// account holds in escrow, and the other device joins it. While the escrow
// holds another key (a log-in of another account that stored its token but
// not yet its key), the storage is left as it is.
TEST_F(CloudSyncTest, AStorageEmptiedOnTheServiceIsSetUpAgainUnderTheAccountsKey) {
  ASSERT_TRUE(run(a));
  ASSERT_TRUE(run(b));
  cloud.drop_files();
  cloud.set_key("another account's key");
  auto refused = run(a);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "syncKdfMissing");
  EXPECT_NE(refused.error().message.find("重新登录"), std::string::npos) << refused.error().message;
  EXPECT_FALSE(cloud.has_file("kdf.json"));

  cloud.set_key("passphrase-1");
  test_support::write_text(a.path() / "notes/late_Late.md", "written meanwhile");
  auto again = run(a);
  ASSERT_TRUE(again) << again.error().code << " " << again.error().message;
  EXPECT_EQ(again->uploaded, static_cast<std::uint64_t>(kNotes + 1));
  EXPECT_TRUE(cloud.has_file("kdf.json"));
  auto joined = run(b);
  ASSERT_TRUE(joined) << joined.error().code << " " << joined.error().message;
  EXPECT_EQ(notes_on_b().size(), static_cast<std::size_t>(kNotes));
  EXPECT_EQ(test_support::read_text(b.path() / "notes/late_Late.md"), "written meanwhile");
}

// Two devices logging in to a new account at once can each read "no key",
// upload their own and read it back before the other's upload lands: one of
// them then holds a key the escrow does not. The account's storage is set
// up only under the escrowed key, so that device stops with a word to log
// in again (which gives it the escrowed key) instead of making the data one
// that no other device of the account can open. A device whose log-in kept
// its passphrase while the key step failed (the escrow still empty) waits
// the same way.
TEST_F(CloudSyncTest, AnAccountsStorageIsFirstSetUpOnlyUnderTheKeyItHoldsInEscrow) {
  for (const std::optional<std::string>& escrow :
       {std::optional<std::string>("the other first device's key"), std::optional<std::string>()}) {
    cloud.set_key(escrow);
    ASSERT_NO_FATAL_FAILURE(expect_stopped_before_the_set_up(run(a), escrow.value_or("no key")));
  }

  cloud.set_key(" passphrase-1 ");  // logged in again: the escrowed key, stored trimmed
  auto set_up = run(a);
  ASSERT_TRUE(set_up) << set_up.error().code << " " << set_up.error().message;
  EXPECT_EQ(set_up->uploaded, static_cast<std::uint64_t>(kNotes));
  auto joined = run(b);
  ASSERT_TRUE(joined) << joined.error().code << " " << joined.error().message;
  EXPECT_EQ(notes_on_b().size(), static_cast<std::size_t>(kNotes));
}

// The other first device's key can land in the escrow after the check before
// the set-up too, while this device writes kdf.json. The run looks again once
// kdf.json is there: the set-up is taken back before anything is encrypted
// under it, so the device whose key the escrow holds sets the storage up and
// this one, logged in again, joins it, instead of the escrow giving every
// later device a key that opens none of the account's data.
TEST_F(CloudSyncTest, AStorageSetUpWhileTheEscrowTookAnotherKeyIsTakenBack) {
  const std::string other = "the other first device's key";
  cloud.set_key_once_stored("kdf.json", other);
  ASSERT_NO_FATAL_FAILURE(expect_stopped_before_the_set_up(run(a), "the key landed while kdf.json was stored"));

  test_support::write_text(b.path() / "notes/b_FromB.md", "from the other device");
  auto set_up = run_sync(SyncRequest{b.path(), config, "token-1", other, {}});
  ASSERT_TRUE(set_up) << set_up.error().code << " " << set_up.error().message;
  auto joined = run_sync(SyncRequest{a.path(), config, "token-1", other, {}});  // after a new log-in
  ASSERT_TRUE(joined) << joined.error().code << " " << joined.error().message;
  EXPECT_EQ(test_support::read_text(a.path() / "notes/b_FromB.md"), "from the other device");
  ASSERT_TRUE(run_sync(SyncRequest{b.path(), config, "token-1", other, {}}));
  EXPECT_EQ(notes_on_b().size(), static_cast<std::size_t>(kNotes));
}

// The key read that lets the storage be set up again is the service's own:
// another origin that a redirect names is not asked, whatever it would answer.
TEST_F(CloudSyncTest, TheKeyReadBeforeASetUpAgainFollowsNoRedirectToAnotherOrigin) {
  ASSERT_TRUE(run(a));
  cloud.drop_files();
  cloud::test::FakeCloud elsewhere{"another-token"};
  elsewhere.can("GET /api/cloud/key", {200, R"({"key":"passphrase-1"})"});
  cloud.can("GET /api/cloud/key", {307, "", elsewhere.url() + "/api/cloud/key"});
  auto redirected = run(a);
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().code, "syncNetwork") << redirected.error().message;
  EXPECT_TRUE(elsewhere.requests().empty()) << "nothing is asked of the other origin";
  EXPECT_FALSE(cloud.has_file("kdf.json"));
}

// A run that failed left one object cut short under its full name (a
// service that stores what arrived of an upload broken off): the next run
// sends it again rather than naming the part, and the other device gets
// every note whole.
TEST_F(CloudSyncTest, AnObjectLeftCutShortByAFailedRunIsSentAgainByTheNext) {
  cloud.answer_object(kNotes, {500, ""});
  ASSERT_FALSE(run(a));
  const std::string cut = fmt::format("objects/{}.enc", sync_object_id(keys(), text(0)));
  ASSERT_TRUE(cloud.has_file(cut)) << "the refused upload is another note's";
  const std::string whole = cloud.file(cut);
  cloud.cut_file(cut, whole.size() / 2);

  auto next = run(a);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->uploaded, 2u) << "the cut object and the refused one";
  EXPECT_EQ(cloud.file(cut).size(), whole.size());
  auto on_b = run(b);
  ASSERT_TRUE(on_b) << on_b.error().message;
  EXPECT_TRUE(on_b->conflicts.empty()) << on_b->conflicts.front().reason;
  EXPECT_EQ(notes_on_b().size(), static_cast<std::size_t>(kNotes));
}

// The token expires while a window of transfers is under way: each run ends
// with the service's refusal once, with no more refused requests than the
// window held and none retried; the upload commits nothing, the download keeps
// the files taken before the refused one, and after a new log-in all goes through.
TEST_F(CloudSyncTest, AnExpiredTokenAmongSeveralInFlightEndsTheRunOnceAndKeepsWhatCameBefore) {
  const int window = static_cast<int>(kTransferWindow);
  cloud.hold_objects(window);
  cloud.expire_token_at_object(3);
  auto up = run(a);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().code, "syncUnauthorized");
  EXPECT_EQ(up.error().message, "令牌已过期，请重新登录");
  EXPECT_EQ(cloud.most_objects_waiting(), window);
  EXPECT_GE(cloud.refused_as_expired(), 2);
  EXPECT_LE(cloud.refused_as_expired(), window) << "the refused requests are the ones under way";
  EXPECT_FALSE(cloud.has_file("manifest.enc"));
  cloud.renew_token();
  ASSERT_TRUE(run(a));

  const int before = cloud.refused_as_expired();
  cloud.hold_objects(window);
  cloud.expire_token_at_object(cloud.object_requests() + 3);
  auto down = run(b);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().code, "syncUnauthorized");
  EXPECT_EQ(cloud.most_objects_waiting(), window);
  EXPECT_LE(cloud.refused_as_expired() - before, window + 1) << "at most one more starts as the refusal is taken";
  const std::vector<int> kept = notes_on_b();
  EXPECT_LE(kept.size(), 2u);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], static_cast<int>(i)) << "taken in plan order";
  cloud.renew_token();
  ASSERT_TRUE(run(b));
  EXPECT_EQ(notes_on_b().size(), static_cast<std::size_t>(kNotes));
}

}  // namespace
}  // namespace zv::sync::remote
