#include "app/quit_save.h"

#include <algorithm>
#include <memory>
#include <variant>

#include <fmt/format.h>

#include "updater/updater_state.h"

namespace zv::app {

namespace {

struct Wait {
  platform::AppHandle& app;
  std::shared_ptr<updater::UpdaterState> state;
  std::string request_id;
  std::chrono::steady_clock::time_point deadline;
  std::function<void(std::optional<std::string>)> done;
};

void poll(const std::shared_ptr<Wait>& wait) {
  wait->state->sync_install_prepare_windows(wait->request_id, open_editing_windows(wait->app));
  auto outcome = wait->state->poll_install_prepare(wait->request_id);
  std::optional<std::string> failure;
  bool over = true;
  if (auto* failed = std::get_if<updater::InstallPrepareFailed>(&outcome)) {
    failure = fmt::format("window {} could not save: {}", failed->window_label, failed->message);
  } else if (std::holds_alternative<updater::InstallPrepareWaiting>(outcome)) {
    over = std::chrono::steady_clock::now() >= wait->deadline;
    if (over) std::fprintf(stderr, "quitting without the answer of every window: the save hand-off timed out\n");
  }
  if (!over) {
    wait->app.main_thread().post_after(std::chrono::milliseconds(40), [wait] { poll(wait); });
    return;
  }
  wait->state->end_install_prepare(wait->request_id);
  wait->done(std::move(failure));
}

}  // namespace

bool answers_save_hand_off(std::string_view label) {
  if (label == "main" || label.starts_with("notepad-")) return true;
  return label.starts_with("tile-") && label != "tile-todo" && label != "tile-calendar";
}

std::vector<std::string> open_editing_windows(platform::AppHandle& app) {
  std::vector<std::string> out;
  for (const std::string& label : app.windows().labels()) {
    if (answers_save_hand_off(label)) out.push_back(label);
  }
  return out;
}

void UpdaterSaveHandOff::save_open_editors(platform::AppHandle& app,
                                           std::function<void(std::optional<std::string> failure)> done) {
  auto state = app.state<updater::UpdaterState>();
  std::vector<std::string> windows = open_editing_windows(app);
  if (!state || windows.empty()) {
    done(std::nullopt);
    return;
  }
  std::string request_id = state->begin_install_prepare(windows);
  json::Value pending = json::Value::array();
  for (const std::string& label : windows) pending.push_back(json::Value(label));
  json::Value payload = json::Value::object();
  payload.push_member("requestId", json::Value(request_id));
  payload.push_member("windowLabel", json::Value("main"));
  payload.push_member("pendingWindows", std::move(pending));
  payload.push_member("timeoutSeconds", json::Value(std::uint64_t((limit_.count() + 999) / 1000)));
  app.emit_all("update://prepare-install", payload);
  auto wait = std::make_shared<Wait>(
      Wait{app, std::move(state), std::move(request_id), std::chrono::steady_clock::now() + limit_, std::move(done)});
  app.main_thread().post_after(std::chrono::milliseconds(40), [wait] { poll(wait); });
}

}  // namespace zv::app
