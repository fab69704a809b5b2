#include "updater/download/download.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fmt/format.h>

#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/write_limit.h"
#include "updater/loopback_https.h"
#include "updater/state/state_file.h"

namespace zv::updater::download {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::HttpsReply;
using test_support::LoopbackHttps;

DownloadHostPolicy test_policy() {
  return DownloadHostPolicy{"github.test", "127.0.0.1", "assets.github.test", "mirror.test", "www.mirror.test"};
}

std::string sha256_of(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < len; ++i) out += fmt::format("{:02x}", md[i]);
  return out;
}

TEST(DownloadRetries, OnlyTransportFailuresAndSomeStatusesAreRetried) {
  struct Case {
    const char* code;
    const char* status;  // nullptr: no detail
    bool retried;
  };
  const Case cases[] = {
      {"updateDownloadNetwork", nullptr, true},       {"updateDownloadTimeout", nullptr, true},
      {"updateDownloadHttpStatus", "503", true},      {"updateDownloadHttpStatus", "+429", true},
      {"updateDownloadHttpStatus", "408", true},      {"updateDownloadHttpStatus", "404", false},
      {"updateDownloadHttpStatus", nullptr, false},   {"updateDownloadHttpStatus", "70000", false},
      {"updateDownloadHashMismatch", nullptr, false},
  };
  for (const Case& c : cases) {
    core::AppError e = core::new_app_error(c.code, "x");
    if (c.status != nullptr) e = core::app_error_with_detail(e, "statusCode", c.status);
    EXPECT_EQ(is_retryable_download_error(e), c.retried) << c.code << " " << (c.status ? c.status : "");
  }
}

// A download against the loopback host: the package at /app-setup.exe, the target's
// state records in a real updates folder.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.why_not().empty()) GTEST_SKIP() << server_.why_not();
    settings_.policy = test_policy();
    settings_.client.ca_file = server_.ca_file();
    settings_.retry_delays = {10ms, 10ms, 10ms};
    state_.current_version = "1.0.0";
    state_.latest_version = "1.1.0";
    state_.asset_name = "app-setup.exe";
    state_.asset_size = package_.size();
  }
  fs::path updates() const { return dir_.path() / "updates"; }
  DownloadTarget target(std::string_view path = "/app-setup.exe", std::optional<std::string> sha = std::nullopt) {
    DownloadTarget t;
    t.version = "1.1.0";
    t.asset_name = "app-setup.exe";
    t.url = *validate_download_url(server_.url(path), settings_.policy);
    t.path = updates() / "downloads" / "1.1.0" / "app-setup.exe";
    t.part_path = t.path.string() + ".part";
    t.sha256 = sha ? sha : std::optional(sha256_of(package_));
    t.size = package_.size();
    return t;
  }
  core::Result<DownloadResult> download(const DownloadTarget& t) {
    return download_update(
        updates(), state_, t, cancel_, [this](const DownloadProgressPayload& p) { events_.push_back(p); }, settings_);
  }
  std::vector<fs::path> files_in_download_folder() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(updates() / "downloads" / "1.1.0", ec))
      out.push_back(e.path().filename());
    return out;
  }
  UpdateStateDto stored() const { return *state::load_update_state_as_stored(updates(), "1.0.0"); }

  LoopbackHttps server_;
  test_support::TempDir dir_{"download"};
  DownloadSettings settings_;
  UpdateStateDto state_;
  std::atomic<bool> cancel_{false};
  std::vector<DownloadProgressPayload> events_;
  const std::string package_ = std::string(300'000, 'z') + "end";
};

TEST_F(DownloadTest, APackageIsStreamedVerifiedAndRecorded) {
  server_.on("/app-setup.exe", HttpsReply{200, {}, package_});
  auto r = download(target());
  ASSERT_TRUE(r) << core::to_debug_string(r.error());
  const fs::path file = updates() / "downloads" / "1.1.0" / "app-setup.exe";
  EXPECT_EQ(r->asset_path, file.string());
  EXPECT_TRUE(test_support::read_text(file) == package_);
  EXPECT_EQ(files_in_download_folder(), std::vector<fs::path>{"app-setup.exe"});
  const UpdateStateDto s = stored();
  EXPECT_EQ(s.status, UpdateStatus::downloaded);
  EXPECT_EQ(s.asset_path, file.string());
  EXPECT_EQ(s.asset_sha256, sha256_of(package_));
  EXPECT_EQ(s.source, UpdateSource::github);
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.front().downloaded_bytes, 0u);
  EXPECT_EQ(events_.front().percent, 0.0);
  EXPECT_EQ(events_.back().downloaded_bytes, package_.size());
  EXPECT_EQ(events_.back().percent, 100.0);
}

