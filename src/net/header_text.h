// HTTP header text: which values may be sent, and the ETag of a response as
// the server sent it. Pure functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zv::net {

// No byte below 0x20 other than tab, and no 0x7F.
bool is_header_value(std::string_view value);
// The ETag header exactly as sent (quotes included), when it holds only tab and printable ASCII.
std::optional<std::string> response_etag_as_sent(const std::map<std::string, std::string>& headers);

}  // namespace zv::net
