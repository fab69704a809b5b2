/*
 * Drives an update check from install gate to stored state, with scripted feeds in place of the
 * network. The first tests take single steps alone: which install forms may update, which action
 * an error code leads to, how candidates sort, which asset names pass, and what the environment
 * overrides. The UpdateCheckTest fixture then runs run_update_check on a temporary updates folder.
 * Settings written by prefer() and variables set through env_ must be in place before check() is
 * called, because the check takes both from there. A test then compares the returned result, the
 * feeds asked in order, and the state and settings files left on disk.
 */
#include "updater/check/check.h"

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/check/manifest.h"
#include "updater/state/settings.h"
#include "updater/state/state_file.h"

namespace zv::updater::check {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_text;

// An install the gate lets through, used as the default of UpdateCheckTest::check. current_version
// is not set here: the GitHub feed there expects run_update_check to have filled it from its
// version argument.
state::InstallContext windows_installer() {
  state::InstallContext c;
  c.os = UpdateOs::windows;
  c.arch = UpdateArch::x86_64;
  c.install_kind = InstallKind::windows_nsis;
  c.executable = "C:\\Program Files\\Zindle Vellix\\zindle-vellix.exe";
  return c;
}

// The platform is judged before the form: a portable copy on an unsupported system is refused as
// updatePlatformUnsupported, not as updatePortableManualOnly. An unknown form passes only when its
// executable lies under target/debug.
TEST(InstallFormGate, DecidesByPlatformThenForm) {
  struct Case {
    UpdateOs os;
    UpdateArch arch;
    InstallKind kind;
    std::optional<fs::path> exe;
    const char* refused;  // nullptr: allowed
  };
  // The unknown rows pin the path match. Both slash styles count, whatever system the context
  // names, but the case must fit: target\debug passes, Target\Debug does not. A release folder or
  // an absent executable path is refused too.
  const Case cases[] = {
      {UpdateOs::windows, UpdateArch::x86_64, InstallKind::windows_nsis, std::nullopt, nullptr},
      {UpdateOs::macos, UpdateArch::aarch64, InstallKind::macos_app_bundle, std::nullopt, nullptr},
      {UpdateOs::windows, UpdateArch::x86_64, InstallKind::windows_portable, std::nullopt, "updatePortableManualOnly"},
      {UpdateOs::windows, UpdateArch::x86_64, InstallKind::windows_msix, std::nullopt, "updateStoreManagedManualOnly"},
      {UpdateOs::windows, UpdateArch::unsupported, InstallKind::windows_nsis, std::nullopt,
       "updatePlatformUnsupported"},
      {UpdateOs::unsupported, UpdateArch::x86_64, InstallKind::windows_portable, std::nullopt,
       "updatePlatformUnsupported"},
      {UpdateOs::windows, UpdateArch::x86_64, InstallKind::unknown, "C:\\src\\zv\\target\\debug\\zv.exe", nullptr},
      {UpdateOs::windows, UpdateArch::x86_64, InstallKind::unknown, "/src/zv/target/debug/zv", nullptr},
      {UpdateOs::windows, UpdateArch::x86_64, InstallKind::unknown, "C:\\src\\zv\\target\\release\\zv.exe",
       "updatePlatformUnsupported"},
      {UpdateOs::windows, UpdateArch::x86_64, InstallKind::unknown, "C:\\src\\zv\\Target\\Debug\\zv.exe",
       "updatePlatformUnsupported"},
      {UpdateOs::windows, UpdateArch::x86_64, InstallKind::unknown, std::nullopt, "updatePlatformUnsupported"},
  };
  for (const Case& c : cases) {
    state::InstallContext context;
    context.os = c.os;
    context.arch = c.arch;
    context.install_kind = c.kind;
    context.executable = c.exe;
    auto gate = check_update_install_supported(context);
    if (!c.refused) {
      EXPECT_TRUE(gate) << to_word(c.kind) << " " << (c.exe ? c.exe->string() : "");
    } else {
      // ASSERT rather than EXPECT, since the next lines read error(), which is there only when the
      // gate refused.
      ASSERT_FALSE(gate) << to_word(c.kind);
      EXPECT_EQ(gate.error().code, c.refused) << to_word(c.kind) << " " << (c.exe ? c.exe->string() : "");
      EXPECT_TRUE(gate.error().details.empty());
    }
  }
  // This build's own copy is a form without an install road.
  EXPECT_EQ(check_update_install_supported(state::current_install_context()).error().code, "updatePlatformUnsupported");
}

// Codes are compared whole and with their case: the lower-case spelling of
// updateSourceNotConfigured falls through to retry. So does updateMirrorChyanDownloadNeedCdk,
// although its neighbours about the CDK lead to checkCdk or waitOrUpgrade. A code without a row of
// its own, such as io, also ends at retry.
TEST(UpdateErrorAction, MapsCodesExactly) {
  const std::pair<const char*, const char*> rows[] = {
      {"updateSourceNotConfigured", "configureUpdateSource"},
      {"updateProviderNotConfigured", "configureUpdateSource"},
      {"updatePortableManualOnly", "useSupportedInstall"},
      {"updateStoreManagedManualOnly", "useSupportedInstall"},
      {"updatePlatformUnsupported", "useSupportedInstall"},
      {"updateMirrorChyanCdkInvalid", "checkCdk"},
      {"updateMirrorChyanCdkMismatched", "checkCdk"},
      {"updateMirrorChyanCdkQuotaExhausted", "waitOrUpgrade"},
      {"updateProviderFixtureUnreadable", "fixFixturePath"},
      {"updateMirrorChyanInvalidChannel", "reportBug"},
      {"updateMirrorChyanDownloadNeedCdk", "retry"},
      {"updateGithubRateLimited", "retry"},
      {"updatesourcenotconfigured", "retry"},
      {"io", "retry"},
  };
  for (auto [code, action] : rows) EXPECT_EQ(update_error_action(code), action) << code;
}

// Newest version first; the provider rank only breaks ties, the lower rank winning. So 1.4.0 at
// rank 0 comes before 1.4.0 at rank 1, while 2.0.0 at rank 1 still beats 1.9.9 at rank 0.
TEST(UpdateCandidates, OrderByVersionThenRank) {
  // The text and the parsed version must agree, as a check reports the text but sorts by the
  // parsed value. The parse result is dereferenced unchecked, so only valid versions may be
  // passed.
  auto candidate = [](const char* v, std::uint64_t rank) {
    UpdateCandidate c;
    c.version_text = v;
    c.version = *parse_version(v);
    c.provider_rank = rank;
    return c;
  };
  // The beta is listed so that both of its bounds are tested: it sorts below its own release 2.0.0
  // and above 1.9.9.
  std::vector<UpdateCandidate> list{candidate("1.9.9", 0), candidate("2.0.0-beta.1", 0), candidate("1.4.0", 1),
                                    candidate("2.0.0", 1), candidate("1.4.0", 0)};
  order_candidates(list);
  std::vector<std::pair<std::string, std::uint64_t>> order;
  for (const auto& c : list) order.emplace_back(c.version_text, c.provider_rank);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint64_t>>{
                       {"2.0.0", 1}, {"2.0.0-beta.1", 0}, {"1.9.9", 0}, {"1.4.0", 0}, {"1.4.0", 1}}));
}

