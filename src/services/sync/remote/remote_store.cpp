/*
 * Fallbacks built only on a store's own virtual calls: a listing put off until it is taken, and a
 * folder path created level by level.
 */
#include "services/sync/remote/remote_store.h"

namespace zv::sync::remote {

core::Status RemoteStore::create_dir_all(std::string_view path) { return ensure_remote_dirs(*this, path); }

namespace {
// The listing of a store without overlap: list at the take.
class ListAtTake : public PendingList {
 public:
  ListAtTake(RemoteStore& store, std::string_view folder) : store_(store), folder_(folder) {}
  core::Result<std::vector<Entry>> take() override { return store_.list(folder_); }

 private:
  RemoteStore& store_;
  // A copy, since the caller's view may be gone by the time take runs.
  std::string folder_;
};
}  // namespace

std::unique_ptr<PendingList> RemoteStore::start_list(std::string_view folder) {
  return std::make_unique<ListAtTake>(*this, folder);
}

core::Status ensure_remote_dirs(RemoteStore& store, std::string_view path) {
  std::string prefix;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    // Empty segments are skipped: "/a//b/" creates "a", then "a/b".
    if (slash > i) {
      if (!prefix.empty()) prefix.push_back('/');
      prefix.append(path.substr(i, slash - i));
      // Parents come before children; folders made before a failure stay, and a repeat passes over
      // them.
      if (auto made = store.create_dir(prefix); !made) return made;
    }
    i = slash + 1;
  }
  return {};
}

}  // namespace zv::sync::remote
