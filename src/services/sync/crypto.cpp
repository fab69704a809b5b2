// PBKDF2's rounds use SHA-256's one-block compression, which OpenSSL 3 still
// has but marks as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "services/sync/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/digest.h"
#include "services/images/image_store.h"
#include "services/sync/remote/remote_store.h"

namespace zv::sync {

namespace {

constexpr std::size_t kNonceLen = 12;
constexpr std::size_t kTagLen = 16;
// The nonce starts right after the magic and the body at byte 24, so the magic must be 12 bytes
// long to fit with the 12-byte nonce.
constexpr std::size_t kHeaderLen = 24;  // magic and nonce
constexpr std::uint64_t kGcmLimit = std::uint64_t{1} << 36;

core::AppError err(std::string_view code, std::string message) { return core::new_app_error(code, message); }

core::AppError decrypt_failed() { return err("syncDecryptFailed", "解密失败：同步口令不对，或云端数据已损坏"); }

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    // The system's random source failing is not recoverable: no salt or nonce
    // may ever be predictable.
    std::abort();
  }
  return out;
}

// Frees the context on every return path. The pointer is null when allocation failed, so users
// test it before the first EVP call.
struct CipherCtx {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
};

const auto* uc(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// One remembered derivation: the digest of its inputs and its keys. Kept in
// memory only, so that runs with an unchanged passphrase and kdf.json do not
// pay the derivation again.
struct KeyCache {
  // Guards both fields below, which must change together. There is one entry: a derivation with
  // other inputs replaces it.
  std::mutex mutex;
  std::array<unsigned char, 32> input_digest{};
  std::optional<SyncKeys> keys;
};

KeyCache& key_cache() {
  static KeyCache cache;
  return cache;
}

// The lengths go in front so that different splits cannot give the same input: salt "ab" with
// passphrase "c" and salt "a" with "bc" would otherwise both end in "abc". The joined buffer holds
// the passphrase and is wiped after hashing.
std::array<unsigned char, 32> derivation_digest(std::string_view passphrase, std::uint32_t iterations,
                                                std::string_view salt) {
  std::string input = fmt::format("{}\n{}\n{}\n", iterations, salt.size(), passphrase.size());
  input.append(salt);
  input.append(passphrase);
  std::array<unsigned char, 32> digest{};
  SHA256(uc(input), input.size(), digest.data());
  OPENSSL_cleanse(input.data(), input.size());
  return digest;
}

// One 32-byte block of PBKDF2-HMAC-SHA256 (RFC 8018's F(P, S, c, i)),
// from SHA-256 states already keyed with the inner and outer pads. Every
// round after the first hashes 32 bytes after one keyed block, so its
// message is one block with fixed padding: each round is two compressions
// of those blocks, without the digest's finishing and copying.
class Pbkdf2Block {
 public:
  explicit Pbkdf2Block(std::string_view passphrase) {
    std::array<unsigned char, kBlock> key{};
    // HMAC wants a key of exactly one 64-byte block: a longer passphrase is replaced by its
    // 32-byte digest, a shorter one is kept, and zeros fill the rest in both cases.
    if (passphrase.size() > key.size()) {
      SHA256(uc(passphrase), passphrase.size(), key.data());
    } else {
      std::copy(passphrase.begin(), passphrase.end(), key.begin());
    }
    std::array<unsigned char, kBlock> pad{};
    for (std::size_t i = 0; i < key.size(); ++i) pad[i] = key[i] ^ 0x36;
    // Each pad fills one whole block, so the state saved here has already compressed it. Every
    // round starts from a copy of these states and need not hash the passphrase again. A failure
    // stays in ok_ and makes derive return false.
    ok_ = SHA256_Init(&inner_) == 1 && SHA256_Update(&inner_, pad.data(), pad.size()) == 1;
    for (std::size_t i = 0; i < key.size(); ++i) pad[i] = key[i] ^ 0x5c;
    ok_ = ok_ && SHA256_Init(&outer_) == 1 && SHA256_Update(&outer_, pad.data(), pad.size()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(pad.data(), pad.size());
  }
  ~Pbkdf2Block() {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
  }
  // A copy would be a second set of passphrase-derived states in memory.
  Pbkdf2Block(const Pbkdf2Block&) = delete;
  Pbkdf2Block& operator=(const Pbkdf2Block&) = delete;

  // Block `index` (from 1) into `out`; false when the digest failed.
  bool derive(std::string_view salt, std::uint32_t iterations, std::uint32_t index, unsigned char* out) {
    // The block number goes in as four big-endian bytes: block 2 is 00 00 00 02.
    const unsigned char be[4] = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                                 static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
    // U1 = HMAC(P, S || INT(i)), of a salt of any length.
    SHA256_CTX work = inner_;
    std::array<unsigned char, kBlock> inner_block{}, outer_block{};
    // The names cross over here: outer_block receives the inner digest because it is the message
    // for the outer hash, and inner_block then receives U1, the message for the next round's inner
    // hash.
    bool ok = ok_ && SHA256_Update(&work, salt.data(), salt.size()) == 1 && SHA256_Update(&work, be, 4) == 1 &&
              SHA256_Final(outer_block.data(), &work) == 1;
    work = outer_;
    ok = ok && SHA256_Update(&work, outer_block.data(), kDigest) == 1 && SHA256_Final(inner_block.data(), &work) == 1;
    // The output starts as U1 and later rounds are XORed into it, so with one iteration it is the
    // finished block.
    std::copy_n(inner_block.begin(), kDigest, out);
    // Each later U is HMAC(P, U): the digest in the first 32 bytes of a block
    // whose padding tells SHA-256 of 96 bytes (the keyed block and these 32).
    for (auto* block : {&inner_block, &outer_block}) {
      // The padding is written once and lasts through all rounds, because compress overwrites only
      // the first 32 bytes of a block. Bytes 62 and 63 read 0x0300, which is 768.
      std::fill(block->begin() + kDigest, block->end(), 0);
      (*block)[kDigest] = 0x80;
      (*block)[kBlock - 2] = 0x03;  // 768 bits, big-endian
    }
    // Starts at 1 because U1 is already done: 1000 iterations make 999 passes here.
    for (std::uint32_t i = 1; ok && i < iterations; ++i) {
      compress(inner_, inner_block.data(), outer_block.data());
      compress(outer_, outer_block.data(), inner_block.data());
      for (std::size_t j = 0; j < kDigest; ++j) out[j] ^= inner_block[j];
    }
    OPENSSL_cleanse(&work, sizeof work);
    OPENSSL_cleanse(inner_block.data(), inner_block.size());
    OPENSSL_cleanse(outer_block.data(), outer_block.size());
    return ok;
  }

 private:
  static constexpr std::size_t kBlock = SHA256_CBLOCK;
  static constexpr std::size_t kDigest = SHA256_DIGEST_LENGTH;

  // The digest of the keyed state and one more block into the first 32 bytes of `digest`.
  static void compress(const SHA256_CTX& keyed, const unsigned char* block, unsigned char* digest) {
    // Works on a copy, since the keyed state must stay as it was for the next round.
    SHA256_CTX state = keyed;
    // This call adds no padding or length of its own, so the block must already carry both.
    SHA256_Transform(&state, block);
    for (std::size_t w = 0; w < 8; ++w) {
      // SHA-256 gives its state words out big-endian: 0x01020304 becomes the bytes 01 02 03 04.
      const std::uint32_t h = state.h[w];
      digest[4 * w] = static_cast<unsigned char>(h >> 24);
      digest[4 * w + 1] = static_cast<unsigned char>(h >> 16);
      digest[4 * w + 2] = static_cast<unsigned char>(h >> 8);
      digest[4 * w + 3] = static_cast<unsigned char>(h);
    }
  }

  SHA256_CTX inner_{};
  SHA256_CTX outer_{};
  bool ok_ = true;
};

// 64 bytes of PBKDF2-HMAC-SHA256: its two blocks do not depend on each
// other, so the second is derived on a thread of its own while this one
// derives the first (one after the other when no thread can be had).
bool pbkdf2_sha256_64(std::string_view passphrase, std::string_view salt, std::uint32_t iterations,
                      std::array<unsigned char, 64>& out) {
  bool second_ok = false;
  // Each block writes its own half of out and builds its own keyed states, so the two threads
  // share no data that either changes.
  auto second = [&] { second_ok = Pbkdf2Block(passphrase).derive(salt, iterations, 2, out.data() + 32); };
  std::thread beside;
  try {
    beside = std::thread(second);
  } catch (const std::system_error&) {
    second();
  }
  const bool first_ok = Pbkdf2Block(passphrase).derive(salt, iterations, 1, out.data());
  // second_ok and the upper half of out may be read only after this join. The thread is not
  // joinable when the fallback above ran the work in place.
  if (beside.joinable()) beside.join();
  return first_ok && second_ok;
}

}  // namespace

// Each call draws a new 32-byte salt, so equal passphrases in separate setups give different keys.
// Zero iterations become 1, just as derive_sync_key reads them.
KdfParams kdf_params_new(std::uint32_t iterations) {
  return KdfParams{std::string(kKdfAlgorithm), iterations == 0 ? 1u : iterations,
                   services::base64_encode(random_bytes(32))};
}

core::Result<SyncKeys> derive_sync_key(std::string_view passphrase, const KdfParams& params) {
  if (passphrase.empty()) return std::unexpected(err("syncPassphraseEmpty", "请先设置同步口令"));
  if (params.algorithm != kKdfAlgorithm) {
    return std::unexpected(err("syncKdfUnsupported", "不支持的密钥派生算法：" + params.algorithm));
  }
  auto salt = services::base64_decode(params.salt);
  if (!salt) return std::unexpected(err("syncKdfParamsInvalid", "远端保存的密钥参数已损坏（salt 不是合法 base64）"));
  if (salt->empty()) return std::unexpected(err("syncKdfParamsInvalid", "远端保存的密钥参数已损坏（salt 为空）"));
  // The parameters can come from the server, so the count is capped before any work: each
  // iteration costs time, and a huge count would keep the run busy for very long.
  if (params.iterations > kMaxKdfIterations) {
    return std::unexpected(
        err("syncKdfParamsInvalid",
            fmt::format("远端保存的密钥参数不可用（迭代次数 {} 超过上限 {}）", params.iterations, kMaxKdfIterations)));
  }
  const std::uint32_t iterations = params.iterations == 0 ? 1 : params.iterations;

  // Made from the adjusted count, so stored counts of 0 and 1 share one cache entry, as they give
  // the same keys.
  const auto digest = derivation_digest(passphrase, iterations, *salt);
  KeyCache& cache = key_cache();
  {
    std::lock_guard guard(cache.mutex);
    // The optional, not the zeroed digest, tells whether there is an entry. The lock is dropped
    // before the slow derivation, so two threads may derive the same keys at once; both get equal
    // results and the later one is stored.
    if (cache.keys && CRYPTO_memcmp(cache.input_digest.data(), digest.data(), digest.size()) == 0) return *cache.keys;
  }
  std::array<unsigned char, 64> out{};
  if (!pbkdf2_sha256_64(passphrase, *salt, iterations, out)) {
    return std::unexpected(err("syncKdfParamsInvalid", "密钥派生失败"));
  }
  SyncKeys keys;
  // The first PBKDF2 block encrypts objects and the second names them, so neither use exposes the
  // other's key.
  std::copy(out.begin(), out.begin() + 32, keys.cipher_key.begin());
  std::copy(out.begin() + 32, out.end(), keys.id_key.begin());
  OPENSSL_cleanse(out.data(), out.size());
  std::lock_guard guard(cache.mutex);
  cache.input_digest = digest;
  cache.keys = keys;
  return keys;
}

// Builds magic, nonce, ciphertext and tag in one buffer: 100 bytes of plaintext give 24 + 100 + 16
// = 140, and an empty plaintext gives 40. The caller must never use a nonce twice with the same
// key, since AES-GCM then loses both secrecy and integrity.
core::Result<std::string> encrypt_sync_object_with_nonce(const SyncKeys& keys, std::string_view plaintext,
                                                         std::string_view nonce) {
  if (plaintext.size() > kGcmLimit || nonce.size() != kNonceLen) {
    return std::unexpected(err("syncEncryptFailed", "数据加密失败"));
  }
  std::string out;
  out.resize(kHeaderLen + plaintext.size() + kTagLen);
  std::copy(kObjectMagic.begin(), kObjectMagic.end(), out.begin());
  std::copy(nonce.begin(), nonce.end(), out.begin() + kObjectMagic.size());
  auto* body = reinterpret_cast<unsigned char*>(out.data()) + kHeaderLen;
  CipherCtx c;
  int len = 0;
  // The order matters: the cipher is chosen first, then the nonce length, then key and nonce. The
  // label goes in with a null output, so it is covered by the tag but not stored, and decryption
  // must supply the same one.
  bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx.get(), nullptr, nullptr, keys.cipher_key.data(), uc(nonce)) == 1 &&
            EVP_EncryptUpdate(c.ctx.get(), nullptr, &len, uc(kAssociatedDataLabel),
                              static_cast<int>(kAssociatedDataLabel.size())) == 1;
  std::size_t done = 0;
  // EVP lengths are int: feed large plaintexts in pieces.
  while (ok && done < plaintext.size()) {
    // GCM output is as long as its input, so one offset serves both buffers. Pieces of at most 1
    // GiB fit an int: 2.5 GiB takes three calls.
    const std::size_t piece = std::min<std::size_t>(plaintext.size() - done, 1u << 30);
    ok = EVP_EncryptUpdate(c.ctx.get(), body + done, &len, uc(plaintext) + done, static_cast<int>(piece)) == 1;
    done += static_cast<std::size_t>(len);
  }
  // The tag exists only after the final call, which adds no bytes of its own in GCM.
  ok = ok && EVP_EncryptFinal_ex(c.ctx.get(), body + done, &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, body + plaintext.size()) == 1;
  if (!ok) return std::unexpected(err("syncEncryptFailed", "数据加密失败"));
  return out;
}

