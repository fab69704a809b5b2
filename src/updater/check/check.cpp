/*
 * Turns stored settings, stored state and the answers of two release sources into one saved
 * verdict. run_update_check gathers what it loaded into an UpdateCheckContext, passes the install
 * gate, then lets ask query the sources in preference order, each answering with a failure,
 * nothing newer or a candidate. Candidates are sorted, those that share the top version are merged
 * into one, and a download address is chosen from the merged record. Failures matter when no
 * source gave a usable answer. Each ending stamps the check time before it saves the state, so
 * that order holds for success and failure alike.
 */
#include "updater/check/check.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "updater/check/manifest.h"
#include "updater/state/settings.h"
#include "updater/state/state_file.h"
#include "updater/test_seams.h"

namespace zv::updater::check {

namespace fs = std::filesystem;

namespace {

// Absent and whitespace-only text count the same, so a release note of "  " neither blocks a
// better one during merging nor reaches the result.
bool is_blank(const std::optional<std::string>& text) { return !text || core::trim_unicode_whitespace(*text).empty(); }

// Ending for failures before an UpdateCheckContext exists, when settings, state or the running
// version could not be read. With no loaded state to carry over, the failed state is built from
// the version text alone. Both writes may fail without effect on the answer: the caller still gets
// the error that stopped the check.
core::Result<UpdateCheckResult> fail_early(const fs::path& updates_dir, std::string_view running_version,
                                           core::AppError error, core::Timestamp now) {
  // Best effort: the caller marked the state as checking; leave it failed and
  // stamp the check so that the automatic check does not repeat every minute.
  (void)state::stamp_last_auto_check(updates_dir, now);
  UpdateStateDto failed = state::failed_update_state(
      running_version, state::new_update_error(error.code, error.message, update_error_action(error.code)));
  // Same instant as the stamp above, so settings and state agree on when the check ran.
  failed.checked_at = now;
  (void)state::save_update_state(updates_dir, failed);
  return std::unexpected(std::move(error));
}

// Decides who answers for a source. A fixture file wins even when offline is set, so local
// manifests work without network access; offline or a missing feed then gives the "not configured"
// error, which run_update_check ranks below real failures.
ProviderOutcome ask(std::string_view provider, const UpdateCheckContext& context, std::uint64_t rank,
                    const std::optional<fs::path>& fixture, bool offline,
                    const std::function<ProviderOutcome()>& network) {
  // The last argument is true for the mirror alone, which makes its fixture candidates prefer the
  // mirror address over the GitHub one.
  if (fixture) return read_manifest_fixture(provider, *fixture, context, rank, provider == kMirrorProvider);
  if (offline) return provider_not_configured_error(provider);
  if (!network) return provider_not_configured_error(provider);
  return network();
}

}  // namespace

// Name used when the manifest's own is unusable. For version 1.4.0 the kinds give
// zindle-vellix_1.4.0_setup.exe, zindle-vellix_1.4.0.exe and zindle-vellix_1.4.0.app.zip.
std::string built_asset_name(std::string_view version, AssetKind kind) {
  switch (kind) {
    case AssetKind::nsis:
      return fmt::format("zindle-vellix_{}_setup.exe", version);
    case AssetKind::portable_exe:
      return fmt::format("zindle-vellix_{}.exe", version);
    // Leaves the switch for the return below it, so the function has a value to return on every
    // path.
    case AssetKind::app_zip:
      break;
  }
  return fmt::format("zindle-vellix_{}.app.zip", version);
}

core::AppError portable_manual_only_error() {
  return core::new_app_error("updatePortableManualOnly", "当前便携版仅支持手动下载更新包后覆盖升级");
}

core::AppError store_managed_manual_only_error() {
  return core::new_app_error("updateStoreManagedManualOnly",
                             "此版本由 Microsoft Store 管理更新，请在 Microsoft Store 中获取更新");
}

// The platform is tested before the install form, so an unsupported system or processor gets the
// platform error even for a portable copy or a development build.
core::Status check_update_install_supported(const state::InstallContext& context) {
  if (context.os == UpdateOs::unsupported || context.arch == UpdateArch::unsupported) {
    return std::unexpected(platform_unsupported_error());
  }
  switch (context.install_kind) {
    case InstallKind::windows_nsis:
    case InstallKind::macos_app_bundle:
      return {};
    case InstallKind::windows_portable:
      return std::unexpected(portable_manual_only_error());
    case InstallKind::windows_msix:
      return std::unexpected(store_managed_manual_only_error());
    case InstallKind::unknown:
      break;
  }
  // An unknown install form still passes when the executable lies under a target/debug folder,
  // with either slash style. Without a known executable path it is refused.
  if (context.executable) {
    const std::string text = core::utf8_lossy(context.executable->string());
    if (text.find("target/debug") != std::string::npos || text.find("target\\debug") != std::string::npos) return {};
  }
  return std::unexpected(platform_unsupported_error());
}

// After sorting, the front element is the release to offer: 2.1.0 at rank 1 comes before 2.0.0 at
// rank 0, while two entries of 2.1.0 are ordered by rank. The merge in run_update_check relies on
// this, since the front entry's fields win over those of its equals.
void order_candidates(std::vector<UpdateCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const UpdateCandidate& a, const UpdateCandidate& b) {
    if (auto c = compare_versions(a.version, b.version); c != 0) return c > 0;
    return a.provider_rank < b.provider_rank;
  });
}

