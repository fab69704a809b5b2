// One running instance per user: a later start hands its arguments and working
// directory to the running one and ends.
//
// The running instance listens on a Unix socket in a folder only the user can
// reach ($XDG_RUNTIME_DIR, else a private folder under the temporary folder);
// a connecting peer whose user id (SO_PEERCRED) differs is dropped unread. A
// socket file left by a crashed instance is detected (nothing accepts) and
// replaced. Message: the arguments and the working directory as one JSON
// object {"args":[...],"cwd":"..."}, then the peer closes.
#pragma once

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

// The running instance's listener. The callback runs on the listener's own
// thread (callers post to the main thread); destroying the listener stops it
// and removes the socket file.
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
// one (listener null). Fails only when neither is possible.
core::Result<InstanceClaim> claim_single_instance(const std::filesystem::path& socket_path, const InstanceArgs& self,
                                                  std::function<void(InstanceArgs)> on_second_instance);

}  // namespace zv::platform