// The nonce is drawn afresh, so encrypting the same content twice gives different bytes;
// sync_object_id is what stays equal for equal content.
core::Result<std::string> encrypt_sync_object(const SyncKeys& keys, std::string_view plaintext) {
  return encrypt_sync_object_with_nonce(keys, plaintext, random_bytes(kNonceLen));
}

core::Result<std::string> decrypt_sync_object(const SyncKeys& keys, std::string_view object) {
  if (object.size() < kHeaderLen) return std::unexpected(err("syncDecryptFailed", "云端文件不完整（长度不足）"));
  // Checked before the full minimum length, so an object in another format is reported as an
  // unsupported version and not as a wrong passphrase.
  if (object.substr(0, kObjectMagic.size()) != kObjectMagic) {
    return std::unexpected(err("syncObjectVersionUnsupported", "云端文件版本不受支持，可能来自更新的青禾笔记版本"));
  }
  if (object.size() < kObjectOverhead || object.size() - kHeaderLen > kGcmLimit + kTagLen) {
    return std::unexpected(decrypt_failed());
  }
  const std::string_view nonce = object.substr(kObjectMagic.size(), kNonceLen);
  // The slice relies on the overhead being header plus tag, 24 + 16 = 40: a 140-byte object leaves
  // 100 bytes of ciphertext.
  const std::string_view cipher = object.substr(kHeaderLen, object.size() - kObjectOverhead);
  // Copied because the control call that sets the tag takes a pointer to writable memory.
  std::string tag(object.substr(object.size() - kTagLen));
  std::string out(cipher.size(), '\0');
  auto* plain = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx c;
  int len = 0;
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx.get(), nullptr, nullptr, keys.cipher_key.data(), uc(nonce)) == 1 &&
            EVP_DecryptUpdate(c.ctx.get(), nullptr, &len, uc(kAssociatedDataLabel),
                              static_cast<int>(kAssociatedDataLabel.size())) == 1;
  std::size_t done = 0;
  while (ok && done < cipher.size()) {
    const std::size_t piece = std::min<std::size_t>(cipher.size() - done, 1u << 30);
    ok = EVP_DecryptUpdate(c.ctx.get(), plain + done, &len, uc(cipher) + done, static_cast<int>(piece)) == 1;
    done += static_cast<std::size_t>(len);
  }
  // OpenSSL compares the tag in constant time.
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1 &&
       EVP_DecryptFinal_ex(c.ctx.get(), plain + done, &len) == 1;
  if (!ok) {
    // The plaintext was written before the tag could be checked. On a mismatch it is unproven
    // data, so it is wiped and the caller gets only the error.
    OPENSSL_cleanse(out.data(), out.size());
    return std::unexpected(decrypt_failed());
  }
  return out;
}

