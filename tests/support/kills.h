#pragma once

// Killing a test's child process part way through a write, as a crash or a
// session's end would.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>

namespace zv::test_support {

// How many kills a crash test makes: `ZV_CRASH_KILLS` when set to a positive
// number, else `fallback`.
inline int kills_wanted(int fallback) {
  const char* v = std::getenv("ZV_CRASH_KILLS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// Runs `work` in a child process and kills it (SIGKILL) as soon as a file in
// `folder` holds a byte; answers whether the child was killed so, false when
// it ended before any file there grew (or could not be started).
inline bool killed_once_a_file_grows(const std::filesystem::path& folder, const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(work() ? 0 : 1);
  for (bool begun = false; !begun;) {
    std::error_code listed;
    for (auto it = std::filesystem::directory_iterator(folder, listed);
         !listed && it != std::filesystem::directory_iterator(); it.increment(listed)) {
      std::error_code ec;
      begun = begun || std::filesystem::file_size(it->path(), ec) > 0;
    }
    if (::waitpid(child, nullptr, WNOHANG) == child) return false;
    if (begun) ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

}  // namespace zv::test_support
