// Which pictures the notes name. A note names a picture by the text
// "images/<note id>/<file>" anywhere in its file; a picture copied from one
// note into another keeps the first note's path, so a note's picture folder
// can hold pictures that other notes show.
//
// picture_reference_text reads the notes of the data directory: every ".md"
// file at any depth in notes/, .zindle-trash/files and .zindle-sync/trash
// (folder links followed, each folder once), each file's text followed by
// "\n"; files that cannot be read as UTF-8 text are skipped.
// shown_picture_reference_text reads notes/ alone, the notes that are shown:
// what a picture must stay for, whatever a deleted note named.
//
// texts_after_picture_folder reads the same files (any bytes, UTF-8 or not)
// but the files in `leave_out` (paths as the walk builds them: folder / name)
// and gives, for every place that names "images/<id>/", the text after it
// (at most the longest file name).
//
// keep_named_pictures puts into `to` (images/<id>/, or a folder that takes
// its place later) the files directly in `folder` (a picture folder of note
// `id` that leaves images/) that one of those texts starts with: a second
// link to the same file where the file system allows one, else a copy; a
// name already present in `to` is left as it is. Links are never followed: a
// link in a picture folder, or a picture folder that is a link, is no picture
// of the store. A picture that cannot be put there is skipped and said so in
// the result. A copy is made under the hidden name of core::move_staging_path
// and renamed once whole, so that one that fails (a full disk) or is cut
// short by the process ending leaves no part under the picture's name, and a
// later call can put the whole file there.
// Pictures are written once and never rewritten, so a second link is as good
// as a copy. Nothing here takes a lock; callers hold the notes store's lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zv::services {

std::string picture_reference_text(const std::filesystem::path& data_dir);
std::string shown_picture_reference_text(const std::filesystem::path& data_dir);

std::vector<std::string> texts_after_picture_folder(const std::filesystem::path& data_dir, std::string_view id,
                                                    const std::vector<std::filesystem::path>& leave_out = {});

// Whether `folder` holds at least one entry (false when it cannot be listed).
bool folder_has_entries(const std::filesystem::path& folder);

// What keep_named_pictures did: whether anything was put into `to`, and
// whether every named picture of `folder` is now there (false when a folder
// or a file could not be made; a copy cut short is taken away again).
struct KeptPictures {
  bool any = false;
  bool all = true;
};
KeptPictures keep_named_pictures(const std::filesystem::path& folder, const std::filesystem::path& to,
                                 const std::vector<std::string>& named);

}  // namespace zv::services
