// A loopback fake of the cloud service (the real service cannot run here):
// the storage API (files, folders and version tags under /api/cloud/ with a
// bearer token, If-Match / If-None-Match), the account API (e-mail code
// log-in with the code "123456", profile, devices, nickname, avatar,
// revision, the escrowed sync key), the change feed (a WebSocket at /ws that
// takes the token from the query and sends what the test pushes; written by
// hand so that the test decides whether pings are answered) and canned
// answers (redirects too) for chosen requests, the feed's handshake included.
// Object requests (below /api/cloud/file/objects/, counted from 1 as they
// arrive) can be held until several wait at once, answered by number, or
// meet a token that expired at one of them.
// Plain HTTP; tests put a TLS front (support/tls_front.h) before it for https.
// Accepts on a thread of its own and serves each connection on one more
// thread (clients keep connections open); all state is behind one mutex.
#pragma once

#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>

#include <utility>  // before asio, which uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/json/json.h"
#include "core/text/percent.h"

namespace zv::cloud::test {

class FakeCloud {
 public:
  struct Canned {
    int status;
    std::string body;
    std::string location = {};  // a Location header, for redirects
  };

  explicit FakeCloud(std::string token)
      : token_(std::move(token)), acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  // Stops the threads before touching what they use: a connection of its own
  // wakes the blocking accept, a shutdown of each connection's descriptor
  // ends its thread's read, and the sockets close once every thread is gone.
  ~FakeCloud() {
    stop_ = true;
    {
      std::lock_guard g(mutex_);
      released_ = true;
      let_go_ = true;
    }
    changed_.notify_all();
    boost::system::error_code ec;
    {
      boost::asio::ip::tcp::socket poke(io_);
      poke.connect({boost::asio::ip::address_v4::loopback(), port_}, ec);
      thread_.join();
    }
    acceptor_.close(ec);
    for (auto& s : connections_) ::shutdown(s->native_handle(), SHUT_RDWR);
    for (auto& w : workers_) w.join();
    for (auto& s : connections_) s->close(ec);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  unsigned short port() const { return port_; }

  // The next request whose method and target (path and query) match gets this
  // answer; with `after`, the one that follows that many matching requests.
  void can(std::string method_and_target, Canned answer, int after = 0) {
    std::lock_guard g(mutex_);
    canned_[std::move(method_and_target)] = {after, std::move(answer)};
  }
  // The next request whose method and target match gets this status and a
  // body of `bytes` spaces (its length announced), written 64 KiB at a time
  // until the client hangs up; flooded_bytes() tells how much it took.
  void flood(std::string method_and_target, int status, std::uint64_t bytes) {
    std::lock_guard g(mutex_);
    floods_[std::move(method_and_target)] = {status, bytes};
  }
  std::uint64_t flooded_bytes() const { return flooded_.load(); }
  std::vector<std::string> requests() const {
    std::lock_guard g(mutex_);
    return requests_;
  }
  std::string last_body() const {
    std::lock_guard g(mutex_);
    return last_body_;
  }
  // Every request as "METHOD target", its Authorization header and its body.
  struct Seen {
    std::string line, authorization, body;
  };
  std::vector<Seen> seen() const {
    std::lock_guard g(mutex_);
    return seen_;
  }

  // The next request whose method and target match waits, once it arrived,
  // until release_held (or the fake's end); wait_held tells when it arrived.
  void hold_next(std::string method_and_target) {
    std::lock_guard g(mutex_);
    hold_line_ = std::move(method_and_target);
    held_ = false;
    let_go_ = false;
  }
  bool wait_held(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_; });
  }
  void release_held() {
    {
      std::lock_guard g(mutex_);
      let_go_ = true;
    }
    changed_.notify_all();
  }

