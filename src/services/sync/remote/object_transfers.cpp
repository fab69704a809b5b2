#include "services/sync/remote/object_transfers.h"

#include <algorithm>

#include "services/sync/remote/remote_store.h"

namespace zv::sync::remote {

ObjectTransfers::ObjectTransfers(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout,
                                 long max_redirects, UploadCheck check)
    : window_(connect_timeout, total_timeout, max_redirects, kTransferWindow), check_(std::move(check)) {}

void ObjectTransfers::prefetch(std::string path, std::uint64_t max_bytes, net::HttpRequest request) {
  prefetched_.push_back(Prefetched{std::move(path), max_bytes, window_.add(std::move(request))});
}

std::optional<ObjectTransfers::Answer> ObjectTransfers::take_download(std::string_view path, std::uint64_t max_bytes,
                                                                      const net::BodyProgress& progress) {
  auto asked = std::find_if(prefetched_.begin(), prefetched_.end(),
                            [&](const Prefetched& p) { return p.path == path && p.max_bytes == max_bytes; });
  if (asked == prefetched_.end()) return std::nullopt;
  // The ones asked for before it and not taken are not wanted any more.
  for (auto it = prefetched_.begin(); it != asked; ++it) window_.drop(it->ticket);
  const net::TransferWindow::Ticket ticket = asked->ticket;
  prefetched_.erase(prefetched_.begin(), asked + 1);
  return window_.wait(ticket, progress);
}

core::Status ObjectTransfers::queue_upload(net::HttpRequest request) {
  uploads_.push_back(window_.add(std::move(request)));
  if (uploads_.size() < window_.width()) return {};
  return take_upload();
}

core::Status ObjectTransfers::take_upload() {
  const net::TransferWindow::Ticket ticket = uploads_.front();
  uploads_.pop_front();
  auto put = check_(window_.wait(ticket));
  if (put) return {};
  // The uploads already under way end before the failure is told.
  while (!uploads_.empty()) {
    (void)window_.wait(uploads_.front());
    uploads_.pop_front();
  }
  return put;
}

core::Status ObjectTransfers::finish_uploads() {
  while (!uploads_.empty()) {
    if (auto taken = take_upload(); !taken) return taken;
  }
  return {};
}

}  // namespace zv::sync::remote
