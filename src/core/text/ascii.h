// ASCII case folding: only the ASCII letters change, every other byte (UTF-8
// sequences included) is kept, whatever the process locale. Pure; any thread
// may call them.
#pragma once

#include <string>
#include <string_view>

namespace zv::core {

// 'A'..'Z' as 'a'..'z'.
std::string ascii_lower(std::string_view text);
// 'a'..'z' as 'A'..'Z'.
std::string ascii_upper(std::string_view text);

// The value of a hexadecimal digit of either case, or -1 for any other byte.
int hex_digit_value(char c);
// Whether every byte is a hexadecimal digit of either case (true for no bytes).
bool is_hex_digits(std::string_view text);

}  // namespace zv::core
