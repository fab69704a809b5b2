// Operations on single notes: list, get, create, update, reorder, set parent,
// set pinned and move to another category.
//
// Each begins with ensure_notes_store and load_metadata, changes the list in
// memory, works on the note file and saves the index when something changed,
// holding the notes store's lock from the load to the save. A note is looked
// up by the first index entry whose id equals the given text. A category given
// to create, update or move must be empty or one plain folder name
// ("categoryNameInvalidChars" otherwise, before anything is read or written).
// No file of another note is ever replaced: when the file name a save or a
// move would use is taken by another file, the note gets "<stem>_2.md" (or the
// next free number) instead. `now` is taken once per operation and written
// into every time field that the operation sets; callers other than tests
// leave it to the clock. Any thread may call these functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "core/time.h"
#include "platform/recycle_bin.h"
#include "services/notes/records.h"

namespace zv::services {

// "categoryNameInvalidChars", "分类名不能包含特殊字符".
core::AppError category_invalid_chars_error();

// Whether a category given with a note is acceptable: empty, or a plain
// folder name (no "/", "\" or ":", not "." or "..").
bool is_note_category(std::string_view category);

// Notes whose file exists, conflict copies collapsed, newest updatedAt first
// (stable).
core::Result<std::vector<NoteMetadata>> list_notes(const config::AppPaths& paths);

// The same list as compact JSON text (what the notes_list command answers),
// from each entry's kept serialised text.
core::Result<std::string> list_notes_json(const config::AppPaths& paths);

core::Result<NoteContent> get_note(const config::AppPaths& paths, std::string_view id);

// A copy of the note's entry (reads the index without ensure_notes_store).
core::Result<NoteMetadata> find_note_metadata(const config::AppPaths& paths, std::string_view id);

core::Result<NoteContent> create_note(const config::AppPaths& paths, const SaveNoteRequest& request,
                                      core::Timestamp now = core::now_utc());

// Writes the text under the name derived from the title (in the request's
// category), saves the index and then sends the old file, when the name or
// the category changed, to the recycle bin (best effort).
core::Result<NoteContent> update_note(const config::AppPaths& paths, std::string_view id,
                                      const SaveNoteRequest& request, platform::RecycleBin& recycle_bin,
                                      core::Timestamp now = core::now_utc());

// Each listed id's first entry gets its position as manualOrder; saves only
// when some id matched.
core::Status reorder_notes(const config::AppPaths& paths, const std::vector<std::string>& ids);

// "noteParentCycle" when the parent is the note itself or one of its
// descendants; none clears the parent.
core::Status set_note_parent(const config::AppPaths& paths, std::string_view id,
                             const std::optional<std::string>& parent_id);

core::Status set_note_pinned(const config::AppPaths& paths, std::string_view id, bool pinned);

// Moves the note's file into the category's folder and saves the index; the
// file moves once the new index is written and synced, just before it
// replaces the old one. When the index cannot be saved the file stays (or
// goes back) where the index names it.
core::Result<NoteMetadata> move_note_to_category(const config::AppPaths& paths, std::string_view id,
                                                 std::string_view category);

}  // namespace zv::services
