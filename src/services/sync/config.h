// The sync settings (sync.json in the configuration directory) and the two
// sync secrets in the desktop keyring.
//
// SyncConfig is read by one set of rules wherever it comes from (the file, a
// command argument): object or array form, exact keys, unknown keys ignored,
// duplicates refused. Nothing is cached: every load reads the file again and
// every save writes the whole record through the atomic writer. Secrets are
// stored trimmed, a blank secret is never written and a stored blank secret
// reads as absent; they never reach a file. Any thread may call these
// functions; keyring calls may block on the session bus.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json/json.h"
#include "platform/credential_store.h"

namespace zv::sync {

enum class SyncProvider { webdav, cloud };

// The default server: the WebDAV service 坚果云.
inline constexpr std::string_view kDefaultWebDavServerUrl = "https://dav.jianguoyun.com/dav/";
// How a server address of that service is told apart from a cloud address.
inline constexpr std::string_view kDefaultWebDavDomainLabel = "jianguoyun";
inline constexpr std::string_view kDefaultRemoteDir = "素舟";

// Keyring names of the two secrets.
inline constexpr std::string_view kSyncSecretService = "zindle-vellix-sync";
inline constexpr std::string_view kPasswordEntry = "webdav-password";
inline constexpr std::string_view kPassphraseEntry = "e2e-passphrase";
// The cloud login token. Older versions kept it in the WebDAV password entry;
// it is moved here the first time it is read with the cloud provider chosen.
// A log-out leaves this entry blank (it then reads as absent), which also
// marks the move as done, so a WebDAV password is never taken for a token.
inline constexpr std::string_view kCloudTokenEntry = "cloud-token";

struct SyncConfig {
  SyncProvider provider = SyncProvider::webdav;
  bool enabled = false;
  std::string server_url;
  std::string account;
  std::string remote_dir;
  std::string device_name;
  bool sync_images = true;
  std::uint32_t auto_interval_minutes = 0;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> last_result;
  std::optional<std::uint32_t> kdf_iterations;

  bool operator==(const SyncConfig&) const = default;
};

// The config plus whether each secret is stored.
struct SyncConfigView {
  SyncConfig config;
  bool has_password = false;
  bool has_passphrase = false;
};

// "webdav" / "cloud", also {"webdav": null}; anything else is refused.
json::Result<SyncProvider> read_sync_provider(const json::Value& v);
std::string_view sync_provider_name(SyncProvider p);

json::Result<SyncConfig> sync_config_from_value(const json::Value& v);
void write_json(json::Writer& w, const SyncConfig& c);
void write_json(json::Writer& w, const SyncConfigView& v);

// Device name: COMPUTERNAME, else HOSTNAME (valid UTF-8, used unchanged), else "电脑".
SyncConfig default_sync_config();

core::Result<std::filesystem::path> sync_config_path();
// The file's record (cloud: images on, interval at least 1), or the defaults
// when the file is missing or unreadable. Never writes.
SyncConfig load_sync_config();
// Writes the whole record; waits while another writer of this process changes it.
core::Status save_sync_config(const SyncConfig& config);
// Reads the record, lets `change` alter it and writes it back, with no other
// writer of this process in between (a sync run's end, a settings save and a
// cloud log-in each change the file).
core::Status update_sync_config(const std::function<void(SyncConfig&)>& change);

// Trimmed secret, or none (missing, blank, or the keyring failed).
std::optional<std::string> read_sync_secret(platform::CredentialStore& store, std::string_view entry);
// Stores the trimmed value; a blank value writes nothing and succeeds.
// Failure: syncSecureStoreUnavailable, "无法访问系统凭据管理器：…" when the
// keyring did not answer, else "无法保存到系统凭据管理器：…".
core::Status write_sync_secret(platform::CredentialStore& store, std::string_view entry, std::string_view value);
// Every failure is ignored.
void delete_sync_secret(platform::CredentialStore& store, std::string_view entry);

// The entry that holds the provider's sign-in secret.
std::string_view provider_secret_entry(SyncProvider provider);
// The cloud token (trimmed), or none. Moves a token kept by older versions in
// the WebDAV password entry when `config` names the cloud provider and this
// entry was never written.
std::optional<std::string> read_cloud_token(platform::CredentialStore& store, const SyncConfig& config);
// The provider's sign-in secret: the WebDAV password or the cloud token.
std::optional<std::string> read_provider_secret(platform::CredentialStore& store, const SyncConfig& config);
// Logs the cloud account out on this device: the token entry is left blank.
void clear_cloud_token(platform::CredentialStore& store);
// Whether the cloud provider is chosen and its account was logged out on this
// device (the token entry is there and blank); a token never stored is not a
// log-out.
bool cloud_logged_out(platform::CredentialStore& store, const SyncConfig& config);

// The view of `config`. A keyring that does not answer fails it with
// syncSecureStoreUnavailable, "无法访问系统凭据管理器：…" (at its first
// unanswered read); other keyring failures read as no secret.
core::Result<SyncConfigView> sync_config_view(platform::CredentialStore& store, const SyncConfig& config);
// The body of sync_config_save: enabled follows the interval, the secrets are
// stored (the password in the provider's entry) (passphrase: at least 6 characters), then the record. Nothing is
// undone after a failure.
core::Result<SyncConfigView> save_sync_secrets(platform::CredentialStore& store, SyncConfig config,
                                               const std::optional<std::string>& password,
                                               const std::optional<std::string>& passphrase);
// The body of sync_secrets_clear; fails only as sync_config_view does.
core::Result<SyncConfigView> clear_sync_secrets(platform::CredentialStore& store, bool password, bool passphrase);

}  // namespace zv::sync
