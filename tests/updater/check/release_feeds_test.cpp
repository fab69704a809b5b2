/*
 * Runs the GitHub and mirror release checks against a loopback HTTP feed and pins down which
 * replies become a candidate, which become NothingNewer and which become an AppError. A test sets
 * a canned reply, runs a check for a Windows x86_64 copy, then inspects the outcome or the last
 * request the feed recorded. The environment variables that override the repository and the
 * resource id are cleared first, so the values come from the settings unless a row sets them. The
 * last test has the feed offer far more data than a check or download lookup accepts. Asset
 * classification and digest parsing are tested directly, without the feed.
 */
#include "updater/check/release_feeds.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/scoped_env.h"
#include "updater/loopback_feed.h"

namespace zv::updater::check {
namespace {

UpdateCheckContext copy_of(InstallKind kind, const char* version = "1.0.77", bool prerelease = false) {
  UpdateCheckContext c;
  c.install_context.os = UpdateOs::windows;
  c.install_context.arch = UpdateArch::x86_64;
  c.install_context.install_kind = kind;
  c.current_version = *parse_version(version);
  c.accept_prerelease = prerelease;
  return c;
}

// The reply marks itself as a prerelease whatever the tag is. As v1.1.0 is still offered to a copy
// that refuses prereleases while v1.1.0-beta.2 is not, the tables show that the tag decides and
// not this flag. Several assets must be joined with commas by the caller.
std::string release(const char* tag, const std::string& assets, const char* extra = "") {
  return fmt::format(R"({{"tag_name":"{}","name":null,"body":"修复","prerelease":true{},"assets":[{}]}})", tag, extra,
                     assets);
}

// The digest is pasted in as raw JSON, so a string digest has to bring its own quotes, while the
// default null needs none. The name is used twice, as the asset's name and as the end of its
// download URL.
std::string asset(const char* name, std::uint64_t size, const std::string& digest = "null",
                  const char* url = "https://github.example/dl/") {
  return fmt::format(R"({{"name":"{}","browser_download_url":"{}{}","size":{},"digest":{},"id":5}})", name, url, name,
                     size, digest);
}

class GithubFeedTest : public ::testing::Test {
 protected:
  // Without this, a value set on the developer's machine would replace the repository given by
  // settings() and change the request paths.
  void SetUp() override { env_.set("ZINDLE_VELLIX_UPDATE_GITHUB_REPO", std::nullopt); }
  GithubFeedSettings settings() const { return GithubFeedSettings{feed_.base(), "corvanta/zindle-vellix"}; }
  // The last argument is the provider rank, which the candidate test reads back as 1.
  ProviderOutcome check(const UpdateCheckContext& context) { return check_github_release(settings(), context, 1); }

