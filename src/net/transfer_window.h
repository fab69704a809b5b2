// Several HTTP transfers at once over libcurl's multi interface, each on a
// connection of its own from the process-wide pool (kept alive between
// transfers), all driven on the calling thread: transfers move only inside
// this object's calls, and no thread is started.
//
// Requests are added in order and start as soon as fewer than `width` are
// held, a transfer being held from its start until its answer is taken with
// `wait`; so at most `width` answers are ever buffered, however slowly they
// are taken. Each answer is exactly what HttpClient::send gives for the
// request (same options, caps and failures). One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>

#include "net/http_client.h"

namespace zv::net {

class TransferWindow {
 public:
  using Ticket = std::uint64_t;

  TransferWindow(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout, long max_redirects,
                 std::size_t width);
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

  std::size_t width() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::net
