// Rows of the image store's commands: note pictures and the window
// background. The rows resolve the directories at the step their body gives;
// images_prune_orphans emits images-pruned with its count when it moved
// something. The rows that read a file the page names (a picture or a
// background from a path) refuse a path outside the application's file scope
// before touching it, and otherwise work on the path as given.
#include <cstdint>
#include <string>

#include "app/commands.h"
#include "app/file_access.h"
#include "config/app_paths.h"
#include "config/settings_file.h"
#include "core/text/utf8.h"
#include "platform/app_handle.h"
#include "services/images/image_pruning.h"
#include "services/images/image_store.h"

namespace zv::app {

namespace {

using config::AppPaths;

const services::PathsResolver& resolver() {
  static const services::PathsResolver r = [] { return config::resolve_data_dir(); };
  return r;
}

core::Result<std::string> current_background(const AppPaths& paths) {
  auto settings = config::load_app_config(paths);
  if (!settings) return std::unexpected(settings.error());
  return settings->background_image_path;
}

}  // namespace

void register_image_commands(CommandTable& table) {
  table.add_sync("images_save", params(whole_request{}), [](const Invocation* inv) -> Result<std::string> {
    return services::images_save(inv->payload, inv->headers, resolver());
  });

  table.add_sync(
      "images_save_from_path", params(app_handle{}, path_text{"noteId"}, path_text{"filePath"}),
      [](platform::AppHandle* app, const std::string& note_id, const std::string& file_path) -> Result<std::string> {
        if (auto allowed = check_file_access(app, file_path); !allowed) {
          return std::unexpected(allowed.error());
        }
        return services::images_save_from_path(note_id, file_path, resolver());
      });

  table.add_sync("images_read", params(path_text{"noteId"}, path_text{"relativePath"}),
                 [](const std::string& note_id, const std::string& relative_path) -> Result<RawBytes> {
                   auto bytes = services::images_read(note_id, relative_path, resolver());
                   if (!bytes) return std::unexpected(bytes.error());
                   return RawBytes{std::move(*bytes)};
                 });

  table.add_sync("images_get_base_dir", params(),
                 []() -> Result<std::string> { return services::images_get_base_dir(resolver()); });

  table.add_sync("images_prune_orphans", params(app_handle{}), [](platform::AppHandle* app) -> Result<std::uint32_t> {
    auto paths = config::resolve_data_dir();
    if (!paths) return std::unexpected(paths.error());
    const std::uint32_t moved = services::prune_orphan_images(*paths, services::kOrphanImageRetentionDays);
    if (moved > 0 && app != nullptr) app->emit_all("images-pruned", json::Value(moved));
    return moved;
  });

  // The body trims the source path: the trimmed one must be in the file scope.
  table.add_sync("copy_background_image", params(app_handle{}, path_text{"sourcePath"}),
                 [](platform::AppHandle* app, const std::string& source_path) -> Result<std::string> {
                   if (auto allowed = check_file_access(app, core::trim_unicode_whitespace(source_path)); !allowed) {
                     return std::unexpected(allowed.error());
                   }
                   return services::copy_background_image(source_path, resolver(), &current_background);
                 });
}

}  // namespace zv::app
