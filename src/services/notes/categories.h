// Categories: flat folders directly inside notes/, kept in step with the
// category field of the notes in metadata.json.
//
// A new name (create, and the new name of a rename) is trimmed of Unicode
// white space and must then be non-empty ("categoryNameEmpty"), not be "."
// and hold no "/", "\", ":" or ".." ("categoryNameInvalidChars"). The name given to
// delete and the old name of a rename are used as received and must be one
// plain folder name (rename: "categoryNotFound"; delete: "unsafePath").
// Deleting keeps the notes (they become uncategorised, their files move to
// notes/ without replacing any file there) and sends the folder to the
// recycle bin. Every change of metadata.json holds the notes store's lock;
// any thread may call these functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "platform/recycle_bin.h"

namespace zv::services {

// The folder names under notes/, ascending by bytes.
core::Result<std::vector<std::string>> list_categories(const config::AppPaths& paths);

core::Status create_category(const config::AppPaths& paths, std::string_view name);

// Renames the folder and retags its notes in the index. The folder is renamed
// once the new index is written and synced, just before it replaces the old
// one; when the index cannot be saved the folder keeps (or gets back) its old
// name, so the notes stay listed. Both names are kept in
// `.zindle-category-change.json` of the data directory from before the folder
// is renamed until the index is in place, so that a process ended between the
// two leaves what `settle_category_change` puts back in step.
core::Status rename_category(const config::AppPaths& paths, std::string_view old_name, std::string_view new_name);

// After a rename or a deletion that the process's end cut short between the
// moves in notes/ and the index: while the index still names the category,
// moves back what was moved (the folder gets its old name, the files go back
// into it), then forgets the change. Does nothing when none was under way.
// The caller holds the notes store's lock; the first store command of a start
// runs it.
void settle_category_change(const config::AppPaths& paths);

// Keeps, before a change moves anything inside notes/, the moves it makes (in
// the order made, each from and to a place in notes/) and the category that
// the index names until the new index takes its place (that `note_id` has,
// when the change moves one note), for `settle_category_change`. The caller
// holds the notes store's lock and forgets the change once the index stands
// or the moves went back.
core::Status keep_category_change(const config::AppPaths& paths, std::string_view category,
                                  const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves,
                                  std::string_view note_id);
void forget_category_change(const config::AppPaths& paths);

// Moves the category's notes to notes/ uncategorised and recycles the folder.
// The files move once the new index is synced, just before it replaces the
// old one, and are kept in the same record as a rename's, so a process ended
// meanwhile leaves what the next start moves back; when a move or the index
// fails, the moved files go back into the folder and nothing has changed. When
// the recycle bin cannot take the folder (a file system without a trash, such
// as a tmpfs), a folder left empty (but for the temporary note files of killed
// writers) is removed instead; one that still holds anything stays, and the
// recycle bin's error is returned.
core::Status delete_category(const config::AppPaths& paths, std::string_view name, platform::RecycleBin& recycle_bin);

}  // namespace zv::services
