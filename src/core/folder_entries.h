// One pass over a folder's entry names (readdir: no path built, no stat per
// entry), each with the kind the folder's listing gives. A link, or an entry on
// a file system that does not give kinds, is `look`: stat it when its kind
// matters. "." and ".." are skipped.
#pragma once

#include <dirent.h>

#include <filesystem>
#include <string_view>

namespace zv::core {

enum class EntryKind { folder, other, look };

// Calls `visit(name, kind)` for every entry; false (errno set) when the folder
// cannot be opened.
template <class Visit>
bool for_each_folder_entry(const std::filesystem::path& folder, Visit&& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    const EntryKind kind = e->d_type == DT_DIR                              ? EntryKind::folder
                           : e->d_type == DT_LNK || e->d_type == DT_UNKNOWN ? EntryKind::look
                                                                            : EntryKind::other;
    visit(name, kind);
  }
  ::closedir(dir);
  return true;
}

}  // namespace zv::core
