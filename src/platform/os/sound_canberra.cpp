/*
 * Plays a short notification sound through libcanberra where the build has it; otherwise the call
 * does nothing.
 */
#include "platform/sound.h"

#if defined(ZV_HAVE_CANBERRA)
#include <canberra.h>
#endif

#include <mutex>

namespace zv::platform {

#if defined(ZV_HAVE_CANBERRA)

void play_reminder_sound() {
  static std::mutex mutex;
  static ca_context* context = nullptr;
  std::lock_guard lock(mutex);
  // Made once and reused; after a failure it stays null, so the next call tries again.
  if (!context && ca_context_create(&context) != CA_SUCCESS) {
    context = nullptr;
    return;
  }
  (void)ca_context_play(context, 0, CA_PROP_EVENT_ID, "message-new-instant", CA_PROP_EVENT_DESCRIPTION, "Todo reminder",
                        nullptr);
}

#else

void play_reminder_sound() {}

#endif

}  // namespace zv::platform