  test_support::LoopbackFeed feed_;
  test_support::ScopedEnv env_;
};

TEST_F(GithubFeedTest, AskForTheLatestReleaseOfTheRepository) {
  struct Case {
    std::optional<std::string> env;
    const char* path;
  };
  // The override is trimmed, and it is used only when it is a plain owner/name pair. Blank text,
  // extra path segments and an inner space all fall back to the configured repository instead of
  // reaching the request path.
  const Case cases[] = {
      {std::nullopt, "GET /repos/corvanta/zindle-vellix/releases/latest HTTP/1.1"},
      {" owner/app \t", "GET /repos/owner/app/releases/latest HTTP/1.1"},
      {"   ", "GET /repos/corvanta/zindle-vellix/releases/latest HTTP/1.1"},
      {"owner/app/../../x?y", "GET /repos/corvanta/zindle-vellix/releases/latest HTTP/1.1"},
      {"owner app/x", "GET /repos/corvanta/zindle-vellix/releases/latest HTTP/1.1"},
  };
  // One reply serves all the rows. The release has no assets at all, yet the outcome is
  // NothingNewer, so the version is compared before the assets are looked at; a newer tag with no
  // assets is an error in the next test.
  feed_.reply(200, release("v1.0.77", ""));
  for (const Case& c : cases) {
    env_.set("ZINDLE_VELLIX_UPDATE_GITHUB_REPO", c.env);
    ASSERT_TRUE(std::holds_alternative<NothingNewer>(check(copy_of(InstallKind::windows_nsis))));
    // The check has already returned, so the last recorded request is the one this row caused.
    const std::string seen = feed_.requests().back();
    EXPECT_TRUE(seen.starts_with(c.path)) << seen;
    EXPECT_NE(seen.find("User-Agent: zindle-vellix-updater"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Authorization"), std::string::npos);
  }
}

TEST_F(GithubFeedTest, RepliesBecomeOutcomes) {
  struct Case {
    int status;
    std::string body;
    InstallKind kind;
    bool prerelease;
    const char* code;        // a failure
    const char* asset_name;  // a candidate; neither: nothing newer
  };
  // The installer comes first in the list and the portable build second, so a portable copy that
  // gets the second one shows the choice follows the install kind and not the position.
  const std::string both = asset("app-1.1.0-x64-setup.exe", 10) + "," + asset("app-1.1.0-x64.exe", 20);
  // 403 and 429 count as rate limiting whatever the body says; other failures to get a usable
  // release are API errors. A run of leading v or V is dropped before parsing, so vv1.1.0 and
  // Vv1.1.0 both read as 1.1.0, but release-1.1.0 is invalid. An unknown install kind is given the
  // installer. An arm64 asset does not match the x86_64 copy, and an unacceptable download URL
  // fails the check rather than yielding a candidate without a link.
  const Case cases[] = {
      {403, R"({"message":"Not Found"})", InstallKind::windows_nsis, false, "updateGithubRateLimited", nullptr},
      {429, "", InstallKind::windows_nsis, false, "updateGithubRateLimited", nullptr},
      {404, "", InstallKind::windows_nsis, false, "updateGithubApi", nullptr},
      {200, R"({"assets":[]})", InstallKind::windows_nsis, false, "updateGithubApi", nullptr},
      {200, "not json", InstallKind::windows_nsis, false, "updateGithubApi", nullptr},
      {200, release("v1.0.77", both), InstallKind::windows_nsis, false, nullptr, nullptr},
      {200, release("v1.1.0-beta.2", both), InstallKind::windows_nsis, false, nullptr, nullptr},
      {200, release("v1.1.0-beta.2", both), InstallKind::windows_nsis, true, nullptr, "app-1.1.0-x64-setup.exe"},
      {200, release("vv1.1.0", both), InstallKind::windows_portable, false, nullptr, "app-1.1.0-x64.exe"},
      {200, release("v1.1.0", both), InstallKind::unknown, false, nullptr, "app-1.1.0-x64-setup.exe"},
      {200, release("Vv1.1.0", both), InstallKind::windows_nsis, false, nullptr, "app-1.1.0-x64-setup.exe"},
      {200, release("release-1.1.0", both), InstallKind::windows_nsis, false, "updateVersionInvalid", nullptr},
      {200, release("v1.1.0", ""), InstallKind::windows_nsis, false, "updateGithubNoAssets", nullptr},
      {200, release("v1.1.0", asset("app-1.1.0-arm64.exe", 5)), InstallKind::windows_portable, false,
       "updateManifestAssetNotFound", nullptr},
      {200, release("v1.1.0", asset("app-1.1.0-x64-setup.exe", 5, "null", "http://elsewhere.example/")),
       InstallKind::windows_nsis, false, "updateGithubApi", nullptr},
  };
  for (const Case& c : cases) {
    feed_.reply(c.status, c.body);
    ProviderOutcome outcome = check(copy_of(c.kind, "1.0.77", c.prerelease));
    // The code is tested first, then the asset name; a row with neither expects NothingNewer.
    if (c.code) {
      ASSERT_TRUE(std::holds_alternative<core::AppError>(outcome)) << c.body;
      EXPECT_EQ(std::get<core::AppError>(outcome).code, c.code) << c.status << " " << c.body;
    } else if (c.asset_name) {
      ASSERT_TRUE(std::holds_alternative<UpdateCandidate>(outcome)) << c.body;
      EXPECT_EQ(std::get<UpdateCandidate>(outcome).asset_name, c.asset_name);
    } else {
      EXPECT_TRUE(std::holds_alternative<NothingNewer>(outcome)) << c.body;
    }
  }
  feed_.reply(404, "");
  // These last checks look past the code at the text and details: the HTTP status, the name of the
  // missing field, and the platform that found no asset, written as system, architecture and
  // install kind joined by hyphens.
  EXPECT_EQ(std::get<core::AppError>(check(copy_of(InstallKind::windows_nsis))).message,
            "GitHub API 请求失败：HTTP 404");
  feed_.reply(200, R"({"assets":[]})");
  EXPECT_NE(
      std::get<core::AppError>(check(copy_of(InstallKind::windows_nsis))).message.find("missing field `tag_name`"),
      std::string::npos);
  feed_.reply(200, release("v1.1.0", asset("app-1.1.0-arm64.exe", 5)));
  EXPECT_EQ(std::get<core::AppError>(check(copy_of(InstallKind::windows_portable))).details.at("platform"),
            "Windows-X86_64-WindowsPortable");
}

TEST_F(GithubFeedTest, ACandidateCarriesTheAssetAndItsDigest) {
  // The quotes are part of the value because asset() inserts it as raw JSON. The 64 capital A
  // digits must come out as 64 small ones, so later comparisons can rely on lower case.
  const std::string upper = "\"sha256:" + std::string(64, 'A') + "\"";
  feed_.reply(200, release("v1.1.0", asset("Zindle Vellix_1.1.0_x64-setup.exe", 4096, upper)));
  // std::get throws on any other alternative, so an error outcome ends the test here instead of
  // passing unnoticed.
  auto c = std::get<UpdateCandidate>(check(copy_of(InstallKind::windows_nsis)));
  EXPECT_EQ(c.version_text, "1.1.0");
  EXPECT_EQ(c.asset_sha256, std::string(64, 'a'));
  EXPECT_EQ(c.asset_url, "https://github.example/dl/Zindle Vellix_1.1.0_x64-setup.exe");
  EXPECT_EQ(c.github_url, c.asset_url);
  EXPECT_EQ(c.release_notes, "修复");
  EXPECT_EQ(c.asset_size, 4096u);
  EXPECT_EQ(c.provider_rank, 1u);
  EXPECT_TRUE(c.github_available);
  EXPECT_FALSE(c.mirror_chyan_available);
  EXPECT_EQ(c.mirror_chyan_url, std::nullopt);

  // Only the exact lower-case prefix followed by 64 hex digits is accepted. The rows with 63
  // digits and with a trailing g miss by one digit each. The md5 row has 4 + 67 = 71 characters,
  // the same length as a valid 7 + 64, so it is the prefix and not the length that rules it out.
  const struct {
    std::string text;
    std::optional<std::string> digest;
  } digests[] = {
      {"sha256:" + std::string(64, 'F'), std::string(64, 'f')},
      {"SHA256:" + std::string(64, 'f'), std::nullopt},
      {"sha256:" + std::string(63, 'f'), std::nullopt},
      {"sha256:" + std::string(63, 'f') + "g", std::nullopt},
      {"md5:" + std::string(67, 'f'), std::nullopt},
  };
  for (const auto& d : digests) EXPECT_EQ(parse_sha256_digest(d.text), d.digest) << d.text;
}

TEST(ReleaseAssetNames, AreClassifiedByNameAlone) {
  struct Case {
    const char* name;
    std::optional<InstallKind> kind;
    UpdateArch arch;
  };
  // Matching ignores case. An msi counts as the same kind as the setup program, and a Windows exe
  // without setup in its name is portable. When a name holds both arm64 and x64, arm64 wins. A
  // name with no architecture, or with an extension that belongs to no install kind, is not
  // classified; the architecture in those rows is a filler that is never compared.
  const Case cases[] = {
      {"App-1.1.0-X64-Setup.EXE", InstallKind::windows_nsis, UpdateArch::x86_64},
      {"app_1.1.0_x64_en-US.msi", InstallKind::windows_nsis, UpdateArch::x86_64},
      {"app-1.1.0-x86_64.exe", InstallKind::windows_portable, UpdateArch::x86_64},
      {"app-1.1.0-aarch64.dmg", InstallKind::macos_app_bundle, UpdateArch::aarch64},
      {"app-arm64-x64.exe", InstallKind::windows_portable, UpdateArch::aarch64},
      {"app-1.1.0.exe", std::nullopt, UpdateArch::unsupported},
      {"app-1.1.0-x64.zip", std::nullopt, UpdateArch::unsupported},
  };
  for (const Case& c : cases) {
    auto got = classify_release_asset(c.name);
    // Stops the test on a mismatch, because the next step dereferences the expected kind whenever
    // a result came back.
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->kind, *c.kind) << c.name;
      EXPECT_EQ(got->arch, c.arch) << c.name;
    }
  }
}

}  // namespace
}  // namespace zv::updater::check

