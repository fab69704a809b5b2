// The asynchronous runtime: a pool of task threads for asynchronous commands
// and a separate blocking pool for their long waits (sync runs, network calls,
// update checks and downloads), so that blocking work never starves the tasks.
//
// spawn() and spawn_blocking() queue work and return at once; run_blocking()
// is for code already on a task thread: it runs the work on the blocking pool
// and waits for its result. Every member may be called from any thread.
// shutdown() stops taking work, lets queued work finish and joins the threads;
// the destructor calls it. spawn() and spawn_blocking() return false and drop
// the work after shutdown; run_blocking() then runs it on the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace zv::platform {

class Runtime {
 public:
  Runtime(std::size_t task_threads, std::size_t blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  bool spawn(std::function<void()> task);
  bool spawn_blocking(std::function<void()> work);

  template <class F>
  std::invoke_result_t<F> run_blocking(F&& work) {
    using R = std::invoke_result_t<F>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    std::future<R> result = job->get_future();
    if (!spawn_blocking([job] { (*job)(); })) (*job)();
    return result.get();
  }

  void shutdown();

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

}  // namespace zv::platform
