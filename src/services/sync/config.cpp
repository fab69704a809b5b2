/*
 * Loads and saves the sync settings in sync.json and keeps the matching secrets in the system
 * credential store. Reading goes from file bytes through JSON and a field table to a SyncConfig,
 * with defaults when a step fails; writing goes through one mutex and an atomic file replacement.
 * Secrets stay out of the JSON: a SyncConfigView tells only whether they exist. The WebDAV
 * password and the cloud token have separate entries, and a cloud token found in the password
 * entry is moved to its own on reading.
 */
#include "services/sync/config.h"

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "config/app_paths.h"
#include "core/atomic_file.h"
#include "core/text/utf8.h"

namespace zv::sync {

namespace {

using json::FieldSpec;
using json::Value;

template <class M>
FieldSpec<SyncConfig> field(std::string_view key, M SyncConfig::*member, json::Result<M> (*reader)(const Value&),
                            bool required) {
  return json::field_of<SyncConfig, M>(key, member, required, reader);
}

template <class M>
FieldSpec<SyncConfig> optional_field(std::string_view key, std::optional<M> SyncConfig::*member,
                                     json::Result<M> (*reader)(const Value&)) {
  return json::optional_field_of<SyncConfig, M>(key, member, reader);
}

// Built once, on the first call. The keys must match those in write_config_fields, or a saved
// setting is not found again on load. Among the plain fields only provider is marked as not
// required.
const json::RecordSpec<SyncConfig>& sync_config_spec() {
  static const json::RecordSpec<SyncConfig> spec{
      "SyncConfig",
      {
          field("provider", &SyncConfig::provider, &read_sync_provider, false),
          field("enabled", &SyncConfig::enabled, &json::read_bool, true),
          field("serverUrl", &SyncConfig::server_url, &json::read_string, true),
          field("account", &SyncConfig::account, &json::read_string, true),
          field("remoteDir", &SyncConfig::remote_dir, &json::read_string, true),
          field("deviceName", &SyncConfig::device_name, &json::read_string, true),
          field("syncImages", &SyncConfig::sync_images, &json::read_bool, true),
          field("autoIntervalMinutes", &SyncConfig::auto_interval_minutes, &json::read_u32, true),
          optional_field("lastSyncAt", &SyncConfig::last_sync_at, &json::read_string),
          optional_field("lastResult", &SyncConfig::last_result, &json::read_string),
          optional_field("kdfIterations", &SyncConfig::kdf_iterations, &json::read_u32),
      },
      10,
  };
  return spec;
}

// An unset variable and one that is not valid UTF-8 both give no value, so the caller moves on to
// its next choice.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !core::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// Writes members only; the caller opens and closes the object, which lets the view add its own
// fields after these.
void write_config_fields(json::Writer& w, const SyncConfig& c) {
  w.field("provider", sync_provider_name(c.provider));
  w.field("enabled", c.enabled);
  w.field("serverUrl", c.server_url);
  w.field("account", c.account);
  w.field("remoteDir", c.remote_dir);
  w.field("deviceName", c.device_name);
  w.field("syncImages", c.sync_images);
  w.field("autoIntervalMinutes", c.auto_interval_minutes);
  w.field("lastSyncAt", c.last_sync_at);
  w.field("lastResult", c.last_result);
  // Left out altogether when unset, unlike the two optional fields above, which are always handed
  // to the writer.
  if (c.kdf_iterations) w.field("kdfIterations", *c.kdf_iterations);
}

// Counts code points, not bytes: "密码" is 2 here but 6 bytes long.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += core::decode_utf8_char(text, i).length) ++n;
  return n;
}

}  // namespace

// Accepts the name as a string, "cloud", or as the single key of an object with a null value,
// {"cloud": null}. Names are case-sensitive.
json::Result<SyncProvider> read_sync_provider(const Value& v) {
  auto by_name = [&v](const std::string& name) -> json::Result<SyncProvider> {
    if (name == "webdav") return SyncProvider::webdav;
    if (name == "cloud") return SyncProvider::cloud;
    return std::unexpected(
        json::custom_error(v, fmt::format("unknown variant `{}`, expected `webdav` or `cloud`", name)));
  };
  if (v.is_string()) return by_name(v.as_string());
  if (v.is_object() && v.as_object().size() == 1 && v.as_object().front().value.is_null()) {
    return by_name(v.as_object().front().key);
  }
  return std::unexpected(json::invalid_type(v, "enum SyncProvider"));
}

std::string_view sync_provider_name(SyncProvider p) { return p == SyncProvider::cloud ? "cloud" : "webdav"; }

json::Result<SyncConfig> sync_config_from_value(const Value& v) { return json::read_record(v, sync_config_spec()); }

