/*
 * Reads an update manifest from JSON text and picks the package that fits this copy.
 * parse_update_manifest turns the text into a record through the field tables, then checks
 * identity, versions and each asset, and stops at the first problem. select_manifest_asset expects
 * a manifest that passed those checks: it maps system and install form to one package kind and
 * searches the assets for it. Both return an AppError on failure, and neither touches files or the
 * network.
 */
#include "updater/check/manifest.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "updater/version.h"

namespace zv::updater::check {

namespace {

using json::field_of;
using json::optional_field_of;
using json::RecordSpec;
using json::Value;

std::string_view trim(std::string_view s) { return core::trim_unicode_whitespace(s); }

// Ties each JSON key to a struct member and the reader for its type. The table is a function-local
// static, built on first use and shared by later reads; C++ makes that first construction
// thread-safe.
const RecordSpec<UpdateManifestAsset>& asset_spec() {
  using A = UpdateManifestAsset;
  static const RecordSpec<A> spec{"UpdateManifestAsset",
                                  {
                                      field_of("os", &A::os, true, &read_enum<UpdateOs>),
                                      field_of("arch", &A::arch, true, &read_enum<UpdateArch>),
                                      field_of("kind", &A::kind, true, &read_enum<AssetKind>),
                                      field_of("name", &A::name, true, &json::read_string),
                                      field_of("sha256", &A::sha256, true, &json::read_string),
                                      field_of("size", &A::size, true, &json::read_u64),
                                      field_of("githubUrl", &A::github_url, true, &json::read_string),
                                      optional_field_of("mirrorChyanUrl", &A::mirror_chyan_url, &json::read_string),
                                  },
                                  7};
  return spec;
}

// Gives the nested asset list the same reader shape as the scalar fields, so that the manifest
// table can use it for "assets".
json::Result<std::vector<UpdateManifestAsset>> read_assets(const Value& v) { return json::read_list(v, asset_spec()); }

// Covers structure and types; rules about values, such as non-empty names, are left to
// parse_update_manifest.
json::Result<UpdateManifest> read_manifest(const Value& v) {
  using M = UpdateManifest;
  static const RecordSpec<M> spec{
      "UpdateManifest",
      {
          field_of("schemaVersion", &M::schema_version, true, &json::read_u32),
          field_of("appId", &M::app_id, true, &json::read_string),
          field_of("productName", &M::product_name, true, &json::read_string),
          field_of("channel", &M::channel, true, &read_enum<UpdateChannel>),
          field_of("version", &M::version, true, &json::read_string),
          field_of("tag", &M::tag, true, &json::read_string),
          field_of("publishedAt", &M::published_at, true, &core::read_timestamp),
          optional_field_of("minimumSupportedVersion", &M::minimum_supported_version, &json::read_string),
          field_of("mandatory", &M::mandatory, false, &json::read_bool),
          field_of("allowDowngrade", &M::allow_downgrade, false, &json::read_bool),
          optional_field_of("releaseNotes", &M::release_notes, &json::read_string),
          field_of("assets", &M::assets, true, &read_assets),
      },
      12};
  return json::read_record(v, spec);
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits. The length is tested first, so an empty
// string is refused whatever the digit test says of it.
bool is_hex64(std::string_view s) { return s.size() == 64 && core::is_hex_digits(s); }

bool is_https(std::string_view url) { return url.size() >= 8 && url.starts_with("https://"); }

// The name is checked first because the later messages append it to show which asset failed.
core::Status check_asset(const UpdateManifestAsset& a) {
  if (trim(a.name).empty()) return std::unexpected(manifest_invalid_error("asset.name 不能为空"));
  if (a.size == 0) return std::unexpected(manifest_invalid_error("asset.size 必须大于 0：" + a.name));
  if (!is_hex64(a.sha256)) return std::unexpected(manifest_invalid_error("asset.sha256 无效：" + a.name));
  if (!is_https(a.github_url))
    return std::unexpected(manifest_invalid_error("asset.githubUrl 必须使用 https：" + a.name));
  // A missing mirror address is fine, but one that is present must use https; an empty string
  // therefore fails.
  if (a.mirror_chyan_url && !is_https(*a.mirror_chyan_url)) {
    return std::unexpected(manifest_invalid_error("asset.mirrorChyanUrl 必须使用 https：" + a.name));
  }
  return {};
}

}  // namespace

core::AppError manifest_invalid_error(std::string_view detail) {
  return core::new_app_error("updateManifestInvalid", fmt::format("更新清单格式无效：{}", detail));
}

core::AppError platform_unsupported_error() {
  return core::new_app_error("updatePlatformUnsupported", "当前平台或安装形态暂不支持应用内更新");
}

// The order decides which error is seen: JSON syntax, record shape, schema number, application,
// texts, versions, then assets. Problems of syntax and shape share the code updateManifestInvalid,
// with the parser's text as detail.
core::Result<UpdateManifest> parse_update_manifest(std::string_view text, std::string_view app_id) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(manifest_invalid_error(value.error().to_string()));
  auto manifest = read_manifest(*value);
  if (!manifest) return std::unexpected(manifest_invalid_error(manifest.error().to_string()));

