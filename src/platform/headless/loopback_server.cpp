/*
 * Serves HTTP and WebSocket connections on a loopback port, with one io_context run by one thread.
 * A connection starts as an HttpSession, which reads a head, asks the gate, reads the body, hands
 * the request to the on_request callback and writes the answer before it reads again. An accepted
 * event request moves the socket into a WsSession, listed by window label so that send_event can
 * find it. Sessions are owned by the shared pointers in their pending handlers and end when none
 * is left. Work coming from other threads is posted to the connection's strand, so session state
 * needs no lock.
 */
#include "platform/headless/loopback_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "core/json/json.h"
#include "core/text/ascii.h"

namespace zv::platform::headless {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// 268,435,456 bytes. A larger body makes the read fail, and the session then ends without an
// answer.
constexpr std::size_t kBodyLimit = 256u << 20;
// How long a connection refused before its body may go on sending it, read and
// dropped, so that it gets the refusal instead of a reset.
constexpr std::chrono::seconds kLingerAfterRefusal{10};
// The wait before accepting again after the process ran out of descriptors.
constexpr std::chrono::milliseconds kAcceptRetry{100};

// Lower-cases names because the gate looks them up that way. Repeated headers are joined, so "1"
// and "2" become "1, 2"; a doubled Host or Origin therefore cannot equal the single value the gate
// expects.
std::map<std::string, std::string> header_map(const http::request<http::string_body>& req) {
  std::map<std::string, std::string> out;
  for (const auto& f : req) {
    auto n = f.name_string();
    std::string name = core::ascii_lower(std::string_view(n.data(), n.size()));
    auto v = f.value();
    auto [it, fresh] = out.emplace(name, std::string(v.data(), v.size()));
    if (!fresh) it->second += ", " + std::string(v.data(), v.size());
  }
  return out;
}

// The value of one query member, as it stands (tokens need no decoding).
std::string query_member(std::string_view query, std::string_view name) {
  // For "a=1&window=ab" the first pass drops "a=1&" and the second finds "ab". The first match
  // wins, and a missing member gives an empty string, which the gate takes as no window.
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view part = query.substr(0, end);
    std::size_t eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return {};
}

std::string json_string(std::string_view s) {
  std::string out;
  json::append_quoted(out, s);
  return out;
}

}  // namespace

class WsSession;
class HttpSession;

// One connection's place among the server's kMaxConnections; given back when
// the connection's last owner ends, on whichever thread that is.
class ConnectionSlot {
 public:
  // Does not count up: accept() has already added this connection, and the slot only gives it
  // back.
  explicit ConnectionSlot(std::atomic<std::size_t>& count) : count_(&count) {}
  // The source is left null so that its destructor subtracts nothing. An upgrade relies on this
  // when the slot passes from HttpSession to WsSession.
  ConnectionSlot(ConnectionSlot&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (count_ != nullptr) count_->fetch_sub(1);
  }

 private:
  std::atomic<std::size_t>* count_;
};

struct LoopbackServer::Impl {
  LoopbackGate& gate;
  RequestSink on_request;
  PageOf page_of;
  // Before the context: sessions that its destruction ends give their slot back here.
  std::atomic<std::size_t> connections{0};
  // Declared before the acceptor and the timer, which are destroyed first and still need their
  // context then.
  asio::io_context ioc{1};
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> accept_retry;
  std::thread thread;
  mutable std::mutex sockets_mutex;
  // A label can have several sockets at once, for example while a page reloads. The weak pointers
  // leave a session's lifetime to its handlers; the mutex is needed because send_event and
  // event_sockets may run on other threads.
  std::multimap<std::string, std::weak_ptr<WsSession>, std::less<>> sockets;
  // Connections that have not yet sent a head the gate let through, oldest
  // first; used on the server thread only.
  std::deque<std::weak_ptr<HttpSession>> unadmitted;

  Impl(LoopbackGate& g, RequestSink r, PageOf p) : gate(g), on_request(std::move(r)), page_of(std::move(p)) {}

