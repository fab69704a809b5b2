// A release download host stand-in for tests: an HTTPS/1.1 server on
// 127.0.0.1 with a certificate this fixture makes with the openssl tool (for
// IP 127.0.0.1 and the name localhost, signed by itself). Each path answers with the replies the
// test set for its path (the query ignored), in order, the last one repeating;
// every request's target is recorded. One connection at a time, closed after each reply.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "support/test_certificate.h"

namespace zv::test_support {

// Content-Length, when sent, counts the body alone. For a client to read an unchunked flood as
// part of the answer, announce_length must be off, and the body then ends where the connection
// closes.
struct HttpsReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool announce_length = true;  // send Content-Length
  std::uint64_t flood = 0;      // bytes of 'z' sent after the body (not announced) until the client hangs up
  bool chunked = false;         // body and flood sent as chunks (Transfer-Encoding: chunked, besides any length)
};

// The test thread sets routes and reads the records while one background thread runs serve().
// mutex_ guards routes_ and requests_; stop_ and flooded_ are atomic. If setup fails, the object
// exists without a socket or thread, so check why_not() before using url().
class LoopbackHttps {
 public:
  LoopbackHttps() : dir_("https-feed") {
    ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up mid-body must not end the test
    auto made = make_test_certificate(dir_.path(), "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    if (!made) {
      // Returning early leaves fd_ at -1, which tells the destructor that there is no thread to
      // join.
      why_not_ = "openssl could not make a test certificate";
      return;
    }
    cert_ = made->cert;
    key_ = made->key;
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr || SSL_CTX_use_certificate_file(ctx_, cert_.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key_.c_str(), SSL_FILETYPE_PEM) != 1) {
      why_not_ = "the TLS context could not take the certificate";
      return;
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    // The address was bound with port 0, so the system chose a free port; it is read back here for
    // url().
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since serve() uses ctx_ and fd_ at once.
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set first so that a running flood ends at its next block, and the shutdown wakes a
  // blocked accept4. The context is freed after the join because serve() makes its connections
  // from it.
  ~LoopbackHttps() {
    if (fd_ >= 0) {
      stop_ = true;
      ::shutdown(fd_, SHUT_RDWR);
      ::close(fd_);
      thread_.join();
    }
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }
  // The thread holds this, so the object must stay where it is.
  LoopbackHttps(const LoopbackHttps&) = delete;
  LoopbackHttps& operator=(const LoopbackHttps&) = delete;

  // Empty when the server runs; else why it does not.
  const std::string& why_not() const { return why_not_; }
  // The certificate is signed by itself, so the same file serves a client as its CA file.
  const std::string& ca_file() const { return cert_; }
  // With "localhost" as host the same server is reached under a second name, which the certificate
  // covers too.
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
    return fmt::format("https://{}:{}{}", host, port_, path);
  }
  // Replaces earlier replies for the path and starts again at the first. Give the path without a
  // query, since the lookup cuts it off.
  void on(const std::string& path, std::vector<HttpsReply> replies) {
    std::lock_guard guard(mutex_);
    routes_[path] = {std::move(replies), 0};
  }
  void on(const std::string& path, HttpsReply reply) { on(path, std::vector<HttpsReply>{std::move(reply)}); }
  // A redirect answer.
  static HttpsReply redirect(std::string location, int status = 302) {
    return HttpsReply{status, {{"Location", std::move(location)}}, "", true};
  }
  std::vector<std::string> requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
  }
  // The flood bytes the clients took so far.
  std::uint64_t flooded_bytes() const { return flooded_.load(); }

 private:
  struct Route {
    std::vector<HttpsReply> replies;
    // Counts the requests answered and may pass the end of the list; answer_for() limits it. With
    // two replies the requests get 0, 1, 1 and so on.
    std::size_t next = 0;
  };

  // Records the target whole but looks it up without its query: "/a?x=1" is recorded so and finds
  // "/a". The reply is copied under the lock, so on() may change the routes while the answer is
  // being sent.
  std::string answer_for(const std::string& path, std::uint64_t& flood, bool& chunked) {
    std::lock_guard guard(mutex_);
    requests_.push_back(path);
    auto it = routes_.find(path.substr(0, path.find('?')));
    // Stays in place for an unknown path and for one set with an empty list.
    HttpsReply reply{404, {}, "not found", true};
    if (it != routes_.end() && !it->second.replies.empty()) {
      Route& r = it->second;
      reply = r.replies[std::min(r.next, r.replies.size() - 1)];
      ++r.next;
    }
    flood = reply.flood;
    chunked = reply.chunked;
    std::string head = fmt::format("HTTP/1.1 {} X\r\nConnection: close\r\n", reply.status);
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (reply.announce_length) head += fmt::format("Content-Length: {}\r\n", reply.body.size());
    if (!reply.chunked) return head + "\r\n" + reply.body;
    head += "Transfer-Encoding: chunked\r\n\r\n";
    // An empty body gets no chunk, because a chunk of length 0 would mark the end of the answer
    // before the flood.
    return reply.body.empty() ? head : head + chunk(reply.body);
  }
  // The length is written in hexadecimal: 65536 bytes start with "10000".
  static std::string chunk(std::string_view bytes) { return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes); }

  static bool write_all(SSL* ssl, std::string_view bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      int n = SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void serve() {
    while (!stop_) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client);
      // A failed handshake, such as from a client that refuses the certificate, records no
      // request, and the loop goes on to the next connection.
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<std::size_t>(n));
        }
        // For "GET /a HTTP/1.1" the blanks are at 3 and 6, which gives "/a". Without a first
        // blank, sp1 + 1 wraps to 0, and the check below rejects the request.
        const auto sp1 = request.find(' ');
        const auto sp2 = request.find(' ', sp1 + 1);
        if (sp1 != std::string::npos && sp2 != std::string::npos) {
          std::uint64_t flood = 0;
          bool chunked = false;
          const std::string response = answer_for(request.substr(sp1 + 1, sp2 - sp1 - 1), flood, chunked);
          if (write_all(ssl, response)) {
            const std::string block(65536, 'z');
            bool whole = true;
            for (std::uint64_t left = flood; left > 0 && !stop_;) {
              const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
              const std::string_view piece = std::string_view(block).substr(0, n);
              // The string made by chunk() lives until the end of this condition, so the view into
              // it is valid for the whole write.
              if (!write_all(ssl, chunked ? std::string_view(chunk(piece)) : piece)) {
                whole = false;
                break;
              }
              // Counted after the write succeeded, without the chunk framing.
              flooded_ += n;
              left -= n;
            }
            if (chunked && whole) write_all(ssl, "0\r\n\r\n");
          }
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(client);
    }
  }

  TempDir dir_;
  std::string cert_, key_, why_not_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  std::atomic<std::uint64_t> flooded_{0};
};

}  // namespace zv::test_support