// A name is used only if it stays one plain file on Windows: no folder separator of either kind,
// no drive prefix, no control character, no ".." even in the middle, and no dot or space at the
// end, which Windows would strip. Device names are refused in either case and with an extension
// too (con.exe, LPT1.txt), but COMA.exe passes because a letter, not a digit, follows COM. Names
// outside ASCII are fine.
TEST(UpdateCandidates, OnlyBareFileNamesAreUsedAsTheyAre) {
  const std::pair<const char*, bool> names[] = {
      {"Zindle Vellix_1.2.0_x64-setup.exe", true},
      {"setup.exe", true},
      {"青禾笔记-1.2.0.exe", true},
      {"../setup.exe", false},
      {"a/b.exe", false},
      {"a\\b.exe", false},
      {"C:setup.exe", false},
      {"setup.exe.", false},
      {"setup.exe ", false},
      {"CON", false},
      {"con.exe", false},
      {"LPT1.txt", false},
      {"COM9", false},
      {"COMA.exe", true},
      {"", false},
      {"..", false},
      {"set\tup.exe", false},
      {"set..up.exe", false},
  };
  for (auto [name, bare] : names) EXPECT_EQ(is_bare_file_name(name), bare) << name;
}

// Paths are trimmed, and a blank one counts as unset, so the mirror gets no fixture from three
// spaces.
TEST(UpdateOverrides, ComeFromTheEnvironment) {
  test_support::ScopedEnv env;
  env.set("ZINDLE_VELLIX_UPDATE_OFFLINE", std::nullopt);
  env.set("ZINDLE_VELLIX_UPDATE_GITHUB_MANIFEST_PATH", "  /tmp/gh.json ");
  env.set("ZINDLE_VELLIX_UPDATE_MIRROR_MANIFEST_PATH", "   ");
  UpdateProviderConfig config = read_update_env_overrides();
  EXPECT_EQ(config.github.fixture_path, fs::path("/tmp/gh.json"));
  EXPECT_EQ(config.mirror.fixture_path, std::nullopt);
  EXPECT_FALSE(config.github.offline);
  EXPECT_FALSE(config.mirror.offline);
  // The offline switch is on by being set, whatever it holds: "0" and "false" turn both sources
  // off just as "1" does. Only removing the variable turns it off again.
  for (const char* value : {"", "0", "false", "1"}) {
    env.set("ZINDLE_VELLIX_UPDATE_OFFLINE", value);
    config = read_update_env_overrides();
    EXPECT_TRUE(config.github.offline && config.mirror.offline) << '"' << value << '"';
  }
  // The one set value that does not count: a lone 0xFF byte is not valid UTF-8, and the variable
  // is then treated as unset.
  env.set("ZINDLE_VELLIX_UPDATE_OFFLINE", "\xff");
  EXPECT_FALSE(read_update_env_overrides().mirror.offline);
}

