/*
 * Encodes bytes as percent escapes and decodes them again, one byte at a time, so multi-byte
 * characters become several escapes.
 */
#include "core/text/percent.h"

#include "core/text/ascii.h"

namespace zv::core {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

bool is_ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string percent_encode(std::string_view bytes, std::string_view keep, SpaceAs space) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // keep is asked before the space rule, so a space listed there stays a space even with
    // SpaceAs::plus.
    if (is_ascii_alnum(c) || keep.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else if (c == ' ' && space == SpaceAs::plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHexUpper[c >> 4]);
      out.push_back(kHexUpper[c & 15]);
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and valid, otherwise the percent sign is kept as it is: "100%"
    // is unchanged. Decoded bytes are not read again, so "%2541" gives "%41", and "+" stays "+".
    if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace zv::core
