// Certificates for test servers, made with the openssl tool into a folder of
// the test's own: an authority that signs, and server certificates for the
// subject alternative names given ("IP:127.0.0.1,DNS:localhost"), either
// signed by such an authority or signed by themselves (then the certificate
// is its own authority). P-256 keys, valid for two days.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zv::test_support {

struct TestCertificate {
  std::string cert;  // PEM files
  std::string key;
};

namespace detail {
inline std::optional<TestCertificate> openssl_req(const std::filesystem::path& dir, std::string_view name,
                                                  std::string_view extensions, const TestCertificate* issuer) {
  TestCertificate out{(dir / (std::string(name) + ".pem")).string(), (dir / (std::string(name) + "-key.pem")).string()};
  const std::string signing = issuer ? fmt::format("-CA '{}' -CAkey '{}' ", issuer->cert, issuer->key) : "";
  const std::string cmd = fmt::format(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN={}' {}{} "
      "-keyout '{}' -out '{}' >/dev/null 2>&1",
      name, signing, extensions, out.key, out.cert);
  if (std::system(cmd.c_str()) != 0) return std::nullopt;
  return out;
}
}  // namespace detail

// An authority named `name`, to sign server certificates with.
inline std::optional<TestCertificate> make_test_authority(const std::filesystem::path& dir, std::string_view name) {
  return detail::openssl_req(
      dir, name, "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign", nullptr);
}

// A server certificate for `alt_names`, signed by `issuer` or, without one, by itself.
inline std::optional<TestCertificate> make_test_certificate(const std::filesystem::path& dir, std::string_view name,
                                                            std::string_view alt_names,
                                                            const TestCertificate* issuer = nullptr) {
  const std::string leaf = issuer ? "-addext basicConstraints=critical,CA:FALSE " : "";
  return detail::openssl_req(dir, name, fmt::format("{}-addext subjectAltName={}", leaf, alt_names), issuer);
}

}  // namespace zv::test_support
