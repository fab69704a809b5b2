/*
 * Keeps two queues of tickets into one TransferWindow and advances its own bookkeeping only when
 * called. An upload goes from queue_upload through settle, which reads at least one pending answer
 * into its outcome, to tell_known, which removes accepted ones from the front. A refusal ends the
 * whole batch and empties the upload queue.
 */
#include "services/sync/remote/object_transfers.h"

#include <algorithm>

#include "services/sync/remote/remote_store.h"

namespace zv::sync::remote {

ObjectTransfers::ObjectTransfers(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout,
                                 long max_redirects, UploadCheck check, net::WindowWidening widening,
                                 bool repeat_dropped)
    : window_(connect_timeout, total_timeout, max_redirects, kTransferWindow, widening, repeat_dropped),
      check_(std::move(check)) {}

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
  // Copied first, because the erase invalidates the iterator.
  const net::TransferWindow::Ticket ticket = asked->ticket;
  prefetched_.erase(prefetched_.begin(), asked + 1);
  return window_.wait(ticket, progress);
}

core::Status ObjectTransfers::queue_upload(net::HttpRequest request) {
  const net::TransferWindow::Ticket ticket = window_.add(std::move(request));
  uploads_.push_back(Upload{ticket, std::nullopt});
  // Goes on until the new upload has started and at most kMostUntold are left: a 65th keeps it
  // looping until the oldest is told.
  while (!uploads_.empty() && (!window_.started(ticket) || uploads_.size() > kMostUntold)) {
    if (auto settled = settle(); !settled) return settled;
  }
  return {};
}

core::Status ObjectTransfers::settle() {
  auto read_ended = [&] {
    bool any = false;
    for (Upload& u : uploads_) {
      if (!u.outcome && window_.finished(u.ticket)) read(u), any = true;
    }
    return any;
  };
  if (!read_ended()) {
    const bool under_way =
        std::ranges::any_of(uploads_, [&](const Upload& u) { return !u.outcome && window_.started(u.ticket); });
    // Over the limit, waiting for just any upload might free no place, since outcomes leave only
    // from the front; the oldest unread one is then waited for.
    if (under_way && uploads_.size() <= kMostUntold) {
      window_.wait_any();
      read_ended();
    } else if (auto oldest = std::ranges::find_if(uploads_, [](const Upload& u) { return !u.outcome; });
               oldest != uploads_.end()) {
      read(*oldest);  // started now when it was queued
    }
  }
  return tell_known();
}

// Called only for uploads without an outcome, so an answer is collected once.
void ObjectTransfers::read(Upload& upload) { upload.outcome = check_(window_.wait(upload.ticket)); }

core::Status ObjectTransfers::tell_known() {
  while (!uploads_.empty() && uploads_.front().outcome && *uploads_.front().outcome) uploads_.pop_front();
  auto refused = [](const Upload& u) { return u.outcome && !*u.outcome; };
  if (!std::ranges::any_of(uploads_, refused)) return {};
  // None starts any more, and those under way end before the first refusal is told.
  std::erase_if(uploads_, [&](const Upload& u) {
    if (window_.started(u.ticket)) return false;
    window_.drop(u.ticket);
    return true;
  });
  for (Upload& u : uploads_) {
    if (!u.outcome) read(u);
  }
  // Queue order decides, not arrival: if the third upload was refused first and the second is
  // refused while the rest end, the second's error is returned.
  core::Status first = std::move(*std::ranges::find_if(uploads_, refused)->outcome);
  uploads_.clear();
  return first;
}

core::Status ObjectTransfers::finish_uploads() {
  // A pass reads at least one answer or returns a refusal, so the loop ends.
  while (std::ranges::any_of(uploads_, [](const Upload& u) { return !u.outcome; })) {
    if (auto settled = settle(); !settled) return settled;
  }
  return tell_known();
}

}  // namespace zv::sync::remote
