/*
 * Checks how a GitHub release reply becomes an update outcome, with a loopback server playing the
 * API and JSON built by hand. A test sets a status and body, runs the check for one installed
 * copy, and reads a variant that holds an error, a candidate or nothing newer. The request the
 * server saw is examined as well. The digest parser and the asset name classifier are called
 * directly, without the server.
 */
#include "updater/release_feeds.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "updater/loopback_feed.h"

namespace zv::updater {
namespace {

// The platform stays Windows on x86_64, so cases differ in install form, version and prerelease
// choice. The parse result is dereferenced unchecked, so version has to be valid.
UpdateCheckContext copy_of(InstallKind kind, const char* version = "1.0.77", bool prerelease = false) {
  UpdateCheckContext c;
  c.install_context.os = UpdateOs::windows;
  c.install_context.arch = UpdateArch::x86_64;
  c.install_context.install_kind = kind;
  c.current_version = *parse_version(version);
  c.accept_prerelease = prerelease;
  return c;
}

// The JSON says prerelease true for each release built here, yet v1.1.0 is offered to a copy that
// declines prereleases: the suffix of the tag decides, not this flag. extra lands directly after
// true, so it has to begin with a comma.
std::string release(const char* tag, const std::string& assets, const char* extra = "") {
  return fmt::format(R"({{"tag_name":"{}","name":null,"body":"修复","prerelease":true{},"assets":[{}]}})", tag, extra,
                     assets);
}

// digest goes in unquoted: the default gives a JSON null, and a text digest has to bring its own
// quotes. The address is url followed directly by name.
std::string asset(const char* name, std::uint64_t size, const std::string& digest = "null",
                  const char* url = "https://github.example/dl/") {
  return fmt::format(R"({{"name":"{}","browser_download_url":"{}{}","size":{},"digest":{},"id":5}})", name, url, name,
                     size, digest);
}

class GithubFeedTest : public ::testing::Test {
 protected:
  // An override in the environment of whoever runs the tests would change the request path, so
  // each test starts with it unset.
  void SetUp() override { env_.set("ZINDLE_VELLIX_UPDATE_GITHUB_REPO", std::nullopt); }
  GithubFeedSettings settings() const { return GithubFeedSettings{feed_.base(), "corvanta/zindle-vellix"}; }
  ProviderOutcome check(const UpdateCheckContext& context) { return check_github_release(settings(), context, 1); }

  test_support::LoopbackFeed feed_;
  test_support::ScopedEnv env_;
};

// The override counts only if its trimmed text is one owner/name pair: blanks around owner/app are
// dropped, while an empty text, further path segments or an inner space fall back to the
// configured repository.
TEST_F(GithubFeedTest, AskForTheLatestReleaseOfTheRepository) {
  struct Case {
    std::optional<std::string> env;
    const char* path;
  };
  const Case cases[] = {
      {std::nullopt, "GET /repos/corvanta/zindle-vellix/releases/latest HTTP/1.1"},
      {" owner/app \t", "GET /repos/owner/app/releases/latest HTTP/1.1"},
      {"   ", "GET /repos/corvanta/zindle-vellix/releases/latest HTTP/1.1"},
      {"owner/app/../../x?y", "GET /repos/corvanta/zindle-vellix/releases/latest HTTP/1.1"},
      {"owner app/x", "GET /repos/corvanta/zindle-vellix/releases/latest HTTP/1.1"},
  };
  // One reply serves the whole loop. Its version equals the copy's 1.0.77, and the empty asset
  // list raises no error, so versions are compared before assets are looked at.
  feed_.reply(200, release("v1.0.77", ""));
  for (const Case& c : cases) {
    env_.set("ZINDLE_VELLIX_UPDATE_GITHUB_REPO", c.env);
    ASSERT_TRUE(std::holds_alternative<NothingNewer>(check(copy_of(InstallKind::windows_nsis))));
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
  const std::string both = asset("app-1.1.0-x64-setup.exe", 10) + "," + asset("app-1.1.0-x64.exe", 20);
  // Repeated leading v or V is dropped, so vv1.1.0 reads as 1.1.0, but release-1.1.0 is no
  // version. 403 and 429 mean a rate limit whatever the body says. An unknown install form gets
  // the setup program. An empty asset list and a list without a fitting asset give different
  // codes.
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
    // A row with neither code nor asset_name expects NothingNewer. The ASSERTs come first because
    // std::get throws on the wrong alternative.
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
  EXPECT_EQ(std::get<core::AppError>(check(copy_of(InstallKind::windows_nsis))).message, "GitHub API 请求失败：HTTP 404");
  feed_.reply(200, R"({"assets":[]})");
  EXPECT_NE(std::get<core::AppError>(check(copy_of(InstallKind::windows_nsis))).message.find("missing field `tag_name`"),
            std::string::npos);
  // The only asset is for arm64, so the x86_64 copy finds none and the error details name the
  // platform it looked for.
  feed_.reply(200, release("v1.1.0", asset("app-1.1.0-arm64.exe", 5)));
  EXPECT_EQ(std::get<core::AppError>(check(copy_of(InstallKind::windows_portable))).details.at("platform"),
            "Windows-X86_64-WindowsPortable");
}

TEST_F(GithubFeedTest, ACandidateCarriesTheAssetAndItsDigest) {
  const std::string upper = "\"sha256:" + std::string(64, 'A') + "\"";
  feed_.reply(200, release("v1.1.0", asset("Zindle Vellix_1.1.0_x64-setup.exe", 4096, upper)));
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

  // The prefix is matched in lower case and exactly 64 hex digits must follow. The md5 row is as
  // long as a good digest, 4 + 67 = 7 + 64 = 71 characters, so it fails on its prefix and not on
  // its length.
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
  // Letter case does not matter, and an .msi counts as windows_nsis. A name with both arm64 and
  // x64 is taken as aarch64. Without an architecture word, or with .zip, there is no result, and
  // the arch of such a row is not compared.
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
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->kind, *c.kind) << c.name;
      EXPECT_EQ(got->arch, c.arch) << c.name;
    }
  }
}

}  // namespace
}  // namespace zv::updater
