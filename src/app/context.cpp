/*
 * Fills the configuration the window layer starts from: identity from the build constants, then
 * the main window, then the embedded interface. It fails only when the asset table is empty.
 */
#include "app/context.h"

#include "core/build_info.h"
#include "ui_assets/ui_assets.h"

namespace zv::app {

core::Result<AppContext> build_app_context() {
  AppContext c;
  c.identifier = build_info::kIdentifier;
  c.product_name = build_info::kProductName;
  c.version = build_info::kVersion;
  c.package_name = build_info::kPackageName;
  c.package_description = build_info::kPackageDescription;

  platform::WindowSpec& w = c.main_window;
  w.label = "main";
  w.url = "index.html";
  w.title = build_info::kProductName;
  w.width = 1180;
  w.height = 760;
  w.min_size = platform::LogicalSize{900, 620};
  w.visible = false;
  w.focus = true;
  w.decorations = false;
  w.transparent = true;
  w.resizable = true;
  w.shadow = true;

  c.assets = ui_assets::table();
  // Checked before the context is returned, so a caller that receives one can count on at least
  // one embedded asset.
  if (c.assets.empty()) return std::unexpected(core::new_app_error("context", "the embedded interface is empty"));
  c.theme_script_hash = std::string(ui_assets::theme_script_hash());
  return c;
}

}  // namespace zv::app
