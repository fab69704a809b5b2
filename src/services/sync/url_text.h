// Percent-coding of URL pieces shared by the remote stores and the cloud
// account: path segments and form values, and decoding. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace zv::sync {

// Every byte but ASCII letters, digits and "-._~" as %XX (upper-case hex).
std::string percent_encode_segment(std::string_view segment);
// application/x-www-form-urlencoded: a space as "+".
std::string form_encode(std::string_view value);
// %XX decoded, the bytes read as UTF-8 with U+FFFD for invalid sequences.
std::string percent_decode(std::string_view text);

}  // namespace zv::sync