void write_json(json::Writer& w, const SyncConfig& c) {
  w.begin_object();
  write_config_fields(w, c);
  w.end_object();
}

void write_json(json::Writer& w, const SyncConfigView& v) {
  w.begin_object();
  write_config_fields(w, v.config);
  w.field("hasPassword", v.has_password);
  w.field("hasPassphrase", v.has_passphrase);
  w.end_object();
}

// Fields not set here keep the initial values of SyncConfig.
SyncConfig default_sync_config() {
  SyncConfig c;
  c.server_url = std::string(kDefaultWebDavServerUrl);
  c.remote_dir = std::string(kDefaultRemoteDir);
  if (auto name = env_text("COMPUTERNAME")) {
    c.device_name = *name;
  } else if (auto host = env_text("HOSTNAME")) {
    c.device_name = *host;
  } else {
    c.device_name = "电脑";
  }
  return c;
}

core::Result<std::filesystem::path> sync_config_path() {
  auto paths = config::resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  return paths->config_dir / "sync.json";
}

// Never reports an error: a missing path, unreadable file, bad JSON or rejected record each gives
// the complete defaults, not a partly filled config.
SyncConfig load_sync_config() {
  SyncConfig c = [] {
    auto path = sync_config_path();
    if (!path) return default_sync_config();
    // Read by the settings page, every sync and the cloud account: a pipe or
    // a device in its place is the default at once.
    auto bytes = core::read_regular_file(*path);
    if (!bytes) return default_sync_config();
    auto value = json::parse(*bytes);
    if (!value) return default_sync_config();
    auto record = sync_config_from_value(*value);
    return record ? std::move(*record) : default_sync_config();
  }();
  // Cloud sync always includes images and has no manual-only setting, so an interval of 0 becomes
  // 1 minute. This changes the returned copy; the file follows only when that copy is saved.
  if (c.provider == SyncProvider::cloud) {
    c.sync_images = true;
    if (c.auto_interval_minutes == 0) c.auto_interval_minutes = 1;
  }
  return c;
}

namespace {

// Held by the two public writers around write_sync_config, which does not lock by itself. Plain
// loads do not take it.
std::mutex sync_config_writes;

core::Status write_sync_config(const SyncConfig& config) {
  auto path = sync_config_path();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return core::write_json_atomic(*path, config);
}

}  // namespace

core::Status save_sync_config(const SyncConfig& config) {
  std::lock_guard lock(sync_config_writes);
  return write_sync_config(config);
}

// Load, change and write happen under one lock, so two updates cannot overwrite each other's
// fields. The mutex is not recursive: change must not call save_sync_config or update_sync_config.
// Adjustments load_sync_config makes for the cloud provider are stored as well.
core::Status update_sync_config(const std::function<void(SyncConfig&)>& change) {
  std::lock_guard lock(sync_config_writes);
  SyncConfig config = load_sync_config();
  change(config);
  return write_sync_config(config);
}

