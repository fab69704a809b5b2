/*
 * Splits the three end signals between threads through their signal masks: a detached thread
 * unblocks them and sleeps, while the calling thread blocks them. EndSignalsUnblocked lifts that
 * block for a scope and then restores it.
 */
#include "platform/gtk/end_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <thread>

namespace zv::platform::gtk {

namespace {

constexpr int kEndSignals[3] = {SIGTERM, SIGINT, SIGHUP};

sigset_t end_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void keep_end_signals_from_children() {
  static std::once_flag started;
  std::call_once(started, [] {
    std::thread([] {
      const sigset_t set = end_signal_set();
      pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      // pause() returns after each handled signal, so the loop puts the thread back to sleep.
      for (;;) ::pause();  // the handlers run here
    }).detach();
  });
  const sigset_t set = end_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

EndSignalsUnblocked::EndSignalsUnblocked() {
  sigset_t current;
  pthread_sigmask(SIG_SETMASK, nullptr, &current);
  for (int i = 0; i < 3; ++i) were_blocked_[i] = sigismember(&current, kEndSignals[i]) == 1;
  const sigset_t set = end_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

EndSignalsUnblocked::~EndSignalsUnblocked() {
  sigset_t again;
  sigemptyset(&again);
  for (int i = 0; i < 3; ++i) {
    if (were_blocked_[i]) sigaddset(&again, kEndSignals[i]);
  }
  // SIG_BLOCK only adds to the mask, so a signal that was unblocked before the scope stays
  // unblocked.
  pthread_sigmask(SIG_BLOCK, &again, nullptr);
}

}  // namespace zv::platform::gtk
