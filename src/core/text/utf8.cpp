/*
 * Decodes UTF-8 one character at a time, and builds validation, lossy repair and trimming on that
 * one decoder. The loops advance by the length it reports, which is at least 1 even for ill-formed
 * input, so they always end. Validation alone also skips ASCII runs in eight-byte words.
 */
#include "core/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace zv::core {

Utf8Char decode_utf8_char(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  // Most lead bytes allow any continuation byte here. E0 and F0 raise the lower bound to shut out
  // overlong forms, ED lowers the upper bound to shut out surrogates, and F4 lowers it to stay
  // within U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (i + len >= s.size()) return {0, len, false};
    const std::uint8_t b = byte(i + len);
    const std::uint8_t min = k == 0 ? lo : 0x80;
    const std::uint8_t max = k == 0 ? hi : 0xBF;
    // The offending byte is not counted, so the caller reads it again as a possible lead: E2 82 41
    // gives length 2, and the next decode starts at 41.
    if (b < min || b > max) return {0, len, false};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return {cp, len, true};
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Bytes below 0x80 from bytes[i] on, eight at a time while whole words are.
std::size_t skip_ascii_words(std::string_view bytes, std::size_t i) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (i + 8 <= bytes.size()) {
    std::uint64_t word;
    // Copied rather than read through a cast pointer, because the position need not be aligned for
    // a 64-bit load.
    std::memcpy(&word, bytes.data() + i, 8);
    if ((word & kHigh) != 0) break;
    i += 8;
  }
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = skip_ascii_words(bytes, 0); i < bytes.size();) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;  // up to the byte that stopped the words
      continue;
    }
    const Utf8Char d = decode_utf8_char(bytes, i);
    if (!d.valid) return false;
    i = skip_ascii_words(bytes, i + d.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char d = decode_utf8_char(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += d.length;
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char d = decode_utf8_char(text, i);
    if (!d.valid || !is_unicode_white_space(d.code_point)) {
      // The text's size stands for "no character to keep yet"; i is always below it, so the first
      // kept character sets begin just once.
      if (begin == text.size()) begin = i;
      end = i + d.length;
    }
    i += d.length;
  }
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

}  // namespace zv::core
