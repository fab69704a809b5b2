// The WebDAV store against a real Apache mod_dav on 127.0.0.1.
#include "services/sync/remote/webdav_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/apache_dav.h"
#include "support/file_text.h"
#include "support/hostile_front.h"

namespace zv::sync::remote {
namespace {

class WebDavOnApache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test_support::ApacheDav(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server->ok()) << server->why_not();
    const std::string folder = "t" + std::to_string(++counter) + "-素舟";
    auto root =
        build_webdav_client(server->url() + folder, test_support::ApacheDav::kUser, test_support::ApacheDav::kPassword);
    ASSERT_TRUE(root) << root.error().message;
    store = std::move(*root);
    ASSERT_TRUE(store->create_dir(""));
  }

  static inline test_support::ApacheDav* server = nullptr;
  static inline int counter = 0;
  std::unique_ptr<WebDavStore> store;
};

TEST_F(WebDavOnApache, FilesRoundTripWithListingsAndMissingThingsAreNoErrors) {
  ASSERT_TRUE(store->create_dir_all("objects/sub"));
  ASSERT_TRUE(store->create_dir("objects")) << "an existing folder (405) is success";
  const std::string big(600 * 1024, 'x');
  ASSERT_TRUE(store->upload("objects/a b#1.enc", big, std::nullopt));
  ASSERT_TRUE(store->upload("objects/子.enc", "zi", std::nullopt));
  std::vector<std::uint64_t> progress;
  auto got = store->download_with_progress(
      "/objects/a b#1.enc",
      [&](std::uint64_t n, std::optional<std::uint64_t> total) {
        progress.push_back(n);
        EXPECT_EQ(total, big.size());
      },
      big.size());
  ASSERT_TRUE(got && *got) << (got ? "absent" : got.error().message);
  EXPECT_EQ((*got)->content, big);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), big.size());
  ASSERT_TRUE((*got)->etag);
  EXPECT_TRUE((*got)->etag->ends_with("\"")) << "the tag is kept as sent, quotes included: " << *(*got)->etag;

  auto listed = store->list("objects");
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::string> names;
  for (const auto& e : *listed) names.push_back(e.path + (e.is_dir ? "/" : ":" + std::to_string(e.size)));
  EXPECT_EQ(names, (std::vector<std::string>{"objects/a b#1.enc:614400", "objects/sub/", "objects/子.enc:2"}));

  EXPECT_TRUE(store->list("nothing-here")->empty());
  auto missing = store->download("objects/none.enc", kMaxManifestBytes);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  EXPECT_TRUE(store->remove("objects/none.enc"));
  ASSERT_TRUE(store->remove("objects/子.enc"));
  EXPECT_FALSE(store->download("objects/子.enc", kMaxManifestBytes)->has_value());
  auto orphan_parent = store->create_dir("a/b/c");
  ASSERT_FALSE(orphan_parent);
  EXPECT_EQ(orphan_parent.error().message, "创建远端目录失败：远端父目录不存在");
  EXPECT_TRUE(store->report_image_objects({"x"}));
}

TEST_F(WebDavOnApache, ConditionalWritesFollowTheServersTags) {
  ASSERT_TRUE(store->upload_new("manifest.enc", "one").value());
  EXPECT_FALSE(store->upload_new("manifest.enc", "two").value()) << "create-only refuses an existing file";
  auto first = store->download("manifest.enc", kMaxManifestBytes).value();
  ASSERT_TRUE(first && first->etag);
  EXPECT_TRUE(first->etag->starts_with("W/")) << "Apache tags a file younger than a second as weak: " << *first->etag;
  // Even with a weak tag the conditional write goes through, once.
  auto written = store->upload("manifest.enc", "three", first->etag);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(store->download("manifest.enc", kMaxManifestBytes).value()->content, "three");
  // The old tag no longer matches: a real 412, answered without waiting.
  const auto before = std::chrono::steady_clock::now();
  auto stale = store->upload("manifest.enc", "four", first->etag);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, "syncRemoteChanged");
  EXPECT_EQ(store->download("manifest.enc", kMaxManifestBytes).value()->content, "three");
}

// Whether the server's access log now has a line that starts with `method`
// and names `path` and `status`.
bool logged_now(const std::filesystem::path& log, std::string_view method, std::string_view path,
                std::string_view status) {
  const std::string text = test_support::read_text(log);
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string_view line = std::string_view(text).substr(at, nl - at);
    if (line.starts_with(method) && line.find(path) != line.npos && line.find(status) != line.npos) return true;
  }
  return false;
}

