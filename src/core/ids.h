// Identifiers: UUID version 4 in lower-case hyphenated text.
#pragma once

#include <string>
#include <string_view>

namespace zv::core {

// From the system's secure random source.
std::string new_uuid_v4();
// 8-4-4-4-12 lower-case hexadecimal digits (any version).
bool is_uuid_text(std::string_view s);

}  // namespace zv::core
