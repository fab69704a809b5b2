#include "app/quit_save.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "updater/state/updater_state.h"

namespace zv::app {

namespace {

constexpr std::chrono::milliseconds kPollEvery(40);

// One save request on its way: the whole quit's (every editing window, asked
// at once, replacing any open request) or one window's (asked once no other
// request is open, and again when a quit's or an update's replaced it).
struct Wait {
  platform::AppHandle& app;
  std::shared_ptr<updater::state::UpdaterState> state;
  std::chrono::milliseconds limit;
  std::optional<std::string> window;  // one window's request
  std::function<void(std::vector<std::string> failures)> done;
  std::string request_id;
  std::chrono::steady_clock::time_point deadline;
};

// The windows a request asks: every open editing window, or the one window while it is open.
std::vector<std::string> asked_windows(const Wait& wait) {
  if (!wait.window) return open_editing_windows(wait.app);
  if (!wait.app.windows().get(*wait.window)) return {};
  return {*wait.window};
}

void poll(const std::shared_ptr<Wait>& wait);

void ask(const std::shared_ptr<Wait>& wait) {
  std::vector<std::string> windows = asked_windows(*wait);
  if (windows.empty()) {
    wait->done({});
    return;
  }
  if (wait->window) {
    auto opened = wait->state->begin_install_prepare_if_idle(windows);
    if (!opened) {
      wait->app.main_thread().post_after(kPollEvery, [wait] { ask(wait); });
      return;
    }
    wait->request_id = std::move(*opened);
  } else {
    wait->request_id = wait->state->begin_install_prepare(windows);
  }
  json::Value pending = json::Value::array();
  for (const std::string& label : windows) pending.push_back(json::Value(label));
  json::Value payload = json::Value::object();
  payload.push_member("requestId", json::Value(wait->request_id));
  payload.push_member("windowLabel", json::Value(wait->window.value_or("main")));
  payload.push_member("pendingWindows", std::move(pending));
  payload.push_member("timeoutSeconds", json::Value(std::uint64_t((wait->limit.count() + 999) / 1000)));
  if (wait->window) {
    wait->app.emit_to(*wait->window, "update://prepare-install", payload);
  } else {
    wait->app.emit_all("update://prepare-install", payload);
  }
  wait->deadline = std::chrono::steady_clock::now() + wait->limit;
  wait->app.main_thread().post_after(kPollEvery, [wait] { poll(wait); });
}

// The failures of the request so far, one text per window in label order, and
// whether every window asked has answered. A request no longer open has none
// and is over.
std::pair<std::vector<std::string>, bool> answers(const Wait& wait) {
  auto request = wait.state->install_prepare_request(wait.request_id);
  if (!request) return {{}, true};
  std::vector<std::string> failures;
  for (const auto& [label, message] : request->reports) {
    if (message) failures.push_back(fmt::format("window {} could not save: {}", label, *message));
  }
  bool all =
      std::ranges::all_of(request->pending, [&](const std::string& label) { return request->reports.contains(label); });
  return {std::move(failures), all};
}

// A failure does not end the wait: the windows still saving may fail too, and
// the quit dialog names the draft of every one that did.
void poll(const std::shared_ptr<Wait>& wait) {
  wait->state->sync_install_prepare_windows(wait->request_id, asked_windows(*wait));
  if (wait->window && !wait->state->install_prepare_request(wait->request_id)) {
    ask(wait);  // a quit's or an update's request replaced this one, and asks this window too
    return;
  }
  auto [failures, all_answered] = answers(*wait);
  bool timed_out = !all_answered && std::chrono::steady_clock::now() >= wait->deadline;
  if (!all_answered && !timed_out) {
    wait->app.main_thread().post_after(kPollEvery, [wait] { poll(wait); });
    return;
  }
  if (timed_out && failures.empty() && wait->window) {
    std::fprintf(stderr, "closing %s without its answer: the save hand-off timed out\n", wait->window->c_str());
  } else if (timed_out && failures.empty()) {
    std::fprintf(stderr, "quitting without the answer of every window: the save hand-off timed out\n");
  }
  wait->state->end_install_prepare(wait->request_id);
  wait->done(std::move(failures));
}

}  // namespace

bool answers_save_hand_off(std::string_view label) {
  if (label == "main" || label.starts_with("notepad-")) return true;
  return label.starts_with("tile-") && label != "tile-calendar";
}

std::vector<std::string> open_editing_windows(platform::AppHandle& app) {
  std::vector<std::string> out;
  for (const std::string& label : app.windows().labels()) {
    if (answers_save_hand_off(label)) out.push_back(label);
  }
  return out;
}

void UpdaterSaveHandOff::save_open_editors(platform::AppHandle& app,
                                           std::function<void(std::vector<std::string> failures)> done) {
  auto state = app.state<updater::state::UpdaterState>();
  if (!state) {
    done({});
    return;
  }
  ask(std::make_shared<Wait>(Wait{app, std::move(state), limit_, std::nullopt, std::move(done), {}, {}}));
}

void UpdaterSaveHandOff::save_window(platform::AppHandle& app, std::string label,
                                     std::function<void(std::optional<std::string> failure)> done) {
  auto state = app.state<updater::state::UpdaterState>();
  if (!state || !answers_save_hand_off(label)) {
    done(std::nullopt);
    return;
  }
  auto one = [done = std::move(done)](std::vector<std::string> failures) {
    done(failures.empty() ? std::nullopt : std::optional<std::string>(std::move(failures.front())));
  };
  ask(std::make_shared<Wait>(Wait{app, std::move(state), limit_, std::move(label), std::move(one), {}, {}}));
}

}  // namespace zv::app