// The same, polled for up to 20 s (a line is logged after its answer went out).
bool logged(const std::filesystem::path& log, std::string_view method, std::string_view path, std::string_view status) {
  for (int i = 0; i < 1000; ++i) {
    if (logged_now(log, method, path, status)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(WebDavOnApache, AWriteOfAnotherDeviceWhileAYoungTagIsAwaitedIsNeverOverwritten) {
  // The store waits for a file younger than a second to get a strong tag;
  // the other device writes once this device's first try was refused, or
  // once the wait has asked for the tag: either way this device's write is
  // refused and the other's bytes stay.
  struct Case {
    std::string_view after_method, after_status;
  } cases[] = {{"PUT ", " 412 "}, {"HEAD ", " 200 "}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after_method);
    const std::string path = fmt::format("young-{}.enc", ++n);
    ASSERT_TRUE(store->upload(path, "one", std::nullopt));
    auto tag = store->download(path, kMaxManifestBytes).value()->etag;
    ASSERT_TRUE(tag && tag->starts_with("W/")) << "a file younger than a second: " << tag.value_or("no tag");
    auto other =
        build_webdav_client(store->root_url(), test_support::ApacheDav::kUser, test_support::ApacheDav::kPassword)
            .value();
    std::jthread other_device([&] {
      if (logged(server->access_log(), c.after_method, "/" + path, c.after_status)) {
        EXPECT_TRUE(other->upload(path, "theirs", std::nullopt));
      } else {
        ADD_FAILURE() << "the refused write or the wait never reached the server";
      }
    });
    auto mine = store->upload(path, "mine", tag);
    other_device.join();
    ASSERT_FALSE(mine) << "written over the other device's bytes";
    EXPECT_EQ(mine.error().code, "syncRemoteChanged");
    EXPECT_EQ(store->download(path, kMaxManifestBytes).value()->content, "theirs");
  }
}

TEST_F(WebDavOnApache, UnderItsLockAYoungTagIsWrittenAtOnceWhileItStillNamesTheFile) {
  // A commit right after the previous one finds the manifest younger than a
  // second: under the lock the write goes at once when the tag is still the
  // file's, and is refused when another device wrote before the lock was taken.
  struct Case {
    const char* name;
    bool other_writes_first;
  } cases[] = {{"young-locked-same.enc", false}, {"young-locked-changed.enc", true}};
  auto other =
      build_webdav_client(store->root_url(), test_support::ApacheDav::kUser, test_support::ApacheDav::kPassword)
          .value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->upload(c.name, "one", std::nullopt));
    auto tag = store->download(c.name, kMaxManifestBytes).value()->etag;
    ASSERT_TRUE(tag && tag->starts_with("W/")) << "a file younger than a second: " << tag.value_or("no tag");
    if (c.other_writes_first) {
      ASSERT_TRUE(other->upload(c.name, "theirs", std::nullopt));
    }
    auto token = store->lock(c.name);
    ASSERT_TRUE(token && *token) << (token ? "no token" : token.error().message);
    auto mine = store->upload(c.name, "mine", tag);
    store->unlock(c.name, **token);
    if (c.other_writes_first) {
      ASSERT_FALSE(mine) << "written over the other device's bytes";
      EXPECT_EQ(mine.error().code, "syncRemoteChanged");
      EXPECT_EQ(store->download(c.name, kMaxManifestBytes).value()->content, "theirs");
      continue;
    }
    ASSERT_TRUE(mine) << mine.error().message;
    EXPECT_EQ(store->download(c.name, kMaxManifestBytes).value()->content, "mine");
    // Written on the first try: the log holds the write and no refusal before it.
    ASSERT_TRUE(logged(server->access_log(), "PUT ", std::string("/") + c.name, " 20"));
    EXPECT_FALSE(logged_now(server->access_log(), "PUT ", std::string("/") + c.name, " 412 "));
  }
}

