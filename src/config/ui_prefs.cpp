/*
 * Reads and replaces one JSON text in the data directory. The two functions at the end resolve the
 * paths on each call and hand them to the pair that does the work. A write is checked before it
 * takes a lock or touches the disk, then saved from the parsed value; a read returns the stored
 * text itself.
 */
#include "config/ui_prefs.h"

#include <system_error>

#include <fmt/format.h>

#include "config/data_dir_move.h"
#include "core/atomic_file.h"
#include "core/json/json.h"
#include "core/paths.h"
#include "core/text/utf8.h"

namespace zv::config {

namespace fs = std::filesystem;

core::Result<std::string> read_ui_prefs(const AppPaths& paths) {
  const fs::path file = paths.data_dir / kUiPrefsFileName;
  if (!core::path_exists(file)) return std::string(kDefaultUiPrefs);
  // Read by every window: a pipe or a device in its place is refused at once.
  auto text = core::read_regular_file(file);
  if (!text) return std::unexpected(text.error());
  if (!core::is_valid_utf8(*text))
    return std::unexpected(core::app_error_io_text("stream did not contain valid UTF-8"));
  // The parse is only a check: its value is dropped and the text goes back unchanged. Text that is
  // not JSON gives the default, whereas a failed read or bad UTF-8 is an error.
  if (!json::parse(*text)) return std::string(kDefaultUiPrefs);
  return std::move(*text);
}

core::Status write_ui_prefs(const AppPaths& paths, std::string_view text) {
  auto value = json::parse_document(text);
  if (!value) {
    return std::unexpected(
        core::new_app_error("invalid-json", fmt::format("界面偏好不是合法 JSON：{}", value.error().to_string())));
  }
  // Only the member's presence is tested, not the type of its value.
  if (!value->is_object() || value->find("prefs") == nullptr) {
    return std::unexpected(core::new_app_error("invalid-shape", "界面偏好缺少 prefs 字段"));
  }
  const fs::path file = paths.data_dir / kUiPrefsFileName;
  // The file's lock before the move's: a sync run holds it while it waits for a move.
  auto guard = core::lock_target(file);
  auto write = begin_data_dir_write(paths.data_dir);
  if (!write) return std::unexpected(write.error());
  std::error_code ec;
  fs::create_directories(paths.data_dir, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  // This locks the same target again while guard holds it, which works because the mutex is
  // recursive.
  return core::write_json_atomic(file, *value);
}

core::Result<std::string> ui_prefs_read() {
  auto paths = resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  return read_ui_prefs(*paths);
}

core::Status ui_prefs_write(std::string_view text) {
  auto paths = resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  return write_ui_prefs(*paths, text);
}

}  // namespace zv::config