  void accept();
  bool let_go_oldest_unadmitted();
  void add_socket(const std::string& label, const std::shared_ptr<WsSession>& s) {
    std::lock_guard lock(sockets_mutex);
    // Ended sessions do not remove themselves, so their entries are swept out whenever a new
    // socket is added.
    for (auto it = sockets.begin(); it != sockets.end();) {
      it = it->second.expired() ? sockets.erase(it) : std::next(it);
    }
    sockets.emplace(label, s);
  }
};

// Sends a window's events over a WebSocket, one write at a time. Its members are used only on the
// stream's strand: send() posts to it, and the other steps run in handlers there.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, ConnectionSlot slot) : ws_(std::move(socket)), slot_(std::move(slot)) {}

  void start(http::request<http::string_body> req, LoopbackServer::Impl& server, std::string label) {
    // Turns on Beast's handshake and idle timeouts with keep-alive pings, so a peer that vanished
    // silently is noticed in the end.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.async_accept(req, [self = shared_from_this(), &server, label](beast::error_code ec) {
      if (ec) return;
      // Another thread can find the session from here on, but what it sends is posted to the
      // strand and waits until this handler has set open_.
      server.add_socket(label, self);
      self->open_ = true;
      self->flush();
      self->read();
    });
  }

  void send(std::string message) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
      if (self->dropped_) return;
      // The limit is tested before the new message is added, so a single message of any size gets
      // through an empty queue. If that one is over the limit and still being written, the next
      // message drops the connection.
      if (!self->queue_.empty() && self->backlog_ > LoopbackServer::kMaxEventBacklog) return self->drop();
      self->backlog_ += message.size();
      self->queue_.push_back(std::move(message));
      // A size of 1 means no write was under way. With more in the queue, the running write's
      // handler goes on to the next message.
      if (self->open_ && self->queue_.size() == 1) self->flush();
    });
  }

 private:
  void read() {
    // A read stays pending although no data is expected, because Beast answers pings and close
    // frames, and notices a lost connection, while reading.
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->open_ = false;
        return;
      }
      self->buffer_.consume(self->buffer_.size());  // pages send nothing over the socket
      self->read();
    });
  }

  // The page stopped reading: its events are let go with the connection.
  void drop() {
    // Stays set for good, so messages posted by callers that still hold this session are ignored.
    dropped_ = true;
    open_ = false;
    // The event being written stays until its write ends, now with the connection.
    queue_.erase(writing_ ? std::next(queue_.begin()) : queue_.begin(), queue_.end());
    backlog_ = 0;
    beast::error_code ignored;
    // There is no WebSocket close handshake, since the page is not reading. Closing the socket
    // ends the pending read and write, and with them the last references to the session.
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void flush() {
    // Beast allows one write at a time on a stream. The message stays at the front of the queue
    // until its write ends because the buffer only refers to it; push_back on a deque does not
    // move it.
    if (queue_.empty() || writing_) return;
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) {
        self->open_ = false;
        self->queue_.clear();
        self->backlog_ = 0;
        return;
      }
      // drop() may have set the backlog to 0 while this write was finishing; without the min the
      // subtraction would wrap around to a huge number.
      self->backlog_ -= std::min(self->backlog_, self->queue_.front().size());
      self->queue_.pop_front();
      self->flush();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::size_t backlog_ = 0;  // bytes in queue_
  bool open_ = false;
  bool writing_ = false;
  bool dropped_ = false;
};

