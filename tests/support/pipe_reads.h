// A read (or a write) that a pipe standing in for a file could hold for ever:
// run on a thread of its own, its result when it ends within `limit`, nothing
// when it still waits then (and from then on the pipe is opened for reading
// and writing at once, which never waits, and closed again until the call
// ends: a reader waiting for a writer, or a writer waiting for a reader, also
// one that opens the pipe again, is let go and the test can go on).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

namespace zv::test_support {

template <class Read>
auto unless_held_by_pipe(const std::filesystem::path& pipe, Read read,
                         std::chrono::seconds limit = std::chrono::seconds(20)) -> std::optional<decltype(read())> {
  auto reading = std::async(std::launch::async, read);
  if (reading.wait_for(limit) == std::future_status::ready) return reading.get();
  do {
    const int both = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (both >= 0) ::close(both);
  } while (reading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
  return std::nullopt;
}

}  // namespace zv::test_support
