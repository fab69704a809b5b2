/*
 * Implements a lock whose held state is the existence of a file, not an open descriptor.
 * acquire_file_lock derives the lock path, creates the file, writes its line, closes it and hands
 * the path to a FileLockGuard, whose release deletes the file. File-system errors pass through
 * io_failure into a FileLockError, which state_lock_error turns into the application's error.
 */
#include "updater/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "core/time.h"

namespace zv::updater {

namespace fs = std::filesystem;

namespace {

// "2026-12-21T10:26:33.125+00:00": the RFC 3339 text with a numeric zero offset.
std::string lock_time_text() { return core::format_rfc3339_numeric_offset(core::now_utc()); }

std::error_code last_errno() { return std::error_code(errno, std::generic_category()); }

// Writes the whole line; on failure the descriptor stays open for the caller.
std::error_code write_line(int fd, const std::string& line) {
  const char* p = line.data();
  std::size_t left = line.size();
  // write may accept only part of the line, so the pointer and the remaining count advance
  // together; an interrupted call is repeated with both unchanged.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_errno();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

FileLockError io_failure(std::error_code ec) {
  // A time-out of the file system counts as one of the wait.
  return FileLockError{ec == std::errc::timed_out, ec, core::app_error_from_io(ec).message};
}

// An unreadable time, as when the holder has just deleted the file, counts as not stale, so the
// caller simply retries. An age of exactly stale_age is already stale.
bool is_stale(const fs::path& lock_path, std::chrono::seconds stale_age) {
  std::error_code ec;
  auto written = fs::last_write_time(lock_path, ec);
  if (ec) return false;
  auto written_sys = std::chrono::file_clock::to_sys(written);
  auto now = std::chrono::system_clock::now();
  if (written_sys > now) return false;
  return now - written_sys >= stale_age;
}

}  // namespace

fs::path lock_file_path(const fs::path& protected_file) {
  fs::path lock = protected_file;
  const std::string name = protected_file.filename().string();
  auto dot = name.rfind('.');
  // Only the last dot counts, and a leading one starts no extension: a.tar.gz gives a.tar.lock,
  // .state gives .state.lock.
  if (dot == std::string::npos || dot == 0) {
    lock += ".lock";
  } else {
    lock.replace_filename(name.substr(0, dot) + ".lock");
  }
  return lock;
}

FileLockGuard& FileLockGuard::operator=(FileLockGuard&& other) noexcept {
  if (this != &other) {
    // Deletes the lock file held so far before its path is overwritten; otherwise nothing would
    // remove it.
    release();
    lock_path_ = std::move(other.lock_path_);
    // A moved-from path has no guaranteed value; left set, the other guard's destructor could
    // delete the file now owned here.
    other.lock_path_.clear();
  }
  return *this;
}

void FileLockGuard::release() {
  if (lock_path_.empty()) return;
  std::error_code ignored;
  fs::remove(lock_path_, ignored);
  lock_path_.clear();
}

std::expected<FileLockGuard, FileLockError> acquire_file_lock(const fs::path& protected_file,
                                                              const FileLockTiming& timing) {
  const fs::path lock_path = lock_file_path(protected_file);
  if (const fs::path parent = lock_path.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(io_failure(ec));
  }
  const auto deadline = std::chrono::steady_clock::now() + timing.wait_limit;
  while (true) {
    // O_EXCL makes the existence check and the creation one step, so of several takers one
    // succeeds and the others get EEXIST.
    int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      std::error_code written = write_line(fd, fmt::format("{} {}\n", ::getpid(), lock_time_text()));
      // close can report a delayed write error; an earlier error from write_line is kept.
      if (::close(fd) != 0 && !written) written = last_errno();
      if (written) {
        // Leave nothing behind that would block every taker until it is stale.
        ::unlink(lock_path.c_str());
        return std::unexpected(io_failure(written));
      }
      return FileLockGuard(lock_path);
    }
    if (errno != EEXIST) return std::unexpected(io_failure(last_errno()));
    if (is_stale(lock_path, timing.stale_age)) {
      std::error_code ignored;
      fs::remove(lock_path, ignored);
    }
    // Checked after an attempt, so even a zero wait_limit tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(FileLockError{true, std::make_error_code(std::errc::timed_out),
                                           "timed out waiting for state lock " + lock_path.string()});
    }
    std::this_thread::sleep_for(timing.retry_pause);
  }
}

core::AppError state_lock_error(const FileLockError& error) {
  if (error.timed_out) return core::new_app_error("updateStateLockTimeout", "等待更新状态文件锁超时");
  return core::app_error_io_text(error.text);
}

}  // namespace zv::updater
