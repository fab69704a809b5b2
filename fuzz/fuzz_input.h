// The fuzz input as text, and the check every target shares: a reader may
// refuse its input with an error but must not crash, leak or misbehave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace zv::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the run with a crash libFuzzer records, for a broken promise of a reader.
inline void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace zv::fuzz
