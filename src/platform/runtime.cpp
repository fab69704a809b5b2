#include "platform/runtime.h"

#include <atomic>
#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace zv::platform {

struct Runtime::Pools {
  Pools(std::size_t tasks, std::size_t blocking) : tasks(tasks), blocking(blocking) {}
  boost::asio::thread_pool tasks;
  boost::asio::thread_pool blocking;
  std::mutex mutex;  // guards stopped against a concurrent shutdown
  bool stopped = false;
};

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(task_threads == 0 ? 1 : task_threads,
                                     blocking_threads == 0 ? 1 : blocking_threads)) {}

Runtime::~Runtime() { shutdown(); }

bool Runtime::spawn(std::function<void()> task) {
  std::lock_guard lock(pools_->mutex);
  if (pools_->stopped) return false;
  boost::asio::post(pools_->tasks, std::move(task));
  return true;
}

bool Runtime::spawn_blocking(std::function<void()> work) {
  std::lock_guard lock(pools_->mutex);
  if (pools_->stopped) return false;
  boost::asio::post(pools_->blocking, std::move(work));
  return true;
}

void Runtime::shutdown() {
  {
    std::lock_guard lock(pools_->mutex);
    if (pools_->stopped) return;
    pools_->stopped = true;
  }
  // Tasks may still wait on blocking work: let the tasks finish first while the
  // blocking pool keeps running.
  pools_->tasks.join();
  pools_->blocking.join();
}

}  // namespace zv::platform
