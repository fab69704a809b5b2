// SHA-256 digests and the lower-case hexadecimal form of bytes.
//
// Sha256 is one digest computed over bytes as they arrive; it is not shared
// between threads. The free functions are pure (sha256_file_hex reads the
// file); any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace zv::core {

// Two lower-case hexadecimal digits per byte.
std::string hex_lower(std::span<const unsigned char> bytes);

using Sha256Digest = std::array<unsigned char, 32>;

Sha256Digest sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The digest of the file's bytes as 64 lower-case hexadecimal digits; an
// error when the file cannot be opened or read.
Result<std::string> sha256_file_hex(const std::filesystem::path& file);

// SHA-256 over bytes as they arrive: update() any number of times, then
// hex() once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of every byte given so far, as 64 lower-case hexadecimal digits.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zv::core
