/*
 * Asks the GitHub releases API for the latest release and turns it into an update candidate for
 * the running copy. check_github_release drives the path: fetch_github_release gets and decodes
 * the release, the tag gives the version, classify_release_asset sorts the assets by platform, and
 * the first fitting one fills the candidate. The outcome is an error, NothingNewer or a candidate.
 * A release is refused as a whole when one of its assets cannot be read. Nothing is kept between
 * calls except the two static record specs, which are built on first use.
 */
#include "updater/release_feeds.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "config/unicode_text.h"
#include "services/sync/http_client.h"
#include "updater/manifest.h"

namespace zv::updater {

namespace {

using json::field_of;
using json::optional_field_of;
using json::RecordSpec;
using json::Value;

// Transport, status, body and JSON failures share the code updateGithubApi; only the inserted text
// tells them apart. Rate limiting has a code of its own in fetch_github_release.
core::AppError github_api_error(std::string_view inserted) {
  return core::new_app_error("updateGithubApi", fmt::format("GitHub API 请求失败：{}", inserted));
}

json::Result<GithubApiAsset> read_asset(const Value& v) {
  using A = GithubApiAsset;
  static const RecordSpec<A> spec{"GithubApiAsset",
                                  {
                                      field_of("name", &A::name, true, &json::read_string),
                                      field_of("browser_download_url", &A::browser_download_url, true,
                                               &json::read_string),
                                      field_of("size", &A::size, true, &json::read_u64),
                                      optional_field_of("digest", &A::digest, &json::read_string),
                                  },
                                  3};
  return json::read_record(v, spec);
}

// Stops at the first asset that cannot be read and returns its error, dropping those already read.
// An empty array is no error here; check_github_release answers it with updateGithubNoAssets once
// the version has passed.
json::Result<std::vector<GithubApiAsset>> read_assets(const Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<GithubApiAsset> out;
  for (const Value& item : v.as_array()) {
    auto a = read_asset(item);
    if (!a) return std::unexpected(a.error());
    out.push_back(std::move(*a));
  }
  return out;
}

json::Result<GithubApiRelease> read_release(const Value& v) {
  using R = GithubApiRelease;
  static const RecordSpec<R> spec{"GithubApiRelease",
                                  {
                                      field_of("tag_name", &R::tag_name, true, &json::read_string),
                                      optional_field_of("name", &R::name, &json::read_string),
                                      optional_field_of("body", &R::body, &json::read_string),
                                      field_of("assets", &R::assets, true, &read_assets),
                                  },
                                  4};
  return json::read_record(v, spec);
}

// Owner and repository name go into the request path unescaped, so a segment may hold only ASCII
// letters, digits, dots, hyphens and underscores. The segments . and .. are refused because they
// have a special meaning in a path.
bool is_repo_segment(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

// Changes ASCII letters only, byte by byte, so the bytes of multi-byte UTF-8 characters stay as
// they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The version text of a tag: leading v characters, then leading V characters, removed.
std::string tag_version_text(std::string_view tag) {
  while (!tag.empty() && tag.front() == 'v') tag.remove_prefix(1);
  while (!tag.empty() && tag.front() == 'V') tag.remove_prefix(1);
  // vV1.2.0 becomes 1.2.0, but Vv1.2.0 becomes v1.2.0, since the lower-case run is removed first
  // and not tried again.
  return std::string(tag);
}

// Only https addresses are offered for a package; plain http only to this machine
// when the feed itself is a loopback address (tests).
bool acceptable_package_url(std::string_view url, const GithubFeedSettings& settings) {
  if (url.starts_with("https://")) return true;
  const bool loopback_feed = settings.api_base.starts_with("http://127.0.0.1:");
  return loopback_feed && url.starts_with("http://127.0.0.1:");
}

// Needed only to build a file name when the feed's own name is not a bare one. Kinds without a
// case, windows_msix and unknown among them, fall to nsis.
AssetKind asset_kind_of(InstallKind kind) {
  switch (kind) {
    case InstallKind::windows_portable: return AssetKind::portable_exe;
    case InstallKind::macos_app_bundle: return AssetKind::app_zip;
    default: break;
  }
  return AssetKind::nsis;
}

}  // namespace

GithubFeedSettings github_feed_settings() { return GithubFeedSettings{ZV_UPDATE_GITHUB_API, ZV_UPDATE_GITHUB_REPO}; }

// The environment variable is read on each call. It wins over default_repo only if it is valid
// UTF-8 and, once trimmed, has the form owner/name; other values fall back without an error.
std::string github_repository(const GithubFeedSettings& settings) {
  const char* raw = std::getenv("ZINDLE_VELLIX_UPDATE_GITHUB_REPO");
  if (raw == nullptr || !config::is_valid_utf8(raw)) return settings.default_repo;
  std::string_view repo = config::trim_unicode_whitespace(raw);
  auto slash = repo.find('/');
  // The split is at the first slash, so a/b/c fails: its second part is b/c, and a segment allows
  // no slash.
  if (slash == std::string_view::npos || !is_repo_segment(repo.substr(0, slash)) ||
      !is_repo_segment(repo.substr(slash + 1))) {
    return settings.default_repo;
  }
  return std::string(repo);
}

std::optional<std::string> parse_sha256_digest(std::string_view text) {
  // 7 characters of prefix and 64 hex digits, the 32 bytes of a SHA-256, make 71. With the size
  // settled here, the digit test below needs no length check.
  if (text.size() != 71 || !text.starts_with("sha256:")) return std::nullopt;
  std::string_view hex = text.substr(7);
  bool ok = std::all_of(hex.begin(), hex.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!ok) return std::nullopt;
  return lower(hex);
}

// Decides from the name alone, ignoring letter case. A name without a processor word or a known
// package form gives nullopt, and check_github_release passes over it.
std::optional<ClassifiedAsset> classify_release_asset(std::string_view file_name) {
  const std::string name = lower(file_name);
  UpdateArch arch;
  // The ARM words are tested first, so a name holding both an ARM and an x64 word counts as
  // aarch64.
  if (name.find("aarch64") != std::string::npos || name.find("arm64") != std::string::npos) {
    arch = UpdateArch::aarch64;
  } else if (name.find("x64") != std::string::npos || name.find("x86_64") != std::string::npos) {
    arch = UpdateArch::x86_64;
  } else {
    return std::nullopt;
  }
  if (name.ends_with(".dmg")) return ClassifiedAsset{UpdateOs::macos, arch, InstallKind::macos_app_bundle};
  // Must come before the plain .exe test, as an installer also ends in .exe: app_x64-setup.exe is
  // windows_nsis, app_x64.exe is windows_portable.
  if (name.ends_with(".msi") || name.ends_with("-setup.exe") || name.find("setup") != std::string::npos) {
    return ClassifiedAsset{UpdateOs::windows, arch, InstallKind::windows_nsis};
  }
  if (name.ends_with(".exe")) return ClassifiedAsset{UpdateOs::windows, arch, InstallKind::windows_portable};
  return std::nullopt;
}

core::Result<GithubApiRelease> fetch_github_release(const GithubFeedSettings& settings) {
  const std::string url = settings.api_base + "/repos/" + github_repository(settings) + "/releases/latest";
  sync::HttpClient client(std::chrono::seconds(10), std::chrono::seconds(15), 10);
  if (!client.usable()) return std::unexpected(github_api_error("无法创建 HTTP 客户端：libcurl is not available"));
  sync::HttpRequest request{"GET", url, {{"User-Agent", "zindle-vellix-updater"}}, std::nullopt};
  auto response = client.send(request);
  if (!response) {
    if (response.error().kind == sync::HttpFailure::timeout) return std::unexpected(github_api_error("请求超时"));
    return std::unexpected(github_api_error(response.error().text));
  }
  // GitHub answers an exceeded rate limit with 403 or 429. The general status test below would
  // report both as updateGithubApi, so this one has to come first.
  if (response->status == 429 || response->status == 403) {
    return std::unexpected(core::new_app_error("updateGithubRateLimited", "GitHub API 频率限制，请稍后重试"));
  }
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(github_api_error(fmt::format("HTTP {}", response->status)));
  }
  // Tested after the status, so an error response whose body also broke off is reported by its
  // HTTP status. A partly read body does not reach the parser.
  if (response->body_failed) return std::unexpected(github_api_error("响应读取失败：" + response->body_error));
  auto value = json::parse(response->body);
  if (!value) return std::unexpected(github_api_error("响应解析失败：" + value.error().to_string()));
  auto release = read_release(*value);
  if (!release) return std::unexpected(github_api_error("响应解析失败：" + release.error().to_string()));
  return std::move(*release);
}

ProviderOutcome check_github_release(const GithubFeedSettings& settings, const UpdateCheckContext& context,
                                     std::uint64_t rank) {
  auto release = fetch_github_release(settings);
  if (!release) return release.error();
  const std::string version_text = tag_version_text(release->tag_name);
  auto version = parse_version(version_text);
  if (!version) return version.error();
  // Comes before the asset tests, so a copy that is up to date gets NothingNewer even when the
  // release has no assets or none for this platform.
  if (!is_acceptable_update(*version, context.current_version, context.accept_prerelease)) return NothingNewer{};
  if (release->assets.empty()) {
    return core::new_app_error("updateGithubNoAssets", "GitHub Release 中没有找到可用资产");
  }
  const InstallContext& copy = context.install_context;
  // Points into release->assets, so that vector must not be changed or moved from until the
  // candidate is filled.
  const GithubApiAsset* chosen = nullptr;
  for (const GithubApiAsset& asset : release->assets) {
    auto c = classify_release_asset(asset.name);
    // classify_release_asset never gives an unsupported system or processor, so a copy with either
    // value matches nothing.
    if (!c || c->os != copy.os || c->arch != copy.arch) continue;
    // A copy of unknown kind takes the first package for its system and processor in feed order; a
    // known kind must match exactly. No asset is classed as windows_msix, so such a copy ends in
    // updateManifestAssetNotFound.
    if (copy.install_kind != InstallKind::unknown && c->kind != copy.install_kind) continue;
    chosen = &asset;
    break;
  }
  if (chosen == nullptr) {
    return core::app_error_with_detail(
        core::new_app_error("updateManifestAssetNotFound", "当前平台没有匹配的更新包"), "platform",
        fmt::format("{}-{}-{}", display_name(copy.os), display_name(copy.arch), display_name(copy.install_kind)));
  }
  if (!acceptable_package_url(chosen->browser_download_url, settings)) {
    return github_api_error("更新包下载地址必须使用 https");
  }
  UpdateCandidate c;
  c.version_text = version_text;
  c.version = std::move(*version);
  // Needs c.version to be set already: the fallback name is built from it, and the local version
  // has been moved from.
  c.asset_name = is_bare_file_name(chosen->name) ? chosen->name
                                                 : built_asset_name(to_string(c.version), asset_kind_of(copy.install_kind));
  c.release_notes = release->body;
  if (chosen->digest) c.asset_sha256 = parse_sha256_digest(*chosen->digest);
  c.asset_url = chosen->browser_download_url;
  c.github_url = chosen->browser_download_url;
  c.provider_rank = rank;
  c.asset_size = chosen->size;
  c.github_available = true;
  return c;
}

ReleaseFeeds network_release_feeds() {
  ReleaseFeeds feeds;
  // The settings are fetched inside the call, so a changed repository variable counts from the
  // next check. The source configuration passed in is not used.
  feeds.github = [](const UpdateCheckContext& context, const GithubSourceConfig&, std::uint64_t rank) {
    return check_github_release(github_feed_settings(), context, rank);
  };
  return feeds;
}

}  // namespace zv::updater