TEST_F(DownloadTest, RedirectsAreFollowedByHandThroughThePolicy) {
  struct Case {
    const char* name;
    int hops;              // /r1 .. /rN, each to the next, the last to the package
    std::string last_hop;  // where the last redirect points ("" = the package)
    const char* code;      // "" succeeds
  };
  const Case cases[] = {
      {"five redirects", 5, "", ""},
      {"six redirects", 6, "", "updateDownloadRedirectLoop"},
      {"a relative target", 1, "/app-setup.exe", ""},
      {"down to http", 1, "http://127.0.0.1/app-setup.exe", "updateDownloadUrlInvalid"},
      {"to a host off the list", 1, server_.url("/app-setup.exe", "localhost"), "updateDownloadUrlNotAllowed"},
      {"no usable location", 1, "/p\x01kg", "updateDownloadRedirectInvalid"},
      {"to a local file", 1, "file:///etc/passwd", "updateDownloadUrlInvalid"},
      {"to a local file without a host", 1, "file:/etc/passwd", "updateDownloadUrlInvalid"},
  };
  for (const Case& c : cases) {
    server_.on("/app-setup.exe", HttpsReply{200, {}, package_});
    for (int i = 1; i <= c.hops; ++i) {
      const std::string next = i < c.hops           ? fmt::format("/r{}", i + 1)
                               : c.last_hop.empty() ? server_.url("/app-setup.exe")
                                                    : c.last_hop;
      server_.on(fmt::format("/r{}", i), LoopbackHttps::redirect(next, i % 2 == 0 ? 304 : 302));
    }
    auto r = download(target("/r1"));
    if (c.code[0] == '\0') {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : core::to_debug_string(r.error()));
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().code, c.code) << c.name;
      EXPECT_TRUE(files_in_download_folder().empty()) << c.name;
    }
    fs::remove_all(updates() / "downloads");
  }
}

