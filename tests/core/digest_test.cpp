/*
 * Checks three routes to a SHA-256 digest against fixed values and against each other: bytes at
 * once, bytes in pieces through a Sha256 object, and the content of a file. The result must not
 * depend on how the input is split.
 */
#include "core/digest.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::core {
namespace {

using test_support::TempDir;

constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Digest, HexIsTwoLowerCaseDigitsPerByte) {
  // 0x00 and 0x0f would come out a digit short if leading zeros were dropped.
  const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff5c");
  EXPECT_EQ(hex_lower({}), "");
}

TEST(Digest, Sha256OfBytesAtOnceAndAsTheyArrive) {
  EXPECT_EQ(sha256_hex(""), kEmpty);
  EXPECT_EQ(sha256_hex("abc"), kAbc);
  EXPECT_EQ(hex_lower(sha256("abc")), kAbc);
  Sha256 pieces;
  pieces.update("a");
  // An empty piece must leave the running state unchanged.
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(pieces.hex(), kAbc);
  Sha256 none;
  EXPECT_EQ(none.hex(), kEmpty);
}

TEST(Digest, Sha256OfFiles) {
  TempDir dir("sha");
  test_support::write_text(dir.path() / "empty", "");
  test_support::write_text(dir.path() / "abc", "abc");
  // This makes 24593 bytes, or 384 of SHA-256's 64-byte blocks and 17 bytes over.
  std::string big(3 * 8192 + 17, 'z');
  test_support::write_text(dir.path() / "big", big);
  EXPECT_EQ(*sha256_file_hex(dir.path() / "empty"), kEmpty);
  EXPECT_EQ(*sha256_file_hex(dir.path() / "abc"), kAbc);
  // Several blocks and a short last one.
  EXPECT_EQ(*sha256_file_hex(dir.path() / "big"), "0a337fb2f9e7784325b12e42db5671fbe1363429865e2adb07c05608c30619ae");
  EXPECT_EQ(sha256_hex(big), *sha256_file_hex(dir.path() / "big"));
  EXPECT_EQ(sha256_file_hex(dir.path() / "missing").error().code, "io");
}

}  // namespace
}  // namespace zv::core