  // Tested after the record was read, so a manifest of another schema gets this error only if it
  // still has the shape read above.
  if (manifest->schema_version != 1) {
    return std::unexpected(core::app_error_with_detail(
        core::new_app_error("updateManifestUnsupportedSchema", "更新清单 schemaVersion 暂不受支持"), "schemaVersion",
        std::to_string(manifest->schema_version)));
  }
  // Whitespace around the manifest's appId is ignored for the comparison, while the returned
  // record keeps the text as it was sent. The expected app_id is compared as given.
  if (trim(manifest->app_id) != app_id) {
    return std::unexpected(core::app_error_with_detail(
        core::new_app_error("updateManifestAppIdMismatch", "更新清单 appId 与当前应用不匹配"), "appId",
        trim(manifest->app_id)));
  }
  if (trim(manifest->product_name).empty() || trim(manifest->tag).empty()) {
    return std::unexpected(manifest_invalid_error("productName 或 tag 不能为空"));
  }
  // Parsed just to prove it is valid; the record keeps the text, and read_manifest_fixture parses
  // it again for the comparison. The version parser's own error is passed on unchanged.
  if (auto v = parse_version(manifest->version); !v) return std::unexpected(v.error());
  if (manifest->minimum_supported_version) {
    if (auto v = parse_version(*manifest->minimum_supported_version); !v) return std::unexpected(v.error());
  }
  if (manifest->assets.empty()) {
    return std::unexpected(core::new_app_error("updateManifestMissingAssets", "更新清单未包含任何可下载资产"));
  }
  // One bad asset rejects the whole manifest, even if it is meant for another platform than this
  // one.
  for (const UpdateManifestAsset& asset : manifest->assets) {
    if (auto ok = check_asset(asset); !ok) return std::unexpected(ok.error());
  }
  // Moves the record out of the local result, which saves a copy of the asset list.
  return std::move(*manifest);
}

// The first test reads the install form in the context, the mapping below reads the install_kind
// argument. read_manifest_fixture passes the same value for both; another caller must keep them
// consistent.
core::Result<UpdateManifestAsset> select_manifest_asset(const UpdateManifest& manifest,
                                                        const state::InstallContext& context,
                                                        InstallKind install_kind) {
  if (context.os == UpdateOs::unsupported || context.arch == UpdateArch::unsupported ||
      context.install_kind == InstallKind::unknown || context.install_kind == InstallKind::windows_msix) {
    return std::unexpected(platform_unsupported_error());
  }
  // System and install form must agree: Windows with windows_portable wants portable_exe, while
  // macOS with windows_nsis matches no line and ends as unsupported. At most one line can match.
  std::optional<AssetKind> wanted;
  if (context.os == UpdateOs::windows && install_kind == InstallKind::windows_nsis) wanted = AssetKind::nsis;
  if (context.os == UpdateOs::windows && install_kind == InstallKind::windows_portable)
    wanted = AssetKind::portable_exe;
  if (context.os == UpdateOs::macos && install_kind == InstallKind::macos_app_bundle) wanted = AssetKind::app_zip;
  if (!wanted) return std::unexpected(platform_unsupported_error());
  // System, processor and kind must all be equal, with no fallback to another processor type. If
  // two assets match, the earlier one in the manifest wins.
  for (const UpdateManifestAsset& asset : manifest.assets) {
    if (asset.os == context.os && asset.arch == context.arch && asset.kind == *wanted) return asset;
  }
  // The details name the combination that was looked for, so a manifest lacking one package can be
  // told from an unsupported platform.
  core::AppError e = core::new_app_error("updateManifestAssetNotFound", "当前平台没有匹配的更新包");
  e = core::app_error_with_detail(std::move(e), "installKind", state::display_name(install_kind));
  e = core::app_error_with_detail(std::move(e), "os", state::display_name(context.os));
  return std::unexpected(core::app_error_with_detail(std::move(e), "arch", state::display_name(context.arch)));
}

}  // namespace zv::updater::check
