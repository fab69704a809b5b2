/*
 * Hashes bytes with OpenSSL, whether held in memory, read from a file or arriving in pieces, and
 * turns digests into text through hex_lower. The in-memory path fills a fixed array in one call.
 * The file and incremental paths use an EVP context that is initialised, updated per chunk and
 * then finalised, in that order.
 */
#include "core/digest.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstdio>

namespace zv::core {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";

}  // namespace

std::string hex_lower(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    // The high half comes first, so 0xA7 becomes "a7".
    out.push_back(kHexLower[b >> 4]);
    out.push_back(kHexLower[b & 15]);
  }
  return out;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

Result<std::string> sha256_file_hex(const std::filesystem::path& file) {
  // The owning pointer closes the file on each return path below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return std::unexpected(app_error_from_errno(errno));
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(app_error_io_text("SHA-256 is not available"));
  }
  unsigned char buffer[8192];
  while (true) {
    std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get());
    if (n > 0) EVP_DigestUpdate(ctx.get(), buffer, n);
    // A short read means end of file or an error, and only ferror tells them apart. A file of
    // exactly 8192 bytes takes a second read that returns 0.
    if (n < sizeof buffer) {
      if (std::ferror(in.get())) return std::unexpected(app_error_from_errno(errno));
      break;
    }
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return hex_lower(std::span<const unsigned char>(digest, length));
}

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr); }

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()); }

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Finalising ends the context, so no update() or second hex() may follow.
  EVP_DigestFinal_ex(state_->ctx, digest, &length);
  return hex_lower(std::span<const unsigned char>(digest, length));
}

}  // namespace zv::core