TEST_F(WebDavOnApache, OneDeviceAtATimeHoldsTheLockAndOnlyItsWritesLand) {
  // Apache checks a write's tag and writes without holding anything between
  // the two, so two devices can pass the same tag; the lock is what keeps
  // the second one out.
  ASSERT_TRUE(store->upload("manifest.enc", "one", std::nullopt));
  auto other =
      build_webdav_client(store->root_url(), test_support::ApacheDav::kUser, test_support::ApacheDav::kPassword)
          .value();
  auto tag = store->download("manifest.enc", kMaxManifestBytes).value()->etag;

  auto mine = store->lock("manifest.enc");
  ASSERT_TRUE(mine && *mine) << (mine ? "no token" : mine.error().message);
  auto theirs = other->lock("manifest.enc");
  ASSERT_FALSE(theirs);
  EXPECT_EQ(theirs.error().code, "syncRemoteChanged");
  EXPECT_EQ(theirs.error().message, "云端正由其他设备同步，请稍后再试");
  auto blocked = other->upload("manifest.enc", "theirs", tag);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, "syncRemoteChanged");

  ASSERT_TRUE(store->upload("manifest.enc", "mine", tag)) << "the holder's write carries its token";
  store->unlock("manifest.enc", **mine);
  auto next = other->lock("manifest.enc");
  ASSERT_TRUE(next && *next) << "a lock given back is free again";
  other->unlock("manifest.enc", **next);
  EXPECT_EQ(store->download("manifest.enc", kMaxManifestBytes).value()->content, "mine");

  auto absent = store->lock("never-written.enc");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value()) << "nothing is locked, or made, for a file that is not there";
  EXPECT_FALSE(store->download("never-written.enc", kMaxManifestBytes).value().has_value());
}

// A listing started ahead runs beside the store's other calls and hands over
// what list gives, a refusal included; one never taken is simply dropped.
TEST_F(WebDavOnApache, AListingStartedAheadGivesWhatListGives) {
  ASSERT_TRUE(store->create_dir("objects"));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(store->upload(fmt::format("objects/o{}.enc", i), "x", std::nullopt));
  auto ahead = store->start_list("objects");
  ASSERT_TRUE(store->upload("kdf.json", "{}", std::nullopt)) << "the store goes on meanwhile";
  auto dropped = store->start_list("objects");
  auto taken = ahead->take();
  auto listed = store->list("objects");
  ASSERT_TRUE(taken) << taken.error().message;
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(taken->size(), 40u);
  for (std::size_t i = 0; i < taken->size(); ++i) {
    EXPECT_EQ((*taken)[i].path, (*listed)[i].path);
    EXPECT_EQ((*taken)[i].etag, (*listed)[i].etag);
  }
  dropped.reset();

  auto wrong = build_webdav_client(server->url(), test_support::ApacheDav::kUser, "not-the-password").value();
  auto refused_ahead = wrong->start_list("objects")->take();
  auto refused = wrong->list("objects");
  ASSERT_FALSE(refused_ahead);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused_ahead.error().code, refused.error().code);
  EXPECT_EQ(refused_ahead.error().message, refused.error().message);
  auto closed = build_webdav_client("http://127.0.0.1:1/dav", "a", "b").value()->start_list("objects")->take();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, "syncNetwork");
}

TEST_F(WebDavOnApache, WrongCredentialsAndBadAddressesAreRefused) {
  auto wrong = build_webdav_client(server->url(), test_support::ApacheDav::kUser, "not-the-password").value();
  auto denied = wrong->check();
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().code, "syncUnauthorized");
  EXPECT_TRUE(store->check());

  struct Case {
    std::string url, account, code, message;
  } cases[] = {
      {"  ", "", "syncServerEmpty", "请填写 WebDAV 服务器地址"},
      {"http://x/", " ", "syncAccountEmpty", "请填写 WebDAV 账号"},
      {"ftp://x/dav", "a", "syncServerInvalid", "WebDAV 地址必须以 http:// 或 https:// 开头"},
      {"no scheme here", "a", "syncServerInvalid", "WebDAV 服务器地址不是合法的 URL"},
  };
  for (const auto& c : cases) {
    auto r = build_webdav_client(c.url, c.account, "pw");
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().code, c.code) << c.url;
    EXPECT_EQ(r.error().message, c.message) << c.url;
  }
  auto closed = build_webdav_client("http://127.0.0.1:1/dav", "a", "b").value()->check();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, "syncNetwork");
  EXPECT_EQ(closed.error().message, "连不上 WebDAV 服务器，请检查网络或服务器地址");
}

