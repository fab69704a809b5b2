// The notes store's layout and its index, metadata.json.
//
// Each note is one file under <data>/notes (category folders one level deep);
// metadata.json at the root of the data directory lists every note as a
// NoteMetadata in insertion order. The index can always be rebuilt from the
// note files: it is when it is missing, when it lists no note while note files
// exist, and when it cannot be parsed (the bad file is first kept aside as
// metadata.corrupt-<UTC stamp>.json; when it cannot be kept aside nothing is
// rebuilt and the error is returned).
//
// The index last read or written is kept in memory with the identity of its
// file (device, inode, size, modification and change time); a load whose
// file still has that identity uses it, any other file is read afresh, so a
// change from outside is seen. A save serialises again only the entries that
// differ from the kept ones (save_metadata_change is told which); the file is
// byte for byte what the pretty writer makes of the whole list.
//
// Concurrency: every read-modify-write of metadata.json or of the trash index
// holds lock_notes_store() of its data directory from the read to the write,
// so that writers inside this process never lose each other's updates. The
// lock is recursive; the sync engine takes it around its own rewrite of the
// index. A list handed out by the shared loaders never changes while anyone
// holds it. Any thread may call these functions.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "core/atomic_file.h"
#include "services/notes/records.h"

namespace zv::services {

// <data>/metadata.json.
std::filesystem::path metadata_path(const config::AppPaths& paths);

// The one lock of a data directory's notes store (metadata.json and the trash
// index). Hold it across a whole load-change-save.
[[nodiscard]] core::TargetLock lock_notes_store(const config::AppPaths& paths);

// Data directory, notes/ and a usable index exist afterwards; loads (and so
// migrates) the settings first. The settings are loaded and the folders made
// again only when the settings file or the notes folder is no longer the one
// the last call of this process found (another file, size or time).
core::Status ensure_notes_store(const config::AppPaths& paths);

// ensure_notes_store followed by load_metadata, reading the index once.
core::Result<std::vector<NoteMetadata>> ensure_and_load_metadata(const config::AppPaths& paths);

// The same index, shared and read-only: callers that only read it need no copy.
core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> ensure_and_load_metadata_shared(
    const config::AppPaths& paths);
core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> load_metadata_shared(const config::AppPaths& paths);

// ensure_and_load_metadata_shared, with `alongside` run on a thread of its own
// while the index is read and parsed, when its file has to be read: started
// before the file is opened, finished before this returns. Not run when the
// kept index serves, nor when the index is rebuilt from the note files.
core::Result<std::shared_ptr<const std::vector<NoteMetadata>>> ensure_and_load_metadata_shared(
    const config::AppPaths& paths, const std::function<void()>& alongside);

// find_note_index for a list handed out by the two functions above: the kept
// index's hashes of the ids make the search cheap.
std::optional<std::size_t> find_shared_note_index(const config::AppPaths& paths, const std::vector<NoteMetadata>& notes,
                                                  std::string_view id);

// The compact JSON array of `entries`, which point into `notes`, a list handed
// out by the functions above: byte for byte what the compact writer makes of
// them. Each entry of the kept index is serialised once per version of it.
std::string compact_json_of(const config::AppPaths& paths, const std::vector<NoteMetadata>& notes,
                            const std::vector<const NoteMetadata*>& entries);

// The index, rebuilt and saved when it is missing, and kept aside and rebuilt
// when it cannot be parsed. A file that is not valid UTF-8 is an io error and
// stays where it is.
core::Result<std::vector<NoteMetadata>> load_metadata(const config::AppPaths& paths);

// Writes the list as metadata.json (pretty JSON, temporary file and rename).
// The list given as a temporary is kept as the remembered index without a copy.
core::Status save_metadata(const config::AppPaths& paths, const std::vector<NoteMetadata>& notes);
core::Status save_metadata(const config::AppPaths& paths, std::vector<NoteMetadata>&& notes);

// The same, with `before_rename` run once the new index is synced and before
// it replaces the old one (a file or folder moved to where the new index
// names it); its failure fails the save and leaves the index file as it was.
core::Status save_metadata(const config::AppPaths& paths, std::vector<NoteMetadata>&& notes,
                           const std::function<core::Status()>& before_rename);

// What a writer changed in a list handed out by the shared loaders above:
// entries replaced at their positions (a later one for the same position
// holds) and entries appended at the end.
struct IndexChange {
  std::vector<std::pair<std::size_t, NoteMetadata>> replaced;
  std::vector<NoteMetadata> appended;
};

// save_metadata of `base` with `change` applied, the store's lock held since
// `base` was loaded: the same file. When `base` is the kept index and no
// other reader holds it, the kept index is changed in place: the list is not
// copied and only the changed entries are serialised. `before_rename`, when
// given, runs once the new index is synced and before it replaces the old one
// (a note file written meanwhile that has to be in place first); its failure
// fails the save and leaves the index file as it was.
core::Status save_metadata_change(const config::AppPaths& paths, std::shared_ptr<const std::vector<NoteMetadata>> base,
                                  IndexChange change, const std::function<core::Status()>& before_rename = {});

// A fresh list from the note files of notes/ and its category folders, in
// directory order; writes nothing. A file whose id (the name up to its first
// "_") is not a plain note id (is_plain_note_id) or is already taken by an
// earlier file gets a new UUID as its id; its file keeps its name. Any other
// id, a Chinese one included, stays the same from one rebuild to the next.
core::Result<std::vector<NoteMetadata>> rebuild_metadata_from_files(const std::filesystem::path& data_dir);

// Appends one entry per "*.md" file of the folder to `out`, with `category`.
core::Status scan_category_dir(const std::filesystem::path& folder, std::string_view category,
                               std::vector<NoteMetadata>& out);

// Whether any "*.md" file lies anywhere below notes/ (folder links followed,
// each folder visited once).
bool notes_dir_has_files(const std::filesystem::path& data_dir);

// Whether a file name's stem may serve as a note's id as it is: not empty,
// ".", ".." or starting with "-"; ASCII only as letters, digits, "-", "_" and
// "."; other characters well-formed, neither white space, C1 controls nor the
// replacement character of undecodable bytes. Such an id is safe in folder
// names, picture paths and the query of a window's address.
bool is_plain_note_id(std::string_view text);

}  // namespace zv::services
