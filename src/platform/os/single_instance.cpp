#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/json/json.h"
#include "core/log.h"

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

// Linux passes a program at most 6 MiB of arguments and environment (three
// quarters of its 8 MiB stack limit): their base64 with the JSON around it
// stays below 12 MiB, so no command line the system can start is refused.
constexpr std::size_t kMaxMessage = 12u << 20;
constexpr std::string_view kEndingAnswer = "ending";
constexpr std::chrono::milliseconds kEndPollEvery(50);

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

core::AppError errno_error(std::string_view what, int e = errno) {
  return core::app_error_io_text(fmt::format("{}: {} (os error {})", what, std::strerror(e), e));
}

// A socket address holds at most 107 bytes of path. A longer path (a deep
// runtime or temporary folder) is reached through its folder, held open in
// `folder` while the address is used: /proc/self/fd/N/NAME.
bool fill_address(const fs::path& path, sockaddr_un& addr, Fd& folder) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string s = path.native();
  if (s.size() >= sizeof addr.sun_path) {
    folder = Fd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return false;
    s = fmt::format("/proc/self/fd/{}/{}", folder.get(), path.filename().native());
    if (s.size() >= sizeof addr.sun_path) return false;
  }
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer closes, within a limit and a time-out per read.
std::optional<std::string> read_all(int fd, int timeout_ms) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxMessage) return std::nullopt;
  }
}

// Arguments and folder names are bytes, not always UTF-8 (a file name in an
// 8-bit encoding): each travels base64-encoded.
std::string encode(const InstanceArgs& a) {
  json::Writer w;
  w.begin_object().key("args64").begin_array();
  for (const std::string& s : a.args) w.string(core::base64_encode(s));
  w.end_array().key("cwd64").string(core::base64_encode(a.cwd)).end_object();
  return w.take();
}

std::optional<std::string> decode_bytes(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  auto bytes = core::base64_decode(v->as_string());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<InstanceArgs> decode(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  InstanceArgs out;
  const json::Value* args = v->find("args64");
  if (args == nullptr || !args->is_array()) return std::nullopt;
  for (const json::Value& a : args->as_array()) {
    auto bytes = decode_bytes(&a);
    if (!bytes) return std::nullopt;
    out.args.push_back(std::move(*bytes));
  }
  auto cwd = decode_bytes(v->find("cwd64"));
  if (!cwd) return std::nullopt;
  out.cwd = std::move(*cwd);
  return out;
}

enum class HandOff { taken, none_listening, ending };

// Hands the arguments to a running instance: taken, nobody listening on the
// socket, or the instance answered that it is ending.
core::Result<HandOff> try_hand_off(const fs::path& path, const InstanceArgs& self) {
  sockaddr_un addr;
  Fd folder;
  if (!fill_address(path, addr, folder)) {
    return std::unexpected(core::app_error_io_text("instance socket path too long"));
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(errno_error("socket"));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return HandOff::none_listening;
    const int e = errno;
    return std::unexpected(errno_error(fmt::format("connect to the running instance at {}", path.string()), e));
  }
  if (!peer_is_same_user(fd.get())) {
    return std::unexpected(core::app_error_io_text("the instance socket belongs to another user"));
  }
  if (!write_all(fd.get(), encode(self))) return std::unexpected(errno_error("send to the running instance"));
  ::shutdown(fd.get(), SHUT_WR);
  // The running instance answers "ok" once it has taken the arguments,
  // "ending" when it is on its way out, and closes without either when it
  // cannot read them.
  auto ack = read_all(fd.get(), 10000);
  if (!ack) return std::unexpected(core::app_error_io_text("the running instance did not answer the hand-off"));
  if (*ack == "ok") return HandOff::taken;
  if (*ack == kEndingAnswer) return HandOff::ending;
  return std::unexpected(core::app_error_io_text("the running instance refused the hand-off"));
}

// A socket listening at `path` (whose address `addr` holds), for this user only.
core::Result<Fd> listen_at(const fs::path& path, const sockaddr_un& addr) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(errno_error("socket"));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    return std::unexpected(errno_error(fmt::format("bind the instance socket {}", path.string()), e));
  }
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), 16) != 0) {
    const int e = errno;
    return std::unexpected(errno_error(fmt::format("listen on the instance socket {}", path.string()), e));
  }
  return fd;
}