// Handles one connection's requests strictly in turn. The next head is read only after the answer
// is written, so parser_ and route_ belong to a single request at a time.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, LoopbackServer::Impl& server, ConnectionSlot slot)
      : stream_(std::move(socket)), server_(server), slot_(std::move(slot)) {}

  // Not yet let through the gate (and not already let go).
  bool unadmitted() const { return !admitted_ && !let_go_; }
  // Ends a connection that never sent an allowed head, to make room for a new one.
  void let_go() {
    // Set at once, not in the posted step, so that the next search for a connection to end does
    // not pick this one again.
    let_go_ = true;
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->stream_.socket().close(ignored);
    });
  }

  // The head first: the gate decides on it, so a refused request's body is
  // never read into memory.
  void read() {
    // A Beast parser serves one message, so each request gets a new one. buffer_ is kept, as it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    // One deadline spans the head, the body and the answer's write, and it also ends a kept-alive
    // connection that stays idle.
    stream_.expires_after(std::chrono::minutes(5));
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->on_head();
    });
  }

 private:
  struct Route {
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;
    RequestKind kind = RequestKind::other;
    std::string token;
    GateResult gate;
  };

  void on_head() {
    const http::request<http::string_body>& req = parser_->get();
    std::string_view target(req.target().data(), req.target().size());
    std::size_t q = target.find('?');
    // "/__zv/events?window=ab" gives the path "/__zv/events" and the query "window=ab". Without a
    // '?', q is npos and the whole target is the path.
    route_.path = std::string(target.substr(0, q));
    route_.query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
    route_.headers = header_map(req);
    route_.kind = LoopbackGate::kind_of(route_.path);
    // route_ is reused along the connection; without this, a request lacking the header would act
    // with the previous request's token.
    route_.token.clear();
    // Browser scripts cannot add headers to a WebSocket handshake, so its token comes in the
    // query.
    if (route_.kind == RequestKind::events) {
      route_.token = query_member(route_.query, "window");
    } else if (auto it = route_.headers.find("x-zv-window"); it != route_.headers.end()) {
      route_.token = it->second;
    }
    route_.gate = server_.gate.check(route_.path, route_.headers, route_.token);
    if (!route_.gate.allowed()) {
      // A body still to come is left unread: the connection ends after the refusal.
      return refuse(req, route_.gate.status, route_.gate.message, !parser_->is_done());
    }
    // Remains set for the connection's life, so a later refused request does not make it a
    // candidate for let_go().
    admitted_ = true;
    if (parser_->is_done()) return on_request(parser_->release());
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->on_request(self->parser_->release());
    });
  }

  void on_request(http::request<http::string_body> req) {
    std::string_view target(req.target().data(), req.target().size());
    // Stays valid until the answer is written, because route_ is filled again only at the next
    // head.
    const std::string_view path = route_.path;
    const GateResult& gate = route_.gate;

    if (route_.kind == RequestKind::events) {
      if (!websocket::is_upgrade(req)) return refuse(req, 400, "expected a WebSocket upgrade");
      // The handler decides whether this window may listen; the upgrade waits for it.
      WebRequest ask;
      ask.method = "GET";
      ask.target = std::string(path);
      ask.headers = std::move(route_.headers);
      ask.window_label = gate.label;
      auto self = shared_from_this();
      auto pending = std::make_shared<http::request<http::string_body>>(std::move(req));
      std::string label = gate.label;
      server_.on_request(std::move(ask), [self, pending, label](WebResponse answer) {
        // Whichever thread answers, the stream is touched only on its own strand.
        asio::post(self->stream_.get_executor(), [self, pending, label, answer = std::move(answer)] {
          if (answer.status != 200) return self->refuse(*pending, answer.status, answer.body);
          // The slot goes along with the socket, so the upgraded connection still counts as one.
          auto ws = std::make_shared<WsSession>(self->stream_.release_socket(), std::move(self->slot_));
          ws->start(std::move(*pending), self->server_, label);
        });
      });
      return;
    }
    if (route_.kind == RequestKind::window_entry) {
      http::response<http::string_body> res{http::status::found, req.version()};
      std::string page = server_.page_of(gate.label);
      // With the page "/index.html" and the path "/__zv/window/ab" this gives
      // "/index.html#zv-window=ab". Browsers do not send a fragment to servers or in a Referer, so
      // the token stays within the page.
      res.set(http::field::location, fmt::format("{}#zv-window={}", page, token_from_path(path)));
      res.set(http::field::set_cookie, server_.gate.secret_cookie());
      // The answer carries both the secret and the token, so it must not stay in a cache.
      res.set(http::field::cache_control, "no-store");
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      return write(std::move(res));
    }

    WebRequest web;
    auto m = req.method_string();
    web.method = std::string(m.data(), m.size());
    web.window_label = gate.label;
    constexpr std::string_view scheme_prefix = "/__zv/scheme/";
    if (path.starts_with(scheme_prefix)) {
      // Cuts from the full target to keep the query: "/__zv/scheme/app/x?y=1" becomes scheme "app"
      // and target "/x?y=1". With no slash after the scheme, the target is "/".
      std::string_view rest = target.substr(scheme_prefix.size());
      std::size_t slash = rest.find('/');
      web.scheme = std::string(rest.substr(0, slash));
      web.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    } else {
      web.target = std::string(target);
    }
    web.headers = std::move(route_.headers);
    web.body = std::move(req.body());
    // Copied out because req is gone by the time a later answer arrives.
    unsigned version = req.version();
    bool keep_alive = req.keep_alive();
    auto self = shared_from_this();
    server_.on_request(std::move(web), [self, version, keep_alive](WebResponse answer) {
      asio::post(self->stream_.get_executor(), [self, version, keep_alive, answer = std::move(answer)]() mutable {
        http::response<http::string_body> res{static_cast<http::status>(answer.status), version};
        for (auto& [name, value] : answer.headers) res.set(name, value);
        res.body() = std::move(answer.body);
        // Set after the handler's headers, so that Connection and Content-Length describe this
        // answer whatever the handler put there.
        res.keep_alive(keep_alive);
        res.prepare_payload();
        self->write(std::move(res));
      });
    });
  }

  // Only for paths of kind window_entry; substr throws on a path shorter than the prefix.
  static std::string_view token_from_path(std::string_view path) {
    return path.substr(std::string_view("/__zv/window/").size());
  }

  void refuse(const http::request<http::string_body>& req, int status, std::string_view message,
              bool body_unread = false) {
    http::response<http::string_body> res{static_cast<http::status>(status), req.version()};
    res.set(http::field::content_type, "application/json");
    res.body() = json_string(message);
    // Unread body bytes would be parsed as the next request if the connection were kept.
    res.keep_alive(req.keep_alive() && !body_unread);
    res.prepare_payload();
    linger_ = body_unread;
    write(std::move(res));
  }

  void write(http::response<http::string_body> res) {
    // The write refers to the message until it completes, so the handler shares ownership of it.
    auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
      if (ec || !sp->keep_alive()) {
        beast::error_code ignored;
        // Tells the client that the answer is complete. Unless the connection lingers, no handler
        // is left after this and the session ends, closing the socket.
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (!ec && self->linger_) {
          self->stream_.expires_after(kLingerAfterRefusal);
          self->drain();
        }
        return;
      }
      self->read();
    });
  }

  // Reads and drops what the client still sends until it ends or the linger ends.
  void drain() {
    // Each read overwrites the same scratch buffer, so memory use does not grow with the body. The
    // client's end or the deadline arrives as an error and stops the loop.
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->drain();
    });
  }

  beast::tcp_stream stream_;
  LoopbackServer::Impl& server_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Route route_;
  bool linger_ = false;
  bool admitted_ = false;
  bool let_go_ = false;
  std::array<char, 4096> scratch_{};
};