// A store error, a missing entry and a blank one all look the same to the caller. Code that must
// tell them apart, such as read_cloud_token, asks the store directly.
std::optional<std::string> read_sync_secret(platform::CredentialStore& store, std::string_view entry) {
  auto secret = store.read_secret(kSyncSecretService, entry);
  if (!secret || !secret->has_value()) return std::nullopt;
  std::string_view trimmed = core::trim_unicode_whitespace(**secret);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

namespace {

bool unanswered(const core::AppError& error) { return error.code == platform::kSecureStoreUnanswered; }

core::AppError store_unavailable(const core::AppError& error) {
  return core::new_app_error("syncSecureStoreUnavailable", fmt::format("无法访问系统凭据管理器：{}", error.message));
}

}  // namespace

// A blank value succeeds without touching the store, so an empty input box keeps the old secret;
// removing one is left to clear_sync_secrets. Other values are stored trimmed.
core::Status write_sync_secret(platform::CredentialStore& store, std::string_view entry, std::string_view value) {
  std::string_view trimmed = core::trim_unicode_whitespace(value);
  if (trimmed.empty()) return {};
  auto written = store.write_secret(kSyncSecretService, entry, trimmed);
  // Both failures carry the same error code; only the message tells a store that did not answer
  // from one that refused the write.
  if (!written && unanswered(written.error())) return std::unexpected(store_unavailable(written.error()));
  if (!written) {
    return std::unexpected(core::new_app_error("syncSecureStoreUnavailable",
                                               fmt::format("无法保存到系统凭据管理器：{}", written.error().message)));
  }
  return {};
}

void delete_sync_secret(platform::CredentialStore& store, std::string_view entry) {
  (void)store.delete_secret(kSyncSecretService, entry);
}

std::string_view provider_secret_entry(SyncProvider provider) {
  return provider == SyncProvider::cloud ? kCloudTokenEntry : kPasswordEntry;
}

// Tells three states apart: a store error gives no token, an existing entry is final, and only an
// absent entry leads on to the password entry, and then only for the cloud provider.
std::optional<std::string> read_cloud_token(platform::CredentialStore& store, const SyncConfig& config) {
  auto stored = store.read_secret(kSyncSecretService, kCloudTokenEntry);
  if (!stored) return std::nullopt;
  // A blank entry ends here with no token, so a logged-out account does not pick up whatever the
  // password entry holds.
  if (stored->has_value()) return read_sync_secret(store, kCloudTokenEntry);
  if (config.provider != SyncProvider::cloud) return std::nullopt;
  auto legacy = read_sync_secret(store, kPasswordEntry);
  if (!legacy) return std::nullopt;
  // The old entry goes only once the new one is written; if the write fails, the token stays where
  // it was and is moved on a later read.
  if (store.write_secret(kSyncSecretService, kCloudTokenEntry, *legacy)) delete_sync_secret(store, kPasswordEntry);
  return legacy;
}

std::optional<std::string> read_provider_secret(platform::CredentialStore& store, const SyncConfig& config) {
  if (config.provider == SyncProvider::cloud) return read_cloud_token(store, config);
  return read_sync_secret(store, kPasswordEntry);
}

// Overwrites the entry instead of deleting it: with the entry absent, read_cloud_token would go on
// to the password entry.
void clear_cloud_token(platform::CredentialStore& store) {
  (void)store.write_secret(kSyncSecretService, kCloudTokenEntry, "");
}

// True only for an entry that exists but is blank. A missing entry or a store error is not a
// logout.
bool cloud_logged_out(platform::CredentialStore& store, const SyncConfig& config) {
  if (config.provider != SyncProvider::cloud) return false;
  auto stored = store.read_secret(kSyncSecretService, kCloudTokenEntry);
  return stored && stored->has_value() && core::trim_unicode_whitespace(**stored).empty();
}

core::Result<SyncConfigView> sync_config_view(platform::CredentialStore& store, const SyncConfig& config) {
  // The passphrase first: a keyring that does not answer ends the view at this one wait.
  auto passphrase = store.read_secret(kSyncSecretService, kPassphraseEntry);
  // Only a store that did not answer fails the view; other read errors show as no passphrase.
  if (!passphrase && unanswered(passphrase.error())) return std::unexpected(store_unavailable(passphrase.error()));
  const bool has_passphrase =
      passphrase && passphrase->has_value() && !core::trim_unicode_whitespace(**passphrase).empty();
  // Not a pure read: read_provider_secret may move an old cloud token to its own entry here.
  return SyncConfigView{config, read_provider_secret(store, config).has_value(), has_passphrase};
}

// An absent password or passphrase leaves the stored one alone. The secrets are written before the
// file, so a failed secret write leaves sync.json as it was.
core::Result<SyncConfigView> save_sync_secrets(platform::CredentialStore& store, SyncConfig config,
                                               const std::optional<std::string>& password,
                                               const std::optional<std::string>& passphrase) {
  // The caller's enabled flag is replaced: interval 0 turns sync off, 15 turns it on.
  config.enabled = config.auto_interval_minutes != 0;
  if (password) {
    if (auto written = write_sync_secret(store, provider_secret_entry(config.provider), *password); !written) {
      return std::unexpected(written.error());
    }
  }
  if (passphrase) {
    std::string_view trimmed = core::trim_unicode_whitespace(*passphrase);
    // Counted after trimming: " 12345 " has 5 characters and is refused, while six pass. A blank
    // passphrase skips the check because write_sync_secret ignores it.
    if (!trimmed.empty() && char_count(trimmed) <= 5) {
      return std::unexpected(core::new_app_error(
          "syncPassphraseTooShort", "加密口令至少 6 位：它是唯一能解开云端笔记的东西，忘了就真的解不开了"));
    }
    if (auto written = write_sync_secret(store, kPassphraseEntry, *passphrase); !written) {
      return std::unexpected(written.error());
    }
  }
  if (auto saved = save_sync_config(config); !saved) return std::unexpected(saved.error());
  return sync_config_view(store, config);
}

// The stored provider decides which password entry is cleared; the passphrase entry is shared by
// both providers. sync.json is not written.
core::Result<SyncConfigView> clear_sync_secrets(platform::CredentialStore& store, bool password, bool passphrase) {
  const SyncConfig config = load_sync_config();
  if (password) {
    if (config.provider == SyncProvider::cloud) {
      clear_cloud_token(store);
    } else {
      delete_sync_secret(store, kPasswordEntry);
    }
  }
  if (passphrase) delete_sync_secret(store, kPassphraseEntry);
  return sync_config_view(store, config);
}

}  // namespace zv::sync
