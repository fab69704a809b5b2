// Unix sockets for the single-instance tests: a socket bound to a path, and a
// listener that takes one connection, reads all it is sent and closes without
// answering (a live instance that refuses a hand-off). One holder, one thread.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace zv::test_support {

// A socket bound to `path`, not listening; -1 when it cannot be bound.
inline int bind_unix_socket(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

class RefusingListener {
 public:
  explicit RefusingListener(const std::filesystem::path& path) : fd_(bind_unix_socket(path)) {
    if (fd_ >= 0 && ::listen(fd_, 4) == 0) {
      thread_ = std::thread([fd = fd_] {
        int conn = ::accept(fd, nullptr, nullptr);
        char buf[256];
        while (conn >= 0 && ::read(conn, buf, sizeof buf) > 0) {
        }
        if (conn >= 0) ::close(conn);
      });
    }
  }
  ~RefusingListener() { finish(); }
  RefusingListener(const RefusingListener&) = delete;
  RefusingListener& operator=(const RefusingListener&) = delete;

  bool ok() const { return thread_.joinable(); }
  // Waits for the one connection to be over and closes the socket.
  void finish() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::thread thread_;
};

}  // namespace zv::test_support
