// URL and header text helpers shared by the sync stores: parsing an absolute
// URL (libcurl's parser, with loose bytes percent-encoded first as the URL
// standard does), percent-encoding path segments and form values, decoding,
// header value checks and the ETag of a response. Pure functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zv::sync {

struct ParsedUrl {
  std::string url;     // normalised (dot segments resolved)
  std::string scheme;  // lower case
  std::string path;    // still percent-encoded
  std::string host;    // lower case; an IPv6 address in brackets
  std::string port;    // the given port, else the scheme's default
};
std::optional<ParsedUrl> parse_absolute_url(std::string_view text);

// True for https, and for http to a loopback host (localhost, 127.0.0.0/8, [::1]):
// the rule for every address a login token travels to.
bool is_token_safe_address(const ParsedUrl& url);

// Every byte but ASCII letters, digits and "-._~" as %XX (upper-case hex).
std::string percent_encode_segment(std::string_view segment);
// application/x-www-form-urlencoded: a space as "+".
std::string form_encode(std::string_view value);
// %XX decoded, the bytes read as UTF-8 with U+FFFD for invalid sequences.
std::string percent_decode(std::string_view text);

// No byte below 0x20 other than tab, and no 0x7F.
bool is_header_value(std::string_view value);
// The ETag header exactly as sent (quotes included), when it holds only tab and printable ASCII.
std::optional<std::string> response_etag_as_sent(const std::map<std::string, std::string>& headers);

}  // namespace zv::sync