namespace zv::updater::check {
namespace {

class MirrorFeedTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("ZINDLE_VELLIX_MIRROR_CHYAN_RES_ID", std::nullopt); }
  MirrorFeedSettings settings() const { return MirrorFeedSettings{feed_.base(), "zindle"}; }
  // Uses rank 0 and a fresh config, so the key passed in is the only mirror setting that differs
  // from the defaults.
  ProviderOutcome check(std::optional<std::string> cdk = std::nullopt, bool prerelease = false) {
    MirrorSourceConfig config;
    config.mirror_chyan_cdk = std::move(cdk);
    return check_mirror_chyan(settings(), config, copy_of(InstallKind::windows_nsis, "1.0.77", prerelease), 0);
  }
  // A missing URL or note is written as a bare null, anything else in quotes and without escaping,
  // so arguments must not contain quotes or backslashes. version_number is 7 in every reply,
  // whether the version is older or newer, so the outcomes rest on version_name.
  std::string reply_data(const char* version, const char* url = nullptr, const char* notes = nullptr) {
    return fmt::format(R"({{"code":0,"msg":"ok","data":{{"version_name":"{}","version_number":7,"url":{},)"
                       R"("channel":"stable","os":null,"release_note":{}}}}})",
                       version, url ? fmt::format("\"{}\"", url) : "null",
                       notes ? fmt::format("\"{}\"", notes) : "null");
  }

