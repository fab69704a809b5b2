#include "net/transfer_window.h"

#include <deque>
#include <map>

#include "net/http_transfer.h"

namespace zv::net {

namespace {

// One request from its queuing until its answer is taken.
struct Slot {
  HttpRequest request;
  Transfer transfer;
  CURL* easy = nullptr;
  bool done = false;
  CURLcode result = CURLE_OK;
};

}  // namespace

struct TransferWindow::Impl {
  CURLM* multi = nullptr;
  TransferLimits limits;
  std::size_t width = 1;
  Ticket next = 1;
  std::map<Ticket, std::unique_ptr<Slot>> slots;  // queued and held
  std::deque<Ticket> queued;                      // not started, in order
  std::size_t held = 0;                           // started and not taken
  bool started = false;                           // transfers started since libcurl last ran

  void start_queued() {
    while (held < width && !queued.empty()) {
      const Ticket ticket = queued.front();
      queued.pop_front();
      start(*slots.at(ticket));
    }
  }

  void start(Slot& s) {
    ++held;
    s.easy = curl_easy_init();
    if (s.easy == nullptr) {
      s.done = true;
      s.result = CURLE_OUT_OF_MEMORY;
      return;
    }
    set_up_transfer(s.easy, s.request, limits, s.transfer);
    curl_easy_setopt(s.easy, CURLOPT_PRIVATE, &s);
    if (multi == nullptr || curl_multi_add_handle(multi, s.easy) != CURLM_OK) {
      s.done = true;
      s.result = CURLE_FAILED_INIT;
      return;
    }
    started = true;
  }

  // Lets libcurl send what the transfers just started have to send, without
  // waiting: a request then goes out at once, not at the next wait.
  void send_started() {
    if (!started || multi == nullptr) return;
    started = false;
    int running = 0;
    curl_multi_perform(multi, &running);
  }

  // One round of the multi loop: moves every running transfer, marks the finished ones.
  void step() {
    started = false;
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    bool finished = false;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      finished = true;
      Slot* s = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &s);
      s->done = true;
      s->result = msg->data.result;
      curl_multi_remove_handle(multi, msg->easy_handle);
    }
    // A finished transfer goes back to its caller now, not once another one stirs.
    if (running > 0 && !finished) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }

  void release(Slot& s) {
    if (s.easy != nullptr) {
      if (!s.done && multi != nullptr) curl_multi_remove_handle(multi, s.easy);
      curl_easy_cleanup(s.easy);
      s.easy = nullptr;
    }
  }
};

TransferWindow::TransferWindow(std::chrono::seconds connect_timeout, std::chrono::seconds total_timeout,
                               long max_redirects, std::size_t width)
    : impl_(std::make_unique<Impl>()) {
  (void)shared_pool();  // libcurl's global set-up comes first
  impl_->multi = curl_multi_init();
  impl_->limits = {static_cast<long>(connect_timeout.count()), static_cast<long>(total_timeout.count()), max_redirects};
  impl_->width = width == 0 ? 1 : width;
}

TransferWindow::~TransferWindow() {
  for (auto& [ticket, slot] : impl_->slots) impl_->release(*slot);
  if (impl_->multi != nullptr) curl_multi_cleanup(impl_->multi);
}

std::size_t TransferWindow::width() const { return impl_->width; }

TransferWindow::Ticket TransferWindow::add(HttpRequest request) {
  const Ticket ticket = impl_->next++;
  auto slot = std::make_unique<Slot>();
  slot->request = std::move(request);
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
  if (progress && !s.transfer.response.body.empty()) progress(s.transfer.response.body.size(), s.transfer.announced);
  s.transfer.progress = &progress;
  while (!s.done) impl_->step();
  s.transfer.progress = nullptr;
  auto answer = s.easy == nullptr ? std::unexpected(HttpFailure{HttpFailure::other, curl_easy_strerror(s.result)})
                                  : finish_transfer(s.easy, s.result, s.transfer);
  std::unique_ptr<Slot> taken = std::move(it->second);
  impl_->slots.erase(it);
  impl_->release(*taken);
  --impl_->held;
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
    --impl_->held;
  } else {
    std::erase(impl_->queued, ticket);
  }
  impl_->release(*taken);
  impl_->start_queued();
  impl_->send_started();
}

}  // namespace zv::net