// A small home server: once as many requests are under way as it has
// workers, Apache closes the connections it keeps alive, and a transfer sent
// on one of them finds it gone (libcurl gives up after five such). Every
// object of a first sync of many small ones still goes up, and comes down
// again, whole. (Without the store's repeat about one run in four fails.)
TEST(WebDavOnASmallServer, ManySmallObjectsGoUpAndComeDownThroughFewWorkers) {
  test_support::ApacheDav server({.threads = 2, .most = 2});
  ASSERT_TRUE(server.ok()) << server.why_not();
  auto store =
      build_webdav_client(server.url() + "few", test_support::ApacheDav::kUser, test_support::ApacheDav::kPassword)
          .value();
  ASSERT_TRUE(store->create_dir(""));
  ASSERT_TRUE(store->create_dir("objects"));
  const int objects = 1000;
  auto path = [](int i) { return fmt::format("objects/{:03}.enc", i); };
  auto content = [](int i) { return fmt::format("object {} of a first sync", i); };
  core::Status sent;
  for (int i = 0; i < objects && sent; ++i) sent = store->queue_upload(path(i), content(i));
  if (sent) sent = store->finish_uploads();
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(server.folder() / "few/objects"),
                          std::filesystem::directory_iterator{}),
            objects);

  for (int i = 0; i < objects; ++i) store->prefetch(path(i), 64);
  for (int i = 0; i < objects; ++i) {
    auto got = store->download_with_progress(path(i), {}, 64);
    ASSERT_TRUE(got && *got) << i << ": " << (got ? "absent" : got.error().message);
    EXPECT_EQ((*got)->content, content(i));
  }
}

TEST(WebDavUrls, SegmentsArePercentEncodedBelowTheRoot) {
  auto store = build_webdav_client("  http://h:8/dav/素舟 ", "a", "b").value();
  EXPECT_EQ(store->root_url(), "http://h:8/dav/%E7%B4%A0%E8%88%9F/");
  struct Case {
    std::string path, url;
  } cases[] = {
      {"", "http://h:8/dav/%E7%B4%A0%E8%88%9F/"},
      {"/", "http://h:8/dav/%E7%B4%A0%E8%88%9F/"},
      {"/kdf.json", "http://h:8/dav/%E7%B4%A0%E8%88%9F/kdf.json"},
      {"objects/a b#c?.enc", "http://h:8/dav/%E7%B4%A0%E8%88%9F/objects/a%20b%23c%3F.enc"},
      {"objects/", "http://h:8/dav/%E7%B4%A0%E8%88%9F/objects/"},
  };
  for (const auto& c : cases) EXPECT_EQ(store->request_url(c.path).value_or("<error>"), c.url) << c.path;
}

TEST(WebDavListing, ReadsMultistatusRepliesByLocalName) {
  const std::string xml = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:">
 <D:response><D:href>/dav/vault/objects/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/dav/vault/objects/a%20b.enc?x=1</D:href><D:propstat><D:prop><D:resourcetype/><D:getcontentlength> 12 </D:getcontentlength><D:getetag>"tag-1"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
 <D:response><D:href>/dav/vault/objects/pair/</D:href><D:propstat><D:prop><D:resourcetype><D:collection></D:collection></D:resourcetype><D:getcontentlength>n/a</D:getcontentlength></D:prop></D:propstat></D:response>
 <D:response><D:href>/dav/vault/objects/dir/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop></D:propstat></D:response>
</D:multistatus>)";
  auto entries = parse_propfind(xml, "http://h:8/dav/vault/", "/objects/");
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].path, "objects/a b.enc");
  EXPECT_EQ((*entries)[0].size, 12u);
  EXPECT_EQ((*entries)[0].etag, "\"tag-1\"");
  EXPECT_FALSE((*entries)[0].is_dir);
  EXPECT_EQ((*entries)[1].path, "objects/dir");
  EXPECT_TRUE((*entries)[1].is_dir);
  EXPECT_EQ((*entries)[2].path, "objects/pair");
  EXPECT_FALSE((*entries)[2].is_dir) << "only the empty-element form marks a folder";
  EXPECT_EQ((*entries)[2].size, 0u);

  auto broken = parse_propfind("<a><b></a>", "http://h:8/", "");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "syncResponseInvalid");
}

