// What the stores keep at the top of the data directory.
//
// The relocation of a load and the data directory move take these items along
// as a whole, so that nothing the user had stays behind in a folder the host
// no longer reads. Pure apart from the directory listing; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zv::config {

// The fixed names, the index and the note folders first.
inline constexpr std::string_view kDataDirItems[] = {
    "metadata.json",     "notes",         "images",           "backgrounds",
    "todos.json",        "ui-prefs.json", "tile-layers.json", "tile-capsules.json",
    "tile-windows.json", "notes-backup",  ".zindle-trash",    ".zindle-sync",
};

// The fixed names followed by the moved-aside indexes (metadata.corrupt-*.json)
// that data_dir holds, in name order.
std::vector<std::string> data_dir_items(const std::filesystem::path& data_dir);

}  // namespace zv::config
