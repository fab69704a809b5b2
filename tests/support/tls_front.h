// A TLS front for a plain loopback test server: listens on 127.0.0.1 and a
// free port, completes the TLS handshake with the certificate it is given and
// passes the bytes both ways to the server's port. A client that refuses the
// certificate never reaches the server. A thread per connection; the
// destructor shuts every socket and joins.
#pragma once

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.h"
#include "support/test_certificate.h"

namespace zv::test_support {

class TlsFront {
 public:
  TlsFront(const TestCertificate& certificate, std::uint16_t server_port) : server_port_(server_port) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr || SSL_CTX_use_certificate_chain_file(ctx_, certificate.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, certificate.key.c_str(), SSL_FILETYPE_PEM) != 1) {
      why_not_ = "the TLS context could not take the certificate";
      return;
    }
    listener_ = listen_on_loopback(16, port_);
    if (listener_ < 0) {
      why_not_ = "the TLS front could not listen";
      return;
    }
    acceptor_ = std::thread([this] { accept_all(); });
  }
  ~TlsFront() {
    stop_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard g(mutex_);
      for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& w : workers_) w.join();
    for (int fd : sockets_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  // Empty when the front runs; else why it does not.
  const std::string& why_not() const { return why_not_; }
  std::string url(std::string_view host = "127.0.0.1") const {
    return "https://" + std::string(host) + ":" + std::to_string(port_);
  }
  int handshakes() const { return handshakes_; }

 private:
  void accept_all() {
    while (!stop_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0 || stop_) {
        if (client >= 0) ::close(client);
        return;
      }
      std::lock_guard g(mutex_);
      sockets_.push_back(client);
      workers_.emplace_back([this, client] { pass(client); });
    }
  }

  static bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void pass(int client) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
    ++handshakes_;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
      std::lock_guard g(mutex_);
      sockets_.push_back(server);
    }
    sockaddr_in a = loopback_address(server_port_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      char buf[16384];
      while (!stop_) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (SSL_pending(ssl) == 0 && ::poll(fds, 2, 50) < 0) break;
        if (SSL_pending(ssl) > 0 || fds[0].revents != 0) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0 || !send_all(server, buf, static_cast<std::size_t>(n))) break;
        }
        if (fds[1].revents != 0) {
          const ssize_t n = ::recv(server, buf, sizeof buf, 0);
          if (n <= 0 || SSL_write(ssl, buf, static_cast<int>(n)) <= 0) break;
        }
      }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::shutdown(server, SHUT_RDWR);
  }

  std::uint16_t server_port_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::string why_not_;
  std::atomic<bool> stop_{false};
  std::atomic<int> handshakes_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> workers_;
};

}  // namespace zv::test_support
