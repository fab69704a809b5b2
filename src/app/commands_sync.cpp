// Rows of the sync commands that need no remote store: settings, secrets,
// status and usage. Secrets are read from the registered keyring.
#include <memory>
#include <optional>
#include <string>

#include "app/commands.h"
#include "platform/credential_store.h"
#include "services/sync/sync_config.h"
#include "services/sync/sync_status.h"
#include "services/sync/sync_usage.h"

namespace zv::app {

// Each row pairs a parameter list with a lambda that receives the decoded values in the same
// order. A parameter added, dropped or moved in one must be changed in the other too.
void register_sync_commands(CommandTable& table) {
  using Keyring = std::shared_ptr<platform::CredentialStore>;

  table.add_sync("sync_status", params(managed<sync::SyncState>{"state"}),
                 [](const std::shared_ptr<sync::SyncState>& state) -> Result<sync::SyncStatus> {
                   return sync::read_sync_status(*state);
                 });

  table.add_sync("sync_config_get", params(managed<platform::CredentialStore>{"keyring"}),
                 [](const Keyring& keyring) -> Result<sync::SyncConfigView> {
                   // load_sync_config is called on every request; the row keeps no copy of the
                   // configuration between calls.
                   return sync::sync_config_view(*keyring, sync::load_sync_config());
                 });

  table.add_sync("sync_config_save",
                 params(managed<platform::CredentialStore>{"keyring"},
                        record<sync::SyncConfig>{"config", &sync::sync_config_from_value}, opt_text{"password"},
                        opt_text{"passphrase"}),
                 [](const Keyring& keyring, sync::SyncConfig config, const std::optional<std::string>& password,
                    const std::optional<std::string>& passphrase) -> Result<sync::SyncConfigView> {
                   // The configuration arrives by value so that it can be moved on. Both secrets
                   // stay optional, so one that was not given remains distinct from an empty text
                   // when it reaches the service.
                   return sync::save_sync_secrets(*keyring, std::move(config), password, passphrase);
                 });

  table.add_sync("sync_secrets_clear",
                 params(managed<platform::CredentialStore>{"keyring"}, flag{"password"}, flag{"passphrase"}),
                 [](const Keyring& keyring, bool password, bool passphrase) -> Result<sync::SyncConfigView> {
                   // Password comes first and passphrase second, here and in the parameter list.
                   // Both are bool, so a swap would still compile and would clear the wrong
                   // secret.
                   return sync::clear_sync_secrets(*keyring, password, passphrase);
                 });

  table.add_sync("sync_usage_get", params(), []() -> Result<sync::SyncUsage> { return sync::load_sync_usage(); });
}

}  // namespace zv::app
