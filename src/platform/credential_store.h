// Secrets kept in the desktop's keyring: the sync password or cloud token, the
// end-to-end passphrase and the mirror service's access key. No secret is ever
// written to a file of ours.
//
// An entry is found by a service name together with an entry name (for sync
// "zindle-vellix-sync" and "webdav-password"). The real implementation talks
// to the Secret Service over the session bus; tests use a real keyring on a
// bus of their own or an in-memory fake that can fail on demand.
//
// Failures are returned as an AppError with code "secureStore" whose message is
// the keyring's own description of the failure, or with code
// kSecureStoreUnanswered when the keyring did not answer within its time limit
// (a hung daemon that still owns its bus name); callers map them to their own
// code and text. Implementations may be called from any thread; a call may
// wait on the session bus up to that limit, so command bodies call them only
// from asynchronous commands (on the blocking pool), never on the main thread
// nor while holding a lock that other threads wait on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace zv::platform {

// The code of a failure whose keyring did not answer in time.
inline constexpr std::string_view kSecureStoreUnanswered = "secureStoreUnanswered";

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The stored secret, or std::nullopt when the entry does not exist.
  virtual core::Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view entry) = 0;
  // Creates or replaces the entry.
  virtual core::Status write_secret(std::string_view service, std::string_view entry, std::string_view secret) = 0;
  // Removes the entry; removing an entry that does not exist succeeds.
  virtual core::Status delete_secret(std::string_view service, std::string_view entry) = 0;
};

}  // namespace zv::platform