  test_support::LoopbackFeed feed_;
  test_support::ScopedEnv env_;
};

TEST_F(MirrorFeedTest, AsksForTheResourceWithTheCopysPlatformAndTheKeyLast) {
  struct Case {
    std::optional<std::string> res_id;
    std::optional<std::string> cdk;
    const char* target;
  };
  // The trailing space in a target is the one before the HTTP version, so those rows also prove
  // that no parameter follows. The resource id is trimmed and falls back when blank or malformed.
  // A blank key is left out altogether, and a real one is form-encoded: "ab c&d" becomes ab+c%26d,
  // which keeps the & from starting a new parameter.
  const Case cases[] = {
      {std::nullopt, std::nullopt,
       "GET /api/resources/zindle/latest?current_version=v1.0.77&os=windows&arch=amd64&user_agent=zindle_vellix "},
      {" other-app ", "ab c&d",
       "GET /api/resources/other-app/latest?current_version=v1.0.77&os=windows&arch=amd64"
       "&user_agent=zindle_vellix&cdk=ab+c%26d "},
      {"   ", "   ",
       "GET /api/resources/zindle/latest?current_version=v1.0.77&os=windows&arch=amd64"
       "&user_agent=zindle_vellix "},
      {"../x?y=1", std::nullopt, "GET /api/resources/zindle/latest?"},
  };
  feed_.reply(200, reply_data("v1.0.77"));
  for (const Case& c : cases) {
    env_.set("ZINDLE_VELLIX_MIRROR_CHYAN_RES_ID", c.res_id);
    EXPECT_TRUE(std::holds_alternative<NothingNewer>(check(c.cdk)));
    const std::string seen = feed_.requests().back();
    EXPECT_TRUE(seen.starts_with(c.target)) << seen;
    EXPECT_NE(seen.find("User-Agent: zindle-vellix-updater"), std::string::npos);
  }
}

