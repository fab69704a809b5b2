#include "services/sync/remote/remote_store.h"

namespace zv::sync::remote {

core::Status RemoteStore::create_dir_all(std::string_view path) { return ensure_remote_dirs(*this, path); }

core::Status ensure_remote_dirs(RemoteStore& store, std::string_view path) {
  std::string prefix;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) {
      if (!prefix.empty()) prefix.push_back('/');
      prefix.append(path.substr(i, slash - i));
      if (auto made = store.create_dir(prefix); !made) return made;
    }
    i = slash + 1;
  }
  return {};
}

}  // namespace zv::sync::remote
