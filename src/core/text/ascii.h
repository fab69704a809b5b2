// ASCII case folding: only 'A'..'Z' change, every other byte (UTF-8
// sequences included) is kept, whatever the process locale. Pure; any thread
// may call it.
#pragma once

#include <string>
#include <string_view>

namespace zv::core {

std::string ascii_lower(std::string_view text);

}  // namespace zv::core
