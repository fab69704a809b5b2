/*
 * Asks GitHub and a mirror service for the latest release, turns their JSON answers into an update
 * candidate, and asks them again for the download when a package is to be fetched. Each check runs
 * one request, reads the answer into records, parses the version, drops it when it is not an
 * acceptable update, and then settles the file name and address. The resolve functions repeat the
 * request instead of reusing the check's answer, so they see the feed as it is at that moment. No
 * state is kept between calls apart from the constant record specs. Failures travel as AppError
 * values, while a version that is not acceptable is the separate outcome NothingNewer.
 */
#include "updater/check/release_feeds.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "core/text/percent.h"
#include "core/text/utf8.h"
#include "net/http_client.h"
#include "updater/check/manifest.h"

namespace zv::updater::check {

namespace {

using json::field_of;
using json::optional_field_of;
using json::RecordSpec;
using json::Value;

// The most body bytes taken of a feed's answer, whatever its status: a real
// answer is a few hundred KiB at most (a release's notes and its asset list);
// past this the feed is cut off, so a broken or hostile one cannot fill the
// memory before the request's time-out.
constexpr std::uint64_t kMaxFeedAnswerBytes = 4194304;

// Both feeds build their request here, so the User-Agent and the size cap hold for GitHub and the
// mirror alike. The cap fills both limit fields of the request; callers still have to look at
// body_too_large, because an answer that was cut off arrives as a response and not as a failure.
net::HttpRequest feed_request(std::string url) {
  return net::HttpRequest{"GET",        std::move(url),      {{"User-Agent", "zindle-vellix-updater"}},
                          std::nullopt, kMaxFeedAnswerBytes, kMaxFeedAnswerBytes};
}

std::string too_large_text() { return fmt::format("服务器返回的数据超过 {} 字节的上限，已中止", kMaxFeedAnswerBytes); }

core::AppError github_api_error(std::string_view inserted) {
  return core::new_app_error("updateGithubApi", fmt::format("GitHub API 请求失败：{}", inserted));
}

// The spec is a function-local static: it is built on first use, that initialisation is
// thread-safe in C++, and the returned reference stays valid for the rest of the program.
const RecordSpec<GithubApiAsset>& asset_spec() {
  using A = GithubApiAsset;
  static const RecordSpec<A> spec{
      "GithubApiAsset",
      {
          field_of("name", &A::name, true, &json::read_string),
          field_of("browser_download_url", &A::browser_download_url, true, &json::read_string),
          field_of("size", &A::size, true, &json::read_u64),
          optional_field_of("digest", &A::digest, &json::read_string),
      },
      3};
  return spec;
}

json::Result<std::vector<GithubApiAsset>> read_assets(const Value& v) { return json::read_list(v, asset_spec()); }

// Reading nests: the assets field goes through read_assets, which applies asset_spec to the list.
// An error in one asset therefore fails the whole release, and fetch_github_release reports it as
// a parse failure.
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

// Values that pass are put into a request path without percent-encoding, so the set must stay free
// of '/', '?', '#' and '%'. "." and ".." consist of allowed characters but are refused by name, as
// they would act as path steps. The ranges are spelled out so that the result does not depend on
// the locale.
bool is_repo_segment(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

// The version text of a tag: leading v characters, then leading V characters, removed.
std::string tag_version_text(std::string_view tag) {
  while (!tag.empty() && tag.front() == 'v') tag.remove_prefix(1);
  while (!tag.empty() && tag.front() == 'V') tag.remove_prefix(1);
  // The two loops run once each and in this order: "vV1.2.0" gives "1.2.0", but "Vv1.2.0" gives
  // "v1.2.0". A tag made only of these letters gives an empty text, which is left to parse_version
  // to judge.
  return std::string(tag);
}

// Only https addresses are offered for a package; plain http only to this machine
// when the feed itself is a loopback address (tests).
bool acceptable_url(std::string_view url, std::string_view api_base) {
  if (url.starts_with("https://")) return true;
  // Both addresses have to be loopback, so a feed reached over https can never offer a plain http
  // package. The colon belongs to the prefix, which means an address without an explicit port does
  // not match.
  return api_base.starts_with("http://127.0.0.1:") && url.starts_with("http://127.0.0.1:");
}

core::AppError mirror_api_error(std::string_view inserted) {
  return core::new_app_error("updateMirrorChyanApi", fmt::format("Mirror酱 API 请求失败：{}", inserted));
}

// application/x-www-form-urlencoded (the WHATWG set: "*-._" kept), a blank as '+'.
std::string form_encode(std::string_view text) { return core::percent_encode(text, "*-._", core::SpaceAs::plus); }

// The envelope around the mirror's answer. code decides how the rest is read: only 0 leads to
// data, and data is optional so that an error answer without it still parses and its code and msg
// can be reported.
struct MirrorChyanApiResponse {
  std::int32_t code = 0;
  std::string msg;
  std::optional<MirrorChyanApiData> data;
};

json::Result<std::int32_t> read_i32(const Value& v) {
  auto n = json::read_i64(v);
  if (!n) return std::unexpected(n.error());
  // The range is checked before the cast, so 2147483648 is reported as an invalid i32 and does not
  // wrap to a negative code, which query_mirror_chyan would take for a server error.
  if (*n < INT32_MIN || *n > INT32_MAX) return std::unexpected(json::invalid_value(v, v.describe(), "i32"));
  return static_cast<std::int32_t>(*n);
}

json::Result<MirrorChyanApiData> read_mirror_data(const Value& v) {
  using D = MirrorChyanApiData;
  static const RecordSpec<D> spec{"MirrorChyanApiData",
                                  {
                                      field_of("version_name", &D::version_name, true, &json::read_string),
                                      optional_field_of("version_number", &D::version_number, &json::read_u64),
                                      optional_field_of("url", &D::url, &json::read_string),
                                      optional_field_of("channel", &D::channel, &json::read_string),
                                      optional_field_of("os", &D::os, &json::read_string),
                                      optional_field_of("arch", &D::arch, &json::read_string),
                                      optional_field_of("release_note", &D::release_note, &json::read_string),
                                  },
                                  1};
  return json::read_record(v, spec);
}

json::Result<MirrorChyanApiResponse> read_mirror_response(const Value& v) {
  using R = MirrorChyanApiResponse;
  static const RecordSpec<R> spec{"MirrorChyanApiResponse",
                                  {
                                      field_of("code", &R::code, true, &read_i32),
                                      field_of("msg", &R::msg, true, &json::read_string),
                                      optional_field_of("data", &R::data, &read_mirror_data),
                                  },
                                  2};
  return json::read_record(v, spec);
}

// Used only to build a replacement file name when the release's own name is not a bare file name.
// The default branch takes windows_nsis together with the forms not listed.
AssetKind asset_kind_of(InstallKind kind) {
  switch (kind) {
    case InstallKind::windows_portable:
      return AssetKind::portable_exe;
    case InstallKind::macos_app_bundle:
      return AssetKind::app_zip;
    default:
      break;
  }
  return AssetKind::nsis;
}

}  // namespace

GithubFeedSettings github_feed_settings() { return GithubFeedSettings{ZV_UPDATE_GITHUB_API, ZV_UPDATE_GITHUB_REPO}; }

// The environment is read on each call, so the override is not cached. The text is split at the
// first '/', and a second one lands in the name part, where is_repo_segment refuses it: "a/b/c"
// gives "a" and "b/c" and falls back to the default. A malformed override is ignored without an
// error.
std::string github_repository(const GithubFeedSettings& settings) {
  const char* raw = std::getenv("ZINDLE_VELLIX_UPDATE_GITHUB_REPO");
  if (raw == nullptr || !core::is_valid_utf8(raw)) return settings.default_repo;
  std::string_view repo = core::trim_unicode_whitespace(raw);
  auto slash = repo.find('/');
  if (slash == std::string_view::npos || !is_repo_segment(repo.substr(0, slash)) ||
      !is_repo_segment(repo.substr(slash + 1))) {
    return settings.default_repo;
  }
  return std::string(repo);
}

std::optional<std::string> parse_sha256_digest(std::string_view text) {
  // 71 is the 7 characters of "sha256:" plus 64 digits. The prefix must be in lower case, and a
  // digest of another algorithm gives nullopt, which the callers carry on as "no digest" and not
  // as an error.
  if (text.size() != 71 || !text.starts_with("sha256:")) return std::nullopt;
  std::string_view hex = text.substr(7);
  if (!core::is_hex_digits(hex)) return std::nullopt;
  return core::ascii_lower(hex);
}

// Works on the lower-cased name, architecture first. A name with none of the four architecture
// words is not classified, whatever its ending; "amd64" is not among them. For example,
// "App_1.2.0_arm64.dmg" becomes macos, aarch64, macos_app_bundle.
std::optional<ClassifiedAsset> classify_release_asset(std::string_view file_name) {
  const std::string name = core::ascii_lower(file_name);
  UpdateArch arch;
  if (name.find("aarch64") != std::string::npos || name.find("arm64") != std::string::npos) {
    arch = UpdateArch::aarch64;
  } else if (name.find("x64") != std::string::npos || name.find("x86_64") != std::string::npos) {
    arch = UpdateArch::x86_64;
  } else {
    return std::nullopt;
  }
  if (name.ends_with(".dmg")) return ClassifiedAsset{UpdateOs::macos, arch, InstallKind::macos_app_bundle};
  // The installer test must come before the plain ".exe" test: "app_x64-setup.exe" satisfies both,
  // and in the other order it would be offered to portable copies.
  if (name.ends_with(".msi") || name.ends_with("-setup.exe") || name.find("setup") != std::string::npos) {
    return ClassifiedAsset{UpdateOs::windows, arch, InstallKind::windows_nsis};
  }
  if (name.ends_with(".exe")) return ClassifiedAsset{UpdateOs::windows, arch, InstallKind::windows_portable};
  return std::nullopt;
}

core::Result<GithubApiRelease> fetch_github_release(const GithubFeedSettings& settings) {
  const std::string url = settings.api_base + "/repos/" + github_repository(settings) + "/releases/latest";
  net::HttpClient client(std::chrono::seconds(10), std::chrono::seconds(15), 10);
  if (!client.usable()) return std::unexpected(github_api_error("无法创建 HTTP 客户端：libcurl is not available"));
  auto response = client.send(feed_request(url));
  if (!response) {
    if (response.error().kind == net::HttpFailure::timeout) return std::unexpected(github_api_error("请求超时"));
    return std::unexpected(github_api_error(response.error().text));
  }
  // Tested before the general status check, so that these two statuses get the rate-limit error
  // instead of a bare "HTTP 403".
  if (response->status == 429 || response->status == 403) {
    return std::unexpected(core::new_app_error("updateGithubRateLimited", "GitHub API 频率限制，请稍后重试"));
  }
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(github_api_error(fmt::format("HTTP {}", response->status)));
  }
  // Size is tested before failure, so an answer with both flags set is reported as too large. Both
  // tests must precede the parse, since a partial body would otherwise show up as a misleading
  // JSON error.
  if (response->body_too_large) return std::unexpected(github_api_error("响应读取失败：" + too_large_text()));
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
  // Decided before the assets are looked at: a release that is not an acceptable update gives
  // NothingNewer even when it has no files or none for this platform.
  if (!is_acceptable_update(*version, context.current_version, context.accept_prerelease)) return NothingNewer{};
  if (release->assets.empty()) {
    return core::new_app_error("updateGithubNoAssets", "GitHub Release 中没有找到可用资产");
  }
  const state::InstallContext& copy = context.install_context;
  const GithubApiAsset* chosen = nullptr;
  // The first match in the feed's order wins. Files that classify_release_asset cannot place are
  // skipped. A copy whose install kind is unknown takes any form for its system and architecture.
  for (const GithubApiAsset& asset : release->assets) {
    auto c = classify_release_asset(asset.name);
    if (!c || c->os != copy.os || c->arch != copy.arch) continue;
    if (copy.install_kind != InstallKind::unknown && c->kind != copy.install_kind) continue;
    chosen = &asset;
    break;
  }
  if (chosen == nullptr) {
    return core::app_error_with_detail(
        core::new_app_error("updateManifestAssetNotFound", "当前平台没有匹配的更新包"), "platform",
        fmt::format("{}-{}-{}", state::display_name(copy.os), state::display_name(copy.arch),
                    state::display_name(copy.install_kind)));
  }
  // Only the chosen asset's address is tested. A refused one ends the check with an error, and
  // later assets that would also match are not tried.
  if (!acceptable_url(chosen->browser_download_url, settings.api_base)) {
    return github_api_error("更新包下载地址必须使用 https");
  }
  UpdateCandidate c;
  c.version_text = version_text;
  // version is moved from here, so the file name below has to be built from c.version.
  c.version = std::move(*version);
  c.asset_name = is_bare_file_name(chosen->name)
                     ? chosen->name
                     : built_asset_name(to_string(c.version), asset_kind_of(copy.install_kind));
  c.release_notes = release->body;
  // A digest that is present but not in the expected form leaves asset_sha256 empty, and the
  // candidate is still offered.
  if (chosen->digest) c.asset_sha256 = parse_sha256_digest(*chosen->digest);
  c.asset_url = chosen->browser_download_url;
  c.github_url = chosen->browser_download_url;
  c.provider_rank = rank;
  c.asset_size = chosen->size;
  c.github_available = true;
  return c;
}

MirrorFeedSettings mirror_feed_settings() { return MirrorFeedSettings{ZV_UPDATE_MIRROR_API, ZV_UPDATE_MIRROR_RES_ID}; }

// The same environment rule as for the repository, but with a single segment: any '/' makes the
// override invalid. The result goes into the request path as it is.
std::string mirror_resource_id(const MirrorFeedSettings& settings) {
  const char* raw = std::getenv("ZINDLE_VELLIX_MIRROR_CHYAN_RES_ID");
  if (raw == nullptr || !core::is_valid_utf8(raw)) return settings.default_resource_id;
  std::string_view id = core::trim_unicode_whitespace(raw);
  if (!is_repo_segment(id)) return settings.default_resource_id;
  return std::string(id);
}

// These are the mirror's words for the query, not the names used in error details: macos is sent
// as "darwin". They also end up in the fallback file name of check_mirror_chyan, so changing one
// changes both.
std::string_view mirror_os_word(UpdateOs os) {
  switch (os) {
    case UpdateOs::windows:
      return "windows";
    case UpdateOs::macos:
      return "darwin";
    case UpdateOs::unsupported:
      break;
  }
  return "unknown";
}

// As with the system word, an unsupported value becomes "unknown" and the request is still sent.
// The switch has no default, which lets a compiler warn when a new enumerator is not handled.
std::string_view mirror_arch_word(UpdateArch arch) {
  switch (arch) {
    case UpdateArch::x86_64:
      return "amd64";
    case UpdateArch::aarch64:
      return "arm64";
    case UpdateArch::unsupported:
      break;
  }
  return "unknown";
}

// Expects a positive code; query_mirror_chyan deals with 0 and negative ones itself. For example,
// 7001 gives updateMirrorChyanCdkExpired, while an unlisted 9999 keeps updateMirrorChyanBusiness.
// The number is attached as a detail in both cases, so an unlisted code can still be told apart.
core::AppError map_mirror_chyan_code(std::int32_t code, std::string_view msg) {
  struct Row {
    std::int32_t code;
    std::string_view error;
  };
  static constexpr Row kRows[] = {
      {1001, "updateMirrorChyanInvalidParams"},    {7001, "updateMirrorChyanCdkExpired"},
      {7002, "updateMirrorChyanCdkInvalid"},       {7003, "updateMirrorChyanCdkQuotaExhausted"},
      {7004, "updateMirrorChyanCdkMismatched"},    {7005, "updateMirrorChyanCdkBlocked"},
      {8001, "updateMirrorChyanResourceNotFound"}, {8002, "updateMirrorChyanInvalidOs"},
      {8003, "updateMirrorChyanInvalidArch"},      {8004, "updateMirrorChyanInvalidChannel"},
  };
  std::string_view error = "updateMirrorChyanBusiness";
  for (const Row& row : kRows) {
    if (row.code == code) error = row.error;
  }
  return core::app_error_with_detail(core::new_app_error(error, msg), "mirrorChyanCode", std::to_string(code));
}

core::Result<MirrorChyanApiData> query_mirror_chyan(const MirrorFeedSettings& settings,
                                                    std::string_view current_version, std::string_view os,
                                                    std::string_view arch, const std::optional<std::string>& cdk) {
  // The resource id needs no encoding because of its character set, but the query values do. A
  // version such as "v1.2.0+5" must go out as "v1.2.0%2B5", since a raw '+' would be read as a
  // blank.
  std::string url = settings.api_base + "/api/resources/" + mirror_resource_id(settings) +
                    "/latest?current_version=" + form_encode(current_version) + "&os=" + form_encode(os) +
                    "&arch=" + form_encode(arch) + "&user_agent=zindle_vellix";
  // A missing or blank key is left out entirely instead of being sent as an empty parameter.
  if (cdk && !core::trim_unicode_whitespace(*cdk).empty()) url += "&cdk=" + form_encode(*cdk);
  net::HttpClient client(std::chrono::seconds(10), std::chrono::seconds(15), 10);
  if (!client.usable()) return std::unexpected(mirror_api_error("无法创建 HTTP 客户端：libcurl is not available"));
  auto response = client.send(feed_request(std::move(url)));
  if (!response) {
    // libcurl's own text may name the address, which carries the key: only the kind is told.
    switch (response.error().kind) {
      case net::HttpFailure::timeout:
        return std::unexpected(mirror_api_error("请求超时"));
      case net::HttpFailure::connect:
        return std::unexpected(mirror_api_error("网络连接失败"));
      case net::HttpFailure::other:
        break;
    }
    return std::unexpected(mirror_api_error("请求失败"));
  }
  // A 403 is let through because its body is read like a successful one, so that the code inside
  // can give a more exact error. If that body is not the expected JSON, the result is a parse
  // error, not "HTTP 403".
  if ((response->status < 200 || response->status > 299) && response->status != 403) {
    return std::unexpected(mirror_api_error(fmt::format("HTTP {}", response->status)));
  }
  if (response->body_too_large) return std::unexpected(mirror_api_error("响应读取失败：" + too_large_text()));
  // body_error is left out on purpose, for the same reason as libcurl's text above;
  // fetch_github_release can pass it on because its address holds no key.
  if (response->body_failed) {
    return std::unexpected(
        mirror_api_error(std::string("响应读取失败：") + (response->body_timed_out ? "请求超时" : "请求失败")));
  }
  auto value = json::parse(response->body);
  if (!value) return std::unexpected(mirror_api_error("响应解析失败：" + value.error().to_string()));
  auto reply = read_mirror_response(*value);
  if (!reply) return std::unexpected(mirror_api_error("响应解析失败：" + reply.error().to_string()));
  // The sign of the code splits the answers: negative is a server error, positive is a business
  // error for map_mirror_chyan_code, and 0 is success. Only after both tests is missing data an
  // error of its own.
  if (reply->code < 0) {
    return std::unexpected(mirror_api_error(fmt::format("服务端错误 (code={})：{}", reply->code, reply->msg)));
  }
  if (reply->code > 0) return std::unexpected(map_mirror_chyan_code(reply->code, reply->msg));
  if (!reply->data) return std::unexpected(mirror_api_error("响应缺少 data 字段"));
  return std::move(*reply->data);
}

ProviderOutcome check_mirror_chyan(const MirrorFeedSettings& settings, const MirrorSourceConfig& config,
                                   const UpdateCheckContext& context, std::uint64_t rank) {
  const state::InstallContext& copy = context.install_context;
  const std::string_view os = mirror_os_word(copy.os);
  const std::string_view arch = mirror_arch_word(copy.arch);
  auto data = query_mirror_chyan(settings, "v" + to_string(context.current_version), os, arch, config.mirror_chyan_cdk);
  if (!data) return data.error();
  const std::string version_text = tag_version_text(data->version_name);
  auto version = parse_version(version_text);
  if (!version) return version.error();
  if (!is_acceptable_update(*version, context.current_version, context.accept_prerelease)) return NothingNewer{};

  // Only an https address is offered for download (plain http only to a loopback test feed).
  std::optional<std::string> url = data->url;
  // An unacceptable address is dropped and not reported as an error. The new version is still
  // announced, with mirror_chyan_available false and no address.
  if (url && !acceptable_url(*url, settings.api_base)) url = std::nullopt;
  std::string name;
  if (url) {
    // The query is cut off before the last '/' is searched, because the query may contain slashes
    // too: "files/app.exe?k=a/b" gives "app.exe", not "b". Without a '?', find returns npos and
    // the whole address is kept. An address ending in '/' gives an empty name and so the fallback
    // below.
    std::string_view path = std::string_view(*url).substr(0, url->find('?'));
    name = std::string(path.substr(path.rfind('/') + 1));
  }
  // The fallback is also used when there is no address at all, so the candidate never has an empty
  // name. For version 1.2.0 on 64-bit Windows it is "zindle-vellix_1.2.0_windows_amd64".
  if (name.empty() || !is_bare_file_name(name)) name = fmt::format("zindle-vellix_{}_{}_{}", version_text, os, arch);

  UpdateCandidate c;
  c.version_text = version_text;
  c.version = std::move(*version);
  c.asset_name = std::move(name);
  if (data->release_note && !core::trim_unicode_whitespace(*data->release_note).empty()) {
    c.release_notes = data->release_note;
  }
  // The mirror's record has no size or digest field, so neither is set on this candidate, unlike
  // one from GitHub.
  c.asset_url = url;
  c.mirror_chyan_url = url;
  c.provider_rank = rank;
  c.mirror_chyan_available = url.has_value();
  return c;
}

core::Result<GithubDownload> resolve_github_download(const GithubFeedSettings& settings,
                                                     const state::InstallContext& context,
                                                     std::string_view expected_version, std::string_view expected_asset,
                                                     std::optional<std::uint64_t> expected_size) {
  auto release = fetch_github_release(settings);
  if (!release) return std::unexpected(release.error());
  auto offered = parse_version(tag_version_text(release->tag_name));
  if (!offered) return std::unexpected(offered.error());
  auto expected = parse_version(tag_version_text(expected_version));
  if (!expected) return std::unexpected(expected.error());
  // The latest release may have changed since the check, and its files would then belong to
  // another version. Both sides are stripped of leading v letters and parsed, so "v1.2.0" and
  // "1.2.0" count as equal.
  if (!(*offered == *expected)) {
    return std::unexpected(core::app_error_with_detail(
        core::new_app_error("updateDownloadVersionMismatch", "GitHub 最新 Release 与当前待下载版本不一致"),
        "expectedVersion", expected_version));
  }
  // An exact, case-sensitive name match is tried over the whole list first, so that an earlier
  // file that merely suits the platform cannot win over the one that was checked.
  const GithubApiAsset* chosen = nullptr;
  for (const GithubApiAsset& asset : release->assets) {
    if (asset.name == expected_asset) {
      chosen = &asset;
      break;
    }
  }
  // Runs only when no name matched, which happens for instance when check_github_release replaced
  // the feed's name with a built one. The selection rule is the same as in that check, so the two
  // must be changed together.
  for (const GithubApiAsset& asset : release->assets) {
    if (chosen != nullptr) break;
    auto c = classify_release_asset(asset.name);
    if (!c || c->os != context.os || c->arch != context.arch) continue;
    if (context.install_kind != InstallKind::unknown && c->kind != context.install_kind) continue;
    chosen = &asset;
  }
  if (chosen == nullptr) {
    return std::unexpected(core::app_error_with_detail(
        core::new_app_error("updateManifestAssetNotFound", "当前平台没有匹配的更新包"), "assetName", expected_asset));
  }
  // Guards the fallback match as well: a file picked by platform must still have the size seen at
  // the check. Without an expected size the test is skipped.
  if (expected_size && *expected_size != chosen->size) {
    return std::unexpected(core::app_error_with_detail(
        core::new_app_error("updateDownloadAssetMismatch", "GitHub Release 中的更新包元数据与已检查结果不一致"),
        "assetName", expected_asset));
  }
  GithubDownload d;
  // A server-chosen name that is not a bare file name gives way to the expected one.
  d.name = is_bare_file_name(chosen->name) ? chosen->name : std::string(expected_asset);
  d.url = chosen->browser_download_url;
  // The digest comes from this new answer, not from the earlier check, and stays empty when it is
  // absent or not in the expected form.
  if (chosen->digest) d.sha256 = parse_sha256_digest(*chosen->digest);
  d.size = chosen->size;
  return d;
}

core::Result<std::string> resolve_mirror_chyan_download(const MirrorFeedSettings& settings,
                                                        const state::InstallContext& context,
                                                        std::string_view current_version,
                                                        const std::optional<std::string>& cdk) {
  // The prefix is added only when missing, so the mirror gets the same "v1.2.0" form that
  // check_mirror_chyan sends, whichever way the caller writes the version.
  const std::string version =
      current_version.starts_with('v') ? std::string(current_version) : "v" + std::string(current_version);
  auto data = query_mirror_chyan(settings, version, mirror_os_word(context.os), mirror_arch_word(context.arch), cdk);
  if (!data) return std::unexpected(data.error());
  // An answer with code 0 but no address is valid while checking, where the version alone is worth
  // announcing. At download time there is nothing to fetch, so it becomes an error.
  if (!data->url || core::trim_unicode_whitespace(*data->url).empty()) {
    return std::unexpected(
        core::new_app_error("updateMirrorChyanDownloadNeedCdk", "Mirror酱未返回下载链接，请配置有效的 CDK"));
  }
  return *data->url;
}

// The lambdas capture nothing and fetch the settings on each call, so the returned feeds depend on
// no object's lifetime.
ReleaseFeeds network_release_feeds() {
  ReleaseFeeds feeds;
  feeds.github = [](const UpdateCheckContext& context, const GithubSourceConfig&, std::uint64_t rank) {
    return check_github_release(github_feed_settings(), context, rank);
  };
  feeds.mirror = [](const UpdateCheckContext& context, const MirrorSourceConfig& config, std::uint64_t rank) {
    return check_mirror_chyan(mirror_feed_settings(), config, context, rank);
  };
  return feeds;
}

}  // namespace zv::updater::check
