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

#include <string>
#include <string_view>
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
// one, so a process ended on the way leaves folder and index in step; when the
// index cannot be saved the folder keeps (or gets back) its old name, so the
// notes stay listed.
core::Status rename_category(const config::AppPaths& paths, std::string_view old_name, std::string_view new_name);

// Moves the category's notes to notes/ uncategorised and recycles the folder.
// The files move once the new index is synced, just before it replaces the
// old one (a process ended meanwhile leaves files and index agreeing); when a
// move or the index fails, the moved files go back into the folder and
// nothing has changed. When the recycle bin cannot take the folder (a file
// system without a trash, such as a tmpfs), a folder left empty (but for
// the temporary note files of killed writers) is removed instead; one that
// still holds anything stays, and the recycle bin's error is returned.
core::Status delete_category(const config::AppPaths& paths, std::string_view name, platform::RecycleBin& recycle_bin);

}  // namespace zv::services
