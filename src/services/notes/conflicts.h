// Conflict copies: extra notes that the sync engine writes when two devices
// changed one note, recognised by "冲突副本" in their file name and titled
// with the marker "（冲突副本）" or " (冲突副本)", possibly with a counter.
//
// Listing shows at most one copy per base title (the latest by millisecond,
// the earlier in the index on a tie) and none when a regular note has that
// base title; the shown copy carries the base title. At start-up each copy
// that listing would show is promoted to a regular note. Any thread may call
// these functions; promotion holds the notes store's lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "core/time.h"
#include "services/notes/records.h"

namespace zv::services {

// The marker in the file name of a conflict copy.
inline constexpr std::string_view kConflictFileMarker = "冲突副本";

bool is_conflict_copy(const NoteMetadata& note);

// Both title markers removed (repeatedly), white space trimmed at the end,
// then a final " <digits>" counter dropped.
std::string conflict_copy_base_title(std::string_view title);

// The listed entries (in index order) with the hidden copies dropped and the
// shown ones retitled; positions otherwise kept.
std::vector<NoteMetadata> collapse_conflict_copies(std::vector<NoteMetadata> notes);

// Another version of a note's text that sync keeps as a note of its own.
struct NoteVersion {
  std::string title;
  std::string category;
  std::string format;
  std::string content;
};

// Adds the version as a new note: a new id, the file "<id>_<slug>.md" in its
// category (written before the index names it), created and updated `now`.
// Holds the store's lock; reads the index as it is (no settings load).
core::Result<NoteMetadata> add_note_version(const config::AppPaths& paths, const NoteVersion& version,
                                            core::Timestamp now = core::now_utc());

// The first entry whose file is notes/[<category>/]<file_name>.
const NoteMetadata* note_naming_file(const std::vector<NoteMetadata>& notes, std::string_view category,
                                     std::string_view file_name);

// Renames the chosen copy of every uncovered group to "<prefix>_<slug>.md"
// and drops the marker from its title; returns how many were promoted. A
// failed rename ends the run with its io error after the notes promoted so
// far are saved. An index that cannot be saved gives the renamed files their
// old names back, as the index still names them. An index without a conflict
// copy gives 0 at once: no file is looked at and nothing is copied.
core::Result<std::size_t> promote_legacy_conflict_notes(const config::AppPaths& paths);

}  // namespace zv::services
