#include "net/transfer_window.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include "net/http_transfer.h"

namespace zv::net {

namespace {

// One request from its queuing until its answer is taken.
struct Slot {
  HttpRequest request;
  std::uint64_t bytes = 0;           // the body and the answer's cap, at most a widening's bytes
  std::optional<Transfer> transfer;  // of the current attempt
  CURL* easy = nullptr;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::size_t most_at_start = 0;  // the window's most when it started
  bool repeated = false;          // sent again after the server dropped it
};

// The server ended or refused the connection before any answer came: what a
// server at its most connections does (Apache then closes those it keeps
// alive, and libcurl gives up once the fresh ones it tries went the same way).
bool dropped_without_answer(CURLcode result, const Transfer& t) {
  if (t.headers_done) return false;
  return result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING ||
         result == CURLE_COULDNT_CONNECT;
}

}  // namespace

struct TransferWindow::Impl {
  CURLM* multi = nullptr;
  TransferLimits limits;
  std::size_t width = 1;
  WindowWidening widening;
  bool repeat_dropped = false;
  std::size_t most = 1;          // the most held at once: the width or its widening, narrowed by drops
  std::uint64_t held_bytes = 0;  // of the held transfers
  Ticket next = 1;
  std::map<Ticket, std::unique_ptr<Slot>> slots;  // queued and held
  std::deque<Ticket> queued;                      // not started, in order
  std::size_t held = 0;                           // started and not taken
  std::size_t running = 0;                        // started and not finished
  bool started = false;                           // transfers started since libcurl last ran

  // Whether the transfer may start now beside those held.
  bool has_room_for(const Slot& s) const {
    if (held >= most) return false;
    if (held < width) return true;
    return held_bytes + s.bytes <= widening.bytes;
  }

  void start_queued() {
    while (!queued.empty() && has_room_for(*slots.at(queued.front()))) {
      const Ticket ticket = queued.front();
      queued.pop_front();
      start(*slots.at(ticket));
    }
  }

  void start(Slot& s) {
    ++held;
    held_bytes += s.bytes;
    s.most_at_start = most;
    s.transfer.emplace();
    s.easy = curl_easy_init();
    if (s.easy == nullptr) {
      s.done = true;
      s.result = CURLE_OUT_OF_MEMORY;
      return;
    }
    set_up_transfer(s.easy, s.request, limits, *s.transfer);
    curl_easy_setopt(s.easy, CURLOPT_PRIVATE, &s);
    if (multi == nullptr || curl_multi_add_handle(multi, s.easy) != CURLM_OK) {
      s.done = true;
      s.result = CURLE_FAILED_INIT;
      return;
    }
    started = true;
    ++running;
  }

  // Lets libcurl send what the transfers just started have to send, without
  // waiting: a request then goes out at once, not at the next wait.
  void send_started() {
    if (!started || multi == nullptr) return;
    started = false;
    int moving = 0;
    curl_multi_perform(multi, &moving);
  }

  // One round of the multi loop: moves every running transfer, marks the
  // finished ones; whether any finished.
  bool step() {
    started = false;
    int moving = 0;
    curl_multi_perform(multi, &moving);
    int left = 0;
    bool finished = false;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Slot* s = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &s);
      --running;
      curl_multi_remove_handle(multi, msg->easy_handle);
      if (repeat_dropped && dropped_without_answer(msg->data.result, *s->transfer)) {
        narrow(*s);
        if (!s->repeated) {
          send_again(*s);
          continue;
        }
      }
      finished = true;
      s->done = true;
      s->result = msg->data.result;
    }
    start_queued();
    // A finished transfer goes back to its caller now, not once another one stirs.
    if (moving > 0 && !finished) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    return finished;
  }

  // After a drop the window holds half as many as it held then, at least one.
  // The transfers dropped with it started under the same most, and narrow it
  // no further.
  void narrow(const Slot& dropped) {
    if (dropped.most_at_start == most) most = std::max<std::size_t>(1, std::min(most, held) / 2);
  }

  // A dropped transfer goes out once more, first of those queued.
  void send_again(Slot& s) {
    curl_easy_cleanup(s.easy);
    s.easy = nullptr;
    s.repeated = true;
    unhold(s);
    for (auto& [ticket, slot] : slots) {
      if (slot.get() == &s) queued.push_front(ticket);
    }
  }

  // A held transfer's place back.
  void unhold(const Slot& s) {
    --held;
    held_bytes -= s.bytes;
  }

  void release(Slot& s) {
    if (s.easy != nullptr) {
      if (!s.done) --running;
      if (!s.done && multi != nullptr) curl_multi_remove_handle(multi, s.easy);
      curl_easy_cleanup(s.easy);
      s.easy = nullptr;
    }
  }
};

