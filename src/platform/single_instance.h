// One running instance per user: a later start hands its arguments and working
// directory to the running one and ends.
//
// The running instance listens on a Unix socket in a folder only the user can
// reach ($XDG_RUNTIME_DIR when it is an absolute path to a folder of this user
// that nobody else may reach, else a private folder under the temporary
// folder, /tmp when TMPDIR names no folder; a runtime folder passed over is
// left untouched and named in a line on standard error);
// a connecting peer whose user id (SO_PEERCRED) differs is dropped unread. A
// socket file left by a crashed instance is detected (nothing accepts) and
// replaced. A socket removed under the running instance (its folder deleted)
// is made again within a second, with its lock, unless another instance took
// the lock meanwhile; an instance removes the socket at its end only while it
// is still the file it made. A folder deeper than a socket address can name (107 bytes) is
// reached through an open handle of it. Message: the arguments and the
// working directory, each as the base64 of its bytes (they need not be
// UTF-8), in one JSON object {"args64":[...],"cwd64":"..."}; then the peer closes its side and the
// running instance answers "ok" once it has taken them, or "ending" when it is
// on its way out. Connections are read side by side, each for at most 5 s, so
// one that sends nothing holds up none.
//
// The running instance holds a lock beside the socket for as long as it runs
// (to the end of its process, or until its listener is destroyed). A later
// start that finds the lock held hands its arguments over; told "ending", or
// finding nobody listening yet, it waits for the lock (up to
// kInstanceEndWait) and then becomes the running instance itself, so a start
// during the previous one's end is neither lost nor run beside it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"

namespace zv::platform {

struct InstanceArgs {
  std::vector<std::string> args;  // program path first
  std::string cwd;
};

inline constexpr std::chrono::seconds kInstanceEndWait(30);

// The running instance's listener. The callback runs on the listener's own
// thread (callers post to the main thread) and answers whether the instance
// took the arguments (false: it is ending, and the later start waits for its
// end); destroying the listener stops it, removes the socket file and
// releases the instance lock.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
};

struct InstanceClaim {
  // Null when another instance runs and was handed the arguments.
  std::unique_ptr<InstanceListener> listener;
  bool handed_off() const { return listener == nullptr; }
};

// Socket path for an application identifier ("com.corvanta.app"). The
// environment variable ZINDLE_VELLIX_INSTANCE_DIR, when set, names the folder.
std::filesystem::path instance_socket_path(std::string_view identifier);

// Becomes the running instance (listener set) or hands `self` to the running
// one (listener null). Fails when neither is possible, including a running
// instance that neither takes the arguments nor says it is ending, or one
// still ending after kInstanceEndWait: the caller must then end rather than
// run beside it on the same data.
core::Result<InstanceClaim> claim_single_instance(const std::filesystem::path& socket_path, const InstanceArgs& self,
                                                  std::function<bool(InstanceArgs)> on_second_instance);

}  // namespace zv::platform
