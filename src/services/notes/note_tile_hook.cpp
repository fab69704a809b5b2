/*
 * Holds one closer for the whole process behind a mutex; a deletion calls a copy of it.
 */
#include "services/notes/note_tile_hook.h"

#include <mutex>

namespace zv::services {

namespace {

std::mutex& closer_mutex() {
  static std::mutex m;
  return m;
}

NoteTileCloser& closer_slot() {
  static NoteTileCloser closer;
  return closer;
}

}  // namespace

void set_note_tile_closer(NoteTileCloser closer) {
  std::lock_guard lock(closer_mutex());
  closer_slot() = std::move(closer);
}

void close_note_tile_on_delete(platform::AppHandle* app, std::string_view note_id) {
  NoteTileCloser closer;
  {
    // The lock ends before the call, so a closer may install another without deadlocking.
    std::lock_guard lock(closer_mutex());
    closer = closer_slot();
  }
  if (closer) closer(app, note_id);
}

}  // namespace zv::services
