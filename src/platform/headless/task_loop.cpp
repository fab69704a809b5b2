/*
 * Runs posted functions and one-shot timers one at a time on the thread that calls run(). The
 * queue, the timers and the stop flag share one mutex, and a condition variable wakes the loop
 * when one of them changes. Work is executed and destroyed with the mutex released, so it may post
 * more work or stop the loop. A call() from another thread waits on a promise that is settled
 * whether its work runs or is dropped.
 */
#include "platform/headless/task_loop.h"

#include <future>
#include <memory>

namespace zv::platform::headless {

// The constructing thread counts as the main thread until run() names its own caller.
TaskLoop::TaskLoop() : owner_(std::this_thread::get_id()) {}

TaskLoop::~TaskLoop() {
  stop();
  std::deque<std::function<void()>> dropped;
  decltype(timers_) dropped_timers;
  // Declared after the two containers, so the lock is released before they destroy the dropped
  // work.
  std::lock_guard lock(mutex_);
  dropped.swap(queue_);
  dropped_timers.swap(timers_);
}

bool TaskLoop::is_main_thread() const { return std::this_thread::get_id() == owner_.load(); }

void TaskLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

namespace {

// Tells a waiting call() whether its work ran, also when the work is dropped.
class Completion {
 public:
  explicit Completion(std::shared_ptr<std::promise<bool>> p) : p_(std::move(p)) {}
  Completion(Completion&& o) noexcept : p_(std::move(o.p_)) {}
  Completion(const Completion&) = delete;
  ~Completion() {
    if (p_) p_->set_value(false);
  }
  void done() {
    if (p_) p_->set_value(true);
    // Clearing the pointer keeps the destructor from setting the promise a second time, which
    // would throw.
    p_.reset();
  }

 private:
  std::shared_ptr<std::promise<bool>> p_;
};

}  // namespace

bool TaskLoop::call(std::function<void()> work) {
  // Waiting here for posted work would deadlock, since the loop cannot advance until this caller
  // returns.
  if (is_main_thread()) {
    work();
    return true;
  }
  auto promise = std::make_shared<std::promise<bool>>();
  std::future<bool> ran = promise->get_future();
  // Shared because std::function needs a copyable callable and Completion cannot be copied.
  auto completion = std::make_shared<Completion>(std::move(promise));
  post([work = std::move(work), completion]() mutable {
    work();
    completion->done();
  });
  // Without this, dropped work would leave the last reference here and get() would block forever.
  completion.reset();
  return ran.get();
}

TimerId TaskLoop::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  TimerId id;
  {
    std::lock_guard lock(mutex_);
    // Ids start at 1, so 0 tells the caller that no timer was set.
    if (stopping_) return 0;
    id = next_timer_++;
    timers_.emplace(Clock::now() + delay, std::make_pair(id, std::move(work)));
  }
  wake_.notify_one();
  return id;
}

void TaskLoop::cancel_timer(TimerId id) {
  std::lock_guard lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

void TaskLoop::run() {
  owner_ = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Queued work goes first: a due timer waits until the queue is empty.
    if (!queue_.empty()) {
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      // Destroys the captures before the mutex is taken again.
      work = nullptr;
      lock.lock();
      continue;
    }
    if (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
      auto work = std::move(timers_.begin()->second.second);
      timers_.erase(timers_.begin());
      lock.unlock();
      work();
      work = nullptr;
      lock.lock();
      continue;
    }
    if (timers_.empty()) {
      wake_.wait(lock);
    } else {
      // A copy: the timer can be cancelled (its node freed) while the loop waits.
      const Clock::time_point next = timers_.begin()->first;
      wake_.wait_until(lock, next);
    }
  }
  // Set before the dropped work is destroyed, so a call() released by it already sees ended() as
  // true.
  ended_ = true;
  auto dropped = std::move(queue_);
  auto dropped_timers = std::move(timers_);
  lock.unlock();
  // Destroying the dropped work here releases the call()s that wait for it.
}

void TaskLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

}  // namespace zv::platform::headless
