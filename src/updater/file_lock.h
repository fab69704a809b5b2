// The cross-process lock around the updater's state file.
//
// The application and the update helper (the same executable in helper mode)
// both read and rewrite state.json; every such access holds this lock for one
// operation on the file (one read with its write-back, or one write) and then
// releases it. Both sides must take it with acquire_file_lock on the same
// protected path; nothing else is needed to interoperate.
//
// Protocol: the lock file lies beside the protected file, named like it with
// the extension replaced by "lock" (state.json -> state.lock; a name without
// an extension gets ".lock" appended). Taking the lock is creating that file
// exclusively; the file holds one informative line "PID UTC-TIME\n" (the time
// in RFC 3339 with a +00:00 offset) that nobody reads. A waiter retries every
// 50 ms for up to 10 s (monotonic clock) and deletes a lock file whose
// last-write time lies 300 s or more in the past (wall clock; a time in the
// future is never stale), then still pauses once before trying again. Any
// creation failure other than "exists" is returned at once. A taker that
// cannot write the line deletes the file it created before reporting the
// error, so a failed taker never blocks the others. Releasing (destroying the
// guard) deletes the lock file; a failed delete is ignored.
//
// The lock is not re-entrant: a holder that takes it again waits out the limit
// and fails. Mutual exclusion rests on the exclusive creation alone, so it
// holds between processes and between threads of one process. A taker blocks
// its thread while it waits: never call it while holding an in-process lock
// that others wait on.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/app_error.h"

namespace zv::updater {

// The protocol's constants. Other values exist only so that tests need not
// wait ten seconds; both sides of the protocol use the defaults.
struct FileLockTiming {
  std::chrono::milliseconds wait_limit{10'000};
  std::chrono::milliseconds retry_pause{50};
  std::chrono::seconds stale_age{300};
};

// The lock file of a protected file (state.json -> state.lock).
std::filesystem::path lock_file_path(const std::filesystem::path& protected_file);

// A failure to take the lock: either the wait limit ran out (timed_out, text
// "timed out waiting for state lock PATH") or a file-system error (code).
struct FileLockError {
  bool timed_out = false;
  std::error_code code;
  std::string text;
};

// The held lock; owns only the lock file's path. Move-only; destroying or
// release() deletes the lock file (once).
class FileLockGuard {
 public:
  explicit FileLockGuard(std::filesystem::path lock_path) : lock_path_(std::move(lock_path)) {}
  FileLockGuard(FileLockGuard&& other) noexcept : lock_path_(std::move(other.lock_path_)) { other.lock_path_.clear(); }
  FileLockGuard& operator=(FileLockGuard&& other) noexcept;
  FileLockGuard(const FileLockGuard&) = delete;
  FileLockGuard& operator=(const FileLockGuard&) = delete;
  ~FileLockGuard() { release(); }

  const std::filesystem::path& lock_path() const { return lock_path_; }
  void release();

 private:
  std::filesystem::path lock_path_;
};

// Takes the lock of `protected_file` (not the lock file itself), creating its
// folder first.
std::expected<FileLockGuard, FileLockError> acquire_file_lock(const std::filesystem::path& protected_file,
                                                              const FileLockTiming& timing = {});

// The AppError of a failed take: updateStateLockTimeout "等待更新状态文件锁超时"
// after a time-out, otherwise io with the error's text.
core::AppError state_lock_error(const FileLockError& error);

}  // namespace zv::updater
