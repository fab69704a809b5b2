// Build-time tool: embeds a built interface folder into the host.
//
//   embed_assets DIST_DIR OUTPUT_CPP
//
// Compresses every regular file under DIST_DIR with brotli (quality 11) and writes
// OUTPUT_CPP, the source of zv::ui_assets::table() (declared in ui_assets/ui_assets.h):
// one entry per file keyed by its path relative to DIST_DIR with "/" separators and no
// leading slash, index.html first, the others in byte order of their paths. The content
// type of each entry is taken at run time from core::content_type_for, so the table and
// the asset server can never disagree on it.
//
// It also writes zv::ui_assets::theme_script_hash(): the content-security-policy source
// token ('sha256-' + Base64 of the SHA-256 of the text) of the first inline script of
// index.html, the theme script that must run before the bundle.
//
// Exit status 0 on success; 1 with a line on standard error otherwise. The output is
// written to a temporary file and renamed, so a failed run never leaves a half table.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string path;
  std::string compressed;
};

std::optional<std::string> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> brotli_compress(const std::string& input) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only on overflow of an empty input
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(out_size);
  return out;
}

// The text of the first <script> element without a src attribute, or nothing.
std::optional<std::string> first_inline_script(const std::string& html) {
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) return std::nullopt;
    const std::string tag = html.substr(pos, tag_end - pos);
    const std::size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) return std::nullopt;
    if (tag.find(" src=") == std::string::npos) return html.substr(tag_end + 1, close - tag_end - 1);
    pos = close;
  }
  return std::nullopt;
}

std::optional<std::string> csp_sha256_token(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(digest_size));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

std::string cpp_string_literal(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_byte_array(std::ostream& out, std::size_t index, const std::string& bytes) {
  out << "alignas(16) const unsigned char asset_" << index << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  out << "\n};\n";
}

int fail(const std::string& message) {
  std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: embed_assets DIST_DIR OUTPUT_CPP");
  const fs::path dist = argv[1];
  const fs::path output = argv[2];

  std::error_code ec;
  if (!fs::is_regular_file(dist / "index.html", ec)) return fail("no index.html in " + dist.string());

  std::vector<std::string> paths;
  for (fs::recursive_directory_iterator it(dist, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) paths.push_back(fs::relative(it->path(), dist, ec).generic_string());
  }
  if (ec) return fail("cannot list " + dist.string() + ": " + ec.message());
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    if ((a == "index.html") != (b == "index.html")) return a == "index.html";
    return a < b;
  });

  std::vector<Asset> assets;
  std::string theme_token;
  for (const std::string& path : paths) {
    const auto bytes = read_bytes(dist / path);
    if (!bytes) return fail("cannot read " + path);
    if (path == "index.html") {
      const auto script = first_inline_script(*bytes);
      if (!script) return fail("index.html has no inline theme script");
      const auto token = csp_sha256_token(*script);
      if (!token) return fail("cannot hash the theme script");
      theme_token = *token;
    }
    auto compressed = brotli_compress(*bytes);
    if (!compressed) return fail("cannot compress " + path);
    assets.push_back({path, std::move(*compressed)});
  }

  std::ostringstream src;
  src << "// Generated at build time by tools/embed_assets from the built interface. Do not edit.\n"
         "#include \"ui_assets/ui_assets.h\"\n\n"
         "namespace {\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) write_byte_array(src, i, assets[i].compressed);
  src << "\n}  // namespace\n\n"
         "namespace zv::ui_assets {\n\n"
         "std::span<const core::EmbeddedAsset> table() {\n"
         "  static const core::EmbeddedAsset assets[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const std::string name = cpp_string_literal(assets[i].path);
    src << "      {" << name << ", core::content_type_for(" << name << "), asset_" << i << ", sizeof asset_" << i
        << "},\n";
  }
  src << "  };\n"
         "  return assets;\n"
         "}\n\n"
         "std::string_view theme_script_hash() { return "
      << cpp_string_literal(theme_token)
      << "; }\n\n"
         "}  // namespace zv::ui_assets\n";

  const fs::path tmp = output.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + tmp.string());
    const std::string text = src.str();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) return fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, output, ec);
  if (ec) return fail("cannot rename to " + output.string() + ": " + ec.message());
  return 0;
}