// Accepting goes on after any failure but the server's own stop: a process out
// of descriptors (EMFILE) tries again shortly, when connections may have ended.
// A connection over kMaxConnections takes the place of the oldest one that has
// not sent a head the gate let through (any local process can hold those,
// secret or not), or is closed at once when there is none, so that connections
// alone never take the descriptors the rest of the application needs.
bool LoopbackServer::Impl::let_go_oldest_unadmitted() {
  // Entries that have ended or been admitted are discarded on the way, since neither state is ever
  // reversed.
  while (!unadmitted.empty()) {
    std::shared_ptr<HttpSession> oldest = unadmitted.front().lock();
    unadmitted.pop_front();
    if (oldest && oldest->unadmitted()) {
      oldest->let_go();
      return true;
    }
  }
  return false;
}

void LoopbackServer::Impl::accept() {
  // Each socket gets its own strand, which its streams use as their executor and to which other
  // threads post.
  acceptor->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      accept_retry.emplace(ioc, kAcceptRetry);
      accept_retry->async_wait([this](beast::error_code waited) {
        if (!waited) accept();
      });
      return;
    }
    // fetch_add returns the count before this connection, so with a limit of N the first N pass
    // without a search. A connection let go gives its slot back only once its handlers end, so the
    // count can exceed the limit for a moment.
    if (connections.fetch_add(1) >= LoopbackServer::kMaxConnections && !let_go_oldest_unadmitted()) {
      // No slot exists yet to give the place back, so it is done by hand.
      connections.fetch_sub(1);
      beast::error_code ignored;
      socket.close(ignored);
      return accept();
    }
    ConnectionSlot slot(connections);
    beast::error_code ignored;
    // Sends small answers and events at once instead of letting TCP hold them to fill a packet.
    socket.set_option(tcp::no_delay(true), ignored);
    auto session = std::make_shared<HttpSession>(std::move(socket), *this, std::move(slot));
    // Admitted and ended sessions stay in the queue until it is searched, so it is pruned at twice
    // the limit to keep it from growing with each connection.
    if (unadmitted.size() >= 2 * LoopbackServer::kMaxConnections) {
      std::erase_if(unadmitted, [](const std::weak_ptr<HttpSession>& w) {
        auto s = w.lock();
        return !s || !s->unadmitted();
      });
    }
    unadmitted.push_back(session);
    session->read();
    accept();
  });
}

