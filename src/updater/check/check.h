// One update check: ask the release sources (GitHub releases and the mirror
// service, or local manifest files standing in for them) in the user's order,
// pick and merge the best offered release, and record the outcome in
// state.json and settings.json.
//
// A source answers a ProviderOutcome: a failure, nothing newer, or one
// UpdateCandidate (the release and the one package this copy would download).
// Before any source is asked the install-form gate refuses copies that may not
// update themselves. Every check that gets that far stamps lastAutoCheckAt
// (re-reading settings.json and changing only that value) and leaves the state
// available, idle or failed, never checking.
//
// run_update_check blocks (file locks, network); call it from the blocking
// pool or the automatic check thread while holding the update task slot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.h"
#include "core/time.h"
#include "updater/records.h"
#include "updater/state/install_context.h"
#include "updater/version.h"

namespace zv::updater::check {

inline constexpr std::string_view kGithubProvider = "GitHub";
inline constexpr std::string_view kMirrorProvider = "MirrorChyan";

struct UpdateCandidate {
  std::string version_text;
  Version version;
  std::string asset_name;
  std::optional<std::string> release_notes;
  std::optional<std::string> asset_sha256;
  std::optional<std::string> asset_url;
  std::optional<std::string> mirror_chyan_url;
  std::optional<std::string> github_url;
  std::uint64_t provider_rank = 0;
  std::uint64_t asset_size = 0;
  bool mandatory = false;
  bool mirror_chyan_available = false;
  bool github_available = false;
};

struct NothingNewer {};
using ProviderOutcome = std::variant<core::AppError, NothingNewer, UpdateCandidate>;

struct MirrorSourceConfig {
  std::optional<std::filesystem::path> fixture_path;
  std::optional<std::string> mirror_chyan_cdk;
  bool offline = false;
};
struct GithubSourceConfig {
  std::optional<std::filesystem::path> fixture_path;
  bool offline = false;
};
struct UpdateProviderConfig {
  MirrorSourceConfig mirror;
  GithubSourceConfig github;
};

struct UpdateCheckContext {
  UpdateStateDto state;
  state::InstallContext install_context;
  Version current_version;
  bool accept_prerelease = false;
};

// The network side of each source, asked when neither a fixture nor the
// offline switch answers for it.
struct ReleaseFeeds {
  std::function<ProviderOutcome(const UpdateCheckContext&, const GithubSourceConfig&, std::uint64_t rank)> github;
  std::function<ProviderOutcome(const UpdateCheckContext&, const MirrorSourceConfig&, std::uint64_t rank)> mirror;
};

// ---- Install-form gate ----
// Nothing when the copy may update itself, else updatePlatformUnsupported,
// updatePortableManualOnly or updateStoreManagedManualOnly.
core::Status check_update_install_supported(const state::InstallContext& context);

// ---- Candidates ----
// Higher version first; equal versions by lower provider_rank; stable.
void order_candidates(std::vector<UpdateCandidate>& candidates);
// Whether a file name from a reply or manifest may be used as it is: a bare
// name without separators, "..", control characters, a device name, or a
// trailing dot or space.
bool is_bare_file_name(std::string_view name);

// ---- Overrides, fixtures and error actions ----
// The trimmed value of an environment variable, or none (unset or blank).
std::optional<std::string> env_var_string(const char* name);
// From ZINDLE_VELLIX_UPDATE_MIRROR_MANIFEST_PATH and ZINDLE_VELLIX_UPDATE_OFFLINE,
// and the GitHub manifest file of the test seams (test_seams.h) when installed.
UpdateProviderConfig read_update_env_overrides();
core::AppError provider_not_configured_error(std::string_view provider);
// updatePortableManualOnly and updateStoreManagedManualOnly: copies that update by hand.
core::AppError portable_manual_only_error();
core::AppError store_managed_manual_only_error();
ProviderOutcome read_manifest_fixture(std::string_view provider, const std::filesystem::path& path,
                                      const UpdateCheckContext& context, std::uint64_t rank, bool prefer_mirror);
std::string update_error_action(std::string_view code);
UpdateStateDto failed_check_state(const UpdateCheckContext& context, UpdateChannel channel, const core::AppError& error,
                                  core::Timestamp now);

// ---- The check ----
core::Result<UpdateCheckResult> run_update_check(const std::filesystem::path& updates_dir,
                                                 const UpdateProviderConfig& config, bool manual,
                                                 std::string_view running_version,
                                                 const state::InstallContext& install_context,
                                                 const ReleaseFeeds& feeds);

}  // namespace zv::updater::check