// ---- The check flow ----

UpdateCandidate offered(const char* version, std::uint64_t rank, bool from_github) {
  // The two sources differ on purpose. Only a GitHub offer carries a size and a digest, so a test
  // that merges both can tell from the stored fields which side each came from. In both branches
  // asset_url repeats the source's own address, and the availability flag is set together with it.
  UpdateCandidate c;
  c.version_text = version;
  c.version = *parse_version(version);
  c.provider_rank = rank;
  c.asset_name = from_github ? "Zindle Vellix_setup.exe" : "mirror-package";
  if (from_github) {
    c.github_url = "https://github.example/setup.exe";
    c.asset_url = c.github_url;
    c.github_available = true;
    c.asset_size = 4096;
    // Sixty-four hexadecimal digits, the length of a SHA-256 digest written as text.
    c.asset_sha256 = std::string(64, 'b');
  } else {
    c.mirror_chyan_url = "https://mirror.example/pkg";
    c.asset_url = c.mirror_chyan_url;
    c.mirror_chyan_available = true;
  }
  return c;
}

// Holds the temporary folder, the environment and the list of feeds asked. GoogleTest builds a new
// object for each test, but inside one test the settings and state files carry over from one
// check() to the next, and the tests with several cases rely on prefer() to reset the settings.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // Variables set in the shell that runs the tests would otherwise switch the scripted feeds off
  // or answer in their place.
  void SetUp() override {
    env_.set("ZINDLE_VELLIX_UPDATE_OFFLINE", std::nullopt);
    env_.set("ZINDLE_VELLIX_UPDATE_GITHUB_MANIFEST_PATH", std::nullopt);
    env_.set("ZINDLE_VELLIX_UPDATE_MIRROR_MANIFEST_PATH", std::nullopt);
  }
  fs::path updates() const { return dir_.path() / "updates"; }

  // Replaces the whole settings file with a default-constructed object and these two preferences,
  // so whatever an earlier check stored there, its time stamp included, is overwritten. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  void prefer(CheckSourcePreference check,
              DownloadSourcePreference download = DownloadSourcePreference::mirror_chyan_first) {
    state::StoredUpdateSettings s;
    s.check_source_preference = check;
    s.download_source_preference = download;
    ASSERT_TRUE(core::write_json_atomic(state::settings_file_path(updates()), s));
  }

  // Runs a check whose feeds answer `github` and `mirror`; records which were asked.
  core::Result<UpdateCheckResult> check(ProviderOutcome github, ProviderOutcome mirror,
                                        const state::InstallContext& context = windows_installer(),
                                        const std::string& version = "1.0.0") {
    // Each check starts a new list, so a test may call this repeatedly and compare only the latest
    // round.
    asked_.clear();
    ReleaseFeeds feeds;
    // The outcome is captured by value, so the callback owns its answer. The rank goes into the
    // record, so asked_ shows both the order of the calls and the rank handed out: "GitHub@0" was
    // asked first, "GitHub@1" second.
    feeds.github = [&, github](const UpdateCheckContext& ctx, const GithubSourceConfig&, std::uint64_t rank) {
      asked_.push_back("GitHub@" + std::to_string(rank));
      // EXPECT, because ASSERT returns without a value and cannot be used in a callback that has
      // to return an outcome.
      EXPECT_EQ(ctx.install_context.current_version, version);
      return github;
    };
    feeds.mirror = [&, mirror](const UpdateCheckContext&, const MirrorSourceConfig& cfg, std::uint64_t rank) {
      asked_.push_back("MirrorChyan@" + std::to_string(rank));
      // Shows that the key put into the config below reaches the mirror feed unchanged.
      EXPECT_EQ(cfg.mirror_chyan_cdk, "cdk-1");
      return mirror;
    };
    // Read anew for each check, so a variable set through env_ between two calls takes effect on
    // the second.
    UpdateProviderConfig config = read_update_env_overrides();
    config.mirror.mirror_chyan_cdk = "cdk-1";
    return run_update_check(updates(), config, true, version, context, feeds);
  }

  // Read back from disk, so the tests see what was saved and not only what was returned. The parse
  // result is dereferenced unchecked: call this only after something has written the state.
  UpdateStateDto stored_state() {
    return *parse_update_state(test_support::read_text(state::state_file_path(updates())));
  }
  state::StoredUpdateSettings stored_settings() { return *state::load_update_settings_file(updates()); }

  TempDir dir_{"check"};
  test_support::ScopedEnv env_;
  std::vector<std::string> asked_;
};

