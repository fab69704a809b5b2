#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/folder_entries.h"

namespace zv::core {

namespace fs = std::filesystem;

namespace {

std::recursive_mutex& mutex_for(const fs::path& target) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> registry;
  std::error_code ec;
  fs::path key = fs::absolute(target, ec);
  if (ec) key = target;
  std::lock_guard guard(registry_mutex);
  auto& slot = registry[key.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::recursive_mutex>();
  return *slot;
}

// Closes a descriptor on every path out of a scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// The POSIX calls of the writer.
class SystemFileOps : public FileOps {
 public:
  Status write(int fd, std::string_view bytes) override {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(app_error_from_errno(errno));
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return {};
  }

  Status sync(int fd) override {
    if (::fsync(fd) != 0) return std::unexpected(app_error_from_errno(errno));
    return {};
  }

  Status rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(app_error_from_errno(errno));
    return {};
  }

  Status sync_folder(const fs::path& folder) override {
    Fd dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return std::unexpected(app_error_from_errno(errno));
    if (::fsync(dir.fd) != 0 && errno != EINVAL) return std::unexpected(app_error_from_errno(errno));
    return {};
  }
};

fs::path unique_temp_path(const fs::path& target) {
  static std::atomic<unsigned long> counter{0};
  return target.parent_path() /
         fmt::format("{}.{}.{}.tmp", target.filename().string(), ::getpid(), counter.fetch_add(1));
}

// The pid in "<target name>.<pid>.<n>.tmp", the name unique_temp_path gives;
// none for any other name.
std::optional<pid_t> temp_file_pid(std::string_view name, std::string_view target_name) {
  if (!name.starts_with(target_name) || !name.ends_with(".tmp")) return std::nullopt;
  std::string_view rest = name.substr(target_name.size(), name.size() - target_name.size() - 4);
  if (!rest.starts_with('.')) return std::nullopt;
  rest.remove_prefix(1);
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) return std::nullopt;
  const std::string_view pid_text = rest.substr(0, dot);
  const std::string_view count_text = rest.substr(dot + 1);
  auto digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid_text) || !digits(count_text) || pid_text.size() > 9) return std::nullopt;
  pid_t pid = 0;
  std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  return pid;
}

// The target name and pid of "<target name>.<pid>.<n>.tmp", the name
// unique_temp_path gives; none for any other name.
std::optional<std::pair<std::string_view, pid_t>> temp_file_target(std::string_view name) {
  if (!name.ends_with(".tmp")) return std::nullopt;
  std::string_view rest = name.substr(0, name.size() - 4);
  const std::size_t count_dot = rest.rfind('.');
  if (count_dot == std::string_view::npos) return std::nullopt;
  const std::size_t pid_dot = rest.rfind('.', count_dot == 0 ? 0 : count_dot - 1);
  if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
  const std::string_view target = rest.substr(0, pid_dot);
  const auto pid = temp_file_pid(name, target);
  if (!pid) return std::nullopt;
  return std::pair{target, *pid};
}

// Removes the temporary files of this target that writers which no longer
// run left behind (a killed process; this process's own, since the target's
// lock is held). A live process's file may still become the target: it stays.
// One pass over the folder's names (a notes folder holds thousands), each
// looked at further only when it starts with the target's name.
void sweep_stale_temp_files(const fs::path& target) {
  const std::string target_name = target.filename().string();
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::vector<std::string> stale;
  for_each_folder_entry(folder, [&](std::string_view name, EntryKind) {
    if (!name.starts_with(target_name)) return;
    const auto pid = temp_file_pid(name, target_name);
    if (!pid) return;
    if (*pid == ::getpid() || temp_writer_is_gone(*pid)) stale.emplace_back(name);
  });
  for (const std::string& name : stale) {
    std::error_code ec;
    fs::remove(folder / name, ec);
  }
}

// Replacing a large file frees its blocks when its last descriptor closes,
// which the rename would otherwise wait for (about a millisecond per few
// megabytes). The replaced file is held open across the rename and closed on
// a thread of its own.
constexpr off_t kReleaseAsideFrom = off_t{1} << 20;