// A size is known only where the server wrote one that reads as a number: a
// run takes a listed object of the wrong size as not there, and one of no
// known size at its word.
TEST(WebDavListing, TellsWhichMembersCameWithASize) {
  struct Case {
    const char* prop;  // inside <D:prop>
    std::uint64_t size;
    bool known;
  } cases[] = {
      {"<D:getcontentlength>12</D:getcontentlength>", 12, true},
      {"<D:getcontentlength> 0 </D:getcontentlength>", 0, true},
      {"<D:getcontentlength>18446744073709551615</D:getcontentlength>", 18446744073709551615u, true},
      {"<D:getcontentlength>18446744073709551616</D:getcontentlength>", 0, false},
      {"<D:getcontentlength>12kB</D:getcontentlength>", 0, false},
      {"<D:getcontentlength/>", 0, false},
      {"<D:getetag>\"t\"</D:getetag>", 0, false},
  };
  for (const Case& c : cases) {
    const std::string xml = fmt::format(
        R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/v/objects/a.enc</D:href><D:propstat>)"
        R"(<D:prop><D:resourcetype/>{}</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>)"
        R"(</D:multistatus>)",
        c.prop);
    auto entries = parse_propfind(xml, "http://h:8/v/", "objects");
    ASSERT_TRUE(entries && entries->size() == 1u) << c.prop;
    EXPECT_EQ((*entries)[0].size, c.size) << c.prop;
    EXPECT_EQ((*entries)[0].size_known, c.known) << c.prop;
  }
}

// A member the multistatus gives a failed status of its own (outside any
// propstat) is not there: taken as present, its object would never be sent.
// A failed propstat only means properties the server lacks.
TEST(WebDavListing, DropsMembersWhoseOwnStatusIsAFailure) {
  const std::string xml = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:">
 <D:response><D:href>/v/objects/gone.enc</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>
 <D:response><D:href>/v/objects/denied.enc</D:href><D:status>HTTP/1.1 403 Forbidden</D:status></D:response>
 <D:response><D:href>/v/objects/failed.enc</D:href><D:status>HTTP/1.1 424 Failed Dependency</D:status></D:response>
 <D:response><D:href>/v/objects/ok.enc</D:href><D:status>HTTP/1.1 200 OK</D:status></D:response>
 <D:response><D:href>/v/objects/no-tag.enc</D:href><D:propstat><D:prop><D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat><D:prop><D:getetag/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>
</D:multistatus>)";
  auto entries = parse_propfind(xml, "http://h:8/v/", "objects");
  ASSERT_TRUE(entries) << entries.error().message;
  std::vector<std::string> paths;
  for (const auto& e : *entries) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"objects/no-tag.enc", "objects/ok.enc"}));
}

TEST(WebDavListing, DropsMembersWhosePathLeavesTheRoot) {
  auto response = [](std::string_view href) {
    return fmt::format(
        "<D:response><D:href>{}</D:href><D:propstat><D:prop><D:resourcetype/></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>",
        href);
  };
  std::string xml = R"(<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">)";
  for (std::string_view href :
       {"/dav/vault/objects/ok.enc", "/dav/vault/objects/../../outside.enc", "/dav/vault/..",
        "/dav/vault/objects/%2e%2e/x.enc", "/dav/vault/./objects/y.enc", "/dav/vault/objects/..a.enc",
        // Only the root's own origin, and only below its path on a segment boundary.
        "http://h:8/dav/vault/objects/absolute.enc", "http://other:8/dav/vault/objects/host.enc",
        "https://h:8/dav/vault/objects/scheme.enc", "http://h:9/dav/vault/objects/port.enc",
        "//other:8/dav/vault/objects/network.enc", "/dav/vaultx/objects/sibling.enc", "/dav/objects/above.enc",
        "relative.enc"}) {
    xml += response(href);
  }
  xml += "</D:multistatus>";
  auto entries = parse_propfind(xml, "http://h:8/dav/vault/", "objects");
  ASSERT_TRUE(entries) << entries.error().message;
  std::vector<std::string> paths;
  for (const auto& e : *entries) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"objects/..a.enc", "objects/absolute.enc", "objects/ok.enc",
                                             "objects/relative.enc"}));
}

