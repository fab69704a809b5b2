// The application trash: deleted notes wait in <data>/.zindle-trash (files/,
// images/, index.json) until they are restored or pushed out by newer ones.
//
// The index holds at most one entry per note id and, after every deletion and
// start-up trim, at most 8 entries besides those whose files could not be
// purged. Deleting moves the note's file and images folder into the trash;
// when the trash cannot take them, whatever was moved is put back and the
// note file and images folder go to the system recycle bin instead (nothing is
// deleted for good). A deletion answers success only when the note ended up
// in the trash index or its file in the recycle bin; otherwise the note stays
// in metadata.json and the error is returned. A restore never drops another
// listed note with the same id (the trashed copy then comes back under a new
// id), but takes the place of a record of the id whose file is gone, and
// never deletes a live images folder (trashed pictures are merged into it).
// Its file and pictures move back once the notes index naming it is on disk,
// just before that index replaces the old one, so a process ended mid-restore
// leaves the note in the trash or listed with its file and pictures; a free name taken because its
// own is in use, or the name of the new id, is first written into the trash
// entry, so a restore cut short and tried again brings back the trashed text
// under that name (one that ended after the file moved to a new id's name
// lists that file under the id its name starts with, or a fresh one). Names from
// the trash index reach a path only when they are plain names. Every
// operation holds the notes store's lock; any thread may call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "core/time.h"
#include "platform/recycle_bin.h"
#include "services/notes/records.h"

namespace zv::services {

inline constexpr std::size_t kTrashCapacity = 8;

std::filesystem::path trash_dir(const std::filesystem::path& data_dir);

// The entries of index.json; missing, unreadable or unparsable gives none.
std::vector<TrashEntry> load_trash_index(const std::filesystem::path& data_dir);
core::Status save_trash_index(const std::filesystem::path& data_dir, const std::vector<TrashEntry>& entries);

// Beyond 8 entries: sorts newest first and purges the rest; entries whose
// files could not be deleted are kept after the 8.
void enforce_trash_capacity(const std::filesystem::path& data_dir, std::vector<TrashEntry>& entries);

// The start-up trim: how many entries were dropped (nothing written when none).
core::Result<std::size_t> prune_trash_at_startup(const config::AppPaths& paths);

// `now` is the entry's deletedAt (delete) or the restored note's updatedAt
// (restore); callers other than tests leave it to the clock. A deletion
// records the note in the trash index first; its file and pictures move into
// the trash while metadata.json is written without it (once the new index is
// on disk, just before it replaces the old one), and the record goes again
// when they cannot. It then trims the trash past its capacity with a second
// write. A note the trash cannot take goes to the recycle bin in that same
// step of the index write. A process ended mid-deletion leaves the note
// listed or in the trash, never in neither, and a full disk for the notes
// index leaves it listed.
core::Status delete_note(const config::AppPaths& paths, std::string_view id, platform::RecycleBin& recycle_bin,
                         core::Timestamp now = core::now_utc());

core::Result<NoteMetadata> restore_note_from_trash(const config::AppPaths& paths, std::string_view id,
                                                   core::Timestamp now = core::now_utc());

// Entries newest deletedAt first, ties in stored order.
std::vector<TrashEntry> list_trash(const config::AppPaths& paths);

}  // namespace zv::services
