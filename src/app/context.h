// The application's configuration as the window layer is given it: identity,
// the one declared window, the embedded interface and its security settings.
//
// build_app_context runs once, on the context thread of run() (8 MiB stack);
// the value is then read-only. The window permissions are permissions.h.
#pragma once

#include <span>
#include <string>

#include "core/app_error.h"
#include "core/assets.h"
#include "platform/window.h"

namespace zv::app {

struct AppContext {
  // From core/build_info.h.
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string package_name;
  std::string package_description;
  // `main`: index.html, 1180 by 760 (minimum 900 by 620), hidden at creation,
  // no native decorations, transparent, resizable, with a shadow.
  platform::WindowSpec main_window;
  std::span<const core::EmbeddedAsset> assets;
  std::string theme_script_hash;
};

core::Result<AppContext> build_app_context();

}  // namespace zv::app
