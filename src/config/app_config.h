// AppConfig: every user setting, the record of config.json.
//
// A plain value. The members are declared in the record's field order; their
// initialisers are the default settings, which are also the values a reader
// gives absent keys (the four required keys excepted). The readers accept the
// object form (keys in any order, unknown keys skipped, a known key twice
// refused, globalShortcut / closeToTray / autostart / defaultViewMode
// required) and the array form (the 44 values in field order, at least the
// first six). The writers emit the object form, keys 1 to 42 in field order:
// notesDir and lastKnownBaseDir are read, never written; surfaceWidth,
// surfaceHeight and surfaceSizes only when they hold something. All functions
// are pure and thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace zv::config {

// A remembered window size in logical pixels, written as [width, height].
struct SurfaceSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const SurfaceSize&) const = default;
};

struct AppConfig {
  std::string locale = "zh-CN";
  std::optional<std::string> data_dir;
  std::string global_shortcut = "Ctrl+Space";
  bool close_to_tray = true;
  bool autostart = false;
  std::string default_view_mode = "split";
  bool note_auto_save = true;
  bool note_surface_auto_save = true;
  std::string tile_color = "#f6f3ec";
  std::string tile_color_mode = "system";
  std::string theme = "system";
  std::uint32_t font_size = 14;
  std::uint32_t surface_font_size = 14;
  std::uint32_t tab_indent_size = 2;
  std::optional<double> line_height = 1.9;
  std::optional<std::uint32_t> first_line_indent;
  bool external_file_auto_save = true;
  std::string background_image_path;
  std::string background_fit = "cover";
  double background_dim = 0.25;
  double background_blur = 0.0;
  double background_scale = 1.0;
  double background_position_x = 50.0;
  double background_position_y = 50.0;
  bool remember_surface_size = true;
  bool tile_ctrl_close = true;
  bool tile_double_click_to_edit = false;
  bool tile_save_returns_to_pin = false;
  bool tile_render_markdown = false;
  bool render_html_markdown = false;
  bool split_scroll_sync = true;
  std::optional<std::uint32_t> surface_width;
  std::optional<std::uint32_t> surface_height;
  std::map<std::string, SurfaceSize> surface_sizes;
  std::string toggle_visibility_shortcut;
  std::string focus_tiles_shortcut = "Alt+M";
  bool open_at_cursor = true;
  bool reminder_popup_enabled = true;
  bool reminder_sound_enabled = true;
  bool calendar_reminder_enabled = false;
  bool delete_sound_enabled = true;
  bool todo_done_sound_enabled = true;
  std::optional<std::string> notes_dir;            // read only
  std::optional<std::string> last_known_base_dir;  // read only

  bool operator==(const AppConfig&) const = default;
};

// The default settings (dataDir without value; the settings load fills it in).
inline AppConfig default_app_config() { return AppConfig{}; }

// Writes the object form into w, compact or pretty as w was made.
void write_app_config(json::Writer& w, const AppConfig& config);
// Found by write_json(writer, config): the command results and write_json_atomic.
inline void write_json(json::Writer& w, const AppConfig& config) { write_app_config(w, config); }
// The whole object form as text in the given style (pretty has no final line feed).
std::string write_app_config(const AppConfig& config, json::Style style);
// The compact object form: command results and the config-changed payload.
std::string app_config_to_json(AppConfig config);
// The compact object form as a JSON value, members in field order (event payloads).
json::Value app_config_to_value(const AppConfig& config);

// Reads settings from JSON text (whitespace around the value allowed).
json::Result<AppConfig> parse_app_config(std::string_view text);
// Reads settings from an already decoded value (the config argument of config_save).
json::Result<AppConfig> app_config_from_value(const json::Value& value);

}  // namespace zv::config
