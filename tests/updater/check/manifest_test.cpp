/*
 * Checks the reading of an update manifest and the choice of the asset that fits an install. Small
 * builders produce one valid manifest as JSON text; the fault cases each change a piece of it and
 * expect a given error code and message start, while the tolerant cases change it in ways that
 * must still pass. Asset selection is tested apart from the parser, on manifests built directly as
 * objects, so those need not satisfy the parser's rules.
 */
#include "updater/check/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::updater::check {
namespace {

// A valid digest of 64 hexadecimal digits. The cases search for it in the text to cut, lengthen or
// replace it.
const std::string kDigest(64, 'a');

// `fields` goes in just before the closing brace, so it has to bring its own leading comma. Naming
// a member already present produces a duplicate.
std::string asset_json(std::string_view fields) {
  return std::string(R"({"os":"windows","arch":"x86_64","kind":"nsis","name":"setup.exe","sha256":")") + kDigest +
         R"(","size":10,"githubUrl":"https://example.invalid/setup.exe")" + std::string(fields) + "}";
}

// A valid manifest with `extra` members added (a later duplicate wins nothing: it is refused).
std::string manifest_json(std::string_view extra = "", std::string_view assets = "") {
  // Empty `assets` means the one default asset, so this argument cannot ask for an empty list; the
  // missing-assets case cuts the asset out of the finished text instead.
  std::string a = assets.empty() ? asset_json("") : std::string(assets);
  return std::string(R"({"schemaVersion":1,"appId":")") + std::string(state::update_app_id()) +
         R"(","productName":"青禾笔记","channel":"stable","version":"1.2.0","tag":"v1.2.0",)"
         R"("publishedAt":"2025-03-01T08:00:00+08:00","assets":[)" +
         a + "]" + std::string(extra) + "}";
}

// Unknown members are ignored at the top level and inside an asset. Values come back as written,
// so the notes keep their outer spaces, and an absent mandatory reads as false.
TEST(UpdateManifest, AValidManifestIsReturnedAsRead) {
  auto m = parse_update_manifest(
      manifest_json(R"(,"releaseNotes":" notes ","future":{"x":[1]})", asset_json(R"(,"sha256x":1)")));
  ASSERT_TRUE(m) << core::to_debug_string(m.error());
  EXPECT_EQ(m->schema_version, 1u);
  EXPECT_EQ(m->product_name, "青禾笔记");
  EXPECT_EQ(m->release_notes, " notes ");
  EXPECT_FALSE(m->mandatory);
  // The offset is applied, not dropped: 08:00 at +08:00 is midnight in UTC.
  EXPECT_EQ(core::format_rfc3339(m->published_at), "2025-03-01T00:00:00Z");
  ASSERT_EQ(m->assets.size(), 1u);
  EXPECT_EQ(m->assets[0].kind, AssetKind::nsis);
  EXPECT_EQ(m->assets[0].mirror_chyan_url, std::nullopt);
}

