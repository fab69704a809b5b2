// The release feeds over the network: the GitHub releases API (the latest
// release of the application's repository). The feed's base address and the
// default repository are build settings; tests point the feed at a loopback
// server through the `base` argument.
//
// Requests use a new client per call with the User-Agent
// "zindle-vellix-updater", a 10 s connect and a 15 s request time-out, and
// are never retried. They block: call them from the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "updater/check/check.h"

namespace zv::updater::check {

struct GithubApiAsset {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;
  std::optional<std::string> digest;
};

struct GithubApiRelease {
  std::string tag_name;
  std::optional<std::string> name;
  std::optional<std::string> body;
  std::vector<GithubApiAsset> assets;
};

// Where the feed lives (scheme and host, no trailing slash) and the default repository.
struct GithubFeedSettings {
  std::string api_base;
  std::string default_repo;
};
GithubFeedSettings github_feed_settings();

// ZINDLE_VELLIX_UPDATE_GITHUB_REPO when it is owner/name of letters, digits,
// '.', '-' and '_'; else the default repository.
std::string github_repository(const GithubFeedSettings& settings);

// "sha256:" and 64 hexadecimal digits -> the digits in lower case.
std::optional<std::string> parse_sha256_digest(std::string_view text);

core::Result<GithubApiRelease> fetch_github_release(const GithubFeedSettings& settings);
ProviderOutcome check_github_release(const GithubFeedSettings& settings, const UpdateCheckContext& context,
                                     std::uint64_t rank);

// ---- The mirror service ----

struct MirrorChyanApiData {
  std::string version_name;
  std::optional<std::uint64_t> version_number;
  std::optional<std::string> url;
  std::optional<std::string> channel;
  std::optional<std::string> os;
  std::optional<std::string> arch;
  std::optional<std::string> release_note;
};

struct MirrorFeedSettings {
  std::string api_base;
  std::string default_resource_id;
};
MirrorFeedSettings mirror_feed_settings();

// ZINDLE_VELLIX_MIRROR_CHYAN_RES_ID when it is letters, digits, '.', '-' and
// '_'; else the build's resource id.
std::string mirror_resource_id(const MirrorFeedSettings& settings);
std::string_view mirror_os_word(UpdateOs os);
std::string_view mirror_arch_word(UpdateArch arch);
core::AppError map_mirror_chyan_code(std::int32_t code, std::string_view msg);

// The one request; errors never carry the request address (it holds the key).
core::Result<MirrorChyanApiData> query_mirror_chyan(const MirrorFeedSettings& settings,
                                                    std::string_view current_version, std::string_view os,
                                                    std::string_view arch, const std::optional<std::string>& cdk);
ProviderOutcome check_mirror_chyan(const MirrorFeedSettings& settings, const MirrorSourceConfig& config,
                                   const UpdateCheckContext& context, std::uint64_t rank);

// ---- Download time: the feeds asked again for the package to fetch ----

// What the GitHub release offers for the expected package.
struct GithubDownload {
  std::string name;
  std::string url;
  std::optional<std::string> sha256;  // the release file's digest, 64 lower-case digits
  std::uint64_t size = 0;
};

// The latest release must be the expected version (updateDownloadVersionMismatch);
// the file of the expected name, else the first that suits the copy
// (updateManifestAssetNotFound); its size the expected one when given
// (updateDownloadAssetMismatch).
core::Result<GithubDownload> resolve_github_download(const GithubFeedSettings& settings,
                                                     const state::InstallContext& context,
                                                     std::string_view expected_version, std::string_view expected_asset,
                                                     std::optional<std::uint64_t> expected_size);
// The mirror's download address; updateMirrorChyanDownloadNeedCdk when it gives none.
core::Result<std::string> resolve_mirror_chyan_download(const MirrorFeedSettings& settings,
                                                        const state::InstallContext& context,
                                                        std::string_view current_version,
                                                        const std::optional<std::string>& cdk);

// Guesses an asset's platform and form from its file name.
struct ClassifiedAsset {
  UpdateOs os;
  UpdateArch arch;
  InstallKind kind;
};
std::optional<ClassifiedAsset> classify_release_asset(std::string_view name);

// The feeds of this build.
ReleaseFeeds network_release_feeds();

}  // namespace zv::updater::check
