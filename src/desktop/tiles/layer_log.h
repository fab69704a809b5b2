// The tile-layer diagnostic log, zindle-layer.log.
//
// It lives in a per-user folder: $XDG_RUNTIME_DIR when set and absolute, else
// the user's cache folder ($XDG_CACHE_HOME, else ~/.cache). The file is opened
// for appending without following a symbolic link and created with mode 0600;
// once it is larger than 512 KiB nothing more is appended. Each entry is one
// line: control characters in it (from page-supplied values) are written as
// escapes, so an entry never splits or forges lines. Failures are ignored.
// Any thread may append; each line is one write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zv::desktop::tiles {

inline constexpr std::uintmax_t kLayerLogLimit = 524288;

// The log's path for this user, or nothing when no folder can be named.
std::optional<std::filesystem::path> layer_log_path();

void append_layer_log(std::string_view line);
// Appends to the given file (what append_layer_log does with layer_log_path()).
void append_layer_log_to(const std::filesystem::path& path, std::string_view line);

// The line with every control character escaped (\n, \r, \t, else \u{XX}).
std::string escape_log_line(std::string_view line);
// `Some("label")` with quotes, backslashes and control characters escaped, or `None`.
std::string debug_optional(const std::optional<std::string>& value);

}  // namespace zv::desktop::tiles
