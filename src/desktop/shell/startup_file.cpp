#include "desktop/shell/startup_file.h"

#include <mutex>
#include <utility>

namespace zv::desktop::shell {

namespace {
std::mutex slot_mutex;
std::optional<std::string> slot;
}  // namespace

void set_startup_file(std::optional<std::string> path) {
  std::lock_guard guard(slot_mutex);
  slot = std::move(path);
}

std::optional<std::string> take_startup_file_path() {
  std::lock_guard guard(slot_mutex);
  return std::exchange(slot, std::nullopt);
}

}  // namespace zv::desktop::shell
