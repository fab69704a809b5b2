/*
 * Builds random version 4 UUID text and checks UUID text by its shape. Both use the same layout:
 * 32 lower-case digits and four hyphens, 36 characters.
 */
#include "core/ids.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>

#include "core/digest.h"

namespace zv::core {

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  std::size_t got = 0;
  while (got < b.size()) {
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n <= 0) {
      // getrandom only fails before the pool is ready or on EINTR; fall back
      // to the library's device for the rest.
      std::random_device rd;
      for (; got < b.size(); ++got) b[got] = static_cast<std::uint8_t>(rd());
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // The top bits carry the version and the variant while the rest stay random: 0xC7 in byte 6
  // becomes 0x47, and 0xE5 in byte 8 becomes 0xA5.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const std::span<const std::uint8_t> bytes(b);
  return hex_lower(bytes.subspan(0, 4)) + '-' + hex_lower(bytes.subspan(4, 2)) + '-' + hex_lower(bytes.subspan(6, 2)) +
         '-' + hex_lower(bytes.subspan(8, 2)) + '-' + hex_lower(bytes.subspan(10, 6));
}

bool is_uuid_text(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // The hyphens stand after 8, 12, 16 and 20 digits; upper-case digits are refused.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace zv::core
