// Event sounds of the desktop.
//
// play_reminder_sound asks the sound theme (through libcanberra) for its
// "message-new-instant" event sound and returns at once; the sound plays on
// its own. A machine without a sound server or theme plays nothing and
// reports nothing: the call never fails. Any thread may call.
#pragma once

namespace zv::platform {

void play_reminder_sound();

}  // namespace zv::platform
