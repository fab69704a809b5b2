/*
 * Splits absolute URLs through libcurl's URL API and judges from scheme and host alone whether a
 * token may travel to an address. The judgement compares the host exactly, so it relies on the
 * lower-casing done during parsing and should be given a ParsedUrl made here.
 */
#include "net/url.h"

#include <curl/curl.h>

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/percent.h"

namespace zv::net {

namespace {

// What stands in a URL as it is: printable ASCII but '"', '<', '>', '`', '{'
// and '}'. Every other byte (non-ASCII, controls, space) is percent-encoded.
constexpr std::string_view kUrlBytes = "!#$%&'()*+,-./:;=?@[\\]^_|~";

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view raw) {
  // '%' is among the kept bytes, so escapes already present are not encoded twice; a NUL becomes
  // %00 and so cannot cut c_str() short.
  const std::string text = core::percent_encode(raw, kUrlBytes);
  CURLU* h = curl_url();
  if (h == nullptr) return std::nullopt;
  std::optional<ParsedUrl> out;
  // The flag admits schemes libcurl cannot transfer itself. No default scheme is given, so text
  // without one fails and yields nullopt.
  if (curl_url_set(h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *url = nullptr, *scheme = nullptr, *path = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(h, CURLUPART_URL, &url, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      (void)curl_url_get(h, CURLUPART_HOST, &host, 0);
      (void)curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
      std::string host_text = host != nullptr ? core::ascii_lower(host) : std::string();
      out = ParsedUrl{url, scheme, path, std::move(host_text), port != nullptr ? std::string(port) : std::string()};
    }
    // The pointers start null and curl_free ignores null, so this also cleans up after a get that
    // failed halfway.
    curl_free(url);
    curl_free(scheme);
    curl_free(path);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(h);
  return out;
}

bool is_token_safe_address(const ParsedUrl& url) {
  if (url.scheme == "https") return true;
  if (url.scheme != "http") return false;
  if (url.host == "localhost" || url.host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad of decimal numbers.
  if (!url.host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t i = 0;
  // `<=` gives a trailing dot one more round: "127.0.0.1." leaves i at 10, the size, and the empty
  // part there is refused.
  while (i <= url.host.size()) {
    const auto dot = url.host.find('.', i);
    const std::string_view part =
        std::string_view(url.host).substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    // Three digits at most also keep std::stoi within range.
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    i = dot + 1;
  }
  return parts == 4;
}

}  // namespace zv::net