TEST_F(DownloadTest, AFailedStatusNamesTheRedactedAddressThatAnswered) {
  server_.on("/r1", LoopbackHttps::redirect("/r2?sig=secret"));
  server_.on("/r2", LoopbackHttps::redirect("/gone?sig=secret"));
  server_.on("/gone", HttpsReply{404, {}, "no"});
  auto r = download(target("/r1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "updateDownloadHttpStatus");
  EXPECT_EQ(r.error().message, "下载请求失败（HTTP 404）");
  EXPECT_EQ(r.error().details.at("statusCode"), "404");
  EXPECT_EQ(r.error().details.at("url"), "https://127.0.0.1/gone");
  EXPECT_EQ(server_.requests().size(), 3u);  // 404 is not retried
}

TEST_F(DownloadTest, BusyAnswersAreRetriedAndEachAttemptStartsAgain) {
  const HttpsReply busy{503, {}, "busy"};
  server_.on("/app-setup.exe", {busy, busy, busy, HttpsReply{200, {}, package_}});
  auto r = download(target());
  ASSERT_TRUE(r) << core::to_debug_string(r.error());
  EXPECT_EQ(server_.requests().size(), 4u);

  fs::remove_all(updates() / "downloads");
  server_.on("/app-setup.exe", {busy});
  auto failed = download(target());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "updateDownloadHttpStatus");
  EXPECT_EQ(server_.requests().size(), 8u);  // four more attempts, then the error
}

TEST_F(DownloadTest, APackageThatFailsItsChecksLeavesNoFileBehind) {
  struct Case {
    const char* name;
    HttpsReply reply;
    std::optional<std::string> sha;
    bool require_sha;
    const char* code;
  };
  const std::string upper = [&] {
    std::string s = sha256_of(package_);
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  }();
  const Case cases[] = {
      {"wrong digest", HttpsReply{200, {}, package_}, std::string(64, 'a'), true, "updateDownloadHashMismatch"},
      {"upper-case digest", HttpsReply{200, {}, package_}, upper, true, "updateDownloadHashMismatch"},
      {"no digest from GitHub", HttpsReply{200, {}, package_}, std::string(), true, "updateDownloadMissingSha256"},
      {"declared length differs", HttpsReply{200, {}, package_ + "x"}, std::nullopt, true,
       "updateDownloadSizeMismatch"},
      {"fewer bytes than expected", HttpsReply{200, {}, package_.substr(1), false}, std::nullopt, true,
       "updateDownloadSizeMismatch"},
  };
  for (const Case& c : cases) {
    server_.on("/app-setup.exe", c.reply);
    const std::size_t before = server_.requests().size();
    DownloadTarget t = target("/app-setup.exe", c.sha);
    if (c.sha && c.sha->empty()) t.sha256 = std::nullopt;
    t.require_sha256 = c.require_sha;
    auto r = download(t);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(server_.requests().size(), before + 1) << c.name << ": not retried";
    EXPECT_TRUE(files_in_download_folder().empty()) << c.name;
    EXPECT_EQ(stored().status, UpdateStatus::downloading) << c.name;
  }
}

TEST_F(DownloadTest, ABodyThatRunsPastThePackagesSizeIsCutOffThere) {
  constexpr std::uint64_t kOffered = std::uint64_t{512} << 20;
  server_.on("/app-setup.exe", HttpsReply{200, {}, package_, false, kOffered});
  auto r = download(target());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "updateDownloadSizeMismatch");
  EXPECT_EQ(r.error().details.at("expectedSize"), std::to_string(package_.size()));
  EXPECT_EQ(server_.requests().size(), 1u) << "not retried";
  EXPECT_LT(server_.flooded_bytes(), kOffered / 8) << "the download read on past the size";
  EXPECT_TRUE(files_in_download_folder().empty());
}

// A mirror-only offer knows neither size nor digest: what bounds its body is
// the length the answer declares and the limit for any package, which also
// holds for a size that a hostile feed claims.
TEST_F(DownloadTest, AMirrorPackageOfUnknownSizeEndsAtItsDeclaredLengthOrTheLimit) {
  constexpr std::uint64_t kOffered = std::uint64_t{64} << 20;
  settings_.size_limit = std::uint64_t{1} << 20;
  struct Case {
    const char* name;
    HttpsReply reply;
    const char* code;  // "" succeeds
    std::uint64_t size = 0;
  };
  const Case cases[] = {
      {"a body that never ends", HttpsReply{200, {}, "", false, kOffered}, "updateDownloadSizeMismatch"},
      {"chunks past the declared length", HttpsReply{200, {}, "abc", true, kOffered, true},
       "updateDownloadSizeMismatch"},
      {"chunks without a length", HttpsReply{200, {}, "", false, kOffered, true}, "updateDownloadSizeMismatch"},
      {"a declared length past the limit", HttpsReply{200, {{"Content-Length", "4294967296"}}, package_, false},
       "updateDownloadSizeMismatch"},
      {"a package within the limit", HttpsReply{200, {}, package_, false}, ""},
      {"a claimed size past the limit", HttpsReply{200, {}, "", false, kOffered}, "updateDownloadSizeMismatch",
       kOffered},
  };
  for (const Case& c : cases) {
    server_.on("/m/app-setup.exe", c.reply);
    const std::uint64_t flooded = server_.flooded_bytes();
    DownloadTarget t = target("/m/app-setup.exe");
    t.sha256 = std::nullopt;
    t.size = c.size;
    t.source = UpdateSource::mirror_chyan;
    t.require_sha256 = false;
    auto r = download(t);
    if (c.code[0] == '\0') {
      ASSERT_TRUE(r) << c.name << ": " << core::to_debug_string(r.error());
      EXPECT_TRUE(test_support::read_text(t.path) == package_) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().code, c.code) << c.name;
      EXPECT_LT(server_.flooded_bytes() - flooded, kOffered / 8) << c.name << ": the download read on";
      EXPECT_TRUE(files_in_download_folder().empty()) << c.name;
    }
    fs::remove_all(updates() / "downloads");
  }
}

