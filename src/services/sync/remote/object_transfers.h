// The overlapping object transfers of a store (RemoteStore's prefetch,
// queue_upload and finish_uploads) over one TransferWindow, on the calling
// thread. The store builds each request and says what an upload's answer
// means; this keeps the order:
// - downloads asked for ahead are taken in the order asked for, and one
//   taken drops those asked before it and not taken;
// - uploads are answered oldest first with at most the window's width under
//   way, and the first refused one is told once the others under way ended.
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "net/http_client.h"
#include "net/transfer_window.h"

namespace zv::sync::remote {

class ObjectTransfers {
 public:
  using Answer = std::expected<net::HttpResponse, net::HttpFailure>;
  // What the store makes of an upload's answer.
  using UploadCheck = std::function<core::Status(Answer)>;

  ObjectTransfers(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout, long max_redirects,
                  UploadCheck check);

  // Starts the download of `path` with the cap `max_bytes`.
  void prefetch(std::string path, std::uint64_t max_bytes, net::HttpRequest request);
  // The answer of the download of `path` with this cap asked for ahead, or
  // none when it was not: the store then sends it by itself.
  std::optional<Answer> take_download(std::string_view path, std::uint64_t max_bytes,
                                      const net::BodyProgress& progress);
  // Queues the upload; the answer is the first failure of an earlier one, if any came back.
  core::Status queue_upload(net::HttpRequest request);
  // Waits for every queued upload.
  core::Status finish_uploads();

 private:
  core::Status take_upload();

  struct Prefetched {
    std::string path;
    std::uint64_t max_bytes = 0;
    net::TransferWindow::Ticket ticket = 0;
  };

  net::TransferWindow window_;
  UploadCheck check_;
  std::deque<Prefetched> prefetched_;                // in the order asked for
  std::deque<net::TransferWindow::Ticket> uploads_;  // queued, oldest first
};

}  // namespace zv::sync::remote
