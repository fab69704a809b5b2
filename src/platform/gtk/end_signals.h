// SIGTERM, SIGINT and SIGHUP kept from the processes the desktop starts.
//
// A log-out signals every process of the session at once, and so do a
// terminal's Ctrl+C (its foreground group) and its hang-up: the web processes,
// which hold the text not yet saved, would end before the application's own
// quit could ask them to save it. The main thread, which starts them, blocks
// the three signals (a child keeps its parent's signal mask across exec), and a
// thread of the host's own leaves them unblocked, so the host still takes them
// (GLib's handler runs there and wakes the loop). The web processes end once
// the host has, when their connection to it closes. What the host starts for
// the user (a browser, the file manager) is started with the signals unblocked
// again (`EndSignalsUnblocked`; `platform/os/process_posix` clears the mask of
// its children).
#pragma once

namespace zv::platform::gtk {

// Blocks the three signals in the calling thread (the main thread, before the
// first web view) and starts, once per process, the thread that takes them.
void keep_end_signals_from_children();

// The three signals unblocked in the calling thread while it lives, for a
// launch of a program the user keeps.
class EndSignalsUnblocked {
 public:
  EndSignalsUnblocked();
  ~EndSignalsUnblocked();
  EndSignalsUnblocked(const EndSignalsUnblocked&) = delete;
  EndSignalsUnblocked& operator=(const EndSignalsUnblocked&) = delete;

 private:
  bool were_blocked_[3] = {false, false, false};
};

}  // namespace zv::platform::gtk