// A member as Apache mod_dav lists it, about 440 bytes.
std::string apache_member(std::string_view href, bool folder = false) {
  return fmt::format(
      "<D:response xmlns:lp1=\"DAV:\" xmlns:lp2=\"http://apache.org/dav/props/\">\n<D:href>{}</D:href>\n"
      "<D:propstat>\n<D:prop>\n<lp1:resourcetype>{}</lp1:resourcetype>\n"
      "<lp1:creationdate>2026-12-28T14:00:00Z</lp1:creationdate>\n"
      "<lp1:getcontentlength>1234</lp1:getcontentlength>\n"
      "<lp1:getlastmodified>Mon, 28 Dec 2026 14:00:00 GMT</lp1:getlastmodified>\n"
      "<lp1:getetag>\"4d2-5f3a2c3d4e5f6\"</lp1:getetag>\n<lp2:executable>F</lp2:executable>\n"
      "</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n</D:propstat>\n</D:response>\n",
      href, folder ? "<D:collection/>" : "");
}

constexpr std::string_view kMultistatus =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";

// Pieces of any size, down to single bytes, give what the whole body gives;
// what the members hold is bounded, however many of them a server sends.
TEST(WebDavListing, ReadsABodyInAnyPiecesAndBoundsWhatItsMembersHold) {
  std::string xml = std::string(kMultistatus) + apache_member("/dav/v/objects/", true) + "<!-- a comment --><?pi x?>" +
                    apache_member("/dav/v/objects/b%20c.enc") + apache_member("/dav/v/objects/a.enc") +
                    "</D:multistatus>";
  auto whole = parse_propfind(xml, "http://h:8/dav/v/", "objects");
  ASSERT_TRUE(whole && whole->size() == 2u) << (whole ? "" : whole.error().message);
  for (std::size_t step : {1u, 7u, 4096u}) {
    PropfindReader reader("http://h:8/dav/v/", "objects");
    for (std::size_t at = 0; at < xml.size(); at += step)
      ASSERT_TRUE(reader.feed(std::string_view(xml).substr(at, step)));
    auto pieces = reader.finish();
    ASSERT_TRUE(pieces) << pieces.error().message;
    ASSERT_EQ(pieces->size(), whole->size()) << step;
    for (std::size_t i = 0; i < whole->size(); ++i) {
      EXPECT_EQ((*pieces)[i].path, (*whole)[i].path) << step;
      EXPECT_EQ((*pieces)[i].etag, (*whole)[i].etag) << step;
      EXPECT_EQ((*pieces)[i].size, (*whole)[i].size) << step;
      EXPECT_EQ((*pieces)[i].modified, (*whole)[i].modified) << step;
    }
  }

  PropfindReader bounded("http://h:8/dav/v/", "objects", 64 << 10);
  ASSERT_TRUE(bounded.feed(kMultistatus));
  int fed = 0;
  while (fed < 100000 && bounded.feed(apache_member(fmt::format("/dav/v/objects/{:032x}.enc", fed)))) ++fed;
  EXPECT_GT(fed, 64 << 10 >> 9) << "members of under 200 bytes each";
  EXPECT_LT(fed, 64 << 10 >> 7);
  auto refused = bounded.finish();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "syncResponseInvalid");
  EXPECT_EQ(refused.error().message, "列远端目录失败：目录中的文件太多，超过 65536 字节的上限，已中止");
}

// A listing answered by the front alone, for a store whose root is /dav/w/.
std::unique_ptr<test_support::HostileFront> listing_front(test_support::HostileFront::Answer answer) {
  return std::make_unique<test_support::HostileFront>(
      1, [answer = std::move(answer)](const std::string& method, const std::string&) {
        return method == "PROPFIND" ? std::optional(answer) : std::nullopt;
      });
}

// A field of /proc/self/status in KiB.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

// A listing's length has no cap of its own: a folder of 100,000 objects
// (44 MB of answer in Apache's layout) is listed whole, by list and by a
// listing started ahead.
TEST(WebDavListingOnTheWire, AFolderOfAHundredThousandObjectsIsListedWhole) {
  constexpr int kObjects = 100000;
  std::string body = apache_member("/dav/w/objects/", true);
  for (int i = kObjects - 1; i >= 0; --i) body += apache_member(fmt::format("/dav/w/objects/{:032x}.enc", i));
  body += "</D:multistatus>\n";
  ASSERT_GT(body.size(), kMaxListingBytes);
  auto front =
      listing_front({207, "application/xml; charset=utf-8", std::move(body), 1, "", std::string(kMultistatus)});
  ASSERT_TRUE(front->ok());
  auto store = build_webdav_client(front->url() + "dav/w", "u", "p").value();
  auto listed = store->list("objects");
  auto ahead = store->start_list("objects")->take();
  for (const auto* r : {&listed, &ahead}) {
    ASSERT_TRUE(*r) << (*r).error().message;
    ASSERT_EQ((*r)->size(), std::size_t{kObjects});
    EXPECT_EQ((*r)->front().path, fmt::format("objects/{:032x}.enc", 0));
    EXPECT_EQ((*r)->back().path, fmt::format("objects/{:032x}.enc", kObjects - 1));
    EXPECT_EQ((*r)->back().size, 1234u);
    EXPECT_EQ((*r)->back().etag, "\"4d2-5f3a2c3d4e5f6\"");
  }
}