// Where a manifest has several faults, the first check to fail decides the code. The row with
// schema 2 and a foreign appId expects the schema error, so a newer format is not mistaken for
// another application's manifest.
TEST(UpdateManifest, FaultsAreReportedInTheirOrder) {
  struct Case {
    std::string text;
    const char* code;
    const char* message_start;
  };
  const std::string id(state::update_app_id());
  // Replaces the first match only. The piece must occur in the manifest: otherwise find gives npos
  // and replace throws, so a row that no longer fits the builder cannot pass unnoticed.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string t = manifest_json();
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Edits the asset before it is put into the manifest, so a match elsewhere in the text cannot be
  // changed by mistake.
  auto with_asset = [&](std::string_view from, std::string_view to) {
    std::string a = asset_json("");
    a.replace(a.find(from), from.size(), to);
    return manifest_json("", a);
  };
  const Case cases[] = {
      {"", "updateManifestInvalid", "更新清单格式无效："},
      {"  \n", "updateManifestInvalid", "更新清单格式无效："},
      {"\xEF\xBB\xBF" + manifest_json(), "updateManifestInvalid", "更新清单格式无效："},
      {manifest_json() + " {}", "updateManifestInvalid", "更新清单格式无效："},
      {with("\"schemaVersion\":1", "\"schemaVersion\":2"), "updateManifestUnsupportedSchema",
       "更新清单 schemaVersion 暂不受支持"},
      {with("\"schemaVersion\":1", "\"schemaVersion\":-1"), "updateManifestInvalid", "更新清单格式无效：invalid value"},
      {with("\"schemaVersion\":1", "\"schemaVersion\":1.5"), "updateManifestInvalid", "更新清单格式无效：invalid type"},
      {with("\"schemaVersion\":1", "\"schemaVersion\":\"1\""), "updateManifestInvalid",
       "更新清单格式无效：invalid type"},
      {with("\"schemaVersion\":1,\"appId\":\"" + id, "\"schemaVersion\":2,\"appId\":\"other"),
       "updateManifestUnsupportedSchema", ""},
      {with(id, "COM.CORVANTA.ZVELLIX.APP"), "updateManifestAppIdMismatch", "更新清单 appId 与当前应用不匹配"},
      {with("\"青禾笔记\"", "\"   \""), "updateManifestInvalid", "更新清单格式无效：productName 或 tag 不能为空"},
      {with("\"v1.2.0\"", "\"\""), "updateManifestInvalid", "更新清单格式无效：productName 或 tag 不能为空"},
      {with("\"version\":\"1.2.0\"", "\"version\":\"vv1.2.0\""), "updateVersionInvalid", "版本号格式无效：vv1.2.0"},
      {manifest_json(R"(,"minimumSupportedVersion":"soon")"), "updateVersionInvalid", "版本号格式无效：soon"},
      {manifest_json(R"(,"mandatory":null)"), "updateManifestInvalid", "更新清单格式无效：invalid type: null"},
      {manifest_json(R"(,"mandatory":"true")"), "updateManifestInvalid", "更新清单格式无效：invalid type"},
      {manifest_json(R"(,"tag":"again")"), "updateManifestInvalid", "更新清单格式无效：duplicate field `tag`"},
      {with(",\"assets\":[" + asset_json("") + "]", ""), "updateManifestInvalid",
       "更新清单格式无效：missing field `assets`"},
      {with(asset_json(""), ""), "updateManifestMissingAssets", "更新清单未包含任何可下载资产"},
      {with_asset("\"kind\":\"nsis\"", "\"kind\":\"msi\""), "updateManifestInvalid",
       "更新清单格式无效：unknown variant `msi`, expected one of `nsis`, `portable_exe`, `app_zip`"},
      {with_asset("\"name\":\"setup.exe\"", "\"name\":\" \""), "updateManifestInvalid",
       "更新清单格式无效：asset.name 不能为空"},
      {with_asset("\"size\":10", "\"size\":0"), "updateManifestInvalid",
       "更新清单格式无效：asset.size 必须大于 0：setup.exe"},
      {with_asset(",\"size\":10", ""), "updateManifestInvalid", "更新清单格式无效：missing field `size`"},
      {with_asset(kDigest, kDigest.substr(1)), "updateManifestInvalid",
       "更新清单格式无效：asset.sha256 无效：setup.exe"},
      {with_asset(kDigest, kDigest + "a"), "updateManifestInvalid", "更新清单格式无效：asset.sha256 无效：setup.exe"},
      {with_asset(kDigest, "g" + kDigest.substr(1)), "updateManifestInvalid", "更新清单格式无效：asset.sha256 无效"},
      {with_asset("https://example", "HTTPS://example"), "updateManifestInvalid",
       "更新清单格式无效：asset.githubUrl 必须使用 https：setup.exe"},
      {with_asset("https://example", "http://example"), "updateManifestInvalid", "更新清单格式无效：asset.githubUrl"},
      {manifest_json("", asset_json(R"(,"mirrorChyanUrl":"")")), "updateManifestInvalid",
       "更新清单格式无效：asset.mirrorChyanUrl 必须使用 https：setup.exe"},
      {manifest_json("", asset_json(R"(,"size":3)")), "updateManifestInvalid",
       "更新清单格式无效：duplicate field `size`"},
  };
  for (const Case& c : cases) {
    auto m = parse_update_manifest(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().code, c.code) << c.text;
    EXPECT_TRUE(m.error().message.starts_with(c.message_start)) << c.text << "\n" << m.error().message;
  }
  // Reader faults end with their position.
  auto unknown = parse_update_manifest(with("\"stable\"", "\"nightly\""));
  // The position is checked here and not in the table, because the table compares only how a
  // message starts.
  EXPECT_NE(unknown.error().message.find(" at line 1 column "), std::string::npos) << unknown.error().message;
  auto schema = parse_update_manifest(with("\"schemaVersion\":1", "\"schemaVersion\":2"));
  EXPECT_EQ(schema.error().details.at("schemaVersion"), "2");
  // The detail holds the trimmed appId, so the spaces around "other" are gone.
  auto app_id = parse_update_manifest(with(id, "  other  "));
  EXPECT_EQ(app_id.error().details.at("appId"), "other");
}

