#include <libsecret/secret.h>

#include <string>

#include "platform/secret_service.h"

namespace zv::platform {

namespace {

const SecretSchema* entry_schema() {
  static const SecretSchema schema = {"org.zindle.vellix.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Takes over a GError and turns it into the seam's error.
core::AppError keyring_error(GError* error, std::string_view what) {
  std::string message(what);
  if (error != nullptr) {
    message += ": ";
    message += error->message;
    g_error_free(error);
  }
  return core::new_app_error("secureStore", message);
}

class SecretServiceStore : public CredentialStore {
 public:
  core::Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view entry) override {
    const std::string s(service), e(entry);
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(entry_schema(), nullptr, &error, "service", s.c_str(), "entry", e.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(keyring_error(error, "keyring lookup failed"));
    if (secret == nullptr) return std::optional<std::string>{};
    std::string text(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(text));
  }

  core::Status write_secret(std::string_view service, std::string_view entry, std::string_view secret) override {
    const std::string s(service), e(entry), value(secret);
    const std::string label = s + " " + e;
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(entry_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                                   &error, "service", s.c_str(), "entry", e.c_str(), nullptr);
    if (error != nullptr || !stored) return std::unexpected(keyring_error(error, "keyring store failed"));
    return {};
  }

  core::Status delete_secret(std::string_view service, std::string_view entry) override {
    const std::string s(service), e(entry);
    GError* error = nullptr;
    secret_password_clear_sync(entry_schema(), nullptr, &error, "service", s.c_str(), "entry", e.c_str(), nullptr);
    if (error != nullptr) return std::unexpected(keyring_error(error, "keyring delete failed"));
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
  static const std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
  return store;
}

}  // namespace zv::platform