LoopbackServer::LoopbackServer(LoopbackGate& gate, RequestSink on_request, PageOf page_of)
    : impl_(std::make_unique<Impl>(gate, std::move(on_request), std::move(page_of))) {}

// The thread uses impl_ and has to be joined before that is destroyed; destroying a joinable
// std::thread would also end the process.
LoopbackServer::~LoopbackServer() { stop(); }

core::Result<std::uint16_t> LoopbackServer::start() {
  beast::error_code ec;
  // Port 0 lets the system pick a free port, which is read back after listen.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.emplace(impl_->ioc);
  impl_->acceptor->open(endpoint.protocol(), ec);
  if (!ec) impl_->acceptor->bind(endpoint, ec);
  if (!ec) impl_->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(core::app_error_from_framework(fmt::format("loopback server: {}", ec.message())));
  std::uint16_t port = impl_->acceptor->local_endpoint().port();
  // Done before the thread starts, because the gate reads its address without a lock.
  impl_->gate.set_address("127.0.0.1", port);
  // Queued before run(), which would return at once if there were no work.
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->ioc.run(); });
  return port;
}

void LoopbackServer::stop() {
  // Makes a second stop, or one after a failed start, do nothing.
  if (!impl_->thread.joinable()) return;
  // Pending handlers are not run any more; the sessions they own are destroyed with the context.
  impl_->ioc.stop();
  impl_->thread.join();
}

void LoopbackServer::send_event(std::string_view label, std::string message) {
  std::vector<std::shared_ptr<WsSession>> targets;
  {
    // The lock covers only the collecting of targets. The shared pointers keep the sessions alive
    // while they are sent to without it. An empty label addresses all windows.
    std::lock_guard lock(impl_->sockets_mutex);
    for (auto& [l, weak] : impl_->sockets) {
      if (!label.empty() && l != label) continue;
      if (auto s = weak.lock()) targets.push_back(std::move(s));
    }
  }
  for (auto& s : targets) s->send(message);
}

std::size_t LoopbackServer::event_sockets(std::string_view label) const {
  std::lock_guard lock(impl_->sockets_mutex);
  std::size_t n = 0;
  for (auto& [l, weak] : impl_->sockets) {
    // Ended sessions may still be listed until the next add_socket, so they are left out here.
    if (l == label && !weak.expired()) ++n;
  }
  return n;
}

}  // namespace zv::platform::headless
