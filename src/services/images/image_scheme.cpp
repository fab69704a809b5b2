/*
 * Answers a picture request by turning its address into a file path and returning that file's
 * bytes with a fitting content type. The address is cut and percent-decoded, then resolved to a
 * real path, which must lie under "images" or "backgrounds" in the data directory before the file
 * is read. The first step that fails ends the request with a status and no body.
 */
#include "services/images/image_scheme.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/text/ascii.h"
#include "core/text/percent.h"
#include "core/text/utf8.h"

namespace zv::services {
namespace fs = std::filesystem;

namespace {

platform::WebResponse status_only(int status) { return platform::WebResponse{status, {}, {}}; }

// Compares whole path components, so "/d/images2/a.png" is not under "/d/images" although the text
// begins alike. Both paths must already be canonical, since ".." and links are not resolved here.
bool starts_with_components(const fs::path& target, const fs::path& root) {
  auto t = target.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++t) {
    if (t == target.end() || *t != *r) return false;
  }
  return true;
}

// "A.PNG" gives "png". A name without an extension, such as ".png", gives an empty string, and
// that test also has to come before the dot is cut off.
std::string lower_extension(const fs::path& p) {
  std::string ext = p.filename().extension().string();
  if (ext.empty() || !core::is_valid_utf8(ext)) return {};
  return core::ascii_lower(std::string_view(ext).substr(1));
}

}  // namespace

// Works on the still encoded text, so that an encoded "?" in a file name is not taken for the
// start of the query: "/%2Fd%2Fa%3F.png?v=1" gives "%2Fd%2Fa%3F.png".
std::string img_request_path(std::string_view uri) {
  std::string_view rest = uri;
  if (const std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    const std::size_t authority_end = rest.find_first_of("/?#");
    // An address that ends with its authority has no path and gives an empty string.
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  }
  if (const std::size_t end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
  // Drops a single slash only, so "//d/a.png" still yields the absolute "/d/a.png".
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return std::string(rest);
}

// The match is exact, so the extension must come in lower case and without its dot.
std::string_view img_content_type(std::string_view ext) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes{{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"svg", "image/svg+xml"},
      {"heic", "image/heic"},
      {"heif", "image/heic"},
  }};
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

platform::WebResponse handle_img_request(const platform::WebRequest& request, std::string_view origin) {
  return handle_img_request(request, origin, [] { return config::resolve_data_dir(); });
}

platform::WebResponse handle_img_request(const platform::WebRequest& request, std::string_view origin,
                                         const std::function<core::Result<config::AppPaths>()>& resolve) {
  const std::string path = img_request_path(request.target);
  fmt::print(stderr, "zindle-img request: {} -> {}\n", request.target, path);

  // Validity is checked after decoding, because an escape such as %FF is plain ASCII until then.
  const std::string decoded = core::percent_decode(path);
  if (!core::is_valid_utf8(decoded)) {
    fmt::print(stderr, "zindle-img decode failed: {}\n", path);
    return status_only(400);
  }
  auto paths = resolve();
  if (!paths) {
    fmt::print(stderr, "zindle-img store unavailable\n");
    return status_only(403);
  }
  std::error_code ec;
  // Resolves links and ".." and fails for a path that does not exist, so the folder test below
  // judges where the file really lies.
  const fs::path target = fs::canonical(fs::path(decoded), ec);
  if (ec) {
    fmt::print(stderr, "zindle-img not found: {} ({})\n", decoded, ec.message());
    return status_only(404);
  }
  bool allowed = false;
  for (const char* folder : {"images", "backgrounds"}) {
    std::error_code root_ec;
    // The roots are resolved as well, since a data directory reached through a link would
    // otherwise never match. A root that does not exist is passed over and the other one is still
    // tried.
    const fs::path root = fs::canonical(paths->data_dir / folder, root_ec);
    if (!root_ec && starts_with_components(target, root)) {
      allowed = true;
      break;
    }
  }
  if (!allowed) {
    fmt::print(stderr, "zindle-img refused (outside data dir): {}\n", target.string());
    return status_only(403);
  }
  // Only a regular file, judged on the file opened: a folder, or a pipe or a
  // device put in its place (also after the checks above), is not found at once.
  auto bytes = core::read_regular_file(target);
  if (!bytes) return status_only(404);

  // Taken from the resolved path, so for a link the target's extension decides the type.
  const std::string ext = lower_extension(target);
  const std::string_view type = img_content_type(ext);
  fmt::print(stderr, "zindle-img ok: {} ({} bytes, {})\n", target.string(), bytes->size(), type);

  platform::WebResponse response;
  response.status = 200;
  response.headers.emplace_back("content-type", std::string(type));
  // Lets the web view keep a copy but makes it ask again before using it.
  response.headers.emplace_back("cache-control", "no-cache");
  if (!origin.empty()) response.headers.emplace_back("access-control-allow-origin", std::string(origin));
  // Stops the web view from guessing another type from the bytes, which matters for the generic
  // fallback type.
  response.headers.emplace_back("x-content-type-options", "nosniff");
  // An SVG is a document that can carry scripts and load other resources, unlike the bitmap types.
  if (ext == "svg")
    response.headers.emplace_back("content-security-policy", std::string(kPictureContentSecurityPolicy));
  // Moves the bytes out, so the size has to be logged before this.
  response.body = std::move(*bytes);
  return response;
}

}  // namespace zv::services
