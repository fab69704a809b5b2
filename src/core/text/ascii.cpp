/*
 * Changes ASCII letter case and reads hexadecimal digits by plain byte ranges, independent of the
 * locale.
 */
#include "core/text/ascii.h"

namespace zv::core {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The negative result lets callers test and convert with one function, as is_hex_digits and
  // percent_decode do; 'f' gives 15, 'g' gives -1.
  return -1;
}

bool is_hex_digits(std::string_view text) {
  for (const char c : text) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

}  // namespace zv::core