// Both feeds offer 1.5.0, and the result combines them. GitHub's blank notes give way to the
// mirror's, and one side marking the release mandatory is enough. The download preference, not the
// check order, picks the recommended source: GitHub is asked first here, yet the mirror's address
// is the one returned.
TEST_F(UpdateCheckTest, EqualReleasesMergeAndTheDownloadPreferenceRecommends) {
  prefer(CheckSourcePreference::github_first, DownloadSourcePreference::mirror_chyan_first);
  UpdateCandidate github = offered("1.5.0", 0, true);
  github.release_notes = "   ";
  github.asset_size = 0;
  UpdateCandidate mirror = offered("1.5.0", 1, false);
  mirror.release_notes = "修复若干问题";
  mirror.asset_size = 12345;
  mirror.mandatory = true;
  auto result = check(github, mirror);
  ASSERT_TRUE(result) << core::to_debug_string(result.error());
  EXPECT_EQ(asked_, (std::vector<std::string>{"GitHub@0", "MirrorChyan@1"}));
  EXPECT_EQ(result->status, UpdateCheckStatus::available);
  EXPECT_EQ(result->latest_version, "1.5.0");
  EXPECT_EQ(result->release_notes, "修复若干问题");
  EXPECT_TRUE(result->mandatory);
  EXPECT_TRUE(result->can_download_from_github);
  EXPECT_TRUE(result->can_download_from_mirror_chyan);
  EXPECT_EQ(result->recommended_source, UpdateSource::mirror_chyan);
  EXPECT_EQ(result->asset_url, "https://mirror.example/pkg");

  UpdateStateDto s = stored_state();
  EXPECT_EQ(s.status, UpdateStatus::available);
  EXPECT_EQ(s.source, UpdateSource::mirror_chyan);
  EXPECT_EQ(s.asset_size, 12345u);
  EXPECT_EQ(s.asset_name, "mirror-package");
  // The size, name and address are the mirror's, but the digest is GitHub's, because the mirror's
  // candidate has none. The merge has to keep it, or the stored package would have no digest to
  // compare with.
  EXPECT_EQ(s.asset_sha256, std::string(64, 'b'));
  EXPECT_EQ(s.asset_url, "https://mirror.example/pkg");
  EXPECT_TRUE(stored_settings().last_auto_check_at);
}