// A server that grows one member without end, opens elements without ever
// closing them, or feeds the parser entities that expand a billion times, is cut off with the store's error at once:
// the listing takes no memory for it, and the rest of the body is never read.
TEST(WebDavListingOnTheWire, AHostileListingFailsWithoutTakingMemory) {
  const std::string too_long = "列远端目录失败：目录信息中有一项超过 65536 字节的上限，已中止";
  const std::string run(64 << 10, 'a');
  std::string nest;
  while (nest.size() < run.size()) nest += "<D:prop>";
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE D:multistatus [<!ENTITY a0 \"aaaaaaaaaa\">";
  for (int i = 1; i < 10; ++i) {
    bomb += fmt::format("<!ENTITY a{} \"", i);
    for (int j = 0; j < 10; ++j) bomb += fmt::format("&a{};", i - 1);
    bomb += "\">";
  }
  bomb += "]>\n<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&a9;</D:href></D:response></D:multistatus>";
  struct Case {
    const char* what;
    std::string lead, body;
    std::uint64_t repeat;
    std::string message;
  } cases[] = {
      {"an href of 512 MiB", std::string(kMultistatus) + "<D:response><D:href>/dav/w/objects/", run, 8192, too_long},
      {"an endless text it does not read",
       std::string(kMultistatus) + "<D:response><D:propstat><D:prop><D:displayname>", run, 1 << 24, too_long},
      {"an endless tag", std::string(kMultistatus) + "<D:response><D:href title=\"", run, 1 << 24, too_long},
      {"an endless comment", std::string(kMultistatus) + "<!--", run, 1 << 24, too_long},
      {"an endless nesting", std::string(kMultistatus) + "<D:response>", nest, 1 << 24,
       "列远端目录失败：目录信息嵌套超过 64 层的上限，已中止"},
      {"a billion laughs", bomb, "", 0, too_long},
  };
  for (const Case& c : cases) {
    auto front = listing_front({207, "application/xml", c.body, c.repeat, "", c.lead});
    ASSERT_TRUE(front->ok());
    auto store = build_webdav_client(front->url() + "dav/w", "u", "p").value();
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long start = status_kib("VmRSS");
    auto listed = store->list("objects");
    const long peak = status_kib("VmHWM");
    ASSERT_FALSE(listed) << c.what;
    EXPECT_EQ(listed.error().code, "syncResponseInvalid") << c.what;
    EXPECT_EQ(listed.error().message, c.message) << c.what;
    EXPECT_LT(peak - start, 16 * 1024) << c.what << ": start " << start << " KiB, peak " << peak << " KiB";
    EXPECT_LT(front->body_bytes_taken(), std::uint64_t{32} << 20) << c.what;
  }
}

TEST(WebDavErrors, MapStatusesToTheUsersWords) {
  struct Case {
    long status;
    std::string code, message;
  } cases[] = {
      {403, "syncForbidden", "删除远端文件失败：服务器拒绝访问，请确认应用密码的权限"},
      {409, "syncHttpError", "删除远端文件失败：远端父目录不存在"},
      {429, "syncRateLimited", "删除远端文件失败：请求太频繁，被服务器限流了，请稍后重试"},
      {500, "syncHttpError", "删除远端文件失败：HTTP 500"},
      {507, "syncQuotaExceeded", "删除远端文件失败：云端空间或流量已用尽"},
  };
  for (const auto& c : cases) {
    core::AppError e = webdav_error(c.status, "删除远端文件");
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
  }
  EXPECT_EQ(webdav_transport_error(net::HttpFailure{net::HttpFailure::timeout, "x"}).code, "syncTimeout");
  EXPECT_EQ(webdav_transport_error(net::HttpFailure{net::HttpFailure::other, "too many redirects"}).message,
            "网络请求失败：too many redirects");
}

}  // namespace
}  // namespace zv::sync::remote
