// The cloud service's account side: the reply records of its HTTP API, the
// account view handed to the interface, the base address and the stored
// token, the key escrow and the blocking account operations (log-in by
// e-mail code, profile and devices, nickname, avatar, revision).
//
// Every request goes to the base address followed by the endpoint's path and
// is refused before sending unless that address is https, or plain http to
// this machine. Requests run on the calling thread (command bodies call them
// on the blocking pool); each one builds its own libcurl handle over the
// process-wide connection pool, so any number may run at once. The token is
// sent only in an Authorization header and never written anywhere but the
// keyring; no diagnostic line holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json/json.h"
#include "net/http_client.h"
#include "platform/credential_store.h"
#include "services/sync/config.h"

namespace zv::cloud {

// The built-in address of the cloud service (a build setting).
std::string_view default_cloud_base_url();

struct UserPayload {
  std::optional<std::int64_t> uid;
  std::string email;
  std::optional<std::string> nickname;
  std::string plan;
  std::optional<std::int64_t> plan_expires_at;
  std::int64_t space_used = 0;
  std::int64_t space_total = 0;
  std::int64_t quota_used = 0;
  std::optional<std::int64_t> quota_total;
  std::int64_t quota_text_used = 0;
  std::optional<std::int64_t> quota_text_total;
  std::int64_t quota_image_used = 0;
  std::optional<std::int64_t> quota_image_total;
  std::int64_t quota_image_count = 0;
  std::optional<std::int64_t> quota_image_limit;
  std::int64_t quota_reset_at = 0;
  std::int64_t device_limit = 0;
};

struct DevicePayload {
  std::string id;
  std::string name;
  std::string platform;
  std::int64_t last_seen_at = 0;
  bool current = false;
};

struct LoginResponse {
  std::string token;
  UserPayload user;
};

// What cloud_account and cloud_login answer: the user's 17 fields, then devices.
struct CloudAccountView {
  UserPayload user;
  std::vector<DevicePayload> devices;
};
void write_json(json::Writer& w, const CloudAccountView& view);

// Reply readers (strict, object or array form).
json::Result<UserPayload> read_user_payload(const json::Value& v);
json::Result<LoginResponse> read_login_response(const json::Value& v);
json::Result<UserPayload> read_me_response(const json::Value& v);
json::Result<std::vector<DevicePayload>> read_devices_response(const json::Value& v);
json::Result<std::optional<std::string>> read_nickname_response(const json::Value& v);
json::Result<std::string> read_rev_response(const json::Value& v);
json::Result<std::optional<std::string>> read_key_response(const json::Value& v);

// serverUrl without surrounding white space and trailing "/" when the provider
// is the cloud, it is not empty and does not name the default WebDAV service;
// otherwise the built-in address.
std::string cloud_base_url(const sync::SyncConfig& config);
std::string cloud_base_url();

// The stored token while the cloud provider is chosen, else cloudNotLoggedIn.
core::Result<std::string> cloud_token(platform::CredentialStore& keyring);

// A key of the service or of the device counts when it has more than 5 bytes
// once trimmed.
bool is_usable_sync_key(std::string_view key);
// "sk-" and 64 lower-case hex digits: SHA-256 of 32 bytes of the secure random source.
core::Result<std::string> generate_sync_key();

// The account operations over one base address.
class CloudApi {
 public:
  CloudApi(std::string base, platform::CredentialStore& keyring);

  core::Status send_code(const std::string& email);
  // Verifies the code and fetches the escrowed key, then stores the token and
  // that key as the passphrase (a failing key step is only written to
  // standard error): nothing is stored until every request has been answered.
  // `device_key_belongs_here`: the device passphrase is this account's and may
  // seed the escrow; when it is not, a key step that fails refuses the log-in
  // with nothing stored, and a passphrase that cannot be stored puts the token
  // stored before back.
  core::Result<LoginResponse> login(const std::string& email, const std::string& code, const std::string& device_name,
                                    const std::string& platform, bool device_key_belongs_here);
  // Makes sure the service holds a key (failure only written), then the
  // profile and the devices.
  core::Result<CloudAccountView> account(const std::string& token);
  core::Status remove_device(const std::string& id, const std::string& token);
  core::Result<std::optional<std::string>> set_nickname(const std::string& token, const std::string& nickname);
  core::Result<std::optional<std::string>> avatar_get(const std::string& token);
  core::Status avatar_upload(const std::string& token, const std::string& data_url);
  core::Result<std::string> rev(const std::string& token);

  // The key the device must use: the service's usable key; else the device
  // passphrase (when allowed and usable) or a generated key, uploaded and then
  // read back, the service's value winning (another first device's key that
  // landed first); a read-back that fails keeps the uploaded key.
  core::Result<std::string> fetch_or_seed_sync_key(const std::string& token, bool device_key_belongs_here);

 private:
  std::optional<core::AppError> refuse_address() const;
  std::expected<net::HttpResponse, core::AppError> exchange(std::string method, std::string_view path,
                                                            const std::optional<std::string>& token,
                                                            std::optional<std::string> body);
  // A 2xx reply's body read by `reader`, or the mapped error.
  template <class T>
  core::Result<T> response(std::string method, std::string_view path, const std::optional<std::string>& token,
                           std::optional<std::string> body, std::string_view label,
                           json::Result<T> (*reader)(const json::Value&));
  core::Result<std::optional<std::string>> read_key(const std::string& token);

  std::string base_;
  platform::CredentialStore& keyring_;
};

// The command bodies (run on the blocking pool; they read sync.json and the
// keyring afresh each time).
core::Status cloud_send_code(platform::CredentialStore& keyring, const std::string& email);
// Logs in, points sync.json at the cloud with this account, then reads the account.
core::Result<CloudAccountView> cloud_login(platform::CredentialStore& keyring, const std::string& email,
                                           const std::string& code, const std::string& device_name,
                                           const std::string& platform);
core::Result<CloudAccountView> cloud_account(platform::CredentialStore& keyring);
// The token-carrying commands: the token first (cloudNotLoggedIn), then `op`.
template <class T>
core::Result<T> with_cloud_token(platform::CredentialStore& keyring,
                                 const std::function<core::Result<T>(CloudApi&, const std::string&)>& op) {
  auto token = cloud_token(keyring);
  if (!token) return std::unexpected(token.error());
  CloudApi api(cloud_base_url(), keyring);
  return op(api, *token);
}
// Blanks the token entry; the passphrase and sync.json stay.
void cloud_logout(platform::CredentialStore& keyring);

}  // namespace zv::cloud
