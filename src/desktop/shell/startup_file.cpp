/*
 * Hands a single path from the start of the process to whoever takes it first; one mutex covers
 * the slot and the taken flag together, so an offer can never slip in behind a take.
 */
#include "desktop/shell/startup_file.h"

#include <mutex>
#include <utility>

namespace zv::desktop::shell {

namespace {
std::mutex slot_mutex;
std::optional<std::string> slot;
bool taken = false;
}  // namespace

void set_startup_file(std::optional<std::string> path) {
  std::lock_guard guard(slot_mutex);
  slot = std::move(path);
  taken = false;
}

bool offer_startup_file(std::string path) {
  std::lock_guard guard(slot_mutex);
  if (taken || slot) return false;
  slot = std::move(path);
  return true;
}

std::optional<std::string> take_startup_file_path() {
  std::lock_guard guard(slot_mutex);
  taken = true;
  return std::exchange(slot, std::nullopt);
}

}  // namespace zv::desktop::shell
