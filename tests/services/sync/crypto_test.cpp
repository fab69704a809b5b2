/*
 * Pins the sync encryption to exact bytes, so that data written by one device stays readable on
 * another. A passphrase and KdfParams go through derive_sync_key() into SyncKeys, which then
 * encrypt and decrypt objects and name them by keyed hashes. prepare_sync_key() ties this
 * together: it reads kdf.json from the store, or creates it, and checks the passphrase against the
 * verifier kept there. Expected values come from published vectors, from OpenSSL and from fixed
 * reference strings; a reference string that no longer matches means the format has changed.
 */
#include "services/sync/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "services/images/image_store.h"
#include "services/sync/remote/memory_remote_store.h"

namespace zv::sync {
namespace {

// Turns each pair of digits into one byte, so "0a0b" gives 0x0a and 0x0b. An odd last digit is
// dropped, and stoi throws on a pair such as "zz".
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string to_hex(const auto& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Reading each element as unsigned char matters for strings: a byte from 0x80 up in a signed
  // char would shift to a negative index into kHex. 0x5a gives '5', then 'a'.
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Takes the salt raw and stores it as Base64, the form KdfParams carries: "salt" becomes
// "c2FsdA==".
KdfParams params(std::string_view salt, std::uint32_t iterations) {
  return KdfParams{std::string(kKdfAlgorithm), iterations, services::base64_encode(salt)};
}

// A failed derivation is reported as a test failure, and default keys are returned so that the
// caller can go on.
SyncKeys keys_of(std::string_view passphrase, std::string_view salt = "salt", std::uint32_t iterations = 1) {
  auto k = derive_sync_key(passphrase, params(salt, iterations));
  EXPECT_TRUE(k) << k.error().message;
  return k.value_or(SyncKeys{});
}

// PBKDF2-HMAC-SHA256 with 64 bytes of output (the vectors of RFC 7914).
TEST(SyncKeyDerivation, MatchesThePublishedPbkdf2Vectors) {
  struct Case {
    std::string_view passphrase, salt;
    std::uint32_t iterations;
    std::string_view hex;
  } cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
      // A passphrase longer than SHA-256's block is hashed into the key
      // first; one of exactly a block is taken as it is (values from
      // Python's hashlib.pbkdf2_hmac).
      {"一段很长的同步口令，一段很长的同步口令，一段很长的同步口令，一段很长的同步口令，", "salt", 3,
       "1cd7d9789c418cf8b7d8fc823935a2e0d773a69ae78efd51195f76f851b87f23"
       "1cd46f7cc48ce2847dd66cb7e5c4ad0f206194d9db737c4fd53ae8335f4f8cb0"},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "NaCl", 2,
       "b9a0c11306e9147eb6c46e71f80ce02f1dc38c9e61274eb505a2b83a8f5090d6"
       "f0bbb2c83baf4634a5de70e37c9290317149541dd21188e8612aebf596ee0e00"},
      // An iteration count of 0 derives what 1 derives.
      {"passwd", "salt", 0,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
  };
  for (const auto& c : cases) {
    SyncKeys k = keys_of(c.passphrase, c.salt, c.iterations);
    // The derived bytes are split with cipher_key first and id_key after it, so joining the two in
    // that order gives the 64 bytes of the vector.
    EXPECT_EQ(to_hex(k.cipher_key) + to_hex(k.id_key), c.hex) << c.passphrase << " " << c.iterations;
  }
}

// The salt goes into the first round's message whatever its length (a
// block boundary falls inside, at or after it for the longer ones), the
// passphrase into the key; every later round is a 32-byte message: the
// derivation agrees with OpenSSL's own PBKDF2 across all of these.
TEST(SyncKeyDerivation, AgreesWithOpenSslForSaltsAndPassphrasesAroundABlock) {
  // The first round hashes the salt plus a 4-byte block number, and SHA-256 needs at least 9 more
  // bytes for its padding. A salt of 51 bytes makes 55 + 9 = 64 and just fits a block, 52 spills
  // into another, and 60 fills the block before any padding.
  for (std::size_t salt_len : {1, 16, 32, 51, 52, 55, 56, 59, 60, 63, 64, 65, 119, 120, 200}) {
    for (std::size_t pass_len : {1, 32, 63, 64, 65, 129}) {
      for (std::uint32_t iterations : {1u, 2u, 5u}) {
        std::string salt(salt_len, '\0'), passphrase(pass_len, '\0');
        // At index 73 the pattern gives 73 * 7 + 1 = 512, a zero byte, so the longer salts also
        // show that the length counts and not a terminator.
        for (std::size_t i = 0; i < salt_len; ++i) salt[i] = static_cast<char>(i * 7 + 1);
        for (std::size_t i = 0; i < pass_len; ++i) passphrase[i] = static_cast<char>('a' + i % 26);
        std::array<unsigned char, 64> expected{};
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()),
                                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                    static_cast<int>(iterations), EVP_sha256(), 64, expected.data()),
                  1);
        SyncKeys k = keys_of(passphrase, salt, iterations);
        EXPECT_EQ(to_hex(k.cipher_key) + to_hex(k.id_key), to_hex(expected))
            << "salt " << salt_len << ", passphrase " << pass_len << ", rounds " << iterations;
      }
    }
  }
}

