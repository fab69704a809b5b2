// The one handler of every page request, for both transports (the GTK custom
// scheme and the headless loopback server): embedded assets, invoke, the asset
// protocol and custom schemes. The paths and answers are those of
// docs/ARCHITECTURE.md ("Bridge wire protocol").
//
// Invoke: the application's commands go to the command table (open to every
// window but the file commands of command_rights.h, and the window commands
// there that act on the caller's own window alone); framework commands (GROUP.ACTION) are checked against the calling
// window's permissions first. The calling window is the one the transport
// established (WebRequest::window_label), never a value the page supplies; a
// request that comes from no window's page (no label) invokes nothing.
// HTML pages carry the content security policy below. handle() runs on the main
// thread and answers exactly once, possibly later from a runtime thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "core/assets.h"
#include "platform/web_request.h"

namespace zv::app {

using SchemeHandler = std::function<platform::WebResponse(const platform::WebRequest&)>;

struct BridgeOptions {
  std::shared_ptr<const CommandTable> table;
  std::span<const core::EmbeddedAsset> assets;
  // CSP source of the inline theme script: 'sha256-...'.
  std::string theme_script_hash;
  std::map<std::string, SchemeHandler, std::less<>> schemes;
};

class BridgeHandler final : public platform::RequestHandler {
 public:
  explicit BridgeHandler(BridgeOptions options);
  void handle(platform::AppHandle& app, platform::WebRequest request, platform::WebResponder respond) override;

 private:
  BridgeOptions options_;
};

// The policy of every page: scripts from the application's origin and the
// theme script by its hash; images from the origin, the asset protocol,
// data:, blob: and the web (notes may name pictures there); connections to
// the origin, data: and blob: (copying a picture fetches its source) and, when
// given, its WebSocket origin ("ws://127.0.0.1:PORT"); no objects, no framing.
std::string content_security_policy(std::string_view theme_script_hash, std::string_view websocket_origin);

// The invocation a request carries: JSON body (content-type application/json;
// an empty body is null) or raw bytes. A JSON body that does not parse is
// answered with that rejection. Takes the request's body, which is left empty:
// raw bytes (a pasted picture of many megabytes) become the payload as they
// are, and a JSON body's text is freed once parsed.
std::expected<Invocation, Answer> invocation_from_request(platform::WebRequest& request, std::string_view command);

platform::WebResponse response_of(Answer answer);

}  // namespace zv::app
