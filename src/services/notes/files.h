// Note files: how a note's file is named, where it lies and how its text is
// written and read.
//
// A note's file is notes/<fileName> (no category) or notes/<category>/<fileName>
// under the data directory; its name is "<id>_<slug>.md" or "<id>.md". Names
// that reach a path (ids, file names, categories) come from metadata.json, the
// trash index or the interface, and sync brings the first two from other
// devices: every path built here from such a name is refused with
// "unsafePath" unless the name is one plain path component, so a built path
// never leaves its folder. Any thread may call these functions.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "core/paths.h"

namespace zv::services {

using core::is_plain_name;

// "unsafePath", "拒绝访问「{name}」：路径不在数据目录内".
core::AppError unsafe_path_error(std::string_view name);

// The longest note file name the store makes: a file name holds 255 bytes,
// and the atomic writer's temporary name beside the file adds
// ".<pid>.<n>.tmp" to it (19 bytes for a 7-digit pid and a 6-digit count).
// Names of store-made ids (36 characters) always fit; a long id that a
// rebuild took from a file's name may not.
inline constexpr std::size_t kNoteFileNameMaxBytes = 255 - 19;

// "<id>_<slug>.md", or "<id>.md" when the title leaves no slug. The slug keeps
// the title's characters, each run of white space, control characters and
// `"*/:<>?\|` becoming one "_", stops once it holds 48 characters, and loses
// "_" at both ends. When the id is so long that the name would pass
// kNoteFileNameMaxBytes, the slug loses whole characters from its end until
// it fits (and its "_" at the end again), or goes when none fits.
std::string make_note_file_name(std::string_view id, std::string_view title);

// <data>/notes, the folder of every note file.
std::filesystem::path notes_dir(const config::AppPaths& paths);

// <data>/notes[/<category>]/<fileName>; unsafePath unless the file name is a
// plain name and the category is empty or a plain name.
core::Result<std::filesystem::path> note_file_path(const config::AppPaths& paths, std::string_view file_name,
                                                   std::string_view category);

// True when both paths denote one file: equal as written, or equal once both
// are resolved through the file system (false when either cannot be).
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the file system can report on the path (false when missing or on
// any error).
bool path_is_reportable(const std::filesystem::path& path);

// Writes the whole text, creating the folder first; the file is replaced
// through a temporary file and a rename, so a reader sees the old or the new
// text. Writing a new file first removes the temporary note files that killed
// writers left in the folder.
core::Status write_note_file(const std::filesystem::path& path, std::string_view content);

// The whole file as UTF-8 text; text that is not valid UTF-8 is an io error.
core::Result<std::string> read_note_text(const std::filesystem::path& path);

// The error read_note_text gives for bytes that are not well-formed UTF-8.
core::AppError not_utf8_error();

// The first of `name`, then "<stem>_2.md", "<stem>_3.md", ... that `usable`
// takes.
std::string first_usable_note_file_name(std::string_view name, const std::function<bool(const std::string&)>& usable);

// The first of `name`, then "<stem>_2.md", "<stem>_3.md", ... in `folder` that
// no file takes, or that is the file `own` itself (a note keeping its own
// file), so that no other file is ever replaced.
std::string free_note_file_name(const std::filesystem::path& folder, std::string_view name,
                                const std::filesystem::path& own = {});

}  // namespace zv::services
