/*
 * Turns a check, a download or an installation into one claimed task that reports through events.
 * Such a command takes a guard from begin_update_task, does its slow part through run_blocking
 * (the automatic check uses its own thread), then re-reads state.json so that the closing event
 * shows what was stored. The manual and the automatic check share mark_update_checking before the
 * check and run_update_check_task after it. Downloads and installations move their guard into the
 * worker and turn a failure into a payload through resolve_update_error_dto. An installation first
 * passes run_install_prepare, which polls the UpdaterState until the windows have answered.
 */
#include "updater/commands.h"

#include <algorithm>
#include <thread>

#include "core/text/utf8.h"
#include "updater/state/state_file.h"

namespace zv::updater {

namespace {

// Answers every call as an unreachable keyring does.
class NoKeyring : public platform::CredentialStore {
 public:
  // Fails instead of returning an empty optional, so an absent keyring does not look like a
  // keyring without the entry.
  core::Result<std::optional<std::string>> read_secret(std::string_view, std::string_view) override {
    return std::unexpected(failure());
  }
  core::Status write_secret(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(failure());
  }
  core::Status delete_secret(std::string_view, std::string_view) override { return std::unexpected(failure()); }

 private:
  static core::AppError failure() { return core::new_app_error("secureStore", "no desktop keyring is available"); }
};

// Spares the callers a null case: without a store they get an object whose calls fail with
// secureStore.
platform::CredentialStore& keyring_or_missing(platform::CredentialStore* store) {
  return store != nullptr ? *store : missing_keyring();
}

// The parse result is dereferenced unchecked, so the argument must be text that json::to_string
// has just produced.
json::Value to_value(const std::string& compact) { return *json::parse(compact); }

void emit_state(const state::UpdaterState& state, const EmitEvent& emit, std::string_view event,
                const UpdateStateDto& s) {
  emit(event, state_view(state, s));
}

// The key from the keyring is assigned after the environment overrides are read, so it replaces
// whatever key they held.
check::UpdateProviderConfig provider_config(const state::UpdaterState& state, platform::CredentialStore* store) {
  check::UpdateProviderConfig config = check::read_update_env_overrides();
  config.mirror.mirror_chyan_cdk = state::read_mirror_chyan_cdk(keyring_or_missing(store), state.key_entry());
  return config;
}

}  // namespace

// Built on first use and kept until the process ends, so the returned reference stays valid. The
// object has no fields, so callers on several threads share nothing that changes.
platform::CredentialStore& missing_keyring() {
  static NoKeyring keyring;
  return keyring;
}

// Works on a copy: the loaded record keeps the install kind it was read with, and nothing goes
// back to disk.
json::Value state_view(const state::UpdaterState& state, const UpdateStateDto& loaded) {
  UpdateStateDto view = loaded;
  view.install_kind = state.install_context().install_kind;
  return to_value(json::to_string(view));
}

json::Value error_payload(const UpdateErrorDto& error) { return to_value(json::to_string(error)); }

core::Result<UpdateStateDto> update_status(const state::UpdaterState& state) {
  return state::load_update_state_locked(state.updates_dir(), state.running_version());
}

// Load and save are separate steps. Both checks hold the task guard while they call this, which
// keeps another update task from changing the state in between.
core::Result<UpdateStateDto> mark_update_checking(const state::UpdaterState& state) {
  auto loaded = state::load_update_state_locked(state.updates_dir(), state.running_version());
  if (!loaded) return loaded;
  loaded->status = UpdateStatus::checking;
  loaded->checked_at = core::now_utc();
  // run_update_check_task compares the stored error's code with the returned one, so an error left
  // from an earlier check could otherwise be announced as this check's.
  loaded->last_error = std::nullopt;
  if (auto saved = state::save_normalized_update_state(state.updates_dir(), *loaded, state.running_version()); !saved) {
    return std::unexpected(saved.error());
  }
  return state::normalize_update_state(std::move(*loaded), state.running_version());
}

core::Result<UpdateCheckResult> run_update_check_task(const state::UpdaterState& state, const EmitEvent& emit,
                                                      bool manual, core::Result<UpdateCheckResult> outcome) {
  auto reread = state::load_update_state_locked(state.updates_dir(), state.running_version());
  if (reread) emit_state(state, emit, "update://checked", *reread);
  if (outcome) return outcome;
  if (manual) {
    // The stored error is announced only when it is the one this check returned.
    UpdateErrorDto announced{outcome.error().code, outcome.error().message, true, "retry"};
    if (reread && reread->last_error && reread->last_error->code == outcome.error().code) {
      announced = *reread->last_error;
    }
    emit("update://error", error_payload(announced));
  }
  return outcome;
}

// The stored error is preferred because it can carry a better action than the default. For
// updateDownloadNotReady the download code stores "retry", while update_download passes
// "retryDownload" here. A stored error with another code belongs to something else and is ignored.
UpdateErrorDto resolve_update_error_dto(const state::UpdaterState& state, const core::AppError& error,
                                        std::string_view default_action) {
  auto loaded = state::load_update_state_locked(state.updates_dir(), state.running_version());
  if (loaded && loaded->last_error && loaded->last_error->code == error.code) return *loaded->last_error;
  return UpdateErrorDto{error.code, error.message, true, std::string(default_action)};
}

core::Result<UpdateCheckResult> update_check(state::UpdaterState& state, platform::CredentialStore* store,
                                             const EmitEvent& emit, const RunBlocking& run_blocking, bool manual,
                                             const check::ReleaseFeeds& feeds) {
  // Held in an optional so that the slot can be given up before the function ends. The early
  // returns below leave it to the destructor.
  std::optional<state::UpdateTaskGuard> task;
  {
    auto claimed = state.begin_update_task(state::UpdateTaskKind::check);
    if (!claimed) return std::unexpected(claimed.error());
    task.emplace(std::move(*claimed));
  }
  // Read once up front and lent to the work by reference, which holds because run_blocking waits
  // for the work to finish.
  const check::UpdateProviderConfig config = provider_config(state, store);

  // The work returns nothing, so its result comes back through this optional. If it is still empty
  // although run_blocking reported success, the error says "no result"; otherwise it carries the
  // message from run_blocking.
  std::optional<core::Result<UpdateStateDto>> marked;
  if (auto ran = run_blocking([&] { marked = mark_update_checking(state); }); !ran || !marked) {
    return std::unexpected(
        core::new_app_error("updateCheckTaskJoinFailed",
                            "准备检查更新任务失败：" + (ran ? std::string("no result") : ran.error().message)));
  }
  // No event has been sent yet at this point, so a failed marking needs no closing event.
  if (!*marked) return std::unexpected(marked->error());
  emit_state(state, emit, "update://checking", **marked);

  std::optional<core::Result<UpdateCheckResult>> outcome;
  auto ran = run_blocking([&] {
    outcome = check::run_update_check(state.updates_dir(), config, manual, state.running_version(),
                                      state.install_context(), feeds);
  });
  task.reset();  // the slot is free before the closing events
  if (!ran || !outcome) {
    return std::unexpected(
        core::new_app_error("updateCheckTaskJoinFailed",
                            "检查更新任务执行失败：" + (ran ? std::string("no result") : ran.error().message)));
  }
  return run_update_check_task(state, emit, manual, std::move(*outcome));
}

// Unlike update_check, this does its work on the calling thread and keeps the guard until it
// returns, closing events included. The early exits before the claim leave the slot and the stored
// state alone.
core::Status run_auto_update_check(state::UpdaterState* state, platform::CredentialStore* store, const EmitEvent& emit,
                                   core::Timestamp now, const check::ReleaseFeeds& feeds) {
  if (state == nullptr) return {};
  auto settings = state::load_update_settings_file(state->updates_dir());
  if (!settings) return std::unexpected(settings.error());
  if (!settings->auto_check) return {};
  // Without a recorded last check the next one is due at once.
  if (settings->last_auto_check_at) {
    // The cast comes before the multiplication, so the product is computed in 64 bits. An interval
    // of 24 hours gives 86400 seconds, and a check exactly 86400 seconds after the last one is
    // due, since the test below is strict.
    const auto interval = std::chrono::seconds(static_cast<std::int64_t>(settings->check_interval_hours) * 3600);
    if (now - *settings->last_auto_check_at < interval) return {};
  }
  auto guard = state->begin_update_task(state::UpdateTaskKind::check);
  if (!guard) return guard.error().code == "updateAlreadyRunning" ? core::Status{} : std::unexpected(guard.error());
  auto marked = mark_update_checking(*state);
  if (!marked) return std::unexpected(marked.error());
  emit_state(*state, emit, "update://checking", *marked);
  const check::UpdateProviderConfig config = provider_config(*state, store);
  auto outcome = check::run_update_check(state->updates_dir(), config, false, state->running_version(),
                                         state->install_context(), feeds);
  auto result = run_update_check_task(*state, emit, false, std::move(outcome));
  if (!result) return std::unexpected(result.error());
  return {};
}

void auto_update_check_tick(state::UpdaterState* state, platform::CredentialStore* store, const EmitEvent& emit,
                            core::Timestamp now, const check::ReleaseFeeds& feeds,
                            const std::function<void(std::string_view)>& log) {
  auto ran = run_auto_update_check(state, store, emit, now, feeds);
  if (ran) return;
  log("failed to run automatic update check: " + core::to_string(ran.error()));
  emit("update://auto-check-error",
       error_payload(UpdateErrorDto{ran.error().code, ran.error().message, true, "retry"}));
}

core::Result<state::UpdateSettingsDto> update_settings_save(const state::UpdaterState& state,
                                                            platform::CredentialStore* store,
                                                            const state::UpdateSettingsDto& settings) {
  // Tested first, so that a refused save reaches neither the settings nor the keyring.
  if (state.install_context().install_kind == InstallKind::windows_msix) {
    return std::unexpected(check::store_managed_manual_only_error());
  }
  return state::save_update_settings_with_cdk(state, keyring_or_missing(store), settings);
}

core::Result<download::DownloadResult> update_download(state::UpdaterState& state, platform::CredentialStore* store,
                                                       const EmitEvent& emit, const RunBlocking& run_blocking,
                                                       const std::optional<std::string>& source,
                                                       const std::function<void(download::DownloadJob&)>& prepare) {
  // Validated before the slot is claimed, so a bad argument neither blocks another task nor sends
  // an event. Left empty when no source is given; start_update_download then takes the source from
  // the state, or GitHub.
  std::optional<UpdateSource> chosen;
  if (source) {
    // Matching is case-sensitive after trimming: " github " passes, "GitHub" is refused.
    const std::string_view word = core::trim_unicode_whitespace(*source);
    if (word == "github") {
      chosen = UpdateSource::github;
    } else if (word == "mirrorChyan") {
      chosen = UpdateSource::mirror_chyan;
    } else {
      return std::unexpected(core::app_error_with_detail(
          core::new_app_error("updateDownloadSourceInvalid", "无效的下载源参数"), "source", *source));
    }
  }
  auto claimed = state.begin_update_task(state::UpdateTaskKind::download);
  if (!claimed) return std::unexpected(claimed.error());
  download::DownloadJob job;
  job.updates_dir = state.updates_dir();
  job.running_version = state.running_version();
  job.context = state.install_context();
  job.mirror_cdk = state::read_mirror_chyan_cdk(keyring_or_missing(store), state.key_entry());
  job.source = chosen;
  // Taken from the guard before claimed is moved from below. The download code reads this flag to
  // stop a transfer.
  job.cancel = claimed->cancel_flag();
  // Captures the sender by value, so the job does not depend on the caller's reference.
  job.emit = [emit](const download::DownloadProgressPayload& p) {
    emit("update://download-progress", to_value(json::to_string(p)));
  };
  // Runs after the fields are set, so it can replace them, and before the work starts.
  if (prepare) prepare(job);
  std::optional<core::Result<download::DownloadResult>> outcome;
  // A std::function needs a copyable callable, so the guard is not moved into the capture; the
  // work reaches it by reference through this optional.
  std::optional<state::UpdateTaskGuard> claim(std::move(*claimed));
  auto ran = run_blocking([&] {
    state::UpdateTaskGuard held = std::move(*claim);
    outcome = download::run_update_download_job(job, std::move(held));
  });
  // If the work ran, the guard has already moved into the job and ended with it. If it did not
  // run, this frees the slot. In both cases the slot is free before the closing event.
  claim.reset();
  if (!ran || !outcome) {
    return std::unexpected(core::new_app_error(
        "updateDownloadTaskJoinFailed", "下载任务执行失败：" + (ran ? std::string("no result") : ran.error().message)));
  }
  if (!*outcome) {
    emit("update://error", error_payload(resolve_update_error_dto(state, outcome->error(), "retryDownload")));
    return std::move(*outcome);
  }
  // When the state cannot be re-read, the finished event is left out and the command still returns
  // the successful result.
  if (auto reread = state::load_update_state_locked(state.updates_dir(), state.running_version())) {
    emit_state(state, emit, "update://download-finished", *reread);
  }
  return std::move(*outcome);
}

// Opens a session in the UpdaterState under request_id and asks the windows to save. Their answers
// arrive through update_install_prepare_report, so the loop learns of them by polling. The loop
// ends through break, not return, so that end_install_prepare closes the session for success and
// failure alike.
core::Status run_install_prepare(state::UpdaterState& state, const PrepareWindows& windows,
                                 const PrepareTiming& timing) {
  const std::string request_id = state.begin_install_prepare(windows.labels());
  json::Value payload = json::Value::object();
  payload.set("requestId", json::Value(request_id));
  // A window that cannot be reached gets a failed report in its name, rather than leaving the loop
  // to wait for an answer that will not come.
  auto notify = [&](const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
      if (auto sent = windows.send(label, payload); !sent) {
        state.record_install_prepare_report(request_id, label, "无法通知窗口保存未保存内容：" + sent.error().message);
      }
    }
  };
  // Tells the session which windows are open now and sends the request to the labels it hands
  // back.
  auto refresh = [&] { notify(state.sync_install_prepare_windows(request_id, windows.labels())); };
  {
    std::vector<std::string> all = windows.labels();
    // Gives a fixed sending order, whatever order labels() returns.
    std::sort(all.begin(), all.end());
    notify(all);
  }
  // Measured on the steady clock, so a change of the system time does not move the deadline.
  const auto start = std::chrono::steady_clock::now();
  auto deadline = start + timing.first;
  core::Status result;
  for (;;) {
    refresh();
    state::InstallPrepareOutcome outcome = state.poll_install_prepare(request_id);
    // A window may have opened since the last sync. The set is therefore synced and polled once
    // more, and the result counts if it is still all ready; otherwise the loop starts over at
    // once, without the sleep.
    if (std::holds_alternative<state::InstallPrepareAllReady>(outcome)) {
      refresh();
      outcome = state.poll_install_prepare(request_id);
      if (std::holds_alternative<state::InstallPrepareAllReady>(outcome)) break;
      continue;
    }
    if (auto* failed = std::get_if<state::InstallPrepareFailed>(&outcome)) {
      core::AppError e = core::new_app_error("updateInstallSaveFailed", failed->message);
      e = core::app_error_with_detail(std::move(e), "requestId", request_id);
      result = std::unexpected(core::app_error_with_detail(std::move(e), "windowLabel", failed->window_label));
      break;
    }
    if (std::holds_alternative<state::InstallPrepareStale>(outcome)) {
      result = std::unexpected(core::app_error_with_detail(
          core::new_app_error("updateInstallSaveFailed", "安装前保存会话已失效，请重试安装"), "requestId", request_id));
      break;
    }
    // With the default timing, 4 pending windows allow 30 + 4 * 3 = 42 seconds from the start, and
    // 40 windows would give 150, which is cut to 120. Capping the count at 1000 keeps the product
    // small.
    const std::size_t pending = std::get<state::InstallPrepareWaiting>(outcome).window_labels.size();
    const auto waited =
        timing.first + timing.per_window * static_cast<std::int64_t>(std::min<std::size_t>(pending, 1000));
    const auto candidate = start + std::min<std::chrono::seconds>(waited, timing.most);
    // Moves the deadline forward but not back: as windows answer, pending falls and so does the
    // candidate, yet the time already granted stays.
    if (candidate > deadline) deadline = candidate;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      core::AppError e = core::new_app_error("updateInstallSaveTimedOut", "等待窗口保存未保存内容超时，请稍后重试");
      e = core::app_error_with_detail(std::move(e), "requestId", request_id);
      e = core::app_error_with_detail(std::move(e), "pendingWindows", std::to_string(pending));
      // Reports the limit that applied, counted from the start, not the time that really passed.
      result = std::unexpected(core::app_error_with_detail(
          std::move(e), "timeoutSeconds",
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline - start).count())));
      break;
    }
    std::this_thread::sleep_for(timing.poll);
  }
  state.end_install_prepare(request_id);
  return result;
}

