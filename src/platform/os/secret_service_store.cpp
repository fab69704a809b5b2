// The keyring store over libsecret's SecretService, on a bus connection of its
// own to the session bus that DBUS_SESSION_BUS_ADDRESS names when the call is
// made (one connection and service per address, kept for the process), so it
// never depends on which bus GLib's shared session connection was opened on.
// Each call first asks the bus who owns the keyring's name: a keyring started
// again since (after a crash) gets a service of its own, because the old one's
// session is unknown to it.
//
// Every call has a time limit: a keyring that does not answer within it (a
// hung daemon still owning org.freedesktop.secrets) has the call cancelled and
// failed with kSecureStoreUnanswered. While the keyring shows a prompt (to
// unlock a collection) the clock stands still: that wait is the user's.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/secret_service.h"

namespace zv::platform {

namespace {

constexpr std::chrono::seconds kAnswerLimit(3);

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

// The time limit of one call: cancels the call's GCancellable once the keyring
// has not answered within kAnswerLimit. pause() stops the clock (a prompt is
// shown), resume() gives the keyring the whole limit again.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  Deadline() : cancellable_(g_cancellable_new()), due_(Clock::now() + kAnswerLimit), watcher_([this] { watch(); }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
  }
  void pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    wake_.notify_all();
  }
  void resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    due_ = Clock::now() + kAnswerLimit;
    wake_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!over_) {
      if (paused_) {
        wake_.wait(lock);
      } else if (Clock::now() >= due_) {
        expired_ = true;
        lock.unlock();
        g_cancellable_cancel(cancellable_);
        return;
      } else {
        wake_.wait_until(lock, due_);
      }
    }
  }

  GCancellable* cancellable_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Clock::time_point due_;
  bool paused_ = false;
  bool expired_ = false;
  bool over_ = false;
  std::thread watcher_;
};

// The deadline of the call this thread runs; libsecret shows prompts from
// within the call, on its thread.
thread_local Deadline* current_deadline = nullptr;

}  // namespace

// A SecretService whose prompts stop the calling thread's clock.
struct ZvSecretService {
  SecretService parent;
};
struct ZvSecretServiceClass {
  SecretServiceClass parent_class;
};

G_DEFINE_TYPE(ZvSecretService, zv_secret_service, SECRET_TYPE_SERVICE)

namespace {

SecretServiceClass* parent_service_class() { return SECRET_SERVICE_CLASS(zv_secret_service_parent_class); }

GVariant* prompt_sync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                      const GVariantType* return_type, GError** error) {
  Deadline* deadline = current_deadline;
  if (deadline) deadline->pause();
  GVariant* result = parent_service_class()->prompt_sync(self, prompt, cancellable, return_type, error);
  if (deadline) deadline->resume();
  return result;
}

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer user_data) {
  if (current_deadline) current_deadline->pause();
  parent_service_class()->prompt_async(self, prompt, return_type, cancellable, callback, user_data);
}

GVariant* prompt_finish(SecretService* self, GAsyncResult* result, GError** error) {
  if (current_deadline) current_deadline->resume();
  return parent_service_class()->prompt_finish(self, result, error);
}

}  // namespace

static void zv_secret_service_class_init(ZvSecretServiceClass* klass) {
  SecretServiceClass* service = SECRET_SERVICE_CLASS(klass);
  service->prompt_sync = prompt_sync;
  service->prompt_async = prompt_async;
  service->prompt_finish = prompt_finish;
}

static void zv_secret_service_init(ZvSecretService*) {}

namespace {

// Takes over a GError and turns it into the seam's error.
core::AppError keyring_error(const Deadline& deadline, GError* error, std::string_view what) {
  if (deadline.expired()) {
    if (error != nullptr) g_error_free(error);
    return core::new_app_error(std::string(kSecureStoreUnanswered),
                               fmt::format("{}: the keyring did not answer within {} s", what, kAnswerLimit.count()));
  }
  std::string message(what);
  if (error != nullptr) {
    message += ": ";
    message += error->message;
    g_error_free(error);
  }
  return core::new_app_error("secureStore", message);
}

// The session bus address of the calling moment.
core::Result<std::string> session_address(const Deadline& deadline) {
  if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given) return std::string(given);
  GError* error = nullptr;
  gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
  if (found == nullptr) return std::unexpected(keyring_error(deadline, error, "no session bus"));
  std::string address(found);
  g_free(found);
  return address;
}