TEST_F(MirrorFeedTest, ReplyCodesBecomeErrors) {
  struct Case {
    int status;
    std::string body;
    const char* code;
    const char* message;  // the start of it
    const char* mirror_code;
  };
  // A 403 with a readable body is judged by the code inside it, while a 500 is reported by its
  // HTTP status even though the body says 0. A known positive code gets its own error, an unknown
  // one such as 9999 the general business error, and both keep the number in the details. A
  // negative code is a server failure and carries no such detail. Null data counts as absent.
  const Case cases[] = {
      {403, R"({"code":7002,"msg":"CDK 错误"})", "updateMirrorChyanCdkInvalid", "CDK 错误", "7002"},
      {403, "forbidden", "updateMirrorChyanApi", "Mirror酱 API 请求失败：响应解析失败：", nullptr},
      {500, R"({"code":0,"msg":"ok"})", "updateMirrorChyanApi", "Mirror酱 API 请求失败：HTTP 500", nullptr},
      {200, R"({"code":0,"msg":"ok","data":null})", "updateMirrorChyanApi", "Mirror酱 API 请求失败：响应缺少 data 字段",
       nullptr},
      {200, R"({"code":-1,"msg":"维护中"})", "updateMirrorChyanApi",
       "Mirror酱 API 请求失败：服务端错误 (code=-1)：维护中", nullptr},
      {200, R"({"code":9999,"msg":"别的"})", "updateMirrorChyanBusiness", "别的", "9999"},
      {200, R"({"code":1001,"msg":"参数"})", "updateMirrorChyanInvalidParams", "参数", "1001"},
      {200, R"({"code":7003,"msg":"额度"})", "updateMirrorChyanCdkQuotaExhausted", "额度", "7003"},
      {200, R"({"code":0,"msg":"ok","data":{"version_name":"release-2"}})", "updateVersionInvalid", "版本号格式无效",
       nullptr},
  };
  for (const Case& c : cases) {
    feed_.reply(c.status, c.body);
    // Each row sends a key so that the search at the end of the loop can show it never turns up in
    // the debug text of the error.
    ProviderOutcome outcome = check("secret-key");
    ASSERT_TRUE(std::holds_alternative<core::AppError>(outcome)) << c.body;
    const core::AppError& e = std::get<core::AppError>(outcome);
    EXPECT_EQ(e.code, c.code) << c.body;
    // Only the start is compared, since the parse failure row goes on with the parser's own
    // wording.
    EXPECT_TRUE(e.message.starts_with(c.message)) << e.message;
    EXPECT_EQ(e.details.contains("mirrorChyanCode"), c.mirror_code != nullptr) << c.body;
    if (c.mirror_code) {
      EXPECT_EQ(e.details.at("mirrorChyanCode"), c.mirror_code);
    }
    EXPECT_EQ(core::to_debug_string(e).find("secret-key"), std::string::npos);
  }
}

TEST_F(MirrorFeedTest, ANewerVersionIsACandidate) {
  // The package sits on the feed's own address, because a link to another host is not taken up.
  // Its query string must not end up in the file name.
  const std::string pkg = feed_.base() + "/files/Zindle_1.0.78_setup.exe?sign=abc";
  struct Case {
    std::string body;
    bool prerelease;
    const char* name;  // nullptr: nothing newer
    bool available;
    std::optional<std::string> notes;
  };
  // The name comes from the last path segment of an accepted URL. With no URL, a refused one, or
  // one ending in a slash, it is built from version, system and architecture. A refused or missing
  // URL still gives a candidate, just one the mirror cannot deliver. Notes are kept with their
  // spaces, but notes made only of spaces are dropped. The rc rows still yield the 1.0.78 name, as
  // it follows the URL and not the version.
  const Case cases[] = {
      {reply_data("v1.0.78", pkg.c_str(), "  说明 "), false, "Zindle_1.0.78_setup.exe", true, "  说明 "},
      {reply_data("v1.0.78", nullptr, "   "), false, "zindle-vellix_1.0.78_windows_amd64", false, std::nullopt},
      {reply_data("V1.0.78", (feed_.base() + "/files/").c_str()), false, "zindle-vellix_1.0.78_windows_amd64", true,
       std::nullopt},
      {reply_data("v1.0.78", "http://elsewhere.example/a.exe"), false, "zindle-vellix_1.0.78_windows_amd64", false,
       std::nullopt},
      {reply_data("v1.1.0-rc.1", pkg.c_str()), false, nullptr, false, std::nullopt},
      {reply_data("v1.1.0-rc.1", pkg.c_str()), true, "Zindle_1.0.78_setup.exe", true, std::nullopt},
  };
  for (const Case& c : cases) {
    feed_.reply(200, c.body);
    ProviderOutcome outcome = check(std::nullopt, c.prerelease);
    if (!c.name) {
      EXPECT_TRUE(std::holds_alternative<NothingNewer>(outcome)) << c.body;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<UpdateCandidate>(outcome)) << c.body;
    const auto& cand = std::get<UpdateCandidate>(outcome);
    EXPECT_EQ(cand.asset_name, c.name) << c.body;
    EXPECT_EQ(cand.mirror_chyan_available, c.available) << c.body;
    EXPECT_EQ(cand.mirror_chyan_url.has_value(), c.available);
    EXPECT_EQ(cand.release_notes, c.notes) << c.body;
    // The reply has no size or digest, so the size stays 0 and the digest empty rather than being
    // made up.
    EXPECT_EQ(cand.asset_size, 0u);
    EXPECT_FALSE(cand.github_available);
    EXPECT_EQ(cand.asset_sha256, std::nullopt);
  }
}

