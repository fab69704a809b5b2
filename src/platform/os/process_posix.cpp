/*
 * Starts programs with fork and exec, and watches or ends them through a pidfd, which stays bound
 * to one process even after its number is reused. A start reports its outcome over a close-on-exec
 * pipe: the child writes an errno when it fails, and a successful exec closes the pipe with
 * nothing written. A Process owns its pidfd, remembers whether it must reap a child, and keeps the
 * end once seen. The last functions answer questions about the volume that holds a path.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

// The pidfd calls, through the system call itself (glibc 2.36's header lacks C linkage).
int pidfd_open(pid_t pid, unsigned flags) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags)); }
int pidfd_send_signal(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

core::AppError errno_error(std::string_view what, int e) {
  return core::app_error_io_text(fmt::format("{}: {} (os error {})", what, std::strerror(e), e));
}

// The argument vector, built before fork (the child may only make
// async-signal-safe calls).
struct Argv {
  // All texts are in place before the first pointer is taken: a later insertion could move the
  // strings and leave the pointers dangling. For the same reason a copy of this object would still
  // point into the original. The closing null is what execv needs to find the end.
  explicit Argv(const SpawnOptions& o) {
    texts.push_back(o.program.native());
    texts.insert(texts.end(), o.args.begin(), o.args.end());
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
  }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

// In the child: standard streams to /dev/null when asked, then exec; on
// failure the errno goes up the pipe.
[[noreturn]] void exec_child(const SpawnOptions& o, Argv& argv, int report_fd, pid_t parent) {
  if (o.end_with_parent) {
    // The parent may have ended before the request took hold.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
      int e = errno != 0 ? errno : ESRCH;
      [[maybe_unused]] ssize_t n = ::write(report_fd, &e, sizeof e);
      ::_exit(127);
    }
  }
  // A freshly forked child leads no process group, so setsid can succeed here.
  if (o.new_session) ::setsid();
  if (o.stdout_file) {
    int null_fd = ::open("/dev/null", O_RDWR);
    int out_fd = ::open(o.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A stream that cannot be set up counts as a failed start and takes the same way up the pipe
    // as a failed exec.
    if (null_fd < 0 || out_fd < 0) {
      int e = errno;
      [[maybe_unused]] ssize_t n = ::write(report_fd, &e, sizeof e);
      ::_exit(127);
    }
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
  } else if (o.null_stdio) {
    int null_fd = ::open("/dev/null", O_RDWR);
    // Unlike above, a missing /dev/null is tolerated: the program then keeps the inherited
    // streams.
    if (null_fd >= 0) {
      ::dup2(null_fd, STDIN_FILENO);
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
      // If the parent ran with a standard stream closed, open may have returned 0, 1 or 2; closing
      // that number would close the stream just set up.
      if (null_fd > STDERR_FILENO) ::close(null_fd);
    }
  }
  // The parent may block the end signals (the desktop keeps them from its web
  // processes); a program it starts takes them as usual.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(argv.pointers[0], argv.pointers.data());
  int e = errno;
  [[maybe_unused]] ssize_t n = ::write(report_fd, &e, sizeof e);
  ::_exit(127);
}

// The errno that the child sent before it ended, or 0 when exec succeeded
// (the pipe closed on exec).
int read_exec_report(int fd) {
  // Blocks until the child has written or all write ends are closed, so the caller must close its
  // own write end first or the read would never finish. Anything but a whole int, a read error
  // included, gives 0.
  int e = 0;
  ssize_t n;
  do {
    n = ::read(fd, &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

// An exit with status 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137, as shells count it.
ProcessEnd end_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return ProcessEnd{info.si_status};
  return ProcessEnd{128 + info.si_status};
}

fs::path nearest_existing(const fs::path& path) {
  fs::path p = path;
  std::error_code ec;
  // Climbs one parent at a time: for /a/b/c where just /a exists it tries /a/b, then stops at /a.
  // A path that cannot be examined counts as absent, and an empty path becomes the working folder.
  while (!p.empty() && !fs::exists(p, ec)) {
    if (!p.has_parent_path() || p.parent_path() == p) break;
    p = p.parent_path();
  }
  return p.empty() ? fs::path(".") : p;
}

}  // namespace

core::Result<Process> Process::spawn(const SpawnOptions& options) {
  Argv argv(options);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno_error("pipe", errno));
  // Taken before fork, so that the child can tell whether its parent has changed since.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(errno_error("fork", e));
  }
  if (pid == 0) {
    ::close(report[0]);
    exec_child(options, argv, report[1], parent);
  }
  ::close(report[1]);
  const int exec_errno = read_exec_report(report[0]);
  ::close(report[0]);
  // The child is not reaped yet, so its number cannot have been reused.
  int fd = pidfd_open(pid, 0);
  if (exec_errno != 0 || fd < 0) {
    // errno is saved before close and waitpid can overwrite it; the child's own report goes first,
    // as it names the real cause. The waitpid then keeps a failed child from staying a zombie.
    int e = exec_errno != 0 ? exec_errno : errno;
    if (fd >= 0) ::close(fd);
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(errno_error(fmt::format("start {}", options.program.string()), e));
  }
  return Process(fd, pid, true);
}

core::Result<std::optional<Process>> Process::open(pid_t pid) {
  // Numbers of 0 and below name no single process, so they give the same empty result as a process
  // that is gone.
  if (pid <= 0) return std::optional<Process>();
  int fd = pidfd_open(pid, 0);
  if (fd < 0) {
    if (errno == ESRCH) return std::optional<Process>();
    return std::unexpected(errno_error(fmt::format("open process {}", pid), errno));
  }
  return std::optional<Process>(Process(fd, pid, false));
}

Process::Process(Process&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pid_(other.pid_), child_(other.child_), ended_(other.ended_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    pid_ = other.pid_;
    child_ = other.child_;
    ended_ = other.ended_;
  }
  return *this;
}

Process::~Process() { close(); }

// Neither ends the process nor waits for it. A child that has already ended is reaped by the
// WNOHANG call itself; without that it would remain a zombie.
void Process::close() {
  if (fd_ < 0) return;
  if (child_ && !ended_) {
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED | WNOHANG) == 0 &&
        info.si_pid == 0) {
      // Still running: a reaper collects it when it ends.
      std::thread([fd = fd_] {
        siginfo_t done{};
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &done, WEXITED) != 0 && errno == EINTR) {
        }
        ::close(fd);
      }).detach();
      fd_ = -1;
      return;
    }
  }
  ::close(fd_);
  fd_ = -1;
}

core::Result<std::optional<ProcessEnd>> Process::try_wait() {
  // A child can be reaped once only, so its end is kept and later calls answer from it.
  if (ended_) return ended_;
  if (fd_ < 0) return std::unexpected(core::app_error_io_text("the process handle is closed"));
  if (child_) {
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED | WNOHANG) != 0) {
      return std::unexpected(errno_error(fmt::format("wait for process {}", pid_), errno));
    }
    // With WNOHANG, waitid also succeeds while the child runs and then leaves si_pid at 0, which
    // is why info starts zeroed.
    if (info.si_pid == 0) return std::optional<ProcessEnd>();
    ended_ = end_of(info);
    return ended_;
  }
  // Only a parent can collect an exit status. For other processes the pidfd turning readable shows
  // the end, and the result is a default ProcessEnd that carries no status from the system.
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, 0);
  if (r < 0) return std::unexpected(errno_error(fmt::format("probe process {}", pid_), errno));
  if (r == 0) return std::optional<ProcessEnd>();
  ended_ = ProcessEnd{};
  return ended_;
}

core::Result<std::optional<ProcessEnd>> Process::wait_for(std::chrono::milliseconds limit) {
  if (ended_) return ended_;
  if (fd_ < 0) return std::unexpected(core::app_error_io_text("the process handle is closed"));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // The time left is worked out afresh after each interrupted poll, so signals do not stretch
    // the limit. It is held at 0 or above because a negative timeout makes poll wait without end;
    // a limit of 0 checks once.
    int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(errno_error(fmt::format("wait for process {}", pid_), errno));
    if (r == 0) return std::optional<ProcessEnd>();
    // poll merely notices the end; try_wait reaps the child and records the result.
    return try_wait();
  }
}

core::Status Process::kill() {
  if (ended_ || fd_ < 0) return {};
  // A process that is already gone counts as success. The end is not recorded here: a child still
  // has to be collected by try_wait, wait_for or close.
  if (pidfd_send_signal(fd_, SIGKILL) != 0 && errno != ESRCH) {
    return std::unexpected(errno_error(fmt::format("end process {}", pid_), errno));
  }
  return {};
}

std::optional<fs::path> Process::image() const {
  if (fd_ < 0 || ended_) return std::nullopt;
  std::error_code ec;
  fs::path exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid_), ec);
  if (ec || exe.empty()) return std::nullopt;
  // Read after the handle was bound: still running means the number was not reused.
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) != 0) return std::nullopt;
  return exe;
}

// Forks twice: the middle process exits at once, so the program is orphaned and adopted by the
// system, and this process never has to reap it.
core::Status spawn_detached(const SpawnOptions& options) {
  Argv argv(options);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno_error("pipe", errno));
  pid_t middle = ::fork();
  if (middle < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(errno_error("fork", e));
  }
  if (middle == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) exec_child(options, argv, report[1], ::getppid());
    ::_exit(grandchild < 0 ? 127 : 0);
  }
  ::close(report[1]);
  int status = 0;
  // Waiting before reading the report cannot deadlock: the middle process does not wait for the
  // program, and the pipe holds the few bytes of an errno until they are read.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  const int exec_errno = read_exec_report(report[0]);
  ::close(report[0]);
  if (exec_errno != 0)
    return std::unexpected(errno_error(fmt::format("start {}", options.program.string()), exec_errno));
  // Reached with an empty report, which a failed second fork leaves too; the middle process's exit
  // code 127 tells that apart from a successful start.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(core::app_error_io_text(fmt::format("start {}: fork failed", options.program.string())));
  }
  return {};
}

std::optional<std::uint64_t> available_bytes(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(nearest_existing(path).c_str(), &st) != 0) return std::nullopt;
  // Counts the blocks open to unprivileged users, widened before multiplying: 2,000,000 blocks of
  // 4096 bytes are 8,192,000,000 bytes, more than 32 bits hold.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

std::string volume_key(const fs::path& path) {
  const fs::path folder = nearest_existing(path);
  struct stat st {};
  // Paths on one file system share a key such as dev:8:1, even if they do not exist yet; when stat
  // fails, the folder's own text serves as the key.
  if (::stat(folder.c_str(), &st) != 0) return folder.string();
  return fmt::format("dev:{}:{}", major(st.st_dev), minor(st.st_dev));
}

}  // namespace zv::platform
