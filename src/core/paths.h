// Path operations: comparisons, plain names, the text form of a path, and the
// recursive copy and the move of a folder.
//
// Comparisons go by whole path components, exactly (letter case included);
// repeated and trailing separators do not count. normalize_path gives the form
// in which two written forms of one folder compare equal. None of these keeps
// state; any thread may call them. The copy and move operations stop at the
// first failure and leave what they did.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace zv::core {

// The path's components, without the empty ones of repeated or trailing separators.
std::vector<std::filesystem::path> path_components(const std::filesystem::path& p);
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// p begins with every component of prefix (p == prefix included).
bool path_starts_with(const std::filesystem::path& p, const std::filesystem::path& prefix);
// p begins with every component of base and has more.
bool path_is_inside(const std::filesystem::path& p, const std::filesystem::path& base);

// Whether the text can be used as one path component inside a folder: not
// empty, not "." or "..", and without "/", "\", ":" or NUL.
bool is_plain_name(std::string_view name);

// The path as UTF-8 text, ill-formed bytes as U+FFFD.
std::string path_text(const std::filesystem::path& p);

// Exists when its metadata can be read, links followed; every failure counts as missing.
bool path_exists(const std::filesystem::path& p);

// The canonical path when it exists; else the canonical parent joined with the
// last component; else the longest leading part that exists made canonical,
// joined with the rest with "." and ".." folded (folders still to be made,
// named through a link or a way round); else the path unchanged.
std::filesystem::path normalize_path(const std::filesystem::path& p);

// The single-file copy: follows a link and replaces an existing file. A pipe,
// a device or a socket is refused at once with the io error of a file that is
// not regular (os error 95), as read_regular_file refuses it. A write that
// fails (a full disk) answers the system's own error for it; the target may
// then hold a part of the file.
core::Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The same copy, answering the system's error code (none on success), for
// callers that tell a full disk (no_space_on_device) from other failures; the
// library's own copy answers a copy that the disk cut short with io_error.
std::error_code copy_regular_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the folder's tree into dst (created with its parents). Sub-folders
// (not links) are copied recursively; every other entry with
// copy_file_replacing. A dst inside src is refused with unsafePath before
// anything is created.
core::Status copy_dir_recursive(const std::filesystem::path& src, const std::filesystem::path& dst);

// Moves a file or folder: a rename, else a copy followed by the removal of the
// source. Into a place that was empty the copy is made under
// move_staging_path(dst) and renamed to dst once whole, so dst never holds a
// part copy: a copy that fails part way is removed again, one cut short by the
// process ending is left under the hidden name (the next move to dst removes
// it first). The source stays whole until the copy is in place.
core::Status move_path(const std::filesystem::path& src, const std::filesystem::path& dst);

// The hidden sibling ".NAME.zindle-moving" under which move_path copies.
std::filesystem::path move_staging_path(const std::filesystem::path& dst);

}  // namespace zv::core
