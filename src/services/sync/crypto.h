// End-to-end encryption of everything a sync run stores remotely.
//
// Keys come from the passphrase by PBKDF2-HMAC-SHA256 with the parameters of
// the remote kdf.json; every object (content, manifest, verifier) is
//   "ZINDLE-SYNC1" | 12-byte nonce | AES-256-GCM ciphertext | 16-byte tag
// and a file's object id is the first 16 bytes of HMAC-SHA256 over its
// content, in lower-case hex. Functions are pure apart from the secure random
// source and the in-memory key cache; any thread may call them. Keys are never
// written anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/json/json.h"

namespace zv::sync {

namespace remote {
class RemoteStore;
}

inline constexpr std::string_view kObjectMagic = "ZINDLE-SYNC1";
inline constexpr std::string_view kKdfAlgorithm = "pbkdf2-hmac-sha256";
inline constexpr std::uint32_t kDefaultKdfIterations = 600000;
// The most rounds a derivation runs: kdf.json comes from the server, and a
// count near 2^32 would hold every run for hours.
inline constexpr std::uint32_t kMaxKdfIterations = 10'000'000;
// The plaintext of every verifier and the associated data of every object;
// fixed for all devices that share a remote folder.
inline constexpr std::string_view kKeyCheckLabel = "zindle-vellix-keycheck-1";
inline constexpr std::string_view kAssociatedDataLabel = "zindle-sync-v1";
// The bytes an object adds to its plaintext.
inline constexpr std::size_t kObjectOverhead = 40;

struct SyncKeys {
  std::array<unsigned char, 32> cipher_key{};
  std::array<unsigned char, 32> id_key{};
  bool operator==(const SyncKeys&) const = default;
};

struct KdfParams {
  std::string algorithm;
  std::uint32_t iterations = 0;
  std::string salt;  // base64
};

struct RemoteKdf {
  std::uint32_t version = 1;
  KdfParams params;
  std::string verifier;  // base64 of an object holding the key-check label
};

KdfParams kdf_params_new(std::uint32_t iterations);
// The keys, from the cache when the same passphrase and parameters were
// derived before in this process. More than kMaxKdfIterations rounds are
// refused (syncKdfParamsInvalid).
core::Result<SyncKeys> derive_sync_key(std::string_view passphrase, const KdfParams& params);
core::Result<std::string> encrypt_sync_object(const SyncKeys& keys, std::string_view plaintext);
// The same with a given nonce (12 bytes); for fixed vectors.
core::Result<std::string> encrypt_sync_object_with_nonce(const SyncKeys& keys, std::string_view plaintext,
                                                         std::string_view nonce);
core::Result<std::string> decrypt_sync_object(const SyncKeys& keys, std::string_view object);
core::Status verify_sync_passphrase(const SyncKeys& keys, std::string_view verifier);
std::string sync_object_id(const SyncKeys& keys, std::string_view content);
// 32 lower-case hexadecimal digits.
bool is_object_id(std::string_view id);

// Pretty JSON, no final line feed.
std::string write_remote_kdf(const RemoteKdf& kdf);
json::Result<RemoteKdf> parse_remote_kdf(std::string_view text);

// The run's key step: reads kdf.json, or creates it when absent and
// `may_create` (when given) allows it; its error ends the step. The file is
// created create-only and read back, so that two first devices end up with
// the one key set that is on the server (also when the server's create-only
// check let both through and the later write replaced the earlier).
// `salt_out`, when given, receives the salt of the key set in use, and
// `tag_out` the version tag the server gave the kdf.json read.
core::Result<SyncKeys> prepare_sync_key(remote::RemoteStore& store, std::string_view passphrase,
                                        std::optional<std::uint32_t> iterations, std::string* salt_out = nullptr,
                                        const std::function<core::Status()>& may_create = {},
                                        std::optional<std::string>* tag_out = nullptr);

}  // namespace zv::sync
