// Files outside the store that the editor opens, saves and watches.
//
// The external-file functions work on the path exactly as given: no data
// directory, no check against it, no cache, no lock. Errors of the system are
// AppError "io" with the system's text. Any thread may call these functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace zv::services {

// "io" with "stream did not contain valid UTF-8".
core::AppError invalid_utf8_error();

// The most read_external_file reads: 64 MiB.
inline constexpr std::uint64_t kMaxExternalFileBytes = std::uint64_t{64} << 20;

// The whole file, which must be valid UTF-8, unchanged (a byte-order mark stays).
// Only a regular file is read, and only up to kMaxExternalFileBytes: a folder
// is "io" with the system's EISDIR text, a pipe, socket or device (which could
// block the caller or never end) EOPNOTSUPP's, a longer file EFBIG's.
core::Result<std::string> read_external_file(const std::string& path);

// Creates the missing parent folders, then replaces the file's content with
// `content` byte for byte. The bytes go to a temporary file beside the target,
// which gets the target's permission bits, is synced and then renamed over the
// target, so a failed write leaves the old content whole. The partial copies
// that saves of the same file left when their process was ended midway are
// removed first, at the file's first save in a run. A path that is a
// symbolic link is written through: the link stays and its target is replaced,
// or created when the link names a file that does not exist yet. A file that
// may not be written (read-only, no permission) is refused with "io".
// A device or pipe, a folder that allows no new file, a file with more than
// one name (hard links) and a file of another user are written in place.
core::Status save_external_file(const std::string& path, std::string_view content);

// Last modification in milliseconds since 1970-01-01 UTC, with the fraction of
// the millisecond; 0 for a time before 1970. Reads only the metadata.
core::Result<double> get_file_modified_time(const std::string& path);

}  // namespace zv::services
