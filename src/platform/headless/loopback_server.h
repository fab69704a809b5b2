// The loopback HTTP and WebSocket server of the headless backend.
//
// Listens on 127.0.0.1 at a free port, on its own thread. Every request passes
// the LoopbackGate first, on its head alone; a refused one is answered with the
// gate's status and a JSON string, and nothing else runs (a body it announced
// is never kept: the connection ends after the refusal). At most
// kMaxConnections connections are open at once; one more takes the place of
// the oldest connection that has not yet sent a head the gate let through, or
// is closed as soon as it is accepted when there is none (so that a local
// process holding idle connections never locks the pages out). A window
// address answers with a
// redirect to the window's page (its token in the fragment) and the secret
// cookie. Everything else becomes a WebRequest handed to `on_request` on the
// server thread, whose responder may answer from any thread. Event sockets
// (`/__zv/events?window=TOKEN`) are first asked of `on_request` as a GET of
// that path (status 200 allows the upgrade; any other status refuses it with
// the body as the reason) and then receive the messages given to send_event()
// for their window. Paths: docs/ARCHITECTURE.md, "Bridge wire protocol".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "platform/headless/loopback_gate.h"
#include "platform/web_request.h"

namespace zv::platform::headless {

class LoopbackServer {
 public:
  using RequestSink = std::function<void(WebRequest, WebResponder)>;
  // The page address a window's entry redirects to ("/index.html?view=tile").
  using PageOf = std::function<std::string(std::string_view label)>;
  // Far more than the pages of every window use, far fewer than the
  // descriptors a process has by default (1024).
  static constexpr std::size_t kMaxConnections = 256;
  // Bytes of events an event socket may hold unsent for a page that does not
  // read them (events are a few hundred bytes, the settings a few KiB); with
  // more waiting, the next event closes the socket instead of queueing, and the
  // page opens it again once it reads. One event of any size still goes to a
  // socket with nothing waiting.
  static constexpr std::size_t kMaxEventBacklog = 16u << 20;

  LoopbackServer(LoopbackGate& gate, RequestSink on_request, PageOf page_of);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  core::Result<std::uint16_t> start();
  void stop();

  // Sends one text message to every event socket of the window; an empty label
  // sends it to every socket.
  void send_event(std::string_view label, std::string message);
  // Number of event sockets open for a window.
  std::size_t event_sockets(std::string_view label) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::platform::headless
