// Several HTTP transfers at once over libcurl's multi interface, each on a
// connection of its own from the process-wide pool (kept alive between
// transfers), all driven on the calling thread: transfers move only inside
// this object's calls, and no thread is started.
//
// Requests are added in order and start as soon as fewer than `width` are
// held, a transfer being held from its start until its answer is taken with
// `wait`; so at most `width` answers are ever buffered, however slowly they
// are taken. A window may be widened: then up to `most` are held while the
// bytes the held ones may take (request body and answer cap) stay within
// `bytes`, so that many small transfers overlap more while big ones take no
// more memory than `width` of them. Each answer is exactly what
// HttpClient::send gives for the request (same options, caps and failures).
// One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>

#include "net/http_client.h"

namespace zv::net {

// Past a window's width, up to `most` transfers while those held may take at most `bytes`.
struct WindowWidening {
  std::size_t most = 0;
  std::uint64_t bytes = 0;
};

class TransferWindow {
 public:
  using Ticket = std::uint64_t;

  // With `repeat_dropped`, a transfer whose connection the server ended or
  // refused before any answer (as one at its most connections does) is sent
  // once more, and from then on the window holds at most half as many as it
  // held at the drop (at least one; those dropped with it, started under the
  // same most, narrow it no further): only for requests that may be sent
  // twice. A second drop is its answer.
  TransferWindow(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout, long max_redirects,
                 std::size_t width, WindowWidening widening = {}, bool repeat_dropped = false);
  ~TransferWindow();  // ends every transfer still held or queued
  TransferWindow(const TransferWindow&) = delete;
  TransferWindow& operator=(const TransferWindow&) = delete;

  // Queues the request; it starts when a place in the window is free.
  Ticket add(HttpRequest request);
  // Runs the transfers until this one's answer is complete, and hands it
  // over (the ticket is then spent). `progress` is told of the body: once at
  // once of what already arrived, when anything did, then of every piece.
  std::expected<HttpResponse, HttpFailure> wait(Ticket ticket, const BodyProgress& progress = {});
  // Ends a transfer whose answer is not wanted, and frees its place.
  void drop(Ticket ticket);
  // Runs the transfers until one more has finished; at once when none runs.
  void wait_any();

  // Requests added and not started yet (the window is full).
  std::size_t waiting() const;
  // Whether the transfer has started (one to be sent again has), and whether
  // its answer is complete (`wait` then hands it over at once). A spent
  // ticket has finished.
  bool started(Ticket ticket) const;
  bool finished(Ticket ticket) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::net
