// Rows of the sync commands: settings, secrets, status, usage, the run and
// the connection test. Secrets are read from the registered keyring.
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "platform/credential_store.h"
#include "services/sync/config.h"
#include "services/sync/control.h"
#include "services/sync/status.h"
#include "services/sync/usage.h"

namespace zv::app {

namespace {

// The sync settings as their reader takes them; refused when the server
// address or the remote folder holds a NUL, which would end them early where
// the transport hands them on.
json::Result<sync::SyncConfig> sync_config_arg(const json::Value& v) {
  auto config = sync::sync_config_from_value(v);
  if (config && (holds_nul(config->server_url) || holds_nul(config->remote_dir))) {
    return std::unexpected(json::custom_error(v, std::string(kNulInPathReason)));
  }
  return config;
}

}  // namespace

void register_sync_commands(CommandTable& table) {
  using Keyring = std::shared_ptr<platform::CredentialStore>;

  table.add_sync("sync_status", params(managed<sync::SyncState>{"state"}),
                 [](const std::shared_ptr<sync::SyncState>& state) -> Result<sync::SyncStatus> {
                   return sync::read_sync_status(*state);
                 });

  // The keyring may take its time limit to answer: these rows wait on the blocking pool.
  table.add_async("sync_config_get", params(app_handle{}, managed<platform::CredentialStore>{"keyring"}),
                  [](platform::AppHandle* app, const Keyring& keyring) -> Result<sync::SyncConfigView> {
                    return on_blocking_pool(app,
                                            [&] { return sync::sync_config_view(*keyring, sync::load_sync_config()); });
                  });

  table.add_async(
      "sync_config_save",
      params(app_handle{}, managed<platform::CredentialStore>{"keyring"},
             record<sync::SyncConfig>{"config", &sync_config_arg}, opt_text{"password"}, opt_text{"passphrase"}),
      [](platform::AppHandle* app, const Keyring& keyring, sync::SyncConfig config,
         const std::optional<std::string>& password,
         const std::optional<std::string>& passphrase) -> Result<sync::SyncConfigView> {
        return on_blocking_pool(
            app, [&] { return sync::save_sync_secrets(*keyring, std::move(config), password, passphrase); });
      });

  table.add_async(
      "sync_secrets_clear",
      params(app_handle{}, managed<platform::CredentialStore>{"keyring"}, flag{"password"}, flag{"passphrase"}),
      [](platform::AppHandle* app, const Keyring& keyring, bool password,
         bool passphrase) -> Result<sync::SyncConfigView> {
        return on_blocking_pool(app, [&] { return sync::clear_sync_secrets(*keyring, password, passphrase); });
      });

  table.add_async(
      "sync_now",
      params(app_handle{}, managed<sync::SyncState>{"state"}, managed<platform::CredentialStore>{"keyring"}),
      [](platform::AppHandle* app, const std::shared_ptr<sync::SyncState>& state, const Keyring& keyring)
          -> Result<sync::SyncReport> { return sync::run_sync_guarded(*app, *state, *keyring); });

  table.add_async("sync_test_connection",
                  params(app_handle{}, managed<platform::CredentialStore>{"keyring"},
                         record<sync::SyncProvider>{"provider", &sync::read_sync_provider}, path_text{"serverUrl"},
                         text{"account"}, path_text{"remoteDir"}, opt_text{"password"}),
                  [](platform::AppHandle* app, const Keyring& keyring, sync::SyncProvider provider,
                     const std::string& server_url, const std::string& account, const std::string& remote_dir,
                     const std::optional<std::string>& password) -> Result<std::string> {
                    return sync::sync_test_connection(*app, *keyring, provider, server_url, account, remote_dir,
                                                      password);
                  });

  table.add_sync("sync_usage_get", params(), []() -> Result<sync::SyncUsage> { return sync::load_sync_usage(); });
}

}  // namespace zv::app