// Covers which feeds are asked and whose answer counts. The two sources are not symmetric:
// "nothing newer" from the mirror asked first ends the check, even with 9.0.0 waiting at GitHub,
// while the same answer from GitHub still lets the mirror be asked.
TEST_F(UpdateCheckTest, WhoAnswersDecidesTheOutcome) {
  struct Case {
    const char* name;
    CheckSourcePreference order;
    ProviderOutcome github, mirror;
    std::vector<std::string> asked;
    UpdateCheckStatus status;
    // nullptr when no newer release is expected; the loop then also expects the stored state to be
    // idle.
    const char* latest;
  };
  const core::AppError rate_limited = core::new_app_error("updateGithubRateLimited", "GitHub 请求过于频繁");
  const Case cases[] = {
      {"the mirror first says nothing newer: GitHub is not asked",
       CheckSourcePreference::mirror_chyan_first,
       offered("9.0.0", 1, true),
       NothingNewer{},
       {"MirrorChyan@0"},
       UpdateCheckStatus::not_available,
       nullptr},
      {"GitHub first says nothing newer: the mirror is still asked",
       CheckSourcePreference::github_first,
       NothingNewer{},
       offered("1.5.0", 1, false),
       {"GitHub@0", "MirrorChyan@1"},
       UpdateCheckStatus::available,
       "1.5.0"},
      {"a GitHub failure is dropped when the mirror answers",
       CheckSourcePreference::github_first,
       rate_limited,
       NothingNewer{},
       {"GitHub@0", "MirrorChyan@1"},
       UpdateCheckStatus::not_available,
       nullptr},
      {"the newest release wins whatever the order",
       CheckSourcePreference::mirror_chyan_first,
       offered("1.6.0", 1, true),
       offered("1.5.0", 0, false),
       {"MirrorChyan@0", "GitHub@1"},
       UpdateCheckStatus::available,
       "1.6.0"},
  };
  for (const Case& c : cases) {
    prefer(c.order);
    auto result = check(c.github, c.mirror);
    ASSERT_TRUE(result) << c.name << ": " << core::to_debug_string(result.error());
    EXPECT_EQ(asked_, c.asked) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
    EXPECT_EQ(result->latest_version, c.latest ? std::optional<std::string>(c.latest) : std::nullopt) << c.name;
    UpdateStateDto s = stored_state();
    // The result and the state use different words for the same outcome: not_available is
    // returned, idle is stored.
    EXPECT_EQ(s.status, c.latest ? UpdateStatus::available : UpdateStatus::idle) << c.name;
    // Holds for the rate-limited row too: once the other source has answered, the dropped failure
    // leaves no trace in the state.
    EXPECT_EQ(s.last_error, std::nullopt) << c.name;
    // GitHub offers 1.6.0 and the mirror 1.5.0. prefer() leaves the download preference at mirror
    // first, but the mirror's address belongs to the older release and must not be offered for the
    // newer one.
    if (c.latest && std::string(c.latest) == "1.6.0") {
      EXPECT_FALSE(result->can_download_from_mirror_chyan) << "another version contributes nothing";
    }
  }
}

