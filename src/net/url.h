// Absolute URLs: parsing through libcurl's URL parser (with loose bytes
// percent-encoded first, as the URL standard does) and the rule for the
// addresses a login token may travel to. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zv::net {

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

}  // namespace zv::net