// The first case is wrong in passphrase, algorithm and salt at once, and the passphrase is the
// error reported. The others show that the algorithm name is matched by case, that Base64 padding
// is required and that 10000001 rounds are one too many.
TEST(SyncKeyDerivation, RefusesBadInputsInOrder) {
  struct Case {
    std::string_view passphrase;
    KdfParams params;
    std::string_view code, message;
  } cases[] = {
      {"", KdfParams{"bogus", 1, "!"}, "syncPassphraseEmpty", "请先设置同步口令"},
      {"pw", KdfParams{"PBKDF2-HMAC-SHA256", 1, "c2FsdA=="}, "syncKdfUnsupported",
       "不支持的密钥派生算法：PBKDF2-HMAC-SHA256"},
      {"pw", KdfParams{std::string(kKdfAlgorithm), 1, "c2FsdA"}, "syncKdfParamsInvalid",
       "远端保存的密钥参数已损坏（salt 不是合法 base64）"},
      {"pw", KdfParams{std::string(kKdfAlgorithm), 1, ""}, "syncKdfParamsInvalid",
       "远端保存的密钥参数已损坏（salt 为空）"},
      // Refused before a single round runs.
      {"pw", KdfParams{std::string(kKdfAlgorithm), 10'000'001, "c2FsdA=="}, "syncKdfParamsInvalid",
       "远端保存的密钥参数不可用（迭代次数 10000001 超过上限 10000000）"},
  };
  for (const auto& c : cases) {
    auto k = derive_sync_key(c.passphrase, c.params);
    ASSERT_FALSE(k) << c.code;
    EXPECT_EQ(k.error().code, c.code);
    EXPECT_EQ(k.error().message, c.message);
  }
}

// A remembered result may be returned just when passphrase, salt and count all match. Each
// inequality changes one of the three, so a cache that left one out of its comparison would return
// the wrong keys here.
TEST(SyncKeyDerivation, RemembersOnlyTheSameInputs) {
  const SyncKeys a = keys_of("passwd", "salt", 1);
  EXPECT_EQ(keys_of("passwd", "salt", 1), a);
  EXPECT_NE(keys_of("passwd", "salt", 2), a);
  EXPECT_NE(keys_of("passwd", "SALT", 1), a);
  EXPECT_NE(keys_of("passwd2", "salt", 1), a);
  EXPECT_EQ(keys_of("passwd", "salt", 1), a) << "going back to the first inputs gives the first keys again";
}

TEST(SyncKeyDerivation, NewParametersAreRandomAndAtLeastOneRound) {
  KdfParams a = kdf_params_new(0), b = kdf_params_new(600000);
  EXPECT_EQ(a.algorithm, "pbkdf2-hmac-sha256");
  EXPECT_EQ(a.iterations, 1u);
  EXPECT_EQ(b.iterations, 600000u);
  // 32 random bytes become 44 Base64 characters: ten groups of three, then two bytes padded with
  // one '='.
  EXPECT_EQ(a.salt.size(), 44u);
  EXPECT_EQ(a.salt.back(), '=');
  EXPECT_NE(a.salt, b.salt);
}

// The object is a 12-byte magic, the 12-byte nonce, the ciphertext and a 16-byte tag. The text
// takes 12 bytes in UTF-8, six for "hello " and three for each of the two characters, so the
// object has 52. Fixing the nonce makes the result repeatable.
TEST(SyncObjects, EncryptWithAFixedNonceGivesTheReferenceObject) {
  const SyncKeys k = keys_of("passwd");
  auto object = encrypt_sync_object_with_nonce(k, "hello 素舟", from_hex("000102030405060708090a0b"));
  ASSERT_TRUE(object);
  EXPECT_EQ(to_hex(*object),
            "5a494e444c452d53594e4331000102030405060708090a0b8816d759a2b6fd3c79499997b286716ba846a1a4a75e42f8e5e935"
            "a9");
  EXPECT_EQ(decrypt_sync_object(k, *object).value_or("<failed>"), "hello 素舟");
}

TEST(SyncObjects, FreshNoncesAndEmptyPlaintexts) {
  const SyncKeys k = keys_of("passwd");
  auto a = encrypt_sync_object(k, "same");
  auto b = encrypt_sync_object(k, "same");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(decrypt_sync_object(k, *a).value(), decrypt_sync_object(k, *b).value());
  auto empty = encrypt_sync_object(k, "");
  ASSERT_TRUE(empty);
  // With no ciphertext, 12 bytes of magic, 12 of nonce and 16 of tag remain.
  EXPECT_EQ(empty->size(), 40u);
  EXPECT_EQ(decrypt_sync_object(k, *empty).value_or("<failed>"), "");
}

