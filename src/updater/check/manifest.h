// The update manifest: the JSON document that describes one release (its
// application, version, channel, assets with platform, kind, size, SHA-256
// and https download addresses), its validation, and the choice of the one
// asset that the running copy can install.
//
// parse_update_manifest reads strictly (unknown keys skipped, repeated keys
// refused, null only for the three optional texts, no byte-order mark, nothing
// after the document) and then checks, in order: schema 1, the application's
// update identifier, a non-blank product name and tag, valid versions, at
// least one asset, and for each asset a non-blank name, a size above 0, a
// 64-digit hexadecimal digest and https addresses. The record is returned as
// read (nothing trimmed or normalised).
//
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/time.h"
#include "updater/records.h"
#include "updater/state/install_context.h"

namespace zv::updater::check {

enum class AssetKind { nsis, portable_exe, app_zip };

}  // namespace zv::updater::check

template <>
struct zv::updater::EnumWords<zv::updater::check::AssetKind> {
  static constexpr std::array<std::string_view, 3> words{"nsis", "portable_exe", "app_zip"};
};

namespace zv::updater::check {

struct UpdateManifestAsset {
  UpdateOs os = UpdateOs::unsupported;
  UpdateArch arch = UpdateArch::unsupported;
  AssetKind kind = AssetKind::nsis;
  std::string name;
  std::string sha256;
  std::uint64_t size = 0;
  std::string github_url;
  std::optional<std::string> mirror_chyan_url;

  bool operator==(const UpdateManifestAsset&) const = default;
};

struct UpdateManifest {
  std::uint32_t schema_version = 0;
  std::string app_id;
  std::string product_name;
  UpdateChannel channel = UpdateChannel::stable;
  std::string version;
  std::string tag;
  core::Timestamp published_at{};
  std::optional<std::string> minimum_supported_version;
  bool mandatory = false;
  bool allow_downgrade = false;
  std::optional<std::string> release_notes;
  std::vector<UpdateManifestAsset> assets;

  bool operator==(const UpdateManifest&) const = default;
};

// updateManifestInvalid "更新清单格式无效：DETAIL".
core::AppError manifest_invalid_error(std::string_view detail);

// The manifest as read, or updateManifestInvalid, updateManifestUnsupportedSchema,
// updateManifestAppIdMismatch, updateVersionInvalid or updateManifestMissingAssets.
core::Result<UpdateManifest> parse_update_manifest(std::string_view text,
                                                   std::string_view app_id = state::update_app_id());

// The first asset whose os, arch and kind fit the copy; updatePlatformUnsupported
// for a platform or install form without in-app updates, updateManifestAssetNotFound
// (details installKind, os, arch) when none fits.
core::Result<UpdateManifestAsset> select_manifest_asset(const UpdateManifest& manifest,
                                                        const state::InstallContext& context, InstallKind install_kind);

// The file name a package gets when its feed's name is not a bare file name.
std::string built_asset_name(std::string_view version, AssetKind kind);

// updatePlatformUnsupported "当前平台或安装形态暂不支持应用内更新".
core::AppError platform_unsupported_error();

}  // namespace zv::updater::check
