// A job cut into parts, shared between the calling thread and a few threads
// started for it: each part is taken by the first of them to be free, so the
// caller never waits for a thread that has not been scheduled yet, and a
// thread that cannot be started leaves its share to the others.
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace zv::core {

// Calls `take(part)` once for every part of [0, parts), on the calling thread
// and on up to `helpers` threads beside it, and returns once all are done.
template <class Take>
void share_parts(std::size_t parts, std::size_t helpers, Take&& take) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t part; (part = next.fetch_add(1, std::memory_order_relaxed)) < parts;) take(part);
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : threads) t.join();
}

}  // namespace zv::core