// A broken or hostile feed that keeps sending is cut off after a few MiB,
// whatever its status and whether it announced its length, instead of being
// read into memory until the request's time-out (at loopback speed that was
// gigabytes for one check).
TEST(ReleaseFeeds, AnAnswerThatRunsOnIsCutOffAndRefused) {
  test_support::ScopedEnv env;
  env.set("ZINDLE_VELLIX_UPDATE_GITHUB_REPO", std::nullopt);
  env.set("ZINDLE_VELLIX_MIRROR_CHYAN_RES_ID", std::nullopt);
  test_support::LoopbackFeed feed;
  const UpdateCheckContext copy = copy_of(InstallKind::windows_nsis);
  const GithubFeedSettings github{feed.base(), "corvanta/zindle-vellix"};
  const MirrorFeedSettings mirror{feed.base(), "zindle"};
  // 64 MiB, sixteen times the 4194304-byte limit named in the error message, so a client that
  // reads to the end is easy to tell from one that stops.
  constexpr std::uint64_t kOffered = std::uint64_t{64} << 20;
  struct Case {
    const char* feed;
    int status;
    bool announced;
    std::function<std::optional<core::AppError>()> ask;
    const char* code;
  };
  // Any outcome that is not an error becomes an empty optional, which the ASSERT in the loop then
  // reports as a failure.
  auto error_of = [](ProviderOutcome outcome) -> std::optional<core::AppError> {
    if (auto* e = std::get_if<core::AppError>(&outcome)) return *e;
    return std::nullopt;
  };
  auto github_check = [&] { return error_of(check_github_release(github, copy, 1)); };
  auto mirror_check = [&] { return error_of(check_mirror_chyan(mirror, MirrorSourceConfig{}, copy, 0)); };
  auto github_download = [&]() -> std::optional<core::AppError> {
    auto d = resolve_github_download(github, copy.install_context, "1.1.0", "app-1.1.0-x64-setup.exe", 10);
    return d ? std::nullopt : std::optional(d.error());
  };
  auto mirror_download = [&]() -> std::optional<core::AppError> {
    auto d = resolve_mirror_chyan_download(mirror, copy.install_context, "1.0.77", std::nullopt);
    return d ? std::nullopt : std::optional(d.error());
  };
  // The lambdas capture the settings, the copy and the feed by reference; this works because all
  // of them outlive the loop.
  const Case cases[] = {
      {"GitHub check", 200, false, github_check, "updateGithubApi"},
      {"GitHub check", 200, true, github_check, "updateGithubApi"},
      {"GitHub check", 404, false, github_check, "updateGithubApi"},
      {"GitHub download", 200, false, github_download, "updateGithubApi"},
      {"mirror check", 200, false, mirror_check, "updateMirrorChyanApi"},
      {"mirror check", 200, true, mirror_check, "updateMirrorChyanApi"},
      {"mirror check", 403, false, mirror_check, "updateMirrorChyanApi"},
      {"mirror download", 200, false, mirror_download, "updateMirrorChyanApi"},
  };
  for (const Case& c : cases) {
    const std::string label =
        fmt::format("{}, HTTP {}, {}", c.feed, c.status, c.announced ? "announced" : "unannounced");
    // The counter keeps growing over the whole test, so each row measures the difference from its
    // own start.
    const std::uint64_t before = feed.flooded_bytes();
    feed.flood(c.status, kOffered, c.announced);
    const std::optional<core::AppError> e = c.ask();
    ASSERT_TRUE(e) << label;
    EXPECT_EQ(e->code, c.code) << label;
    // A quarter of the offer is 16 MiB. The bound is looser than the 4 MiB limit, which leaves
    // room for data already sent but not read when the client stops.
    EXPECT_LT(feed.flooded_bytes() - before, kOffered / 4) << label << ": the client read on";
    // The wording about the limit is required for status 200 only; for the 403 and 404 rows the
    // error code is enough.
    if (c.status == 200) {
      EXPECT_NE(e->message.find("响应读取失败：服务器返回的数据超过 4194304 字节的上限，已中止"), std::string::npos)
          << label << ": " << e->message;
    }
  }
}

}  // namespace
}  // namespace zv::updater::check