TEST(SyncObjects, DamagedOrForeignObjectsAreRefused) {
  const SyncKeys k = keys_of("passwd");
  const std::string good = encrypt_sync_object(k, "content").value();
  // Flipping one bit surely changes the byte, where writing a fixed value could hit the one
  // already there. good itself stays intact for the next case.
  auto flipped = [&](std::size_t at) {
    std::string o = good;
    o[at] = static_cast<char>(o[at] ^ 1);
    return o;
  };
  // good has 47 bytes: magic at 0 to 11, nonce at 12 to 23, seven of ciphertext at 24 to 30 and
  // the tag at 31 to 46. A cut to 23 lacks part of the header, and one to 39 leaves 15 bytes where
  // the tag needs 16. An unknown magic has its own code, so a newer format is not mistaken for a
  // wrong passphrase.
  struct Case {
    std::string name, object, code, message;
  } cases[] = {
      {"23 bytes", good.substr(0, 23), "syncDecryptFailed", "云端文件不完整（长度不足）"},
      {"no room for the tag", good.substr(0, 39), "syncDecryptFailed", "解密失败：同步口令不对，或云端数据已损坏"},
      {"wrong magic", "ZINDLE-SYNC2" + good.substr(12), "syncObjectVersionUnsupported",
       "云端文件版本不受支持，可能来自更新的青禾笔记版本"},
      {"nonce byte", flipped(12), "syncDecryptFailed", "解密失败：同步口令不对，或云端数据已损坏"},
      {"ciphertext byte", flipped(25), "syncDecryptFailed", "解密失败：同步口令不对，或云端数据已损坏"},
      {"tag byte", flipped(good.size() - 1), "syncDecryptFailed", "解密失败：同步口令不对，或云端数据已损坏"},
  };
  for (const auto& c : cases) {
    auto r = decrypt_sync_object(k, c.object);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  // A wrong passphrase gives the same code as damage does; telling the two apart takes the
  // verifier.
  auto other = decrypt_sync_object(keys_of("another"), good);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, "syncDecryptFailed");
}

TEST(SyncObjects, IdsAreKeyedHashesInLowerCaseHex) {
  const SyncKeys k = keys_of("passwd");
  EXPECT_EQ(sync_object_id(k, "hello 素舟"), "521f0a0f914f9d091a7ca253889b50d2");
  EXPECT_EQ(sync_object_id(k, ""), "5098bf17ca829ca6921032da60d7362c");
  EXPECT_NE(sync_object_id(keys_of("another"), ""), sync_object_id(k, ""));
  EXPECT_TRUE(is_object_id(sync_object_id(k, "x")));
  // An id is exactly 32 lower-case hex digits. The list holds an empty one, upper case, 31 and 33
  // digits, a path, and a last character that is not hex.
  for (std::string_view bad :
       {"", "521F0A0F914F9D091A7CA253889B50D2", "521f0a0f914f9d091a7ca253889b50d", "521f0a0f914f9d091a7ca253889b50d2a",
        "../../../../../../../../etc/passw", "526w0i2a226m5y795b7le556248e33zh"}) {
    EXPECT_FALSE(is_object_id(bad)) << bad;
  }
}

TEST(SyncObjects, VerifierTellsTheWrongPassphraseFromAnotherLabel) {
  const SyncKeys k = keys_of("passwd");
  EXPECT_TRUE(verify_sync_passphrase(k, encrypt_sync_object(k, kKeyCheckLabel).value()));
  // The verifier is a known label encrypted with the right keys. Failing to decrypt it means
  // another passphrase; decrypting it to some other text gets a message of its own.
  auto wrong = verify_sync_passphrase(keys_of("other"), encrypt_sync_object(k, kKeyCheckLabel).value());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, "syncPassphraseMismatch");
  EXPECT_EQ(wrong.error().message, "同步口令不正确：云端的数据是用另一个口令加密的");
  auto label = verify_sync_passphrase(k, encrypt_sync_object(k, "not the label").value());
  ASSERT_FALSE(label);
  EXPECT_EQ(label.error().message, "同步口令不正确");
}

