/*
 * A run takes the gate in run_sync_guarded, passes to sync_preflight on the blocking pool, which
 * gathers paths, settings and secrets into one request for run_sync, and comes back to have its
 * outcome recorded before the gate opens again. Progress flows the other way, from a callback in
 * the request into the shared SyncState and out to the windows. auto_sync_loop knows none of this:
 * it acts through hooks, which default_auto_sync_hooks ties to the same gate and guarded run. The
 * connection test uses neither the gate nor the SyncState.
 */
#include "services/sync/control.h"

#include <cstdio>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "config/app_paths.h"
#include "core/log.h"
#include "core/text/utf8.h"
#include "services/sync/run.h"
#include "services/sync/usage.h"

namespace zv::sync {

namespace {

bool blank(std::string_view s) { return core::trim_unicode_whitespace(s).empty(); }

// Goes through JSON text, so an event carries the same shape as the record's own writer gives; a
// parse failure yields a default Value.
json::Value to_value(const auto& record) {
  auto v = json::parse(json::to_string(record));
  return v ? std::move(*v) : json::Value();
}

}  // namespace

// The status is updated before the event goes out, so a listener that answers the event by asking
// for the status does not find an older one.
void emit_sync_progress(platform::AppHandle& app, const SyncState& state, const SyncProgress& progress) {
  store_sync_progress(state, progress);
  app.emit_all("sync://progress", to_value(progress));
}

core::Result<SyncReport> sync_preflight(platform::AppHandle& app, const SyncState& state,
                                        platform::CredentialStore& keyring) {
  auto paths = config::resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  SyncConfig config = load_sync_config();
  const bool cloud = config.provider == SyncProvider::cloud;
  // The cloud provider needs only a server address here, while WebDAV needs an account as well.
  if (cloud && blank(config.server_url)) {
    return std::unexpected(
        core::new_app_error("syncNotConfigured", "还没有配置同步：请先在「设置 → 数据同步」里登录青禾云账号"));
  }
  if (!cloud && (blank(config.server_url) || blank(config.account))) {
    return std::unexpected(
        core::new_app_error("syncNotConfigured", "还没有配置同步：请在「设置 → 数据同步」里填写坚果云账号"));
  }
  auto secret = read_provider_secret(keyring, config);
  if (!secret) {
    return std::unexpected(cloud ? core::new_app_error("syncTokenMissing", "登录已过期或凭据丢失，请重新登录青禾云账号")
                                 : core::new_app_error("syncPasswordMissing", "还没有保存坚果云的「应用密码」"));
  }
  auto passphrase = read_sync_secret(keyring, kPassphraseEntry);
  if (!passphrase) return std::unexpected(core::new_app_error("syncPassphraseMissing", "还没有设置端到端加密口令"));
  // The config and both secrets are moved out here and must not be read afterwards. The callback
  // holds its own copy of the state handle, which points at the same status.
  SyncRequest request{paths->data_dir,
                      std::move(config),
                      std::move(*secret),
                      std::move(*passphrase),
                      [&app, state](const SyncProgress& p) { emit_sync_progress(app, state, p); },
                      app.state<RecordFileReader>()};
  return run_sync(request);
}

core::Result<SyncReport> run_sync_guarded(platform::AppHandle& app, const SyncState& state,
                                          platform::CredentialStore& keyring) {
  // exchange returns the old value: true means another run holds the gate, and this call leaves
  // without touching that run's status.
  if (state.run_gate->exchange(true)) {
    return std::unexpected(core::new_app_error("syncAlreadyRunning", "上一次同步还没结束"));
  }
  {
    std::lock_guard guard(state.status->mutex);
    state.status->status.running = true;
    state.status->status.last_error.reset();
  }
  core::Result<SyncReport> result = app.runtime().run_blocking([&]() -> core::Result<SyncReport> {
    // A standard exception becomes an ordinary error, so the steps below still record it and open
    // the gate.
    try {
      return sync_preflight(app, state, keyring);
    } catch (const std::exception& e) {
      return std::unexpected(core::new_app_error("syncTaskJoinFailed", fmt::format("同步任务异常结束：{}", e.what())));
    }
  });
  if (!result) {
    record_sync_result(state, std::nullopt, result.error().message);
  } else {
    record_sync_result(state, *result, std::nullopt);
    record_sync_usage(*result);
    (void)update_sync_config([&](SyncConfig& config) {
      // Only these two fields change, in the record as it is now, so settings saved during the run
      // survive. A failed write does not turn the run into a failure.
      config.last_sync_at = result->finished_at;
      config.last_result = sync_summary_text(*result);
    });
    app.emit_all("sync://finished", to_value(*result));
  }
  // Opened last, so the next run cannot start while this one's outcome is still being recorded.
  state.run_gate->store(false);
  return result;
}

core::Result<std::string> test_sync_connection(SyncProvider provider, const std::string& server_url,
                                               const std::string& account, const std::string& remote_dir,
                                               const std::string& password) {
  SyncConfig config = default_sync_config();
  config.provider = provider;
  config.server_url = server_url;
  config.account = account;
  config.remote_dir = remote_dir;
  auto store = build_sync_store(config, password);
  if (!store) return std::unexpected(store.error());
  if (auto checked = (*store)->check(); !checked) return std::unexpected(checked.error());
  // WebDAV must also accept create_dir on the empty path; for the cloud the probe alone decides.
  if (provider == SyncProvider::webdav) {
    if (auto made = (*store)->create_dir(""); !made) return std::unexpected(made.error());
  }
  return (*store)->root_url();
}

core::Result<std::string> sync_test_connection(platform::AppHandle& app, platform::CredentialStore& keyring,
                                               SyncProvider provider, const std::string& server_url,
                                               const std::string& account, const std::string& remote_dir,
                                               const std::optional<std::string>& password) {
  std::string chosen;
  if (password && !blank(*password)) {
    chosen = std::string(core::trim_unicode_whitespace(*password));
  } else {
    // The stored secret belongs to the saved server and account only: it is
    // never sent to an address the user typed for the test.
    const SyncConfig saved = load_sync_config();
    auto stored = read_provider_secret(keyring, saved);
    // Addresses and accounts are compared trimmed, so a trailing space still matches; the cloud
    // provider ignores the account.
    const bool same_target =
        saved.provider == provider &&
        core::trim_unicode_whitespace(saved.server_url) == core::trim_unicode_whitespace(server_url) &&
        (provider == SyncProvider::cloud ||
         core::trim_unicode_whitespace(saved.account) == core::trim_unicode_whitespace(account));
    if (!stored || !same_target) {
      return std::unexpected(provider == SyncProvider::cloud
                                 ? core::new_app_error("syncTokenMissing", "请先登录青禾云账号")
                                 : core::new_app_error("syncPasswordMissing", "请先填写坚果云的「应用密码」"));
    }
    chosen = std::move(*stored);
  }
  return app.runtime().run_blocking([&]() -> core::Result<std::string> {
    try {
      return test_sync_connection(provider, server_url, account, remote_dir, chosen);
    } catch (const std::exception& e) {
      return std::unexpected(core::new_app_error("syncTaskJoinFailed", fmt::format("任务异常结束：{}", e.what())));
    }
  });
}

void auto_sync_loop(const AutoSyncHooks& h) {
  using std::chrono::seconds;
  // With an interval set at start, the first run comes after one full wait. If the loop starts
  // idle, this flag is already cleared, so switching sync on leads to a run within about a minute.
  bool first_turn = true;
  while (h.keep_going()) {
    const std::uint32_t m = h.interval_minutes();
    if (m == 0 || h.logged_out()) {
      first_turn = false;
      h.sleep(seconds(60));
      continue;
    }
    // Widened before multiplying: 100,000,000 minutes is 6,000,000,000 seconds, which does not fit
    // 32 bits.
    const auto interval = seconds(std::int64_t{m} * 60);
    auto wait = [&] {
      // The deadline is fixed once, but sleeping in one-minute steps lets a changed interval end
      // the wait early. Going from 60 to 15 minutes therefore starts a run at the next step, not
      // 15 minutes later.
      const auto deadline = h.now() + interval;
      while (h.keep_going() && h.now() < deadline) {
        h.sleep(seconds(60));
        if (h.interval_minutes() != m) return;
      }
    };
    if (first_turn) {
      first_turn = false;
      wait();
      continue;
    }
    if (h.gate_busy()) {
      h.sleep(seconds(30));
      continue;
    }
    // A failed run waits the full interval too, so an unreachable server is not retried in a tight
    // loop.
    if (auto r = h.run(); !r) h.log(fmt::format("auto sync failed: {} {}", r.error().code, r.error().message));
    wait();
  }
}

// The hooks keep a reference to app, which must outlive the loop. Settings and registered objects
// are looked up at each call, so changes take effect without a restart.
AutoSyncHooks default_auto_sync_hooks(platform::AppHandle& app) {
  AutoSyncHooks h;
  h.interval_minutes = [] { return load_sync_config().auto_interval_minutes; };
  h.sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
  h.now = [] { return std::chrono::steady_clock::now(); };
  h.gate_busy = [&app] {
    auto state = app.state<SyncState>();
    return state && state->run_gate->load();
  };
  h.logged_out = [&app] {
    auto keyring = app.state<platform::CredentialStore>();
    return keyring && cloud_logged_out(*keyring, load_sync_config());
  };
  h.run = [&app]() -> core::Result<SyncReport> {
    auto state = app.state<SyncState>();
    auto keyring = app.state<platform::CredentialStore>();
    if (!state || !keyring)
      return std::unexpected(core::new_app_error("syncNotConfigured", "sync state not registered"));
    return run_sync_guarded(app, *state, *keyring);
  };
  h.log = core::log_line;
  return h;
}

}  // namespace zv::sync
