// The main thread of the GTK backend: GLib's default main context.
//
// Constructed on the thread that runs gtk_main(); that thread is the main
// thread from then on. post() and timers become GLib idle and timeout sources
// of the default context. end() is called by the backend once the loop has
// returned: work still queued and work posted later is dropped (also when a
// later loop of the same process would dispatch it), and call()s waiting for
// work that can no longer run return false. Every member but end() may be
// called from any thread.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

namespace zv::platform::gtk {

class GtkMainThread final : public MainThread {
 public:
  GtkMainThread();
  ~GtkMainThread() override;
  GtkMainThread(const GtkMainThread&) = delete;
  GtkMainThread& operator=(const GtkMainThread&) = delete;

  bool is_main_thread() const override;
  void post(std::function<void()> work) override;
  bool call(std::function<void()> work) override;
  TimerId post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void cancel_timer(TimerId id) override;

  // The loop has returned; drop all pending and later work. Main thread only.
  void end();
  bool ended() const;

  // State shared with the queued GLib sources, which may outlive this object.
  struct Shared;

 private:
  std::thread::id main_id_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zv::platform::gtk
