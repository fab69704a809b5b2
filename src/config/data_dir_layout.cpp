/*
 * Joins a fixed table of names with one scan of the folder's top level; the fixed names are listed
 * even when absent, so callers check for existence.
 */
#include "config/data_dir_layout.h"

#include <algorithm>
#include <system_error>

namespace zv::config {

std::vector<std::string> data_dir_items(const std::filesystem::path& data_dir) {
  std::vector<std::string> out(std::begin(kDataDirItems), std::end(kDataDirItems));
  std::vector<std::string> corrupt;
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir, ec);
  // A folder that cannot be opened still yields the fixed names.
  if (!ec) {
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name.starts_with("metadata.corrupt-") && name.ends_with(".json")) corrupt.push_back(name);
    }
  }
  // Directory iteration has no guaranteed order.
  std::sort(corrupt.begin(), corrupt.end());
  out.insert(out.end(), corrupt.begin(), corrupt.end());
  return out;
}

}  // namespace zv::config