TEST_F(DownloadTest, ACancelMidStreamEndsTheAttemptWithNothingLeft) {
  server_.on("/app-setup.exe", HttpsReply{200, {}, package_});
  auto r = download_update(
      updates(), state_, target(), cancel_, [this](const DownloadProgressPayload&) { cancel_ = true; }, settings_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "updateDownloadCancelled");
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(files_in_download_folder().empty());
}

TEST_F(DownloadTest, AVerifiedFileInPlaceIsReusedAndABrokenOneReplaced) {
  const DownloadTarget t = target();
  fs::create_directories(t.path.parent_path());
  test_support::write_text(t.path, package_);
  auto reused = download(t);
  ASSERT_TRUE(reused) << core::to_debug_string(reused.error());
  EXPECT_TRUE(server_.requests().empty());
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].percent, 100.0);

  test_support::write_text(t.path, "short");
  server_.on("/app-setup.exe", HttpsReply{200, {}, package_});
  ASSERT_TRUE(download(t));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_TRUE(test_support::read_text(t.path) == package_);
}

TEST_F(DownloadTest, TheAnsweringAddressNamesTheFileOnlyWhenItIsAPlainName) {
  struct Case {
    const char* path;
    const char* file;
  };
  const Case cases[] = {
      {"/files/app%20setup.exe", "app%20setup.exe"},
      {"/files/", "app-setup.exe"},
      {"/files/CON", "app-setup.exe"},
      {"/files/name.", "app-setup.exe"},
      {"/files/opaque-id", "opaque-id"},
  };
  for (const Case& c : cases) {
    server_.on(c.path, HttpsReply{200, {}, package_});
    auto r = download(target(c.path));
    ASSERT_TRUE(r) << c.path << ": " << (r ? "" : core::to_debug_string(r.error()));
    EXPECT_EQ(fs::path(r->asset_path).filename(), c.file) << c.path;
    EXPECT_EQ(files_in_download_folder(), std::vector<fs::path>{c.file}) << c.path;
    fs::remove_all(updates() / "downloads");
  }
}

// The job: the gate, the source, the fallback and the failure records.
class DownloadJobTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    if (IsSkipped()) return;
    job_.updates_dir = updates();
    job_.running_version = "1.0.0";
    job_.context.os = UpdateOs::windows;
    job_.context.arch = UpdateArch::x86_64;
    job_.context.install_kind = InstallKind::windows_nsis;
    job_.cancel = std::make_shared<std::atomic<bool>>(false);
    job_.settings = settings_;
    job_.resolvers.github = [this](const state::InstallContext&, std::string_view, std::string_view name,
                                   std::optional<std::uint64_t>) -> core::Result<check::GithubDownload> {
      ++github_asked_;
      return check::GithubDownload{std::string(name), server_.url("/gh/app-setup.exe"), sha256_of(package_),
                                   package_.size()};
    };
    job_.resolvers.mirror = [this](const state::InstallContext&, std::string_view,
                                   const std::optional<std::string>&) -> core::Result<std::string> {
      ++mirror_asked_;
      return mirror_answer_;
    };
    server_.on("/gh/app-setup.exe", HttpsReply{200, {}, package_});
  }
  core::Result<DownloadResult> run(std::optional<UpdateSource> source) {
    job_.source = source;
    return start_update_download(DownloadConfig{}, job_, state_);
  }

  DownloadJob job_;
  int github_asked_ = 0;
  int mirror_asked_ = 0;
  core::Result<std::string> mirror_answer_ = std::unexpected(
      core::new_app_error("updateMirrorChyanDownloadNeedCdk", "Mirror酱未返回下载链接，请配置有效的 CDK"));
};

TEST_F(DownloadJobTest, AMirrorWithoutAnAddressFallsBackToGithub) {
  auto r = run(UpdateSource::mirror_chyan);
  ASSERT_TRUE(r) << core::to_debug_string(r.error());
  EXPECT_EQ(r->source, UpdateSource::github);
  EXPECT_EQ(mirror_asked_, 1);
  EXPECT_EQ(github_asked_, 1);
  EXPECT_EQ(stored().status, UpdateStatus::downloaded);
}