// A failed check is both returned and saved: the state turns to failed and holds the code, the
// action that update_error_action gives for it, and the recoverable mark.
TEST_F(UpdateCheckTest, FailuresAreStoredWithTheirAction) {
  struct Case {
    const char* name;
    CheckSourcePreference order;
    bool offline;
    ProviderOutcome mirror;
    state::InstallContext context;
    const char* code;
    const char* action;
    // The sources named in the error's details, in the order the check preference puts them;
    // nullptr when the install gate refuses first and no source list is expected.
    const char* providers;
  };
  state::InstallContext portable = windows_installer();
  portable.install_kind = InstallKind::windows_portable;
  const Case cases[] = {
      {"both offline, GitHub first", CheckSourcePreference::github_first, true, NothingNewer{}, windows_installer(),
       "updateSourceNotConfigured", "configureUpdateSource", "GitHub,MirrorChyan"},
      {"both offline, mirror first", CheckSourcePreference::mirror_chyan_first, true, NothingNewer{},
       windows_installer(), "updateSourceNotConfigured", "configureUpdateSource", "MirrorChyan,GitHub"},
      {"a portable copy asks nobody", CheckSourcePreference::github_first, false, NothingNewer{}, portable,
       "updatePortableManualOnly", "useSupportedInstall", nullptr},
  };
  for (const Case& c : cases) {
    prefer(c.order);
    // The empty string is enough to switch both sources off, as being set is what counts; nullopt
    // removes the variable again for the portable row.
    env_.set("ZINDLE_VELLIX_UPDATE_OFFLINE", c.offline ? std::optional<std::string>("") : std::nullopt);
    auto result = check(NothingNewer{}, c.mirror, c.context);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
    if (c.providers) {
      EXPECT_EQ(result.error().details.at("providers"), c.providers) << c.name;
      EXPECT_EQ(result.error().message, "更新源尚未配置，当前阶段仅支持本地测试清单注入");
    }
    // Neither being offline nor a refused install form may reach a feed.
    EXPECT_TRUE(asked_.empty()) << c.name;
    UpdateStateDto s = stored_state();
    EXPECT_EQ(s.status, UpdateStatus::failed) << c.name;
    ASSERT_TRUE(s.last_error) << c.name;
    EXPECT_EQ(s.last_error->code, c.code);
    EXPECT_EQ(s.last_error->action, c.action) << c.name;
    EXPECT_TRUE(s.last_error->recoverable);
    // A failed check is stamped as well. prefer() rewrote the settings at the top of this round,
    // so the stamp comes from this row's check.
    EXPECT_TRUE(stored_settings().last_auto_check_at) << c.name;
  }

  // GitHub switched off, the mirror refusing the key: the mirror's error is the answer.
  env_.set("ZINDLE_VELLIX_UPDATE_OFFLINE", std::nullopt);
  prefer(CheckSourcePreference::github_first);
  // Here GitHub's feed is asked and itself answers "not configured". That error only says the
  // source is absent, so it yields to the mirror's although GitHub came first. When both sources
  // fail for real, as in the next test, the error of the one asked first is returned.
  auto cdk = check(provider_not_configured_error(kGithubProvider),
                   core::new_app_error("updateMirrorChyanCdkInvalid", "Mirror酱 CDK 无效"));
  ASSERT_FALSE(cdk);
  EXPECT_EQ(cdk.error().code, "updateMirrorChyanCdkInvalid");
  EXPECT_EQ(stored_state().last_error->action, "checkCdk");
}

// A failed check must not cost the user a package already downloaded: its path, time and version
// stay in the state. A successful check that finds 1.5.0 drops the path and the time, since they
// belong to 1.4.0.
TEST_F(UpdateCheckTest, AFailedCheckKeepsTheKnownPackageAndASuccessForgetsIt) {
  // Nothing calls prefer() before the first check, so it runs without a settings file and with the
  // default order.
  UpdateStateDto before = state::fresh_update_state("1.0.0");
  before.status = UpdateStatus::downloaded;
  before.asset_path = (updates() / "downloads" / "1.4.0" / "setup.exe").string();
  write_text(*before.asset_path, "x");
  before.downloaded_at = core::now_utc();
  before.install_kind = InstallKind::windows_nsis;
  before.latest_version = "1.4.0";
  ASSERT_TRUE(state::save_update_state(updates(), before));

  auto failed = check(core::new_app_error("updateGithubApi", "GitHub 接口错误"),
                      core::new_app_error("updateMirrorChyanApi", "Mirror酱 接口错误"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "updateMirrorChyanApi");  // mirror asked first by default
  UpdateStateDto s = stored_state();
  EXPECT_EQ(s.status, UpdateStatus::failed);
  EXPECT_EQ(s.asset_path, before.asset_path);
  EXPECT_EQ(s.downloaded_at, before.downloaded_at);
  EXPECT_EQ(s.latest_version, "1.4.0");
  // The install kind is not carried over with the rest of the package.
  EXPECT_EQ(s.install_kind, std::nullopt);

  // An offer that belongs to neither source: no GitHub address, and neither availability flag set.
  // With nothing to recommend, the result and the state name no source, and the candidate's own
  // asset_url is passed on as it is.
  UpdateCandidate bare = offered("1.5.0", 0, true);
  bare.github_available = false;
  bare.github_url = std::nullopt;
  bare.asset_url = "https://somewhere.example/pkg";
  prefer(CheckSourcePreference::github_first);
  auto ok = check(bare, NothingNewer{});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->recommended_source, std::nullopt);
  EXPECT_EQ(ok->asset_url, "https://somewhere.example/pkg");
  s = stored_state();
  EXPECT_EQ(s.status, UpdateStatus::available);
  EXPECT_EQ(s.source, std::nullopt);
  EXPECT_EQ(s.asset_path, std::nullopt);
  EXPECT_EQ(s.downloaded_at, std::nullopt);
  EXPECT_EQ(s.last_error, std::nullopt);
}

