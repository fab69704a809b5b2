/*
 * Talks to the cloud account service over HTTP and keeps the keyring and the sync configuration in
 * step with it. Most CloudApi calls go through response(), which has exchange() send the request,
 * judges the status and size, parses the body and hands it to a record reader; device removal and
 * avatar reading use exchange() directly. The free functions at the end take the address from the
 * sync configuration. Logging in follows a fixed order: verify the code, obtain the sync key,
 * store the token, store the key, save the configuration, then read the account.
 */
#include "services/cloud/cloud_api.h"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "core/base64.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/text/ascii.h"
#include "core/text/percent.h"
#include "core/text/utf8.h"
#include "net/header_text.h"
#include "net/url.h"
#include "services/sync/remote/cloud_store.h"

#ifndef ZV_CLOUD_BASE_URL
// Used only when the build defines no address of its own.
#define ZV_CLOUD_BASE_URL "https://cloud.zindle.app"
#endif

namespace zv::cloud {

namespace {

using json::Value;

// The most body bytes taken of an answer: past that the service is cut off, so
// a broken or hostile one cannot fill the memory.
constexpr std::size_t kMaxAvatarBytes = 4194304;
// exchange() applies this one limit to every request, avatars included, so lowering it below the
// avatar limit would cut pictures off.
constexpr std::size_t kMaxAnswerBytes = kMaxAvatarBytes;

// `label` names the operation in the user's language and leads the message, as it does in the
// other errors built from a reply.
core::AppError too_large(std::string_view label) {
  return core::new_app_error("cloudBadResponse",
                             fmt::format("{}：服务器返回的数据超过 {} 字节的上限，已中止", label, kMaxAnswerBytes));
}

core::AppError err(std::string_view code, std::string message) { return core::new_app_error(code, message); }

bool is_2xx(long s) { return s >= 200 && s <= 299; }

std::string_view trim(std::string_view s) { return core::trim_unicode_whitespace(s); }

// Gives the optional reader the one-argument signature that read_envelope() takes as a function
// pointer.
json::Result<std::optional<std::string>> read_optional_text(const Value& v) {
  return json::read_optional<std::string>(v, &json::read_string);
}

// These three helpers tie the reader to the member's C++ type, so a field list cannot pair a text
// member with the integer reader.
template <class T>
json::FieldSpec<T> opt_i64(std::string_view key, std::optional<std::int64_t> T::*member) {
  return json::optional_field_of<T, std::int64_t>(key, member, &json::read_i64);
}
template <class T>
json::FieldSpec<T> i64(std::string_view key, std::int64_t T::*member, bool required = true) {
  return json::field_of<T, std::int64_t>(key, member, required, &json::read_i64);
}
template <class T>
json::FieldSpec<T> text(std::string_view key, std::string T::*member) {
  return json::field_of<T, std::string>(key, member, true, &json::read_string);
}

const json::RecordSpec<UserPayload>& user_spec() {
  using U = UserPayload;
  // Built on the first call and shared afterwards; C++ makes that first initialisation
  // thread-safe. The closing 17 equals the number of fields listed, as 5, 2 and 1 do in the other
  // records, so adding a field means changing both.
  static const json::RecordSpec<U> spec{
      "UserPayload",
      {
          opt_i64<U>("uid", &U::uid),
          text<U>("email", &U::email),
          json::optional_field_of<U, std::string>("nickname", &U::nickname, &json::read_string),
          text<U>("plan", &U::plan),
          opt_i64<U>("planExpiresAt", &U::plan_expires_at),
          i64<U>("spaceUsed", &U::space_used),
          i64<U>("spaceTotal", &U::space_total),
          i64<U>("quotaUsed", &U::quota_used),
          opt_i64<U>("quotaTotal", &U::quota_total),
          i64<U>("quotaTextUsed", &U::quota_text_used, false),
          opt_i64<U>("quotaTextTotal", &U::quota_text_total),
          i64<U>("quotaImageUsed", &U::quota_image_used, false),
          opt_i64<U>("quotaImageTotal", &U::quota_image_total),
          i64<U>("quotaImageCount", &U::quota_image_count, false),
          opt_i64<U>("quotaImageLimit", &U::quota_image_limit),
          i64<U>("quotaResetAt", &U::quota_reset_at),
          i64<U>("deviceLimit", &U::device_limit),
      },
      17,
  };
  return spec;
}

const json::RecordSpec<DevicePayload>& device_spec() {
  using D = DevicePayload;
  static const json::RecordSpec<D> spec{
      "DevicePayload",
      {
          text<D>("id", &D::id),
          text<D>("name", &D::name),
          text<D>("platform", &D::platform),
          i64<D>("lastSeenAt", &D::last_seen_at),
          json::field_of<D, bool>("current", &D::current, true, &json::read_bool),
      },
      5,
  };
  return spec;
}

json::Result<std::vector<DevicePayload>> read_device_list(const Value& v) { return json::read_list(v, device_spec()); }

// A record of one member, read from an envelope.
template <class M>
struct Envelope {
  // Value-initialised, so a member that is not required and is missing reads as the empty value of
  // M, for example nullopt.
  M value{};
};
template <class M>
json::Result<M> read_envelope(const Value& v, std::string_view name, std::string_view key, bool required,
                              json::Result<M> (*reader)(const Value&)) {
  // Not static, unlike the other specs: the function is instantiated once per M, and the nickname
  // and key answers share std::optional<std::string>. A static spec would keep the first caller's
  // key, and reading a sync key after a nickname would then look for "nickname".
  json::RecordSpec<Envelope<M>> spec{
      name, {json::field_of<Envelope<M>, M>(key, &Envelope<M>::value, required, reader)}, 1};
  auto r = json::read_record(v, spec);
  if (!r) return std::unexpected(r.error());
  return std::move(r->value);
}

// For answers whose content is not used. response() parses before it calls the reader, so such a
// call still fails when the body is not JSON.
json::Result<Value> read_any_json(const Value& v) { return v; }

// Writes fields only, without opening or closing an object, so that write_json() can put the
// devices into the same object. The keys are the ones user_spec() reads.
void write_user_fields(json::Writer& w, const UserPayload& u) {
  w.field("uid", u.uid);
  w.field("email", u.email);
  w.field("nickname", u.nickname);
  w.field("plan", u.plan);
  w.field("planExpiresAt", u.plan_expires_at);
  w.field("spaceUsed", u.space_used);
  w.field("spaceTotal", u.space_total);
  w.field("quotaUsed", u.quota_used);
  w.field("quotaTotal", u.quota_total);
  w.field("quotaTextUsed", u.quota_text_used);
  w.field("quotaTextTotal", u.quota_text_total);
  w.field("quotaImageUsed", u.quota_image_used);
  w.field("quotaImageTotal", u.quota_image_total);
  w.field("quotaImageCount", u.quota_image_count);
  w.field("quotaImageLimit", u.quota_image_limit);
  w.field("quotaResetAt", u.quota_reset_at);
  w.field("deviceLimit", u.device_limit);
}

std::string one_member_body(std::string_view key, std::string_view value) {
  json::Writer w;
  w.begin_object().field(key, value).end_object();
  return w.take();
}

// A reply's body as text: what is not UTF-8 (a name cut in the middle of a
// character, another encoding) reads as U+FFFD instead of failing the reply.
std::string body_text(const net::HttpResponse& reply) {
  // A body that broke off counts as empty: response() then reports it as unparseable and
  // status_error() leaves it out, so neither works with half an answer. avatar_get() needs the raw
  // bytes and checks body_failed itself.
  return reply.body_failed ? std::string() : core::utf8_lossy(reply.body);
}

// The error of a reply outside 2xx; the body counts only when it is not blank.
core::AppError status_error(const net::HttpResponse& reply, std::string_view label) {
  std::optional<std::string> text;
  // Trimming serves only the test for blankness; the text is passed on as received.
  if (std::string body = body_text(reply); !trim(body).empty()) text = std::move(body);
  return sync::remote::cloud_store_error(reply.status, label, text);
}

// Compares without surrounding whitespace and ASCII case, so " Ann " matches "ann". Two empty
// names do not match: a configuration without an account must not pass for the account logging in.
// Letters outside ASCII must agree exactly.
bool same_account(std::string_view a, std::string_view b) {
  const std::string x = core::ascii_lower(trim(a));
  return !x.empty() && x == core::ascii_lower(trim(b));
}

}  // namespace

std::string_view default_cloud_base_url() { return ZV_CLOUD_BASE_URL; }

void write_json(json::Writer& w, const CloudAccountView& view) {
  w.begin_object();
  write_user_fields(w, view.user);
  // The devices stand beside the user's fields in one flat object, so no user field may be called
  // "devices".
  w.key("devices").begin_array();
  for (const DevicePayload& d : view.devices) {
    w.begin_object();
    w.field("id", d.id);
    w.field("name", d.name);
    w.field("platform", d.platform);
    w.field("lastSeenAt", d.last_seen_at);
    w.field("current", d.current);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

json::Result<UserPayload> read_user_payload(const Value& v) { return json::read_record(v, user_spec()); }

json::Result<LoginResponse> read_login_response(const Value& v) {
  static const json::RecordSpec<LoginResponse> spec{
      "LoginResponse",
      {
          text<LoginResponse>("token", &LoginResponse::token),
          json::field_of<LoginResponse, UserPayload>("user", &LoginResponse::user, true, &read_user_payload),
      },
      2,
  };
  return json::read_record(v, spec);
}

json::Result<UserPayload> read_me_response(const Value& v) {
  return read_envelope<UserPayload>(v, "MeResponse", "user", true, &read_user_payload);
}
json::Result<std::vector<DevicePayload>> read_devices_response(const Value& v) {
  return read_envelope<std::vector<DevicePayload>>(v, "DevicesResponse", "devices", true, &read_device_list);
}
json::Result<std::optional<std::string>> read_nickname_response(const Value& v) {
  return read_envelope<std::optional<std::string>>(v, "NicknameResponse", "nickname", false, &read_optional_text);
}
json::Result<std::string> read_rev_response(const Value& v) {
  return read_envelope<std::string>(v, "RevResponse", "rev", true, &json::read_string);
}
// The key is not required, so an answer without one is a success holding nullopt.
// fetch_or_seed_sync_key() takes that as an empty escrow, which it must be able to tell from a
// failed read.
json::Result<std::optional<std::string>> read_key_response(const Value& v) {
  return read_envelope<std::optional<std::string>>(v, "KeyResponse", "key", false, &read_optional_text);
}

std::string cloud_base_url(const sync::SyncConfig& config) {
  // Whitespace goes first, otherwise a blank after the last slash would hide it. The slashes go
  // because request paths begin with one: "host//" becomes "host", and "/api/me" can be appended
  // directly.
  std::string_view url = trim(config.server_url);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  // Under another provider the configured address belongs to that provider's server, so the
  // built-in address is used; the same holds for an address containing the default WebDAV label,
  // even when the provider is already cloud.
  if (url.empty() || config.provider != sync::SyncProvider::cloud ||
      url.find(sync::kDefaultWebDavDomainLabel) != std::string_view::npos) {
    return std::string(default_cloud_base_url());
  }
  return std::string(url);
}

std::string cloud_base_url() { return cloud_base_url(sync::load_sync_config()); }

core::Result<std::string> cloud_token(platform::CredentialStore& keyring) {
  const sync::SyncConfig config = sync::load_sync_config();
  std::optional<std::string> token;
  // The keyring is asked only while the cloud is the chosen provider. With another provider the
  // device counts as not logged in, even if a token is still stored.
  if (config.provider == sync::SyncProvider::cloud) token = sync::read_cloud_token(keyring, config);
  if (!token) return std::unexpected(err("cloudNotLoggedIn", "还没有登录青禾云账号"));
  return std::move(*token);
}

// Counts bytes after trimming: "sk-ab" has 5 and is refused, while one more byte is enough. This
// sets blank or stub values apart from keys; it does not check the form of the key.
bool is_usable_sync_key(std::string_view key) { return trim(key).size() > 5; }

// The randomness comes entirely from the 32 bytes drawn; the hash turns them into 64 hexadecimal
// digits, so with "sk-" the key has 67 characters and passes is_usable_sync_key(). A failed draw
// gives an error, because a key from an unfilled buffer could be predictable.
core::Result<std::string> generate_sync_key() {
  std::array<unsigned char, 32> seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) {
    return std::unexpected(err("cloudKeyUnavailable", "无法生成同步密钥：系统随机数不可用"));
  }
  return "sk-" + core::sha256_hex(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
}

CloudApi::CloudApi(std::string base, platform::CredentialStore& keyring) : base_(std::move(base)), keyring_(keyring) {}

// Returns the error to report, or nothing when the address may be used. exchange() asks before it
// builds the request, so no code, token or key is sent to an address that is turned down.
std::optional<core::AppError> CloudApi::refuse_address() const {
  // An address that does not parse fails when sent, as the transport's error.
  auto parsed = net::parse_absolute_url(base_);
  if (parsed && !net::is_token_safe_address(*parsed))
    return err("syncServerInsecure", std::string(sync::remote::kInsecureCloudAddressText));
  return std::nullopt;
}

// Succeeds with a reply of any status, and with an oversized or broken body, and leaves the
// judging to the caller: avatar_get() depends on seeing the 404. An error here means the request
// was refused or the transport failed.
std::expected<net::HttpResponse, core::AppError> CloudApi::exchange(std::string method, std::string_view path,
                                                                    const std::optional<std::string>& token,
                                                                    std::optional<std::string> body) {
  if (auto refused = refuse_address()) return std::unexpected(*refused);
  net::HttpRequest request{std::move(method), base_ + std::string(path), {},
                           std::move(body),   kMaxAnswerBytes,           sync::remote::kMaxErrorBodyBytes};
  // The bodies are the service's alone (an e-mail code, the sync key) and so
  // are the answers (a token, the key, the account): a redirect elsewhere,
  // where the token would not even go, is refused before anything is sent.
  request.redirects_within_origin = true;
  if (token) {
    std::string authorization = "Bearer " + *token;
    // A line break inside a stored token would end the header and begin another, so the finished
    // value is checked before it is added.
    if (!net::is_header_value(authorization)) {
      return std::unexpected(err("syncTokenInvalid", "登录凭证包含非法字符，请重新登录"));
    }
    request.headers.emplace_back("Authorization", std::move(authorization));
  }
  if (request.body) request.headers.emplace_back("Content-Type", "application/json");
  net::HttpClient client(std::chrono::seconds(15), std::chrono::seconds(30), 5);
  if (!client.usable()) return std::unexpected(err("cloudClientUnavailable", "无法创建网络客户端：libcurl"));
  auto reply = client.send(request);
  if (!reply) return std::unexpected(sync::remote::cloud_transport_error(reply.error()));
  return std::move(*reply);
}

// Turns a reply into a T in a fixed order: transport, status, size, JSON, record. The status comes
// before the size so that an oversized error page is still reported by its status.
template <class T>
core::Result<T> CloudApi::response(std::string method, std::string_view path, const std::optional<std::string>& token,
                                   std::optional<std::string> body, std::string_view label,
                                   json::Result<T> (*reader)(const Value&)) {
  auto reply = exchange(std::move(method), path, token, std::move(body));
  if (!reply) return std::unexpected(reply.error());
  if (!is_2xx(reply->status)) return std::unexpected(status_error(*reply, label));
  if (reply->body_too_large) return std::unexpected(too_large(label));
  const std::string text = body_text(*reply);
  auto parsed = json::parse(text);
  // A parse failure and a record failure end up in the same Result, so both are reported by the
  // one message below.
  json::Result<T> record = parsed ? reader(*parsed) : json::Result<T>(std::unexpected(parsed.error()));
  if (!record) {
    return std::unexpected(
        err("cloudBadResponse", fmt::format("{}：服务器返回无法解析（{}）", label, record.error().to_string())));
  }
  return std::move(*record);
}

core::Status CloudApi::send_code(const std::string& email) {
  // No token is sent, since the user is not logged in yet.
  auto r = response<Value>("POST", "/api/auth/send-code", std::nullopt, one_member_body("email", email), "发送验证码",
                           &read_any_json);
  if (!r) return std::unexpected(r.error());
  return {};
}

// `device_key_belongs_here` says that the passphrase in the keyring came from this same account.
// It decides whether that passphrase may seed the escrow, whether a failed key fetch can be
// tolerated, and whether the old token returns when storing the key fails.
core::Result<LoginResponse> CloudApi::login(const std::string& email, const std::string& code,
                                            const std::string& device_name, const std::string& platform,
                                            bool device_key_belongs_here) {
  json::Writer w;
  w.begin_object();
  w.field("code", code);
  w.key("device").begin_object().field("name", device_name).field("platform", platform).end_object();
  w.field("email", email);
  w.end_object();
  auto login =
      response<LoginResponse>("POST", "/api/auth/verify", std::nullopt, w.take(), "登录", &read_login_response);
  if (!login) return std::unexpected(login.error());
  // The key is fetched before anything is stored: a log-in that ends midway
  // (the application killed while the service is slow to answer) then leaves
  // the device as it was, instead of this account's token beside the
  // passphrase of the account before it, which the next account read would
  // seed this account's empty escrow with.
  auto key = fetch_or_seed_sync_key(login->token, device_key_belongs_here);
  if (!key) {
    core::log_line(fmt::format("fetch_or_seed_sync_key failed: {}", key.error().message));
    // Without the account's own key the passphrase left on the device belongs
    // to another account (or to WebDAV): logged in with it, the device would
    // encrypt this account's notes with it. The log-in is then refused.
    if (!device_key_belongs_here) return std::unexpected(key.error());
  }
  // Read before the next write replaces it, as it is needed for the way back below.
  const std::optional<std::string> previous_token = sync::read_sync_secret(keyring_, sync::kCloudTokenEntry);
  if (auto stored = sync::write_sync_secret(keyring_, sync::kCloudTokenEntry, login->token); !stored) {
    return std::unexpected(stored.error());
  }
  // Reached without a key only when the device's passphrase is this account's own: the log-in
  // stands, the passphrase stays as it is, and account() tries the escrow again.
  if (!key) return login;
  if (auto stored = sync::write_sync_secret(keyring_, sync::kPassphraseEntry, *key); !stored) {
    // The passphrase before stays: for another account the token stored before is put back.
    if (!device_key_belongs_here) {
      if (previous_token) {
        (void)sync::write_sync_secret(keyring_, sync::kCloudTokenEntry, *previous_token);
      } else {
        // There was no token before, so going back means having none, rather than the new
        // account's token beside another account's passphrase.
        sync::clear_cloud_token(keyring_);
      }
    }
    return std::unexpected(stored.error());
  }
  return login;
}

// The escrow is checked at each account read, which makes up for a seeding that failed at log-in.
// Its failure is only logged, so the account can still be shown, and the key obtained is not
// written to the keyring here. Passing true treats the device's passphrase as this account's,
// which holds because login() refuses or undoes a log-in that would leave another account's
// passphrase in place.
core::Result<CloudAccountView> CloudApi::account(const std::string& token) {
  if (auto key = fetch_or_seed_sync_key(token, true); !key) {
    core::log_line(fmt::format("cloud_account seed key failed: {}", key.error().message));
  }
  auto user = response<UserPayload>("GET", "/api/me", token, std::nullopt, "读取账号信息", &read_me_response);
  if (!user) return std::unexpected(user.error());
  auto devices = response<std::vector<DevicePayload>>("GET", "/api/devices", token, std::nullopt, "读取设备列表",
                                                      &read_devices_response);
  if (!devices) return std::unexpected(devices.error());
  return CloudAccountView{std::move(*user), std::move(*devices)};
}

core::Status CloudApi::remove_device(const std::string& id, const std::string& token) {
  // The id is encoded so that characters with a meaning in a URL cannot change the path.
  auto reply = exchange("DELETE", "/api/devices/" + core::percent_encode(id), token, std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  // The status alone decides; the body is not parsed, so an empty answer is a success here, unlike
  // in calls through response().
  if (is_2xx(reply->status)) return {};
  return std::unexpected(status_error(*reply, "移除设备"));
}

// Returns the nickname the service answers with, which may be none, rather than the one sent.
core::Result<std::optional<std::string>> CloudApi::set_nickname(const std::string& token, const std::string& nickname) {
  return response<std::optional<std::string>>("PATCH", "/api/me/nickname", token, one_member_body("nickname", nickname),
                                              "修改昵称", &read_nickname_response);
}

core::Result<std::optional<std::string>> CloudApi::avatar_get(const std::string& token) {
  auto reply = exchange("GET", "/api/user/avatar", token, std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  // No avatar is a normal state and not an error, so this test must come before the general one
  // for 2xx.
  if (reply->status == 404) return std::optional<std::string>{};
  if (!is_2xx(reply->status))
    return std::unexpected(sync::remote::cloud_store_error(reply->status, "读取头像", std::nullopt));
  if (reply->body_too_large) return std::unexpected(err("cloudBadResponse", "头像数据异常（体积过大）"));
  // Without this check a picture cut off midway would be encoded and returned as if it were whole.
  if (reply->body_failed) {
    return std::unexpected(sync::remote::cloud_transport_error(net::HttpFailure{
        reply->body_timed_out ? net::HttpFailure::timeout : net::HttpFailure::other, reply->body_error}));
  }
  // Base64 makes 4 characters of every 3 bytes, so a picture at the limit of 4194304 bytes becomes
  // 5592408 characters plus the prefix.
  return std::optional<std::string>("data:image/jpeg;base64," + core::base64_encode(reply->body));
}

core::Status CloudApi::avatar_upload(const std::string& token, const std::string& data_url) {
  auto r =
      response<Value>("PUT", "/api/user/avatar", token, one_member_body("data", data_url), "上传头像", &read_any_json);
  if (!r) return std::unexpected(r.error());
  return {};
}

core::Result<std::string> CloudApi::rev(const std::string& token) {
  return response<std::string>("GET", "/api/cloud/rev", token, std::nullopt, "读取云端版本", &read_rev_response);
}

core::Result<std::optional<std::string>> CloudApi::read_key(const std::string& token) {
  return response<std::optional<std::string>>("GET", "/api/cloud/key", token, std::nullopt, "读取同步密钥",
                                              &read_key_response);
}

// Returns the key the service holds, or else settles on one, uploads it and reads it back. The
// keyring is only read here; storing the result is left to login().
core::Result<std::string> CloudApi::fetch_or_seed_sync_key(const std::string& token, bool device_key_belongs_here) {
  auto held = read_key(token);
  // A failed read must stop here: taken for an empty escrow, it would lead to uploading a new key
  // over one the service may already hold.
  if (!held) return std::unexpected(held.error());
  // A held value too short to be usable is treated like none and gets replaced.
  if (*held && is_usable_sync_key(**held)) return std::move(**held);

  std::string chosen;
  std::optional<std::string> device =
      device_key_belongs_here ? sync::read_sync_secret(keyring_, sync::kPassphraseEntry) : std::nullopt;
  if (device && is_usable_sync_key(*device)) {
    chosen = std::move(*device);
  } else {
    auto generated = generate_sync_key();
    if (!generated) return std::unexpected(generated.error());
    chosen = std::move(*generated);
  }
  // A 2xx answer that is not JSON (a proxy's page, say) is no sign that the
  // service kept the key: the key is then not taken.
  auto put =
      response<Value>("PUT", "/api/cloud/key", token, one_member_body("key", chosen), "上传同步密钥", &read_any_json);
  if (!put) return std::unexpected(put.error());
  // Another first device may have written its key in the meantime: the
  // service's value wins. The upload was taken, so a read that fails here
  // leaves the chosen key, which the escrow holds unless such a device wrote
  // over it (a first sync then finds the escrow holding another key and stops).
  auto stored = read_key(token);
  if (stored && *stored && is_usable_sync_key(**stored)) return std::move(**stored);
  return chosen;
}

core::Status cloud_send_code(platform::CredentialStore& keyring, const std::string& email) {
  // The address is worked out as in cloud_login(), so the code is requested from the service that
  // later verifies it, as long as the configuration stays the same between the two.
  return CloudApi(cloud_base_url(), keyring).send_code(email);
}

core::Result<CloudAccountView> cloud_login(platform::CredentialStore& keyring, const std::string& email,
                                           const std::string& code, const std::string& device_name,
                                           const std::string& platform) {
  // Taken before the log-in, because the update below overwrites the provider and account that the
  // comparison needs.
  const sync::SyncConfig before = sync::load_sync_config();
  const std::string base = cloud_base_url(before);
  // The device passphrase seeds an empty escrow only for the account it came from.
  const bool same = before.provider == sync::SyncProvider::cloud && same_account(before.account, email);
  CloudApi api(base, keyring);
  auto login = api.login(email, code, device_name, platform, same);
  // Leaving here keeps the configuration untouched, so a refused log-in does not switch the device
  // away from its present provider.
  if (!login) return std::unexpected(login.error());
  auto saved = sync::update_sync_config([&](sync::SyncConfig& config) {
    // Must come before the provider is set. While that is still WebDAV, the address falls back to
    // the built-in one; after the switch, the WebDAV server's own address could be kept as the
    // cloud service's.
    config.server_url = cloud_base_url(config);
    config.provider = sync::SyncProvider::cloud;
    config.account = email;
  });
  if (!saved) return std::unexpected(saved.error());
  return api.account(login->token);
}

core::Result<CloudAccountView> cloud_account(platform::CredentialStore& keyring) {
  return with_cloud_token<CloudAccountView>(keyring,
                                            [](CloudApi& api, const std::string& token) { return api.account(token); });
}

// The configuration is not changed here and still names the account, so logging in again with the
// same e-mail counts as the same account in cloud_login().
void cloud_logout(platform::CredentialStore& keyring) { sync::clear_cloud_token(keyring); }

}  // namespace zv::cloud
