// The generated asset table against the interface folder it was built from.

#include "ui_assets/ui_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kDist = ZV_UI_DIST_DIR;

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// EVP_EncodeBlock writes four characters for each three bytes begun, plus a closing NUL, and
// returns the length without that NUL. A SHA-256 digest has 32 bytes, so the buffer gets 4 * 11 +
// 1 = 45 characters and the final resize cuts it to 44.
std::string sha256_base64(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, size)));
  return out;
}

TEST(UiAssetsTable, HoldsEveryBuiltFileWithIndexFirst) {
  const auto table = zv::ui_assets::table();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.front().path, "index.html");

  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    // generic_string() joins the parts with forward slashes on any platform, which is the form the
    // table's paths must have for the two sets to compare equal.
    if (entry.is_regular_file()) on_disk.insert(fs::relative(entry.path(), kDist).generic_string());
  }
  std::set<std::string> embedded;
  for (const auto& asset : table) embedded.insert(std::string(asset.path));
  EXPECT_EQ(embedded, on_disk);
  // The set folds equal paths into one, so a table longer than the set holds some path twice; the
  // set comparison above cannot show that.
  EXPECT_EQ(embedded.size(), table.size()) << "a path is listed twice";
  EXPECT_TRUE(on_disk.contains("index.html"));
  EXPECT_TRUE(std::any_of(on_disk.begin(), on_disk.end(), [](const std::string& p) { return p.ends_with(".js"); }));
}

TEST(UiAssetsTable, EveryAssetServesTheBytesOfItsFile) {
  for (const auto& asset : zv::ui_assets::table()) {
    const std::string path(asset.path);
    SCOPED_TRACE(path);
    EXPECT_EQ(asset.content_type, zv::core::content_type_for(path));
    // The 64 bytes leave room for the overhead of a compressed form, which can make a very small
    // file larger than its source.
    EXPECT_LT(asset.size, read_bytes(kDist / path).size() + 64) << "not compressed";
    const auto served = zv::core::serve_asset(zv::ui_assets::table(), "/" + path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->body, read_bytes(kDist / path));
    EXPECT_EQ(served->content_type, asset.content_type);
  }
}

// WebKit keeps the text of a script that is all ASCII as the fetched bytes; any
// other character makes it keep a decoded copy of two bytes a character as well.
TEST(UiAssetsTable, ScriptsAreAscii) {
  for (const auto& asset : zv::ui_assets::table()) {
    if (!asset.path.ends_with(".js")) continue;
    const std::string body = zv::core::serve_asset(zv::ui_assets::table(), "/" + std::string(asset.path))->body;
    // Where char is signed, a byte such as 0xE7 is negative and would pass as below 0x7F; the cast
    // makes it 231.
    const auto wide =
        std::find_if(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    EXPECT_EQ(wide, body.end()) << asset.path << ": a byte above ASCII at " << (wide - body.begin());
  }
}

TEST(UiAssetsTable, ThemeScriptHashMatchesTheInlineScriptOfIndex) {
  const std::string html = read_bytes(kDist / "index.html");
  const std::size_t open = html.find("<script>");
  ASSERT_NE(open, std::string::npos) << "the theme script must be a plain inline <script>";
  const std::size_t start = open + std::string("<script>").size();
  const std::size_t end = html.find("</script>", start);
  ASSERT_NE(end, std::string::npos);
  const std::string script = html.substr(start, end - start);
  EXPECT_NE(script.find("theme-option"), std::string::npos);
  // The hash covers the exact text between the tags, whitespace included, and the expected value
  // carries the single quotes of a Content-Security-Policy source.
  EXPECT_EQ(zv::ui_assets::theme_script_hash(), "'sha256-" + sha256_base64(script) + "'");
}

}  // namespace
