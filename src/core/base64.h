// Standard base64 (RFC 4648 alphabet, "=" padding). Pure functions; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zv::core {

std::string base64_encode(std::string_view bytes);
// Strict decoding: padding required and canonical, no white space. The error
// is the decoder's message.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace zv::core
