// Where a sync enters the engine: sync_now and the automatic task both go
// through run_sync_guarded, which admits one run at a time (an atomic
// exchange on the run gate), does the blocking work on the runtime's
// blocking pool and records the outcome in the status, the usage file and
// sync.json, announcing a successful run with sync://finished. Also the
// connection test, which builds a store from typed values and saves nothing.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "platform/app_handle.h"
#include "platform/credential_store.h"
#include "services/sync/config.h"
#include "services/sync/status.h"

namespace zv::sync {

// Stores the update in the status and emits sync://progress to every window.
void emit_sync_progress(platform::AppHandle& app, const SyncState& state, const SyncProgress& progress);

// Checks the settings and secrets and runs (on the calling thread).
core::Result<SyncReport> sync_preflight(platform::AppHandle& app, const SyncState& state,
                                        platform::CredentialStore& keyring);

// Call from a task thread; the run itself goes to the blocking pool.
core::Result<SyncReport> run_sync_guarded(platform::AppHandle& app, const SyncState& state,
                                          platform::CredentialStore& keyring);

// The store's root URL after a successful probe.
core::Result<std::string> test_sync_connection(SyncProvider provider, const std::string& server_url,
                                               const std::string& account, const std::string& remote_dir,
                                               const std::string& password);
// The command body: the typed password, else the stored one.
core::Result<std::string> sync_test_connection(platform::AppHandle& app, platform::CredentialStore& keyring,
                                               SyncProvider provider, const std::string& server_url,
                                               const std::string& account, const std::string& remote_dir,
                                               const std::optional<std::string>& password);

// What the automatic task waits with and what it runs; tests give their own.
struct AutoSyncHooks {
  std::function<std::uint32_t()> interval_minutes;  // autoIntervalMinutes as loaded
  std::function<void(std::chrono::seconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<bool()> gate_busy;                          // the run gate, read plainly
  std::function<bool()> logged_out = [] { return false; };  // the cloud account was logged out here
  std::function<core::Result<SyncReport>()> run;            // run_sync_guarded
  std::function<bool()> keep_going = [] { return true; };
  std::function<void(std::string_view)> log;
};
// The loop of the automatic task; returns only when keep_going says so. A
// log-out of the cloud account holds it like an interval of 0 until the next
// log-in.
void auto_sync_loop(const AutoSyncHooks& hooks);
// The real hooks for this application.
AutoSyncHooks default_auto_sync_hooks(platform::AppHandle& app);

}  // namespace zv::sync