// The verifier is a known label encrypted when the key file was made. Any decryption failure,
// whatever its own code, comes out as a passphrase mismatch, and the decrypted label must match as
// well.
core::Status verify_sync_passphrase(const SyncKeys& keys, std::string_view verifier) {
  auto plain = decrypt_sync_object(keys, verifier);
  if (!plain) return std::unexpected(err("syncPassphraseMismatch", "同步口令不正确：云端的数据是用另一个口令加密的"));
  if (*plain != kKeyCheckLabel) return std::unexpected(err("syncPassphraseMismatch", "同步口令不正确"));
  return {};
}

// Equal content under equal keys gives an equal id, and without id_key nobody can test guessed
// content against an id. The first 16 of the 32 MAC bytes become 32 lowercase hex digits, the form
// is_object_id accepts.
std::string sync_object_id(const SyncKeys& keys, std::string_view content) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  HMAC(EVP_sha256(), keys.id_key.data(), static_cast<int>(keys.id_key.size()), uc(content), content.size(), mac,
       &mac_len);
  return core::hex_lower(std::span<const unsigned char>(mac, 16));
}

// Uppercase digits are refused, because sync_object_id never produces them.
bool is_object_id(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

namespace {

const json::RecordSpec<KdfParams>& kdf_params_spec() {
  static const json::RecordSpec<KdfParams> spec{
      "KdfParams",
      {
          json::field_of<KdfParams, std::string>("algorithm", &KdfParams::algorithm, true, &json::read_string),
          json::field_of<KdfParams, std::uint32_t>("iterations", &KdfParams::iterations, true, &json::read_u32),
          json::field_of<KdfParams, std::string>("salt", &KdfParams::salt, true, &json::read_string),
      },
      3,
  };
  return spec;
}

// Gives the nested record the reader signature that the "params" field below needs.
json::Result<KdfParams> read_kdf_params(const json::Value& v) { return json::read_record(v, kdf_params_spec()); }

const json::RecordSpec<RemoteKdf>& remote_kdf_spec() {
  static const json::RecordSpec<RemoteKdf> spec{
      "RemoteKdf",
      {
          json::field_of<RemoteKdf, std::uint32_t>("version", &RemoteKdf::version, true, &json::read_u32),
          json::field_of<RemoteKdf, KdfParams>("params", &RemoteKdf::params, true, &read_kdf_params),
          json::field_of<RemoteKdf, std::string>("verifier", &RemoteKdf::verifier, true, &json::read_string),
      },
      3,
  };
  return spec;
}

// This file is plain JSON, since its salt and iteration count are needed before there is a key to
// decrypt anything with.
constexpr std::string_view kKdfFile = "kdf.json";

// Reads kdf.json as it is on the server, and the keys it gives.
core::Result<SyncKeys> keys_from_remote_kdf(std::string_view text, std::string_view passphrase, std::string* salt_out) {
  auto kdf = parse_remote_kdf(text);
  if (!kdf) {
    return std::unexpected(err("syncKdfParamsInvalid", "云端密钥参数无法解析：" + kdf.error().to_string()));
  }
  // Set before the passphrase is tested, so the caller has the salt even when derivation or the
  // check fails.
  if (salt_out != nullptr) *salt_out = kdf->params.salt;
  auto keys = derive_sync_key(passphrase, kdf->params);
  if (!keys) return keys;
  auto verifier = services::base64_decode(kdf->verifier);
  if (!verifier) return std::unexpected(err("syncKdfParamsInvalid", "云端密钥校验信息已损坏"));
  // Derivation succeeds with any non-empty passphrase; only this check shows whether the keys are
  // the ones the remote data uses.
  if (auto checked = verify_sync_passphrase(*keys, *verifier); !checked) return std::unexpected(checked.error());
  return keys;
}

}  // namespace

// The output depends on the record alone, which lets prepare_sync_key compare whole texts to see
// whether its own file is in place.
std::string write_remote_kdf(const RemoteKdf& kdf) {
  json::Writer w(json::Style::pretty);
  w.begin_object();
  w.field("version", kdf.version);
  w.key("params").begin_object();
  w.field("algorithm", kdf.params.algorithm);
  w.field("iterations", kdf.params.iterations);
  w.field("salt", kdf.params.salt);
  w.end_object();
  w.field("verifier", kdf.verifier);
  w.end_object();
  return w.take();
}

json::Result<RemoteKdf> parse_remote_kdf(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return json::read_record(*value, remote_kdf_spec());
}

// Takes the keys from the server's file if there is one, else creates it. A failed download ends
// the call and is never taken for an absent file, which would lead to a second key set beside
// existing data.
core::Result<SyncKeys> prepare_sync_key(remote::RemoteStore& store, std::string_view passphrase,
                                        std::optional<std::uint32_t> iterations, std::string* salt_out,
                                        const std::function<core::Status()>& may_create,
                                        std::optional<std::string>* tag_out) {
  auto existing = store.download(kKdfFile, remote::kMaxKdfFileBytes);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) {
    if (tag_out != nullptr) *tag_out = (*existing)->etag;
    return keys_from_remote_kdf((*existing)->content, passphrase, salt_out);
  }
  // Asked only when the file is absent, and before a salt is drawn or anything is uploaded, so a
  // refusal leaves the server unchanged.
  if (may_create) {
    if (auto allowed = may_create(); !allowed) return std::unexpected(allowed.error());
  }

  RemoteKdf kdf;
  kdf.params = kdf_params_new(iterations.value_or(kDefaultKdfIterations));
  auto keys = derive_sync_key(passphrase, kdf.params);
  if (!keys) return keys;
  // Encrypting the label with the new keys gives later devices something to test their passphrase
  // on.
  auto verifier = encrypt_sync_object(*keys, kKeyCheckLabel);
  if (!verifier) return std::unexpected(verifier.error());
  kdf.verifier = services::base64_encode(*verifier);
  const std::string mine = write_remote_kdf(kdf);
  auto created = store.upload_new(kKdfFile, mine);
  if (!created) return std::unexpected(created.error());
  // Read back either way: a server may check "absent" and write without
  // holding anything between the two (Apache does), so another first device
  // can pass the same check and write over this one. What is there now is
  // the key set every device takes.
  auto there = store.download(kKdfFile, remote::kMaxKdfFileBytes);
  if (!there) return std::unexpected(there.error());
  if (!*there) return std::unexpected(err("syncKdfParamsInvalid", "云端密钥参数无法解析：kdf.json 已被移走"));
  // Taken from the copy just read back, so the tag belongs to the same content the keys come from.
  if (tag_out != nullptr) *tag_out = (*there)->etag;
  // The random salt makes two devices' files differ even with equal passphrases, so equal text
  // means this file won and its keys hold. Otherwise the keys come from the other file, and a
  // different passphrase on this device fails there as a mismatch.
  if (*created && (*there)->content == mine) {
    if (salt_out != nullptr) *salt_out = kdf.params.salt;
    return keys;
  }
  return keys_from_remote_kdf((*there)->content, passphrase, salt_out);
}

}  // namespace zv::sync
