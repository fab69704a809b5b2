/*
 * Checks lookups in a table of Brotli-compressed assets, where the request path picks a row and
 * the body comes back decompressed with that row's content type. The rows point into the
 * compressed vectors, so those must stay alive and unresized while the table is in use.
 */
#include "core/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace zv::core {
namespace {

std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Brotli reads size as the room in out and overwrites it with the number of bytes written, which
  // resize then uses to cut the tail.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(Assets, ServesByPathWithIndexAsRootAndDecompresses) {
  std::string big(200000, 'x');
  auto index = compress("<!doctype html>");
  auto script = compress(big);
  const EmbeddedAsset table[] = {
      {"index.html", content_type_for("index.html"), index.data(), index.size()},
      {"assets/app.js", content_type_for("app.js"), script.data(), script.size()},
  };
  for (const char* root : {"", "/", "/index.html", "/?label=main", "/#x"}) {
    auto a = serve_asset(table, root);
    ASSERT_TRUE(a) << root;
    EXPECT_EQ(a->body, "<!doctype html>");
    EXPECT_EQ(a->content_type, "text/html; charset=utf-8");
  }
  auto js = serve_asset(table, "/assets/app.js?v=2");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, big);
  EXPECT_EQ(js->content_type, "text/javascript; charset=utf-8");
  EXPECT_FALSE(serve_asset(table, "/assets/missing.js"));
  // Dots are not resolved: folding them away would give /index.html, which the table holds.
  EXPECT_FALSE(serve_asset(table, "/../index.html"));
}

TEST(Assets, ContentTypeByExtensionIgnoresCase) {
  EXPECT_EQ(content_type_for("A.SVG"), "image/svg+xml");
  EXPECT_EQ(content_type_for("font.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("README"), "application/octet-stream");
}

}  // namespace
}  // namespace zv::core
