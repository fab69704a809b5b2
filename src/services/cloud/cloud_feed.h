// The cloud change feed: a WebSocket to "/ws" on the cloud service over which
// the service announces that the synced data changed. Every text message that
// holds "changed" in double quotes is a change notice; the watch thread emits
// `cloud-changed` (payload null) for each, and the interface then reads the
// revision and syncs.
//
// The login token travels as the address's query parameter `token` (percent-
// encoded), which the service reads, and in the handshake's Authorization
// header; neither is logged. The address is wss for an https service (the
// system's trusted authorities, the host name checked) and ws only for plain
// http to this machine (the account client's rule). Up to three redirects are
// followed; the token goes only to the service's own origin (scheme, host and
// port), so a redirect elsewhere is followed with the address it names alone. A quiet connection
// is pinged after the idle time and ends with "idle" when nothing arrives for
// twice that time. The watch thread runs only while the cloud provider is
// chosen and a token is stored, and reconnects after 2 s (orderly end) or
// 3 s, 10 s and then 30 s (failures).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_handle.h"

namespace zv::cloud {

// "ws[s]://" + the base without its scheme and trailing "/" + "/ws".
std::string cloud_socket_url(std::string_view base);

inline constexpr int kFeedRedirects = 3;

struct FeedOptions {
  std::chrono::milliseconds idle{std::chrono::seconds(120)};
  std::chrono::milliseconds handshake{std::chrono::seconds(30)};
  // One more trusted authority (PEM) beside the system's: tests only.
  std::optional<std::string> ca_file;
};

// One connection, on the calling thread, until it ends: none after an orderly
// close, else the error text ("connect failed: ...", "read failed: ...", "idle").
std::optional<std::string> cloud_change_socket(std::string_view base, std::string_view token,
                                               const std::function<void()>& on_change, const FeedOptions& options = {});

// The wait before the next connection: 2 s after an orderly end, else 3 s,
// 10 s and 30 s for the first, second and every later failure in a row.
std::chrono::seconds cloud_watch_delay(bool failed, unsigned failures_before);

struct CloudWatchHooks {
  // The base address and token while the cloud provider is chosen and logged in.
  std::function<std::optional<std::pair<std::string, std::string>>()> login;
  std::function<std::optional<std::string>(const std::string& base, const std::string& token)> connect;
  std::function<void(std::chrono::seconds)> sleep;
  std::function<void(std::string_view)> log;
  std::function<bool()> keep_going = [] { return true; };
};
// The watch loop; returns only when keep_going says so.
void cloud_watch_loop(const CloudWatchHooks& hooks);
// The real hooks: sync.json and the registered keyring, `cloud-changed` to every window.
CloudWatchHooks default_cloud_watch_hooks(platform::AppHandle& app);

}  // namespace zv::cloud