// Refuses instead of repairing; read_manifest_fixture then falls back to built_asset_name. Bytes
// above 0x7F pass, so names in other scripts are accepted. The early test for an empty name also
// makes the later calls to back() valid.
bool is_bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') {
      return false;
    }
  }
  // Two dots in a row are refused anywhere, so "a..b.zip" fails as well as "..".
  if (name.find("..") != std::string_view::npos) return false;
  // Windows drops a trailing dot or space when it opens a path, so the file on disk would carry
  // another name than the one recorded.
  if (name.back() == '.' || name.back() == ' ') return false;
  // Device names of Windows, with or without an extension.
  std::string stem = core::ascii_upper(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view d : kDevices) {
    if (stem == d) return false;
  }
  // Exactly four characters, so COM1.zip is refused while COM10.zip passes. The stem ends at the
  // first dot and has lost its trailing spaces, so "com1 .tar.zip" is refused too.
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9') {
    return false;
  }
  return true;
}

// The value is decoded leniently before trimming, so bytes that are not valid UTF-8 do not make
// the variable count as unset.
std::optional<std::string> env_var_string(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  std::string text(core::trim_unicode_whitespace(core::utf8_lossy(raw)));
  if (text.empty()) return std::nullopt;
  return text;
}

// Sets fixture paths and offline switches; the mirror's cdk stays empty here. One variable drives
// the offline switch of both sources.
UpdateProviderConfig read_update_env_overrides() {
  UpdateProviderConfig config;
  // Presence counts, not content: a value of "0" switches offline on as well. A value that is not
  // valid UTF-8 is ignored.
  auto offline = [] {
    const char* raw = std::getenv("ZINDLE_VELLIX_UPDATE_OFFLINE");
    return raw != nullptr && core::is_valid_utf8(raw);
  };
  if (auto path = env_var_string("ZINDLE_VELLIX_UPDATE_MIRROR_MANIFEST_PATH")) config.mirror.fixture_path = *path;
  config.mirror.offline = offline();
  if (const UpdateTestSeams* seams = update_test_seams(); seams && seams->github_manifest_path) {
    if (auto path = seams->github_manifest_path()) config.github.fixture_path = *path;
  }
  config.github.offline = offline();
  return config;
}

// The "provider" detail is read back by run_update_check when it lists the sources that are not
// set up.
core::AppError provider_not_configured_error(std::string_view provider) {
  return core::app_error_with_detail(
      core::new_app_error("updateProviderNotConfigured", fmt::format("{} 更新源尚未配置测试清单", provider)),
      "provider", provider);
}