// A private folder for the socket: created 0700 and owned by this user.
core::Status ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    const int e = errno;
    return std::unexpected(errno_error(fmt::format("instance folder {}", dir.string()), e));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return std::unexpected(
        core::app_error_io_text(fmt::format("the instance folder {} is not a folder of this user", dir.string())));
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    const int e = errno;
    return std::unexpected(errno_error(fmt::format("instance folder permissions of {}", dir.string()), e));
  }
  return {};
}

class SocketListener final : public InstanceListener {
 public:
  SocketListener(fs::path path, Fd listen_fd, Fd lock, std::function<bool(InstanceArgs)> cb)
      : path_(std::move(path)), listen_(std::move(listen_fd)), lock_(std::move(lock)), cb_(std::move(cb)) {
    note_bound();
    int p[2];
    if (::pipe2(p, O_CLOEXEC) == 0) {
      wake_read_ = Fd(p[0]);
      wake_write_ = Fd(p[1]);
    }
    thread_ = std::thread([this] { loop(); });
  }
  ~SocketListener() override {
    stop_ = true;
    if (wake_write_) {
      char c = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_write_.get(), &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    // Another instance's socket, made after this one's had gone, stays.
    if (is_bound_socket()) ::unlink(path_.c_str());
    lock_.reset();  // last: a later start may become the instance now
  }

 private:
  // A connection still sending its arguments. Each is read as its bytes come,
  // beside the others, so one that sends nothing holds up no other hand-off.
  struct Pending {
    Fd fd;
    std::string text;
    std::chrono::steady_clock::time_point deadline;
  };
  static constexpr std::chrono::seconds kReadLimit{5};
  static constexpr std::size_t kMaxPending = 32;
  static constexpr std::chrono::seconds kCheckEvery{1};

  void loop() {
    std::vector<Pending> pending;
    auto next_check = std::chrono::steady_clock::now() + kCheckEvery;
    while (!stop_) {
      std::vector<pollfd> fds{{listen_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      for (const Pending& p : pending) fds.push_back({p.fd.get(), POLLIN, 0});
      int r = ::poll(fds.data(), fds.size(), poll_timeout_ms(pending));
      if (r < 0 && errno != EINTR) continue;
      if (r > 0 && fds[1].revents != 0) break;
      for (std::size_t i = pending.size(); i-- > 0;) {
        if (r > 0 && fds[i + 2].revents != 0 ? !read_some(pending[i]) : expired(pending[i])) {
          pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      if (r > 0 && fds[0].revents != 0) accept_one(pending);
      if (std::chrono::steady_clock::now() >= next_check) {
        listen_again_if_removed();
        next_check = std::chrono::steady_clock::now() + kCheckEvery;
      }
    }
  }

  void note_bound() {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) bound_ = {st.st_dev, st.st_ino};
  }

  bool is_bound_socket() const {
    struct stat st {};
    return bound_ && ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && bound_->first == st.st_dev &&
           bound_->second == st.st_ino;
  }

  // The socket removed under this instance (its folder deleted by hand or by a
  // clean-up of the runtime folder): a later start would find nobody and run
  // beside this one. The folder, the lock and the socket are made again, unless
  // another instance took the lock meanwhile; that one then stays the instance.
  void listen_again_if_removed() {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 || errno != ENOENT) return;
    if (!ensure_private_dir(path_.parent_path())) return;
    fs::path lock_path = path_;
    lock_path += ".lock";
    struct stat held {};
    struct stat named {};
    if (::fstat(lock_.get(), &held) != 0 || ::stat(lock_path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
      Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return;
      lock_ = std::move(lock);
    }
    sockaddr_un addr;
    Fd folder;
    if (!fill_address(path_, addr, folder)) return;
    auto fd = listen_at(path_, addr);
    if (!fd) return;
    listen_ = std::move(*fd);
    note_bound();
    core::log_line(fmt::format("the instance socket {} had been removed; it is listened on again", path_.string()));
  }

  static int poll_timeout_ms(const std::vector<Pending>& pending) {
    auto wait = std::chrono::milliseconds(1000);
    const auto now = std::chrono::steady_clock::now();
    for (const Pending& p : pending) {
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(std::max(p.deadline - now, {})));
    }
    return static_cast<int>(wait.count());
  }

  static bool expired(const Pending& p) { return std::chrono::steady_clock::now() >= p.deadline; }

  void accept_one(std::vector<Pending>& pending) {
    Fd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn || !peer_is_same_user(conn.get())) return;  // another user's is dropped unread
    if (pending.size() >= kMaxPending) pending.erase(pending.begin());
    pending.push_back({std::move(conn), {}, std::chrono::steady_clock::now() + kReadLimit});
  }

  // Takes what has arrived; false once the connection is done with.
  bool read_some(Pending& p) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(p.fd.get(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) && !expired(p);
      if (n == 0) break;
      p.text.append(buf, static_cast<std::size_t>(n));
      if (p.text.size() > kMaxMessage) return false;
    }
    auto args = decode(p.text);
    if (!args) return false;
    write_all(p.fd.get(), cb_(std::move(*args)) ? std::string_view("ok") : kEndingAnswer);
    return false;
  }

  fs::path path_;
  Fd listen_;
  Fd lock_;                                       // the instance lock, held while this instance runs
  std::optional<std::pair<dev_t, ino_t>> bound_;  // the socket file this instance made
  Fd wake_read_;
  Fd wake_write_;
  std::function<bool(InstanceArgs)> cb_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The session's runtime folder, when it is one: an absolute path to a folder
// of this user that nobody else may reach. A relative path names another
// folder from each working folder; a shared folder (/tmp given as the runtime
// folder), another user's or one others may read is not this program's to
// make private. Each is passed over, untouched.
bool is_private_runtime_dir(const char* dir) {
  if (dir == nullptr || *dir != '/') return false;
  struct stat st {};
  return ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

fs::path instance_socket_path(std::string_view identifier) {
  std::string name = std::string(identifier) + ".sock";
  if (const char* d = std::getenv("ZINDLE_VELLIX_INSTANCE_DIR"); d && *d) return fs::path(d) / name;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (is_private_runtime_dir(runtime)) return fs::path(runtime) / name;
  // A TMPDIR that names no folder gives way to the system's own, as the C
  // library's temporary files do.
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  fs::path path = temp / fmt::format("{}-{}", identifier, ::getuid()) / name;
  if (runtime != nullptr && *runtime != '\0') {
    core::log_line(fmt::format("XDG_RUNTIME_DIR {} is not a folder only this user can reach; the instance socket is {}",
                               runtime, path.string()));
  }
  return path;
}

core::Result<InstanceClaim> claim_single_instance(const fs::path& socket_path, const InstanceArgs& self,
                                                  std::function<bool(InstanceArgs)> on_second_instance) {
  if (auto st = ensure_private_dir(socket_path.parent_path()); !st) return std::unexpected(st.error());
  sockaddr_un addr;
  Fd folder;
  if (!fill_address(socket_path, addr, folder)) {
    return std::unexpected(core::app_error_io_text("instance socket path too long"));
  }
  // The running instance holds the lock as long as it runs: whoever takes it
  // is alone (starts at the same moment take turns), and whoever finds it
  // held hands its arguments over, or waits while the holder is starting or
  // ending.
  fs::path lock_path = socket_path;
  lock_path += ".lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) {
    const int e = errno;
    return std::unexpected(errno_error(fmt::format("open the instance lock {}", lock_path.string()), e));
  }
  const auto give_up = std::chrono::steady_clock::now() + kInstanceEndWait;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      const int e = errno;
      return std::unexpected(errno_error(fmt::format("lock the instance lock {}", lock_path.string()), e));
    }
    auto handed = try_hand_off(socket_path, self);
    if (!handed) return std::unexpected(handed.error());
    if (*handed == HandOff::taken) return InstanceClaim{};
    if (std::chrono::steady_clock::now() >= give_up) {
      return std::unexpected(core::app_error_io_text("the running instance did not end"));
    }
    std::this_thread::sleep_for(kEndPollEvery);
  }
  // A listener that holds no lock (a copy of an earlier version still running)
  // is handed the arguments as before; nobody listening leaves the socket to this one.
  auto handed = try_hand_off(socket_path, self);
  if (!handed) return std::unexpected(handed.error());
  if (*handed == HandOff::taken) return InstanceClaim{};
  if (*handed == HandOff::ending) return std::unexpected(core::app_error_io_text("the running instance is ending"));

  // Nothing accepts on the path: a file left by an instance that died.
  ::unlink(socket_path.c_str());
  auto fd = listen_at(socket_path, addr);
  if (!fd) return std::unexpected(fd.error());
  InstanceClaim claim;
  claim.listener =
      std::make_unique<SocketListener>(socket_path, std::move(*fd), std::move(lock), std::move(on_second_instance));
  return claim;
}
}  // namespace zv::platform