  // The next `n` object requests are answered only once n of them wait at
  // once (or after 20 s, which most_objects_waiting then shows).
  void hold_objects(int n) {
    std::lock_guard g(mutex_);
    hold_until_ = object_requests_ + n;
    hold_count_ = n;
    waiting_ = 0;
    most_waiting_ = 0;
    released_ = false;
  }
  int most_objects_waiting() const {
    std::lock_guard g(mutex_);
    return most_waiting_;
  }
  int object_requests() const {
    std::lock_guard g(mutex_);
    return object_requests_;
  }
  // The object request of this number gets this answer.
  void answer_object(int nth, Canned answer) {
    std::lock_guard g(mutex_);
    object_answers_[nth] = std::move(answer);
  }
  // From the object request of this number on, every request is refused
  // (401) as one with an expired token, until renew_token.
  void expire_token_at_object(int nth) {
    std::lock_guard g(mutex_);
    expire_at_ = nth;
  }
  void renew_token() {
    std::lock_guard g(mutex_);
    expire_at_ = 0;
    token_expired_ = false;
  }
  int refused_as_expired() const {
    std::lock_guard g(mutex_);
    return refused_as_expired_;
  }
  bool has_file(const std::string& path) const {
    std::lock_guard g(mutex_);
    return files_.contains(path);
  }
  int object_files() const {
    std::lock_guard g(mutex_);
    return static_cast<int>(
        std::count_if(files_.begin(), files_.end(), [](const auto& f) { return f.first.starts_with("objects/"); }));
  }
  // The stored file's bytes (empty when there is none).
  std::string file(const std::string& path) const {
    std::lock_guard g(mutex_);
    auto it = files_.find(path);
    return it == files_.end() ? std::string() : it->second.first;
  }
  // Cuts a stored file to its first `keep` bytes, as a service that stored
  // part of an upload broken off midway; the listing then tells that size.
  void cut_file(const std::string& path, std::size_t keep) {
    std::lock_guard g(mutex_);
    files_.at(path).first.resize(keep);
  }

  // The account's storage emptied on the service, as for an account deleted
  // and signed up again.
  void drop_files() {
    std::lock_guard g(mutex_);
    files_.clear();
    dirs_.clear();
  }
  // Every answer waits this long first, as over a real network's round trip.
  void set_answer_delay(std::chrono::milliseconds delay) { delay_ms_ = delay.count(); }

  // The account side's state.
  void set_key(std::optional<std::string> key) {
    std::lock_guard g(mutex_);
    key_ = std::move(key);
  }
  std::optional<std::string> key() const {
    std::lock_guard g(mutex_);
    return key_;
  }
  // The escrow takes this key as soon as the file at `path` is stored, as
  // when another device's key upload lands right then.
  void set_key_once_stored(std::string path, std::string key) {
    std::lock_guard g(mutex_);
    key_once_stored_ = {std::move(path), std::move(key)};
  }
  void set_avatar(std::optional<std::string> bytes) {
    std::lock_guard g(mutex_);
    avatar_ = std::move(bytes);
  }
  void set_rev(std::string rev) {
    std::lock_guard g(mutex_);
    rev_ = std::move(rev);
  }
  // The change feed: frames for the open feed connections, whether pings get
  // their pong, and what the feed saw.
  void push_text(std::string text) { push(1, std::move(text)); }
  void push_binary(std::string bytes) { push(2, std::move(bytes)); }
  void close_feed() { push(8, ""); }
  void answer_pings(bool on) {
    std::lock_guard g(mutex_);
    answer_pings_ = on;
  }
  int feed_sessions() const {
    std::lock_guard g(mutex_);
    return feed_sessions_;
  }
  int pings() const {
    std::lock_guard g(mutex_);
    return pings_;
  }

  void set_user_json(std::string json) {
    std::lock_guard g(mutex_);
    user_json_ = std::move(json);
  }

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;

  void serve() {
    while (!stop_) {
      boost::system::error_code ec;
      auto socket = std::make_shared<boost::asio::ip::tcp::socket>(io_);
      acceptor_.accept(*socket, ec);
      if (ec || stop_) return;
      std::lock_guard g(connections_mutex_);
      connections_.push_back(socket);
      workers_.emplace_back([this, socket] { serve_connection(*socket); });
    }
  }