TransferWindow::TransferWindow(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout,
                               long max_redirects, std::size_t width, WindowWidening widening, bool repeat_dropped)
    : impl_(std::make_unique<Impl>()) {
  (void)shared_pool();  // libcurl's global set-up comes first
  impl_->multi = curl_multi_init();
  impl_->limits = {static_cast<long>(connect_timeout.count()), static_cast<long>(total_timeout.count()), max_redirects};
  impl_->width = width == 0 ? 1 : width;
  impl_->widening = widening;
  impl_->repeat_dropped = repeat_dropped;
  impl_->most = std::max(impl_->width, widening.most);
}

TransferWindow::~TransferWindow() {
  for (auto& [ticket, slot] : impl_->slots) impl_->release(*slot);
  if (impl_->multi != nullptr) curl_multi_cleanup(impl_->multi);
}

std::size_t TransferWindow::waiting() const { return impl_->queued.size(); }

bool TransferWindow::started(Ticket ticket) const {
  auto it = impl_->slots.find(ticket);
  return it == impl_->slots.end() || it->second->easy != nullptr || it->second->done || it->second->repeated;
}

bool TransferWindow::finished(Ticket ticket) const {
  auto it = impl_->slots.find(ticket);
  return it == impl_->slots.end() || it->second->done;
}

void TransferWindow::wait_any() {
  while (impl_->multi != nullptr) {
    // One sent again that cannot start yet (the window is full of answers not taken) starts now.
    if (impl_->running == 0) {
      auto again = std::ranges::find_if(impl_->queued, [&](Ticket t) { return impl_->slots.at(t)->repeated; });
      if (again == impl_->queued.end()) return;
      const Ticket ticket = *again;
      impl_->queued.erase(again);
      impl_->start(*impl_->slots.at(ticket));
    }
    if (impl_->step()) return;
  }
}

TransferWindow::Ticket TransferWindow::add(HttpRequest request) {
  const Ticket ticket = impl_->next++;
  auto slot = std::make_unique<Slot>();
  slot->request = std::move(request);
  const HttpRequest& r = slot->request;
  const std::uint64_t answer_cap = std::min(std::max(r.max_body, r.max_error_body), impl_->widening.bytes);
  slot->bytes = std::min(impl_->widening.bytes, (r.body ? r.body->size() : 0) + answer_cap);
  impl_->slots.emplace(ticket, std::move(slot));
  impl_->queued.push_back(ticket);
  impl_->start_queued();
  impl_->send_started();
  return ticket;
}

std::expected<HttpResponse, HttpFailure> TransferWindow::wait(Ticket ticket, const BodyProgress& progress) {
  auto it = impl_->slots.find(ticket);
  if (it == impl_->slots.end()) return std::unexpected(HttpFailure{HttpFailure::other, "unknown transfer"});
  Slot& s = *it->second;
  // One still queued (the window is full of answers not taken) starts now.
  if (s.easy == nullptr && !s.done) {
    std::erase(impl_->queued, ticket);
    impl_->start(s);
  }
  const auto tell = [&] {
    if (progress && !s.transfer->response.body.empty())
      progress(s.transfer->response.body.size(), s.transfer->announced);
    s.transfer->progress = &progress;
  };
  tell();
  while (!s.done) {
    const bool again = s.repeated;
    impl_->step();
    // Sent again: a transfer of its own from the start, which starts now when the window is full.
    if (!again && s.repeated && !s.done) {
      if (s.easy == nullptr) {
        std::erase(impl_->queued, ticket);
        impl_->start(s);
      }
      tell();
    }
  }
  s.transfer->progress = nullptr;
  auto answer = s.easy == nullptr ? std::unexpected(HttpFailure{HttpFailure::other, curl_easy_strerror(s.result)})
                                  : finish_transfer(s.easy, s.result, *s.transfer);
  std::unique_ptr<Slot> taken = std::move(it->second);
  impl_->slots.erase(it);
  impl_->release(*taken);
  impl_->unhold(*taken);
  impl_->start_queued();
  impl_->send_started();
  return answer;
}

void TransferWindow::drop(Ticket ticket) {
  auto it = impl_->slots.find(ticket);
  if (it == impl_->slots.end()) return;
  std::unique_ptr<Slot> taken = std::move(it->second);
  impl_->slots.erase(it);
  if (taken->easy != nullptr || taken->done) {
    impl_->unhold(*taken);
  } else {
    std::erase(impl_->queued, ticket);
  }
  impl_->release(*taken);
  impl_->start_queued();
  impl_->send_started();
}

}  // namespace zv::net
