// The overlapping object transfers of a store (RemoteStore's prefetch,
// queue_upload and finish_uploads) over one TransferWindow, on the calling
// thread. The store builds each request and says what an upload's answer
// means; this keeps the order:
// - downloads asked for ahead are taken in the order asked for, and one
//   taken drops those asked before it and not taken;
// - uploads are told oldest first, and the first refused one once the others
//   under way ended; an upload that cannot start yet waits for any under way
//   to end (its answer is read then, its outcome kept until the older ones
//   are told), so that a slow one does not hold the others back, and no more
//   bodies are held than the window runs. At most kMostUntold outcomes wait
//   for an older one.
// The window is kTransferWindow wide, widened as the store asks; a store
// whose objects are named by their content (so sending one twice is safe)
// may have a transfer the server dropped sent once more, the window narrowed
// (TransferWindow's repeat_dropped).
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

  // The most uploads queued and not told, their outcome known or not.
  static constexpr std::size_t kMostUntold = 64;

  ObjectTransfers(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout, long max_redirects,
                  UploadCheck check, net::WindowWidening widening = {}, bool repeat_dropped = false);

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
  struct Upload {
    net::TransferWindow::Ticket ticket = 0;
    std::optional<core::Status> outcome;  // once its answer was read
  };
  struct Prefetched {
    std::string path;
    std::uint64_t max_bytes = 0;
    net::TransferWindow::Ticket ticket = 0;
  };

  // Reads the answer of at least one upload (of those that ended, or else of
  // the next to end), and tells the outcomes now due.
  core::Status settle();
  void read(Upload& upload);
  // Tells the outcomes known from the oldest on: the first refusal once all
  // the others under way ended (and nothing after it), else nothing.
  core::Status tell_known();

  net::TransferWindow window_;
  UploadCheck check_;
  std::deque<Prefetched> prefetched_;  // in the order asked for
  std::deque<Upload> uploads_;         // queued and not told, oldest first
};

}  // namespace zv::sync::remote
