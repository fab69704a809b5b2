// Text helpers the source-tree checks share (layering_check, structure_check).
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tool_text {

// Loads whole files as raw bytes and strips surrounding whitespace from strings; nullopt means the
// open failed, while an empty file gives an empty string.
inline std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::string trim(std::string s) {
  // Taking unsigned char keeps bytes above 127 from reaching std::isspace as negative values,
  // which is undefined behaviour.
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  // base() lands just past the last non-space, so "a b  " keeps its first three characters.
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

}  // namespace tool_text