TEST_F(DownloadJobTest, AFailureIsRecordedWithTheActionToTake) {
  struct Case {
    const char* name;
    std::optional<UpdateSource> source;
    InstallKind kind;
    bool cancel;
    std::string mirror_address;
    std::optional<std::string> asset_url;
    UpdateStatus status;
    const char* code;
    const char* action;
    int github_asked;
  };
  const Case cases[] = {
      {"portable copy", UpdateSource::github, InstallKind::windows_portable, false, "", std::nullopt,
       UpdateStatus::failed, "updatePortableManualOnly", "useSupportedInstall", 0},
      {"mirror cancelled mid-stream", UpdateSource::mirror_chyan, InstallKind::windows_nsis, true,
       server_.url("/m/app-setup.exe"), std::nullopt, UpdateStatus::available, "updateDownloadCancelled",
       "retryDownload", 0},
      {"recorded GitHub address off the download hosts", UpdateSource::github, InstallKind::windows_nsis, false, "",
       "https://api.github.test/app-setup.exe", UpdateStatus::failed, "updateDownloadUrlNotAllowed",
       "configureUpdateSource", 0},
      {"nothing offered by a check: a new check, not the same download", UpdateSource::github,
       InstallKind::windows_nsis, false, "", std::nullopt, UpdateStatus::failed, "updateDownloadNotReady", "retry", 0},
  };
  server_.on("/m/app-setup.exe", HttpsReply{200, {}, package_});
  for (const Case& c : cases) {
    github_asked_ = 0;
    job_.context.install_kind = c.kind;
    *job_.cancel = false;
    if (c.cancel) {
      job_.emit = [this](const DownloadProgressPayload&) { *job_.cancel = true; };
    } else {
      job_.emit = nullptr;
    }
    if (!c.mirror_address.empty()) mirror_answer_ = c.mirror_address;
    state_.asset_url = c.asset_url;
    if (std::string_view(c.code) == "updateDownloadNotReady") state_.latest_version = std::nullopt;
    const std::size_t before = server_.requests().size();
    auto r = run(c.source);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    const UpdateStateDto s = stored();
    EXPECT_EQ(s.status, c.status) << c.name;
    ASSERT_TRUE(s.last_error) << c.name;
    EXPECT_EQ(s.last_error->code, c.code) << c.name;
    EXPECT_EQ(s.last_error->action, c.action) << c.name;
    if (c.kind == InstallKind::windows_portable) {
      EXPECT_EQ(server_.requests().size(), before) << c.name;
    }
    EXPECT_EQ(github_asked_, c.github_asked) << c.name;  // no fallback after a cancel, none from GitHub
  }
}

// A disk that fills up mid-download, stood in for by the process's write limit.
TEST_F(DownloadJobTest, ADiskThatFillsUpMidDownloadFailsItAndLeavesNothing) {
  std::uint64_t taken = 0;
  job_.emit = [&](const DownloadProgressPayload& p) { taken = std::max(taken, p.downloaded_bytes); };
  core::Result<DownloadResult> r;
  {
    const test_support::WriteLimit full(100'000);  // the package is 300 KB; state.json fits
    r = run(UpdateSource::github);
  }
  ASSERT_FALSE(r) << "a package that could not be written is no download";
  EXPECT_EQ(r.error().code, "io");
  EXPECT_LT(taken, package_.size());
  EXPECT_EQ(server_.requests().size(), 1u) << "a full disk is not retried";
  EXPECT_TRUE(files_in_download_folder().empty()) << "nothing half-written is left to be taken as the package";
  const UpdateStateDto s = stored();
  EXPECT_EQ(s.status, UpdateStatus::failed);
  EXPECT_FALSE(s.asset_path);
  ASSERT_TRUE(s.last_error);
  EXPECT_EQ(s.last_error->code, "io");
  EXPECT_EQ(s.last_error->action, "retryDownload");
}

TEST_F(DownloadJobTest, WithoutASourceTheGithubRoadIsTaken) {
  auto r = run(std::nullopt);
  ASSERT_TRUE(r) << core::to_debug_string(r.error());
  EXPECT_EQ(github_asked_, 1);
  EXPECT_EQ(mirror_asked_, 0);
}

}  // namespace
}  // namespace zv::updater::download