TEST(RemoteKdfFile, WrittenPrettyWithoutFinalLineFeedAndReadLeniently) {
  RemoteKdf kdf{1, KdfParams{std::string(kKdfAlgorithm), 600000, "c2FsdA=="}, "dmVyaWZpZXI="};
  EXPECT_EQ(write_remote_kdf(kdf),
            "{\n  \"version\": 1,\n  \"params\": {\n    \"algorithm\": \"pbkdf2-hmac-sha256\",\n"
            "    \"iterations\": 600000,\n    \"salt\": \"c2FsdA==\"\n  },\n  \"verifier\": \"dmVyaWZpZXI=\"\n}");
  // Accepted here are fields in another order, the unknown field x, a version other than 1, and
  // params given as an array of algorithm, iterations and salt. A missing verifier or a repeated
  // field is refused.
  auto extra = parse_remote_kdf(R"({"verifier":"v","version":2,"x":1,"params":["pbkdf2-hmac-sha256",5,"s"]})");
  ASSERT_TRUE(extra) << extra.error().to_string();
  EXPECT_EQ(extra->version, 2u);
  EXPECT_EQ(extra->params.iterations, 5u);
  EXPECT_FALSE(parse_remote_kdf(R"({"version":1,"params":{"algorithm":"a","iterations":1,"salt":"s"}})"));
  EXPECT_FALSE(parse_remote_kdf(R"({"version":1,"version":1,"params":["a",1,"s"],"verifier":"v"})"));
}

class PrepareSyncKey : public ::testing::Test {
 protected:
  remote::test::MemoryRemoteStore store;
};

TEST_F(PrepareSyncKey, CreatesKdfJsonOnceAndEveryLaterRunReadsIt) {
  auto first = prepare_sync_key(store, "correct horse", 3);
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(store.files.contains("kdf.json"));
  const std::string created = store.files["kdf.json"].content;
  auto kdf = parse_remote_kdf(created);
  ASSERT_TRUE(kdf);
  EXPECT_EQ(kdf->params.iterations, 3u);
  EXPECT_EQ(kdf->verifier.size(), 88u);

  // A count of 99 would give other keys, which could not read the objects encrypted so far, so the
  // parameters in the file decide.
  auto again = prepare_sync_key(store, "correct horse", 99);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first) << "the stored count wins over the configured one";
  EXPECT_EQ(store.files["kdf.json"].content, created) << "kdf.json is never rewritten";

  auto wrong = prepare_sync_key(store, "wrong horse", 3);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, "syncPassphraseMismatch");
}

TEST_F(PrepareSyncKey, ASecondFirstDeviceTakesTheKeySetThatReachedTheServerFirst) {
  // The other device's kdf.json lands between this device's read and its upload.
  auto other_device = [&] {
    // The other device works in a store of its own and draws its own random salt, so equal keys at
    // the end must come from its kdf.json and not from the shared passphrase alone.
    remote::test::MemoryRemoteStore theirs;
    auto keys = prepare_sync_key(theirs, "shared secret", 2);
    EXPECT_TRUE(keys);
    return std::pair{theirs.files["kdf.json"].content, *keys};
  }();
  // The hook runs at the upload, after this device has found no kdf.json, and adds the other
  // device's file once. The upload must then not replace it, and the step has to read the file
  // that won.
  store.before_upload = [&](const std::string& path) {
    if (path == "kdf.json" && !store.files.contains("kdf.json")) store.put("kdf.json", other_device.first);
  };
  auto mine = prepare_sync_key(store, "shared secret", 2);
  ASSERT_TRUE(mine) << mine.error().message;
  EXPECT_EQ(*mine, other_device.second);
  EXPECT_EQ(store.files["kdf.json"].content, other_device.first);
}

TEST_F(PrepareSyncKey, BrokenKdfJsonAndStoreFailuresEndTheStep) {
  struct Case {
    std::string content, code, message_start;
  } cases[] = {
      {"not json", "syncKdfParamsInvalid", "云端密钥参数无法解析："},
      {R"({"version":1,"params":{"algorithm":"pbkdf2-hmac-sha256","iterations":1,"salt":"c2FsdA=="}})",
       "syncKdfParamsInvalid", "云端密钥参数无法解析："},
      {R"({"version":1,"params":{"algorithm":"pbkdf2-hmac-sha256","iterations":1,"salt":"c2FsdA=="},"verifier":"*"})",
       "syncKdfParamsInvalid", "云端密钥校验信息已损坏"},
  };
  for (const auto& c : cases) {
    store.put("kdf.json", c.content);
    auto r = prepare_sync_key(store, "pw", 1);
    ASSERT_FALSE(r) << c.content;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_TRUE(r.error().message.starts_with(c.message_start)) << r.error().message;
  }
  store.files.clear();
  // With the file absent and the read failing, the error must not pass for "no kdf.json yet": a
  // new key set created on that ground could not read data already encrypted with another.
  store.fail("get", "kdf.json", core::new_app_error("syncNetwork", "下载失败：断开"));
  auto r = prepare_sync_key(store, "pw", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "syncNetwork");
  EXPECT_FALSE(store.files.contains("kdf.json"));
}

}  // namespace
}  // namespace zv::sync