class SecretServiceStore : public CredentialStore {
 public:
  core::Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view entry) override {
    Call call;
    auto keyring = call.service();
    if (!keyring) return std::unexpected(keyring.error());
    GHashTable* attributes = entry_attributes(service, entry);
    GError* error = nullptr;
    SecretValue* value =
        secret_service_lookup_sync(*keyring, entry_schema(), attributes, call.deadline.cancellable(), &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) return std::unexpected(keyring_error(call.deadline, error, "keyring lookup failed"));
    if (value == nullptr) return std::optional<std::string>{};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string text(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(text));
  }

  core::Status write_secret(std::string_view service, std::string_view entry, std::string_view secret) override {
    Call call;
    auto keyring = call.service();
    if (!keyring) return std::unexpected(keyring.error());
    const std::string label = fmt::format("{} {}", service, entry);
    GHashTable* attributes = entry_attributes(service, entry);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(*keyring, entry_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), value, call.deadline.cancellable(), &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (error != nullptr || !stored)
      return std::unexpected(keyring_error(call.deadline, error, "keyring store failed"));
    return {};
  }

  core::Status delete_secret(std::string_view service, std::string_view entry) override {
    Call call;
    auto keyring = call.service();
    if (!keyring) return std::unexpected(keyring.error());
    GHashTable* attributes = entry_attributes(service, entry);
    GError* error = nullptr;
    secret_service_clear_sync(*keyring, entry_schema(), attributes, call.deadline.cancellable(), &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) return std::unexpected(keyring_error(call.deadline, error, "keyring delete failed"));
    return {};
  }

 private:
  // One call's deadline, announced to the prompt hooks of this thread.
  struct Call {
    Call() : outer(current_deadline) { current_deadline = &deadline; }
    ~Call() { current_deadline = outer; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    core::Result<SecretService*> service();

    Deadline deadline;
    Deadline* outer;
  };

  static GHashTable* entry_attributes(std::string_view service, std::string_view entry) {
    const std::string s(service), e(entry);
    return secret_attributes_build(entry_schema(), "service", s.c_str(), "entry", e.c_str(), nullptr);
  }
};

// The connection and keyring service of each session bus address used so far,
// with the unique bus name that served the keyring when the service was made.
struct Bus {
  GDBusConnection* connection = nullptr;
  SecretService* service = nullptr;
  std::string owner;
};
std::mutex buses_mutex;
std::map<std::string, Bus, std::less<>>& buses() {
  static auto* all = new std::map<std::string, Bus, std::less<>>();
  return *all;
}

// The unique name that owns the Secret Service's name on the bus now, or the
// empty text when none does (or the bus does not say in time).
std::string secrets_owner(GDBusConnection* connection, const Deadline& deadline) {
  GVariant* reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetNameOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, deadline.cancellable(), nullptr);
  if (reply == nullptr) return {};
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string found(owner);
  g_variant_unref(reply);
  return found;
}

// A keyring service on the connection. Made without GInitable's set-up, which
// would open GLib's shared session connection: every call names the service by
// its bus name on this connection.
SecretService* new_service(GDBusConnection* connection) {
  return static_cast<SecretService*>(g_object_new(zv_secret_service_get_type(), "g-flags", G_DBUS_PROXY_FLAGS_NONE,
                                                  "g-connection", connection, "g-name", "org.freedesktop.secrets",
                                                  "g-object-path", "/org/freedesktop/secrets", "g-interface-name",
                                                  "org.freedesktop.Secret.Service", nullptr));
}

core::Result<SecretService*> SecretServiceStore::Call::service() {
  auto address = session_address(deadline);
  if (!address) return std::unexpected(address.error());
  GDBusConnection* connection = nullptr;
  std::string owner;
  {
    std::lock_guard lock(buses_mutex);
    auto it = buses().find(*address);
    if (it != buses().end() && !g_dbus_connection_is_closed(it->second.connection)) {
      connection = it->second.connection;
      owner = it->second.owner;
    }
  }
  if (connection != nullptr) {
    // A keyring that was started again (after a crash) knows nothing of the
    // session the old service opened: a service is made afresh for the new owner.
    std::string now = secrets_owner(connection, deadline);
    std::lock_guard lock(buses_mutex);
    Bus& bus = buses()[*address];
    if (bus.connection == connection && now != bus.owner) {
      // The old service stays referenced by calls that may still run.
      bus.service = new_service(connection);
      bus.owner = std::move(now);
    }
    return bus.service;
  }
  GError* error = nullptr;
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  connection = g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, deadline.cancellable(), &error);
  if (connection == nullptr) return std::unexpected(keyring_error(deadline, error, "no session bus"));
  owner = secrets_owner(connection, deadline);
  SecretService* made = new_service(connection);
  std::lock_guard lock(buses_mutex);
  Bus& bus = buses()[*address];
  // A bus that closed keeps its old objects referenced by calls that may still run.
  bus = Bus{connection, made, std::move(owner)};
  return made;
}

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
  static const std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
  return store;
}

}  // namespace zv::platform