// Reads a local manifest in place of a source's network reply. The package is selected before
// versions are compared, so a manifest without a package for this copy is an error even when its
// release is no newer. Each failure comes back as the AppError alternative of ProviderOutcome.
ProviderOutcome read_manifest_fixture(std::string_view provider, const fs::path& path,
                                      const UpdateCheckContext& context, std::uint64_t rank, bool prefer_mirror) {
  auto bytes = core::read_file(path);
  if (!bytes) {
    core::AppError e =
        core::new_app_error("updateProviderFixtureUnreadable",
                            fmt::format("无法读取 {} 更新测试清单：{}", provider, bytes.error().message));
    e = core::app_error_with_detail(std::move(e), "provider", provider);
    return core::app_error_with_detail(std::move(e), "path", path.string());
  }
  auto manifest = parse_update_manifest(*bytes);
  if (!manifest) return manifest.error();
  auto asset = select_manifest_asset(*manifest, context.install_context, context.install_context.install_kind);
  if (!asset) return asset.error();
  auto version = parse_version(manifest->version);
  if (!version) return version.error();
  if (!is_acceptable_update(*version, context.current_version, context.accept_prerelease)) return NothingNewer{};

  UpdateCandidate c;
  c.version_text = manifest->version;
  c.version = std::move(*version);
  // A name such as "../x.exe" is replaced by the built one, which uses the parsed version and not
  // the manifest's raw text.
  c.asset_name = is_bare_file_name(asset->name) ? asset->name : built_asset_name(to_string(c.version), asset->kind);
  c.release_notes = manifest->release_notes;
  c.asset_sha256 = asset->sha256;
  c.mirror_chyan_url = asset->mirror_chyan_url;
  if (!is_blank(asset->github_url)) c.github_url = asset->github_url;
  // The mirror address is taken when it is preferred and present; otherwise the GitHub one. Both
  // stay in their own fields, because the final address is chosen again after merging.
  if (prefer_mirror && asset->mirror_chyan_url) {
    c.asset_url = asset->mirror_chyan_url;
  } else if (c.github_url) {
    c.asset_url = c.github_url;
  }
  c.provider_rank = rank;
  c.asset_size = asset->size;
  c.mandatory = manifest->mandatory;
  c.mirror_chyan_available = c.mirror_chyan_url.has_value();
  c.github_available = c.github_url.has_value();
  return c;
}

// Maps an error code to the action stored beside it in the state. Codes without a row,
// updateManifestInvalid for instance, give "retry", so a new code needs a row just when retrying
// is the wrong advice.
std::string update_error_action(std::string_view code) {
  struct Row {
    std::string_view code, action;
  };
  static constexpr Row kRows[] = {
      {"updateSourceNotConfigured", "configureUpdateSource"},
      {"updateProviderNotConfigured", "configureUpdateSource"},
      {"updatePlatformUnsupported", "useSupportedInstall"},
      {"updatePortableManualOnly", "useSupportedInstall"},
      {"updateStoreManagedManualOnly", "useSupportedInstall"},
      {"updateMirrorChyanCdkExpired", "checkCdk"},
      {"updateMirrorChyanCdkInvalid", "checkCdk"},
      {"updateMirrorChyanCdkBlocked", "checkCdk"},
      {"updateMirrorChyanCdkMismatched", "checkCdk"},
      {"updateMirrorChyanCdkQuotaExhausted", "waitOrUpgrade"},
      {"updateProviderFixtureUnreadable", "fixFixturePath"},
      {"updateMirrorChyanInvalidParams", "reportBug"},
      {"updateMirrorChyanInvalidOs", "reportBug"},
      {"updateMirrorChyanInvalidArch", "reportBug"},
      {"updateMirrorChyanInvalidChannel", "reportBug"},
  };
  for (const Row& row : kRows) {
    if (row.code == code) return std::string(row.action);
  }
  return "retry";
}

// Starts from the state loaded at the beginning of the check, so values not overwritten here, such
// as those of an earlier found release, survive a failed check. fail_early has no such state and
// builds a new one.
UpdateStateDto failed_check_state(const UpdateCheckContext& context, UpdateChannel channel, const core::AppError& error,
                                  core::Timestamp now) {
  UpdateStateDto s = context.state;
  s.status = UpdateStatus::failed;
  s.current_version = to_string(context.current_version);
  s.channel = channel;
  s.checked_at = now;
  s.last_error = UpdateErrorDto{error.code, error.message, true, update_error_action(error.code)};
  s.install_kind = std::nullopt;
  return s;
}

