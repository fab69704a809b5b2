/*
 * Runs work on the GTK main thread by wrapping it in one-shot GLib sources. Posted work and timers
 * both arrive in run_job(), which drops them once the loop has ended; call() posts and then waits
 * on the condition variable. Each job shares ownership of the Shared state, so it can outlive the
 * GtkMainThread.
 */
#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <utility>

namespace zv::platform::gtk {

struct GtkMainThread::Shared {
  std::mutex mutex;
  std::condition_variable cv;  // a call() finished, or the loop ended
  bool ended = false;
  // Starts at 1 because 0 stands for idle work and for "no timer".
  TimerId next_timer = 1;
  // Each entry owns one reference to its source; whoever removes the entry must drop it.
  std::map<TimerId, GSource*> timers;
};

namespace {

using Shared = GtkMainThread::Shared;

struct Job {
  std::shared_ptr<Shared> shared;
  std::function<void()> work;
  TimerId timer = 0;  // 0 for idle work
};

bool has_ended(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.ended;
}

gboolean run_job(gpointer data) {
  auto* job = static_cast<Job*>(data);
  if (job->timer != 0) {
    std::lock_guard lock(job->shared->mutex);
    auto it = job->shared->timers.find(job->timer);
    // The timer was cancelled after GLib had chosen it for dispatch.
    if (it == job->shared->timers.end()) return G_SOURCE_REMOVE;  // cancelled meanwhile
    g_source_unref(it->second);
    job->shared->timers.erase(it);
  }
  if (has_ended(*job->shared)) return G_SOURCE_REMOVE;
  if (job->work) {
    auto work = std::move(job->work);
    // Runs without the mutex held, so the work may itself post, set or cancel timers.
    work();
  }
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<Job*>(data); }

void drop_timers(Shared& shared) {
  std::map<TimerId, GSource*> timers;
  {
    // Swapped out first because destroying a source frees its work, and destructors of captured
    // objects may call back into this class and need the mutex.
    std::lock_guard lock(shared.mutex);
    timers.swap(shared.timers);
  }
  for (auto& [id, source] : timers) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

}  // namespace

GtkMainThread::GtkMainThread() : main_id_(std::this_thread::get_id()), shared_(std::make_shared<Shared>()) {}

GtkMainThread::~GtkMainThread() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->ended = true;
  }
  shared_->cv.notify_all();
  drop_timers(*shared_);
}

bool GtkMainThread::is_main_thread() const { return std::this_thread::get_id() == main_id_; }

bool GtkMainThread::ended() const { return has_ended(*shared_); }

void GtkMainThread::post(std::function<void()> work) {
  if (ended()) return;
  // Default priority keeps posted work from waiting behind redraws, as ordinary idles do.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new Job{shared_, std::move(work)}, free_job);
}

bool GtkMainThread::call(std::function<void()> work) {
  // Waiting here would block the very loop that has to run the work.
  if (is_main_thread()) {
    if (ended()) return false;
    work();
    return true;
  }
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->ended) return false;
  }
  // Keeps the mutex and condition variable alive while waiting, even if this object goes.
  std::shared_ptr<Shared> shared = shared_;
  post([shared, done, work = std::move(work)] {
    work();
    {
      // Set under the mutex, so the waiter cannot miss the wake-up between its check and its
      // sleep.
      std::lock_guard lock(shared->mutex);
      *done = true;
    }
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  shared->cv.wait(lock, [&] { return *done || shared->ended; });
  return *done;
}

TimerId GtkMainThread::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  // Held until the source is attached: run_job() needs it too, so even a 0 ms timer finds its
  // entry.
  std::lock_guard lock(shared_->mutex);
  if (shared_->ended) return 0;
  TimerId id = shared_->next_timer++;
  GSource* source = g_timeout_source_new(static_cast<guint>(delay.count() < 0 ? 0 : delay.count()));
  g_source_set_callback(source, run_job, new Job{shared_, std::move(work), id}, free_job);
  shared_->timers.emplace(id, source);
  g_source_attach(source, nullptr);
  return id;
}

void GtkMainThread::cancel_timer(TimerId id) {
  GSource* source = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->timers.find(id);
    if (it == shared_->timers.end()) return;
    source = it->second;
    // Whoever erases the entry first wins: either this cancels the timer or run_job() runs it.
    shared_->timers.erase(it);
  }
  g_source_destroy(source);
  g_source_unref(source);
}

void GtkMainThread::end() {
  {
    std::lock_guard lock(shared_->mutex);
    // post_after() checks this under the same mutex, so no timer can slip in after drop_timers().
    shared_->ended = true;
  }
  shared_->cv.notify_all();
  drop_timers(*shared_);
}

}  // namespace zv::platform::gtk