// "banana" does not parse as a version, so the check fails before any feed is asked. The state on
// disk already says checking, as an interrupted run would leave it, and this early way out must
// still turn it to failed.
TEST_F(UpdateCheckTest, AnEarlyFailureNeverLeavesTheStateChecking) {
  UpdateStateDto checking = state::fresh_update_state("banana");
  checking.status = UpdateStatus::checking;
  ASSERT_TRUE(state::save_update_state(updates(), checking));
  auto result = check(NothingNewer{}, NothingNewer{}, windows_installer(), "banana");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "updateVersionInvalid");
  EXPECT_TRUE(asked_.empty());
  UpdateStateDto s = stored_state();
  EXPECT_EQ(s.status, UpdateStatus::failed);
  EXPECT_EQ(s.last_error->code, "updateVersionInvalid");
  EXPECT_EQ(s.last_error->action, "retry");
  EXPECT_TRUE(stored_settings().last_auto_check_at) << "stamped, so the automatic check waits its interval";
}

// The file is written by hand with values that differ from a plain default object. Interval 0,
// channel beta and autoCheck false must all survive the check, which may only add lastAutoCheckAt.
TEST_F(UpdateCheckTest, TheStampChangesOnlyTheLastCheckTime) {
  write_text(state::settings_file_path(updates()), R"({"checkIntervalHours":0,"channel":"beta","autoCheck":false})");
  ASSERT_TRUE(check(NothingNewer{}, NothingNewer{}));
  // Parsed as plain JSON and not through load_update_settings_file, so that the test sees the
  // file's own members.
  auto value = json::parse(test_support::read_text(state::settings_file_path(updates())));
  EXPECT_EQ(value->find("checkIntervalHours")->as_u64(), 0u);
  EXPECT_EQ(value->find("autoCheck")->as_bool(), false);
  EXPECT_EQ(value->find("channel")->as_string(), "beta");
  EXPECT_TRUE(value->find("lastAutoCheckAt")->is_string());
}