// Failures reach the caller as errors, but they are also written to the state first. The three
// loads come before the context because each supplies part of it; until they succeed, fail_early
// is the way out.
core::Result<UpdateCheckResult> run_update_check(const fs::path& updates_dir, const UpdateProviderConfig& config,
                                                 bool /*manual*/, std::string_view running_version,
                                                 const state::InstallContext& install_context,
                                                 const ReleaseFeeds& feeds) {
  // Taken once, so the stamp and checked_at are equal however long the network takes.
  const core::Timestamp now = core::now_utc();
  auto settings = state::load_update_settings_file(updates_dir);
  if (!settings) return fail_early(updates_dir, running_version, settings.error(), now);
  auto loaded = state::load_update_state_locked(updates_dir, running_version);
  if (!loaded) return fail_early(updates_dir, running_version, loaded.error(), now);
  auto current = parse_version(running_version);
  if (!current) return fail_early(updates_dir, running_version, current.error(), now);

  UpdateCheckContext context;
  context.state = std::move(*loaded);
  context.install_context = install_context;
  // The version passed in replaces whatever the install context carried, so both version fields of
  // the context describe the same build.
  context.install_context.current_version = std::string(running_version);
  context.current_version = std::move(*current);
  // The beta channel implies prereleases, even with allow_prerelease off.
  context.accept_prerelease = settings->allow_prerelease || settings->channel == UpdateChannel::beta;

  // Ending for failures once the context exists. Unlike fail_early it reports write errors: if the
  // stamp or the state cannot be saved, that error is returned in place of the original one.
  auto failure_ending = [&](const core::AppError& error) -> core::Result<UpdateCheckResult> {
    if (auto stamped = state::stamp_last_auto_check(updates_dir, now); !stamped)
      return std::unexpected(stamped.error());
    if (auto saved = state::save_update_state(updates_dir, failed_check_state(context, settings->channel, error, now));
        !saved) {
      return std::unexpected(saved.error());
    }
    return std::unexpected(error);
  };

  if (auto gate = check_update_install_supported(context.install_context); !gate) return failure_ending(gate.error());

  const bool github_first = settings->check_source_preference == CheckSourcePreference::github_first;
  std::vector<core::AppError> failures;
  std::vector<UpdateCandidate> candidates;
  bool nothing_newer = false;
  std::vector<std::string_view> order = github_first ? std::vector<std::string_view>{kGithubProvider, kMirrorProvider}
                                                     : std::vector<std::string_view>{kMirrorProvider, kGithubProvider};
  // The position in the order becomes the candidate's rank, so on equal versions the source asked
  // first wins.
  for (std::uint64_t rank = 0; rank < order.size(); ++rank) {
    const bool is_github = order[rank] == kGithubProvider;
    // The feed is wrapped only when it is set, since calling an empty std::function throws; a null
    // one makes ask answer "not configured". The lambdas capture by reference, which holds because
    // ask runs them before this statement ends.
    ProviderOutcome outcome =
        is_github
            ? ask(kGithubProvider, context, rank, config.github.fixture_path, config.github.offline,
                  feeds.github
                      ? std::function<ProviderOutcome()>([&] { return feeds.github(context, config.github, rank); })
                      : nullptr)
            : ask(kMirrorProvider, context, rank, config.mirror.fixture_path, config.mirror.offline,
                  feeds.mirror
                      ? std::function<ProviderOutcome()>([&] { return feeds.mirror(context, config.mirror, rank); })
                      : nullptr);
    // A failure does not end the loop. If the first source is unreachable and the second offers a
    // release, the check still succeeds and the failure is dropped.
    if (auto* e = std::get_if<core::AppError>(&outcome)) {
      failures.push_back(std::move(*e));
    } else if (auto* c = std::get_if<UpdateCandidate>(&outcome)) {
      candidates.push_back(std::move(*c));
    } else {
      // From GitHub this lets the mirror still be asked, and a candidate found there outranks it.
      // In the same way, a GitHub candidate stands when the mirror, asked second, has nothing
      // newer.
      nothing_newer = true;
      if (!is_github) break;  // the mirror's "nothing newer" settles it
    }
  }

  // Built fresh instead of from the loaded state, so a release or error recorded by an earlier
  // check does not linger after this one succeeds.
  UpdateStateDto next = state::fresh_update_state(to_string(context.current_version));
  next.channel = settings->channel;
  next.checked_at = now;
  UpdateCheckResult result;
  result.current_version = next.current_version;

  if (!candidates.empty()) {
    order_candidates(candidates);
    UpdateCandidate best = candidates.front();
    // Fills gaps in the winner from other candidates of the same version; lower versions are
    // skipped, as their hash and addresses belong to another package. If the mirror offers 1.5.0
    // without a hash and GitHub offers 1.5.0 with one, the result has both addresses and GitHub's
    // hash.
    for (std::size_t i = 1; i < candidates.size(); ++i) {
      const UpdateCandidate& other = candidates[i];
      if (!(other.version == best.version)) continue;
      best.mandatory = best.mandatory || other.mandatory;
      best.mirror_chyan_available = best.mirror_chyan_available || other.mirror_chyan_available;
      best.github_available = best.github_available || other.github_available;
      if (!best.mirror_chyan_url) best.mirror_chyan_url = other.mirror_chyan_url;
      if (!best.github_url) best.github_url = other.github_url;
      if (!best.asset_sha256) best.asset_sha256 = other.asset_sha256;
      // Size and name move together, so that the size recorded belongs to the file named.
      if (best.asset_size == 0 && other.asset_size != 0) {
        best.asset_size = other.asset_size;
        best.asset_name = other.asset_name;
      }
      if (is_blank(best.release_notes) && !is_blank(other.release_notes)) best.release_notes = other.release_notes;
    }
    if (is_blank(best.release_notes)) best.release_notes = std::nullopt;

    // The preferred source is recommended if it has the release, else the other. It stays empty
    // when neither is available. This follows the download preference, which is separate from the
    // order in which the sources were asked.
    std::optional<UpdateSource> recommended;
    if (settings->download_source_preference == DownloadSourcePreference::github_first) {
      if (best.github_available) {
        recommended = UpdateSource::github;
      } else if (best.mirror_chyan_available) {
        recommended = UpdateSource::mirror_chyan;
      }
    } else if (best.mirror_chyan_available) {
      recommended = UpdateSource::mirror_chyan;
    } else if (best.github_available) {
      recommended = UpdateSource::github;
    }
    std::optional<std::string> address;
    if (recommended == UpdateSource::mirror_chyan) address = best.mirror_chyan_url;
    if (recommended == UpdateSource::github) address = best.github_url;
    // Fallbacks for a recommended source that is flagged available but has no address, or for no
    // recommendation. The address can still be empty at the end.
    if (!address) address = best.asset_url;
    if (!address) address = best.github_url;
    if (!address) address = best.mirror_chyan_url;

    next.status = UpdateStatus::available;
    next.latest_version = best.version_text;
    next.source = recommended;
    next.asset_name = best.asset_name;
    next.asset_url = address;
    next.asset_sha256 = best.asset_sha256;
    next.asset_size = best.asset_size;

    result.status = UpdateCheckStatus::available;
    result.latest_version = best.version_text;
    result.release_notes = best.release_notes;
    result.mandatory = best.mandatory;
    result.can_download_from_mirror_chyan = best.mirror_chyan_available;
    result.can_download_from_github = best.github_available;
    result.recommended_source = recommended;
    result.asset_url = address;
  } else if (nothing_newer) {
    result.status = UpdateCheckStatus::not_available;
  } else {
    // Reached when no source gave a candidate or "nothing newer". The first real failure in asking
    // order is reported; a source that is merely not configured would hide the actual cause.
    for (const core::AppError& e : failures) {
      if (e.code != "updateProviderNotConfigured") return failure_ending(e);
    }
    // Here each failure is "not configured". With the mirror asked first and both unset, the
    // detail reads "MirrorChyan,GitHub".
    std::string providers;
    for (const core::AppError& e : failures) {
      auto it = e.details.find("provider");
      if (it == e.details.end()) continue;
      if (!providers.empty()) providers += ",";
      providers += it->second;
    }
    core::AppError none =
        core::new_app_error("updateSourceNotConfigured", "更新源尚未配置，当前阶段仅支持本地测试清单注入");
    if (!providers.empty()) none = core::app_error_with_detail(std::move(none), "providers", providers);
    return failure_ending(none);
  }

  // Stamp first, then state, as in failure_ending. If either write fails the caller gets that
  // error, even though a release may have been found.
  if (auto stamped = state::stamp_last_auto_check(updates_dir, now); !stamped) return std::unexpected(stamped.error());
  if (auto saved = state::save_update_state(updates_dir, next); !saved) return std::unexpected(saved.error());
  return result;
}

}  // namespace zv::updater::check
