// The update download: which package to fetch for a source (the target), the
// streamed download into a ".part" file with its SHA-256 computed on the way,
// retries, cancellation, the mirror-to-GitHub fallback and the state records
// of a download.
//
// A package never stands under its final name before its size and digest were
// checked: the bytes go to the ".part" file beside it, which is renamed only
// after the checks. A body ends as soon as it runs past the size the target
// knows; for a target of unknown size (a mirror-only offer), past the length
// the answer declared; and never past DownloadSettings::size_limit, which a
// target's size or a declared length above it fails before the body. A GitHub package without a published or recorded
// SHA-256 is refused (requireSha256); only the mirror service, which publishes none, may deliver a package checked by
// size alone, and such a package is never handed to the helper (the hand-off requires a recorded digest).
//
// Blocking: call from the blocking pool. The cancel flag may be set from any
// thread; it is read before each attempt, after each body block and after the
// body. The state lock is taken only inside each read and write of state.json.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json/json.h"
#include "updater/check/release_feeds.h"
#include "updater/download/url.h"
#include "updater/records.h"
#include "updater/state/install_context.h"
#include "updater/state/updater_state.h"

namespace zv::updater::download {

struct DownloadTarget {
  std::string version;
  std::string asset_name;
  DownloadUrl url;
  std::filesystem::path path;
  std::filesystem::path part_path;
  std::optional<std::string> sha256;
  std::uint64_t size = 0;  // 0: not known
  UpdateSource source = UpdateSource::github;
  bool require_sha256 = true;
};

struct DownloadConfig {
  std::optional<std::filesystem::path> github_manifest_path;
  std::optional<std::string> mirror_cdk;
};

// The providers asked again at download time (network ones by default; tests
// point them at loopback feeds).
struct DownloadResolvers {
  std::function<core::Result<check::GithubDownload>(const state::InstallContext&, std::string_view expected_version,
                                                    std::string_view expected_asset, std::optional<std::uint64_t> size)>
      github;
  std::function<core::Result<std::string>(const state::InstallContext&, std::string_view current_version,
                                          const std::optional<std::string>& cdk)>
      mirror;
};
DownloadResolvers network_download_resolvers();

// The most a package may take: 2 GiB, the most a release file on GitHub may
// hold, which the mirror service serves copies of.
inline constexpr std::uint64_t kPackageSizeLimit = std::uint64_t{2} << 30;

struct DownloadSettings {
  DownloadHostPolicy policy = default_download_host_policy();
  DownloadClientSettings client;
  std::uint64_t size_limit = kPackageSizeLimit;  // tests make it small
  std::array<std::chrono::milliseconds, 3> retry_delays{std::chrono::seconds(1), std::chrono::seconds(3),
                                                        std::chrono::seconds(8)};
};

struct DownloadProgressPayload {
  std::string version;
  std::string asset_name;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<double> percent;
  std::uint64_t bytes_per_second = 0;
  UpdateSource source = UpdateSource::github;
};
void write_json(json::Writer& w, const DownloadProgressPayload& p);
using EmitProgress = std::function<void(const DownloadProgressPayload&)>;

struct DownloadResult {
  std::string version;
  std::string asset_path;
  UpdateSource source = UpdateSource::github;
};
void write_json(json::Writer& w, const DownloadResult& r);  // status "downloaded" first

// The GitHub manifest file of the test seams (test_seams.h; none in the
// application) and the mirror key.
DownloadConfig read_download_config(std::optional<std::string> mirror_cdk);

core::Result<DownloadTarget> resolve_download_target(const DownloadConfig& config,
                                                     const std::filesystem::path& updates_dir,
                                                     const UpdateStateDto& state, UpdateSource source,
                                                     const state::InstallContext& context,
                                                     const DownloadResolvers& resolvers,
                                                     const DownloadHostPolicy& policy);

bool is_retryable_download_error(const core::AppError& error);
std::filesystem::path partial_download_path(const std::filesystem::path& final_path);
std::uint64_t average_bytes_per_second(std::uint64_t bytes, std::chrono::steady_clock::time_point start);
DownloadProgressPayload build_download_progress(const DownloadTarget& target, std::uint64_t received, bool has_total,
                                                std::uint64_t total, std::uint64_t speed);
// Whether the file at the target's path is the complete package;
// updateDownloadMissingSha256 when it cannot be told and a digest is required.
core::Result<bool> verify_file_sha256(const DownloadTarget& target);
core::AppError size_mismatch_error(std::uint64_t expected, std::uint64_t actual);
core::AppError hash_mismatch_error(std::string_view expected, std::string_view actual);

core::Result<DownloadResult> download_update(const std::filesystem::path& updates_dir, const UpdateStateDto& state,
                                             const DownloadTarget& target, const std::atomic<bool>& cancel,
                                             const EmitProgress& emit, const DownloadSettings& settings);

UpdateStateDto failed_download_state(const UpdateStateDto& state, const core::AppError& error);
UpdateStateDto failed_download_state_with_target(const UpdateStateDto& state, const DownloadTarget& target,
                                                 const core::AppError& error);
std::string_view download_error_action(std::string_view code);

// Everything one download job needs besides the state file.
struct DownloadJob {
  std::filesystem::path updates_dir;
  std::string running_version;
  state::InstallContext context;
  std::optional<std::string> mirror_cdk;
  std::optional<UpdateSource> source;
  std::shared_ptr<std::atomic<bool>> cancel;
  EmitProgress emit;
  DownloadResolvers resolvers = network_download_resolvers();
  DownloadSettings settings;
};

core::Result<DownloadResult> start_update_download(const DownloadConfig& config, const DownloadJob& job,
                                                   UpdateStateDto state);
// Loads the state, runs the download and releases `claim` when it ends.
core::Result<DownloadResult> run_update_download_job(const DownloadJob& job, state::UpdateTaskGuard claim);

}  // namespace zv::updater::download