  void serve_connection(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    boost::beast::flat_buffer buffer;
    while (!stop_) {
      Request req;
      boost::beast::http::read(socket, buffer, req, ec);
      if (ec) break;
      if (boost::beast::websocket::is_upgrade(req)) {
        serve_feed(socket, req);
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        break;
      }
      if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_.load()));
      if (take_flood(socket, req)) break;
      Response res = answer(req);
      res.version(req.version());
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      boost::beast::http::write(socket, res, ec);
      if (ec || !req.keep_alive()) break;
    }
  }

  static Response reply(int status, std::string body = {}, std::optional<std::string> etag = {}) {
    Response r{static_cast<boost::beast::http::status>(status), 11};
    r.body() = std::move(body);
    if (etag) r.set(boost::beast::http::field::etag, *etag);
    return r;
  }
  static Response reply(const Canned& c) {
    Response r = reply(c.status, c.body);
    if (!c.location.empty()) r.set(boost::beast::http::field::location, c.location);
    return r;
  }
  // Writes the flood this request was given, if any; true when it was.
  bool take_flood(boost::asio::ip::tcp::socket& socket, const Request& req) {
    std::pair<int, std::uint64_t> flood;
    {
      std::lock_guard g(mutex_);
      const std::string line = std::string(req.method_string()) + " " + std::string(req.target());
      auto it = floods_.find(line);
      if (it == floods_.end()) return false;
      flood = it->second;
      floods_.erase(it);
      requests_.push_back(line);
    }
    boost::system::error_code ec;
    const std::string head = "HTTP/1.1 " + std::to_string(flood.first) +
                             " X\r\nContent-Length: " + std::to_string(flood.second) + "\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(head), ec);
    const std::string block(65536, ' ');
    for (std::uint64_t left = flood.second; !ec && left > 0 && !stop_;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      const std::size_t sent = boost::asio::write(socket, boost::asio::buffer(block.data(), n), ec);
      flooded_ += sent;
      left -= sent;
    }
    return true;
  }

  // The canned answer for this request, taken once.
  std::optional<Canned> take_canned(const std::string& method_and_target) {
    auto it = canned_.find(method_and_target);
    if (it == canned_.end()) return std::nullopt;
    if (it->second.first > 0) {
      --it->second.first;
      return std::nullopt;
    }
    Canned c = it->second.second;
    canned_.erase(it);
    return c;
  }

  // Numbers an object request, takes its own answer if one was given and
  // waits while it is held; true when the token had expired on its arrival.
  bool arrive_as_object(std::unique_lock<std::mutex>& lock, std::optional<Canned>& own) {
    const int nth = ++object_requests_;
    if (nth == expire_at_) token_expired_ = true;
    const bool expired = token_expired_;
    if (auto it = object_answers_.find(nth); it != object_answers_.end()) {
      own = it->second;
      object_answers_.erase(it);
    }
    if (nth <= hold_until_) {
      most_waiting_ = std::max(most_waiting_, ++waiting_);
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ >= hold_count_ || released_; });
      released_ = true;
      --waiting_;
    }
    return expired;
  }
  Response refuse_expired() {
    ++refused_as_expired_;
    return reply(401, R"({"error":"令牌已过期，请重新登录"})");
  }

  Response answer(const Request& req) {
    std::unique_lock lock(mutex_);
    const std::string method(req.method_string());
    const std::string target(req.target());
    requests_.push_back(method + " " + target);
    last_body_ = req.body();
    seen_.push_back({method + " " + target, std::string(req[boost::beast::http::field::authorization]), req.body()});
    if (hold_line_ && *hold_line_ == method + " " + target) {
      hold_line_.reset();
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return let_go_; });
    }
    if (auto c = take_canned(method + " " + target)) return reply(*c);
    if (target.starts_with("/api/cloud/file/objects/")) {
      // Expiry counts from the request's arrival, whenever it is answered.
      std::optional<Canned> own;
      const bool expired = arrive_as_object(lock, own);
      if (expired) return refuse_expired();
      if (own) return reply(*own);
    } else if (token_expired_) {
      return refuse_expired();
    }
    if (method == "POST" && target == "/api/auth/send-code") return reply(200, "{}");
    if (method == "POST" && target == "/api/auth/verify") {
      if (member(req.body(), "code") != "123456") return reply(400, R"({"error":"验证码不对"})");
      return reply(200, R"({"token":")" + token_ + R"(","user":)" + user_json_ + "}");
    }
    if (req[boost::beast::http::field::authorization] != "Bearer " + token_) {
      return reply(401, R"({"error":"令牌无效，请重新登录"})");
    }
    if (auto account = answer_account(method, target, req.body())) return std::move(*account);
    const std::string base = "/api/cloud/";
    if (!target.starts_with(base)) return reply(404);
    const std::string rest = target.substr(base.size());
    if (rest == "usage") return reply(200, "{}");
    if (rest == "kinds") return reply(200, "{}");
    if (rest.starts_with("list?dir=")) {
      const std::string prefix = rest.substr(9) + "/";
      std::string body = R"({"entries":[)";
      bool first = true;
      for (const auto& [path, f] : files_) {
        if (!path.starts_with(prefix)) continue;
        body += (first ? "" : ",") + std::string(R"({"path":")") + path + R"(","size":)" +
                std::to_string(f.first.size()) + R"(,"isDir":false,"etag":"\")" + f.second + R"(\""})";
        first = false;
      }
      return reply(200, body + "]}");
    }
    if (rest.starts_with("dir")) {
      const std::string dir = rest.size() > 3 ? rest.substr(4) : "";
      return reply(dirs_.insert(dir).second ? 201 : 409);
    }
    if (!rest.starts_with("file/")) return reply(404);
    const std::string path = rest.substr(5);
    auto it = files_.find(path);
    if (method == "GET") {
      if (it == files_.end()) return reply(404);
      return reply(200, it->second.first, "\"" + it->second.second + "\"");
    }
    if (method == "DELETE") {
      files_.erase(path);
      return reply(it == files_.end() ? 404 : 204);
    }
    if (method == "PUT") {
      const auto if_match = req[boost::beast::http::field::if_match];
      const auto if_none = req[boost::beast::http::field::if_none_match];
      if (!if_none.empty() && it != files_.end()) return reply(412, R"({"error":"已存在"})");
      if (!if_match.empty() && (it == files_.end() || if_match != "\"" + it->second.second + "\"")) return reply(412);
      const std::string tag = "v" + std::to_string(++version_);
      files_[path] = {req.body(), tag};
      if (key_once_stored_ && key_once_stored_->first == path) {
        key_ = std::move(key_once_stored_->second);
        key_once_stored_.reset();
      }
      return reply(201, "", "\"" + tag + "\"");
    }
    return reply(405);
  }

  void push(int opcode, std::string payload) {
    std::lock_guard g(mutex_);
    outgoing_.emplace_back(opcode, std::move(payload));
  }

  static void write_frame(boost::asio::ip::tcp::socket& socket, int opcode, const std::string& payload) {
    std::string frame(1, static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
      frame.push_back(static_cast<char>(payload.size()));
    } else {
      frame.push_back(126);
      frame.push_back(static_cast<char>(payload.size() >> 8));
      frame.push_back(static_cast<char>(payload.size() & 0xFF));
    }
    frame += payload;
    boost::system::error_code ec;
    boost::asio::write(socket, boost::asio::buffer(frame), ec);
  }

  // One client frame (masked); false when the connection ended.
  static bool read_frame(boost::asio::ip::tcp::socket& socket, int& opcode, std::string& payload) {
    boost::system::error_code ec;
    unsigned char head[2];
    if (boost::asio::read(socket, boost::asio::buffer(head), ec) != 2) return false;
    opcode = head[0] & 0x0F;
    std::uint64_t len = head[1] & 0x7F;
    if (len >= 126) {
      unsigned char ext[8];
      const std::size_t n = len == 126 ? 2 : 8;
      if (boost::asio::read(socket, boost::asio::buffer(ext, n), ec) != n) return false;
      len = 0;
      for (std::size_t i = 0; i < n; ++i) len = (len << 8) | ext[i];
    }
    unsigned char mask[4] = {0, 0, 0, 0};
    if ((head[1] & 0x80) != 0 && boost::asio::read(socket, boost::asio::buffer(mask), ec) != 4) return false;
    payload.assign(len, '\0');
    if (len > 0 && boost::asio::read(socket, boost::asio::buffer(payload), ec) != len) return false;
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    return true;
  }

  void serve_feed(boost::asio::ip::tcp::socket& socket, const Request& req) {
    const std::string authorization(req[boost::beast::http::field::authorization]);
    const std::string line = "GET " + std::string(req.target());
    std::optional<Canned> canned;
    {
      std::lock_guard g(mutex_);
      seen_.push_back({line, authorization, ""});
      canned = take_canned(line);
    }
    boost::system::error_code ec;
    // The service takes the token from the query, as the feed's address gives
    // it (on "/ws", or on the path a redirect named).
    if (canned || !req.target().ends_with("/ws?token=" + core::percent_encode(token_))) {
      Response res = canned ? reply(*canned) : reply(401, R"({"error":"令牌无效"})");
      res.prepare_payload();
      boost::beast::http::write(socket, res, ec);
      return;
    }
    const std::string key =
        std::string(req[boost::beast::http::field::sec_websocket_key]) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    const std::string accept = core::base64_encode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest));
    const std::string handshake =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept + "\r\n\r\n";
    boost::asio::write(socket, boost::asio::buffer(handshake), ec);
    if (ec) return;
    {
      std::lock_guard g(mutex_);
      ++feed_sessions_;
    }
    while (!stop_) {
      pollfd fd{socket.native_handle(), POLLIN, 0};
      if (::poll(&fd, 1, 20) > 0) {
        int opcode = 0;
        std::string payload;
        if (!read_frame(socket, opcode, payload)) return;
        if (opcode == 9) {
          bool answer = false;
          {
            std::lock_guard g(mutex_);
            ++pings_;
            answer = answer_pings_;
          }
          if (answer) write_frame(socket, 10, payload);
        } else if (opcode == 8) {
          write_frame(socket, 8, "");
          return;
        }
      }
      std::deque<std::pair<int, std::string>> out;
      {
        std::lock_guard g(mutex_);
        out.swap(outgoing_);
      }
      for (const auto& [opcode, payload] : out) {
        write_frame(socket, opcode, payload);
        if (opcode == 8) {
          // Wait for the client's answering close frame, then end.
          int answer = 0;
          std::string rest;
          while (read_frame(socket, answer, rest) && answer != 8) {
          }
          return;
        }
      }
    }
  }

  // A text member of a JSON body, or "" when it has none.
  static std::string member(const std::string& body, std::string_view key) {
    auto v = json::parse(body);
    if (!v || !v->is_object()) return {};
    const json::Value* m = v->find(key);
    return m && m->is_string() ? m->as_string() : std::string();
  }

  std::optional<Response> answer_account(const std::string& method, const std::string& target,
                                         const std::string& body) {
    if (method == "GET" && target == "/api/me") return reply(200, R"({"user":)" + user_json_ + "}");
    if (method == "GET" && target == "/api/devices") {
      return reply(200, R"({"devices":[{"id":"d-1","name":"Windows 电脑","platform":"windows","lastSeenAt":1,)"
                        R"("current":true},{"id":"d-2","name":"安卓手机","platform":"android","lastSeenAt":2,)"
                        R"("current":false}]})");
    }
    if (method == "DELETE" && target.starts_with("/api/devices/")) return reply(204);
    if (method == "PATCH" && target == "/api/me/nickname") {
      json::Writer w;
      w.begin_object().field("nickname", member(body, "nickname")).end_object();
      return reply(200, w.take());
    }
    if (target == "/api/user/avatar") {
      if (method == "PUT") return reply(200, "{}");
      return avatar_ ? reply(200, *avatar_) : reply(404);
    }
    if (method == "GET" && target == "/api/cloud/rev") return reply(200, R"({"rev":")" + rev_ + R"("})");
    if (target == "/api/cloud/key") {
      if (method == "PUT") {
        key_ = member(body, "key");
        return reply(200, "{}");
      }
      json::Writer w;
      w.begin_object().field("key", key_).end_object();
      return reply(200, w.take());
    }
    return std::nullopt;
  }

  std::string token_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
  std::mutex connections_mutex_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> connections_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> delay_ms_{0};
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> files_;  // path -> content, tag
  std::set<std::string> dirs_;
  std::map<std::string, std::pair<int, Canned>> canned_;  // matching requests to let pass first, the answer
  std::map<std::string, std::pair<int, std::uint64_t>> floods_;
  std::atomic<std::uint64_t> flooded_{0};
  std::condition_variable changed_;  // a held request arrived or was let go
  int object_requests_ = 0;
  int hold_until_ = 0, hold_count_ = 0, waiting_ = 0, most_waiting_ = 0;
  bool released_ = false;
  std::map<int, Canned> object_answers_;
  std::optional<std::string> hold_line_;
  bool held_ = false, let_go_ = false;
  int expire_at_ = 0;
  bool token_expired_ = false;
  int refused_as_expired_ = 0;
  std::vector<std::string> requests_;
  std::string last_body_;
  std::vector<Seen> seen_;
  std::deque<std::pair<int, std::string>> outgoing_;
  bool answer_pings_ = true;
  int feed_sessions_ = 0;
  int pings_ = 0;
  std::optional<std::string> key_;
  std::optional<std::pair<std::string, std::string>> key_once_stored_;
  std::optional<std::string> avatar_;
  std::string rev_ = "r1";
  std::string user_json_ =
      R"({"uid":7,"email":"me@example.com","nickname":"小舟","plan":"vip","planExpiresAt":1900000000000,)"
      R"("spaceUsed":1,"spaceTotal":10000,"quotaUsed":91,"quotaTotal":100,"quotaResetAt":1767225600000,)"
      R"("deviceLimit":3})";
  int version_ = 0;
};

}  // namespace zv::cloud::test