// A manifest file takes the place of a source's feed, and it does so even while offline is set.
// The second half calls read_manifest_fixture directly to cover the address choice, the version
// rules and an unreadable file.
TEST_F(UpdateCheckTest, ManifestFilesStandInForTheFeeds) {
  const std::string digest(64, 'c');
  // A null mirror_url writes a JSON null, which is how a manifest says that the asset has no
  // mirror address.
  auto manifest = [&](const char* version, const char* name, const char* github_url, const char* mirror_url) {
    return std::string(R"({"schemaVersion":1,"appId":")") + std::string(state::update_app_id()) +
           R"(","productName":"青禾笔记","channel":"stable","version":")" + version + R"(","tag":"v)" + version +
           R"(","publishedAt":"2025-03-01T08:00:00Z","releaseNotes":"notes","assets":[)"
           R"({"os":"windows","arch":"x86_64","kind":"nsis","name":")" +
           name + R"(","sha256":")" + digest + R"(","size":77,"githubUrl":")" + github_url + R"(","mirrorChyanUrl":)" +
           (mirror_url ? std::string("\"") + mirror_url + "\"" : "null") + "}]}";
  };
  write_text(dir_.path() / "gh.json",
             manifest("1.3.0", "../../evil.exe", "https://g.example/a", "https://mirror.example/a"));
  // GitHub has a fixture and still answers; the mirror has none, so offline leaves it
  // unconfigured. Both downloads are offered all the same, because the one manifest entry carries
  // both addresses.
  env_.set("ZINDLE_VELLIX_UPDATE_OFFLINE", "1");
  env_.set("ZINDLE_VELLIX_UPDATE_GITHUB_MANIFEST_PATH", (dir_.path() / "gh.json").string());
  prefer(CheckSourcePreference::github_first);
  auto result = check(NothingNewer{}, NothingNewer{});
  ASSERT_TRUE(result) << core::to_debug_string(result.error());
  EXPECT_TRUE(asked_.empty()) << "fixture and offline answer, the network is not asked";
  EXPECT_TRUE(result->can_download_from_github);
  EXPECT_TRUE(result->can_download_from_mirror_chyan);
  EXPECT_EQ(result->recommended_source, UpdateSource::mirror_chyan);
  UpdateStateDto s = stored_state();
  EXPECT_EQ(s.asset_name, "zindle-vellix_1.3.0_setup.exe") << "a name with folders is replaced by the built name";
  EXPECT_EQ(s.asset_size, 77u);
  EXPECT_EQ(s.asset_sha256, digest);

  // The same manifest read for the mirror source takes the mirror address.
  UpdateCheckContext ctx;
  // No run_update_check prepares this context, so the parsed current version has to be set by
  // hand; it is what the manifest's version is compared with.
  ctx.install_context = windows_installer();
  ctx.current_version = *parse_version("1.0.0");
  auto as_mirror = read_manifest_fixture(kMirrorProvider, dir_.path() / "gh.json", ctx, 1, true);
  EXPECT_EQ(std::get<UpdateCandidate>(as_mirror).asset_url, "https://mirror.example/a");
  auto as_github = read_manifest_fixture(kGithubProvider, dir_.path() / "gh.json", ctx, 0, false);
  EXPECT_EQ(std::get<UpdateCandidate>(as_github).asset_url, "https://g.example/a");

  // The same version as the installed one counts as nothing newer, not as an error.
  write_text(dir_.path() / "same.json", manifest("1.0.0", "a.exe", "https://g.example/a", nullptr));
  EXPECT_TRUE(std::holds_alternative<NothingNewer>(
      read_manifest_fixture(kGithubProvider, dir_.path() / "same.json", ctx, 0, false)));
  // 1.1.0-beta.1 is newer than 1.0.0, yet it is held back until accept_prerelease is set, although
  // the manifest's channel reads stable.
  write_text(dir_.path() / "beta.json", manifest("1.1.0-beta.1", "a.exe", "https://g.example/a", nullptr));
  EXPECT_TRUE(std::holds_alternative<NothingNewer>(
      read_manifest_fixture(kGithubProvider, dir_.path() / "beta.json", ctx, 0, false)));
  ctx.accept_prerelease = true;
  EXPECT_TRUE(std::holds_alternative<UpdateCandidate>(
      read_manifest_fixture(kGithubProvider, dir_.path() / "beta.json", ctx, 0, false)));

  // An unreadable fixture is an error and does not pass for "nothing newer", so a mistyped path
  // shows up. std::get throws if another outcome is held, which fails the test.
  auto missing = read_manifest_fixture(kGithubProvider, dir_.path() / "missing.json", ctx, 0, false);
  const auto& e = std::get<core::AppError>(missing);
  EXPECT_EQ(e.code, "updateProviderFixtureUnreadable");
  EXPECT_TRUE(e.message.starts_with("无法读取 GitHub 更新测试清单：")) << e.message;
  EXPECT_EQ(e.details.at("provider"), "GitHub");
  EXPECT_EQ(e.details.at("path"), (dir_.path() / "missing.json").string());
}

}  // namespace
}  // namespace zv::updater::check