core::Result<install::InstallReport> update_install(state::UpdaterState& state, const EmitEvent& emit,
                                                    const RunBlocking& run_blocking, const PrepareWindows& windows,
                                                    const std::function<void()>& end_process,
                                                    const PrepareTiming& timing,
                                                    const install::HandshakeTiming& handshake) {
  // Claimed before the windows are asked to save, so no other update task can start while they do.
  auto claimed = state.begin_update_task(state::UpdateTaskKind::install);
  if (!claimed) return std::unexpected(claimed.error());
  std::optional<state::UpdateTaskGuard> claim(std::move(*claimed));
  // A failure here comes before the hand-off, so the installation has not begun.
  if (auto saved = run_install_prepare(state, windows, timing); !saved) {
    emit("update://error", error_payload(resolve_update_error_dto(state, saved.error(), "retryInstall")));
    claim.reset();
    return std::unexpected(saved.error());
  }
  install::InstallHandoff handoff{state.updates_dir(), state.running_version(), state.install_context(), handshake};
  std::optional<core::Result<install::InstallReport>> outcome;
  auto ran = run_blocking([&] {
    state::UpdateTaskGuard held = std::move(*claim);
    outcome = install::run_install_handoff(handoff, std::move(held));
  });
  // Frees the slot if the work did not run; otherwise the guard has already gone to the hand-off.
  claim.reset();
  if (!ran || !outcome) {
    return std::unexpected(core::new_app_error(
        "updateInstallTaskJoinFailed", "安装任务执行失败：" + (ran ? std::string("no result") : ran.error().message)));
  }
  if (!*outcome) {
    emit("update://error", error_payload(resolve_update_error_dto(state, outcome->error(), "retryInstall")));
    return std::move(*outcome);
  }
  auto reread = state::load_update_state_locked(state.updates_dir(), state.running_version());
  if (reread) emit_state(state, emit, "update://install-finished", *reread);
  // An unreadable state does not keep the process alive; a readable one that says failed does. The
  // finished event goes out first, as the process may end soon after this call.
  if ((*outcome)->mode == InstallMode::apply && (!reread || reread->status != UpdateStatus::failed) && end_process) {
    end_process();
  }
  return std::move(*outcome);
}

void update_install_prepare_report(state::UpdaterState& state, std::string_view request_id,
                                   std::string_view window_label, InstallPrepareReportStatus status,
                                   std::optional<std::string> message) {
  // An empty report stands for a window that is ready, so a failure without a message needs the
  // default text to count as one. A message that comes with another status is dropped.
  std::optional<std::string> report;
  if (status == InstallPrepareReportStatus::failed) report = message.value_or("窗口未能完成安装前保存");
  state.record_install_prepare_report(request_id, window_label, std::move(report));
}

}  // namespace zv::updater