// The loose side of the same rules: spaces around the appId, an upper-case V, an upper-case
// digest, and null for the optional minimum version and mirror address. They are accepted but not
// normalised; the parsed fields keep the written form.
TEST(UpdateManifest, TolerantFormsPass) {
  const std::string id(state::update_app_id());
  std::string upper(64, 'A');
  std::string spaced =
      manifest_json(R"(,"minimumSupportedVersion":null,"mandatory":true)", asset_json(R"(,"mirrorChyanUrl":null)"));
  spaced.replace(spaced.find(id), id.size(), "  " + id + " ");
  // Seven characters with both quotes. The tag is not hit, as a v stands between its quote and the
  // number.
  spaced.replace(spaced.find("\"1.2.0\""), 7, "\"V1.2.0\"");
  spaced.replace(spaced.find(kDigest), 64, upper);
  spaced.replace(spaced.find("https://example.invalid/setup.exe"), 33, "https://");
  auto m = parse_update_manifest(spaced);
  ASSERT_TRUE(m) << core::to_debug_string(m.error());
  EXPECT_EQ(m->app_id, "  " + id + " ");
  EXPECT_EQ(m->version, "V1.2.0");
  EXPECT_EQ(m->assets[0].sha256, upper);
  EXPECT_TRUE(m->mandatory);
  // The array form of an asset: seven values, the mirror address optional.
  auto arrays = parse_update_manifest(manifest_json(
      "", std::string(R"(["macos","unsupported",{"app_zip":null},"a.zip",")") + kDigest + R"(",1,"https://x"])"));
  // The values stand in the order os, arch, kind, name, sha256, size, githubUrl. The kind may also
  // be written as an object with its word as the key and null as the value, and "unsupported" is
  // an accepted word for the architecture.
  ASSERT_TRUE(arrays) << core::to_debug_string(arrays.error());
  EXPECT_EQ(arrays->assets[0].arch, UpdateArch::unsupported);
}

state::InstallContext context_of(UpdateOs os, UpdateArch arch, InstallKind kind) {
  state::InstallContext c;
  c.os = os;
  c.arch = arch;
  c.install_kind = kind;
  return c;
}

// Sets only the fields that the selection cases vary; digest, size and addresses stay at their
// defaults.
UpdateManifestAsset asset_of(UpdateOs os, UpdateArch arch, AssetKind kind, std::string name) {
  UpdateManifestAsset a;
  a.os = os;
  a.arch = arch;
  a.kind = kind;
  a.name = std::move(name);
  return a;
}

// System, architecture and kind must all fit, and among fitting assets the manifest's order
// decides, so setup-1 is chosen over setup-2. An asset marked unsupported is no wildcard: it comes
// first in the list and is still passed over.
TEST(ManifestAssetSelection, TheFirstFittingAssetWins) {
  UpdateManifest m;
  m.assets = {
      asset_of(UpdateOs::unsupported, UpdateArch::x86_64, AssetKind::nsis, "any-os"),
      asset_of(UpdateOs::windows, UpdateArch::aarch64, AssetKind::nsis, "arm-setup"),
      asset_of(UpdateOs::windows, UpdateArch::x86_64, AssetKind::portable_exe, "portable"),
      asset_of(UpdateOs::windows, UpdateArch::x86_64, AssetKind::nsis, "setup-1"),
      asset_of(UpdateOs::windows, UpdateArch::x86_64, AssetKind::nsis, "setup-2"),
      asset_of(UpdateOs::macos, UpdateArch::aarch64, AssetKind::app_zip, "mac"),
  };
  // The context's own form and the requested kind are separate inputs, because a caller may ask
  // for a kind that the install does not have.
  struct Case {
    state::InstallContext context;
    InstallKind kind;
    const char* chosen;  // nullptr: refused
    const char* code;
  };
  // Two refusals are told apart. updateManifestAssetNotFound means that the request made sense but
  // the list has nothing for it, as for macOS on x86_64. updatePlatformUnsupported means that the
  // request cannot be served by any asset: a store or unknown install, an unsupported system, or
  // an app bundle asked for on Windows.
  const Case cases[] = {
      {context_of(UpdateOs::windows, UpdateArch::x86_64, InstallKind::windows_nsis), InstallKind::windows_nsis,
       "setup-1", nullptr},
      {context_of(UpdateOs::windows, UpdateArch::x86_64, InstallKind::windows_portable), InstallKind::windows_portable,
       "portable", nullptr},
      {context_of(UpdateOs::windows, UpdateArch::aarch64, InstallKind::windows_nsis), InstallKind::windows_nsis,
       "arm-setup", nullptr},
      {context_of(UpdateOs::macos, UpdateArch::aarch64, InstallKind::macos_app_bundle), InstallKind::macos_app_bundle,
       "mac", nullptr},
      {context_of(UpdateOs::macos, UpdateArch::x86_64, InstallKind::macos_app_bundle), InstallKind::macos_app_bundle,
       nullptr, "updateManifestAssetNotFound"},
      {context_of(UpdateOs::windows, UpdateArch::x86_64, InstallKind::windows_msix), InstallKind::windows_nsis, nullptr,
       "updatePlatformUnsupported"},
      {context_of(UpdateOs::windows, UpdateArch::x86_64, InstallKind::unknown), InstallKind::windows_nsis, nullptr,
       "updatePlatformUnsupported"},
      {context_of(UpdateOs::unsupported, UpdateArch::x86_64, InstallKind::windows_nsis), InstallKind::windows_nsis,
       nullptr, "updatePlatformUnsupported"},
      {context_of(UpdateOs::windows, UpdateArch::x86_64, InstallKind::windows_nsis), InstallKind::macos_app_bundle,
       nullptr, "updatePlatformUnsupported"},
  };
  for (const Case& c : cases) {
    auto chosen = select_manifest_asset(m, c.context, c.kind);
    if (c.chosen) {
      ASSERT_TRUE(chosen) << c.chosen;
      EXPECT_EQ(chosen->name, c.chosen);
    } else {
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().code, c.code);
    }
  }
  // A portable program for the right system and architecture does not stand in for a missing
  // installer.
  UpdateManifest only_portable;
  only_portable.assets = {asset_of(UpdateOs::windows, UpdateArch::x86_64, AssetKind::portable_exe, "portable")};
  auto none =
      select_manifest_asset(only_portable, context_of(UpdateOs::windows, UpdateArch::x86_64, InstallKind::windows_nsis),
                            InstallKind::windows_nsis);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "当前平台没有匹配的更新包");
  // The details use the capitalised names, such as X86_64 and WindowsNsis, not the lower-case
  // words of the manifest.
  EXPECT_EQ(none.error().details, (std::map<std::string, std::string>{
                                      {"arch", "X86_64"}, {"installKind", "WindowsNsis"}, {"os", "Windows"}}));
}

}  // namespace
}  // namespace zv::updater::check
