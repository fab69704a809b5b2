/*
 * Checks header text byte by byte.
 */
#include "net/header_text.h"

#include <algorithm>

namespace zv::net {

bool is_header_value(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char ch) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters.
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

std::optional<std::string> response_etag_as_sent(const std::map<std::string, std::string>& headers) {
  // Names are stored in lower case.
  auto it = headers.find("etag");
  if (it == headers.end() || it->second.empty()) return std::nullopt;
  for (unsigned char c : it->second) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return it->second;
}

}  // namespace zv::net