class ReplacedFile {
 public:
  ReplacedFile(const fs::path& target, const struct stat& st, bool exists) {
    if (exists && S_ISREG(st.st_mode) && st.st_size >= kReleaseAsideFrom) {
      fd_ = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    }
  }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;
  ~ReplacedFile() {
    if (fd_ < 0) return;
    try {
      std::thread([fd = fd_] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
      ::close(fd_);
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace

fs::path temp_path_beside(const fs::path& target) { return unique_temp_path(target); }

bool temp_writer_is_gone(pid_t pid) {
  return pid != ::getpid() && (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH));
}

void remove_stale_temp_files(const fs::path& folder, std::string_view extension) {
  std::vector<std::string> stale;
  for_each_folder_entry(folder, [&](std::string_view name, EntryKind) {
    const auto made = temp_file_target(name);
    if (!made || made->first.size() <= extension.size() || !made->first.ends_with(extension)) return;
    if (temp_writer_is_gone(made->second)) stale.emplace_back(name);
  });
  for (const std::string& name : stale) {
    std::error_code ec;
    fs::remove(folder / name, ec);
  }
}

FileOps& system_file_ops() {
  static SystemFileOps ops;
  return ops;
}

std::recursive_mutex& target_mutex(const fs::path& target) { return mutex_for(target); }

TargetLock::TargetLock(const fs::path& target) : lock_(mutex_for(target)) {}

TargetLock::TargetLock(std::recursive_mutex& target_mutex) : lock_(target_mutex) {}

Status write_file_atomic(const fs::path& target, std::string_view bytes, FileOps& ops) {
  return write_file_atomic(target, bytes, ops, {});
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, FileOps& ops,
                         const std::function<Status()>& before_rename) {
  TargetLock guard(target);
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
  }
  // A replaced file keeps its permission bits; a new one gets the usual 0666 & ~umask.
  mode_t mode = 0666;
  struct stat st {};
  bool keep_mode = ::stat(target.c_str(), &st) == 0;
  if (keep_mode) mode = st.st_mode & 07777;

  sweep_stale_temp_files(target);
  const fs::path temp = unique_temp_path(target);
  Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)};
  if (file.fd < 0) return std::unexpected(app_error_from_errno(errno));
  auto discard = [&](AppError e) -> Status {
    ::close(file.release());
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };
  if (keep_mode) (void)::fchmod(file.fd, mode);
  if (auto w = ops.write(file.fd, bytes); !w) return discard(w.error());
  if (auto s = ops.sync(file.fd); !s) return discard(s.error());
  if (::close(file.release()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(app_error_from_errno(err));
  }
  const ReplacedFile replaced(target, st, keep_mode);
  if (before_rename) {
    if (auto s = before_rename(); !s) {
      ::unlink(temp.c_str());
      return s;
    }
  }
  if (auto r = ops.rename(temp, target); !r) {
    ::unlink(temp.c_str());
    return r;
  }
  // The new content is in place: a folder that cannot be synced only makes
  // the rename less durable against a crash, and is logged.
  if (auto synced = ops.sync_folder(parent); !synced) {
    fmt::print(stderr, "wrote {} but failed to sync its folder: {}\n", target.string(), synced.error().message);
  }
  return {};
}

namespace {

// The rest of an open file, read straight into the text's own buffer (no
// copy through a buffer of its own): room for `expected` bytes and one more
// first (for the read that finds the end; 4 KiB when nothing is expected),
// twice as much whenever the file turns out longer. EFBIG as soon as more
// than `max_bytes` have been read.
Result<std::string> read_rest(int fd, std::size_t expected, std::uint64_t max_bytes) {
  const std::size_t limit = max_bytes < SIZE_MAX ? static_cast<std::size_t>(max_bytes) + 1 : SIZE_MAX;
  std::string out;
  std::size_t got = 0;
  int error = 0;
  bool ended = false;
  std::size_t room = std::min(expected > 0 ? expected + 1 : std::size_t{4096}, limit);
  while (true) {
    out.resize_and_overwrite(room, [&](char* p, std::size_t n) {
      while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        if (r == 0) {
          ended = true;
          break;
        }
        got += static_cast<std::size_t>(r);
      }
      return got;
    });
    if (error != 0) return std::unexpected(app_error_from_errno(error));
    // A file that grows while it is read stops at the limit too.
    if (got > max_bytes) return std::unexpected(app_error_from_errno(EFBIG));
    if (ended) return out;
    room = std::min(room > SIZE_MAX / 2 ? SIZE_MAX : room * 2, limit);
  }
}

// Holds SIGPIPE off the calling thread while it lives; a SIGPIPE that a
// write raised meanwhile is taken, so it never reaches the process.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;
  ~SigpipeHeld() {
    if (!blocked_) return;
    if (raised_ && !was_pending_) {
      const timespec now{0, 0};
      while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_{};
  sigset_t old_{};
  bool was_pending_ = false;
  bool blocked_ = false;
  bool raised_ = false;
};

}  // namespace

Status write_file_in_place(const fs::path& path, std::string_view bytes) {
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666)};
  if (file.fd < 0) return std::unexpected(app_error_from_errno(errno));
  SigpipeHeld held;
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      if (err == EPIPE) held.raised();
      return std::unexpected(app_error_from_errno(err));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(file.release()) != 0) return std::unexpected(app_error_from_errno(errno));
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(app_error_from_errno(errno));
  struct stat st {};
  const std::size_t expected = ::fstat(file.fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  return read_rest(file.fd, expected, UINT64_MAX);
}

Result<std::string> read_regular_file(const fs::path& path, std::uint64_t max_bytes) {
  Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(app_error_from_errno(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return std::unexpected(app_error_from_errno(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(app_error_from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(app_error_from_errno(EOPNOTSUPP));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(app_error_from_errno(EFBIG));
  return read_rest(file.fd, static_cast<std::size_t>(st.st_size), max_bytes);
}

}  // namespace zv::core
