/*
 * Converts the application settings between AppConfig and JSON. Reading is driven by a table that
 * ties each key to a member and a typed reader: text is parsed into a value, and the value is
 * matched against the table. Writing is a hand-written sequence of fields that follows the table's
 * order. The two sides are not linked by the compiler, so a new setting that is to be stored needs
 * a table entry and a line in the writer, with the same key spelling.
 */
#include "config/app_config.h"

#include <utility>
#include <vector>

namespace zv::config {

namespace {

using json::Error;
using json::FieldSpec;
using json::Value;

// Accepts exactly two numbers, such as [400, 300]. Elements are read before surplus length is
// checked, so the first problem from the left is the one reported: ["x", 1, 2] fails on "x", not
// on its length of 3.
json::Result<SurfaceSize> read_surface_size(const Value& v) {
  constexpr std::string_view kShape = "an array of length 2";
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, kShape));
  const json::Array& a = v.as_array();
  std::uint32_t sides[2] = {0, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    // A short array fails at the first missing position: [] stops at index 0 with length 0, and
    // [400] reads 400, then stops at index 1 with length 1.
    if (i >= a.size()) return std::unexpected(json::invalid_length(v, a.size(), kShape));
    auto side = json::read_u32(a[i]);
    if (!side) return std::unexpected(side.error());
    sides[i] = *side;
  }
  // Reached only when the first two elements were good, as with [400, 300, 5], which is refused
  // with length 3 instead of dropping the 5.
  if (a.size() > 2) return std::unexpected(json::invalid_length(v, a.size(), "fewer elements in array"));
  return SurfaceSize{sides[0], sides[1]};
}

// One bad entry rejects the whole map, and the error is passed on without the key it belongs to.
// An empty object is valid and gives an empty map.
json::Result<std::map<std::string, SurfaceSize>> read_surface_sizes(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  std::map<std::string, SurfaceSize> out;
  for (const json::Member& m : v.as_object()) {
    auto size = read_surface_size(m.value);
    if (!size) return std::unexpected(size.error());
    // If the object carries the same key twice, the later member replaces the earlier one. The
    // std::map also sorts the kinds, so they are written back in key order and not in the order
    // they were read.
    out.insert_or_assign(m.key, *size);
  }
  return out;
}

// M is deduced from both the member and the reader, so pairing a bool member with a u32 reader
// does not compile. `required` comes last here to allow a default, but json::field_of takes it
// before the reader.
template <class M>
FieldSpec<AppConfig> field(std::string_view key, M AppConfig::*member, json::Result<M> (*reader)(const Value&),
                           bool required = false) {
  return json::field_of<AppConfig, M>(key, member, required, reader);
}

// For members held in std::optional: the reader yields the plain inner type M, and the optional
// layer is left to json::optional_field_of. Such a member does not fit `field` with the same
// reader, because the two deductions of M would differ.
template <class M>
FieldSpec<AppConfig> optional_field(std::string_view key, std::optional<M> AppConfig::*member,
                                    json::Result<M> (*reader)(const Value&)) {
  return json::optional_field_of<AppConfig, M>(key, member, reader);
}

// Built once, on the first call, and shared by later reads. Entry order is part of the format,
// because a record may also be given as an array, where position selects the member. The entries
// marked `true` are the required ones, and they all lie within the first six positions, the
// shortest array allowed. Inserting or moving an entry among those six changes what existing
// arrays mean and may call for a new minimum.
const json::RecordSpec<AppConfig>& app_config_spec() {
  static const json::RecordSpec<AppConfig> spec{
      "AppConfig",
      {
          field("locale", &AppConfig::locale, &json::read_string),
          optional_field("dataDir", &AppConfig::data_dir, &json::read_string),
          field("globalShortcut", &AppConfig::global_shortcut, &json::read_string, true),
          field("closeToTray", &AppConfig::close_to_tray, &json::read_bool, true),
          field("autostart", &AppConfig::autostart, &json::read_bool, true),
          field("defaultViewMode", &AppConfig::default_view_mode, &json::read_string, true),
          field("noteAutoSave", &AppConfig::note_auto_save, &json::read_bool),
          field("noteSurfaceAutoSave", &AppConfig::note_surface_auto_save, &json::read_bool),
          field("tileColor", &AppConfig::tile_color, &json::read_string),
          field("tileColorMode", &AppConfig::tile_color_mode, &json::read_string),
          field("theme", &AppConfig::theme, &json::read_string),
          field("fontSize", &AppConfig::font_size, &json::read_u32),
          field("surfaceFontSize", &AppConfig::surface_font_size, &json::read_u32),
          field("tabIndentSize", &AppConfig::tab_indent_size, &json::read_u32),
          // Absent keeps the initial 1.9; null clears it.
          optional_field("lineHeight", &AppConfig::line_height, &json::read_f64),
          optional_field("firstLineIndent", &AppConfig::first_line_indent, &json::read_u32),
          field("externalFileAutoSave", &AppConfig::external_file_auto_save, &json::read_bool),
          field("backgroundImagePath", &AppConfig::background_image_path, &json::read_string),
          field("backgroundFit", &AppConfig::background_fit, &json::read_string),
          field("backgroundDim", &AppConfig::background_dim, &json::read_f64),
          field("backgroundBlur", &AppConfig::background_blur, &json::read_f64),
          field("backgroundScale", &AppConfig::background_scale, &json::read_f64),
          field("backgroundPositionX", &AppConfig::background_position_x, &json::read_f64),
          field("backgroundPositionY", &AppConfig::background_position_y, &json::read_f64),
          field("rememberSurfaceSize", &AppConfig::remember_surface_size, &json::read_bool),
          field("tileCtrlClose", &AppConfig::tile_ctrl_close, &json::read_bool),
          field("tileDoubleClickToEdit", &AppConfig::tile_double_click_to_edit, &json::read_bool),
          field("tileSaveReturnsToPin", &AppConfig::tile_save_returns_to_pin, &json::read_bool),
          field("tileRenderMarkdown", &AppConfig::tile_render_markdown, &json::read_bool),
          field("renderHtmlMarkdown", &AppConfig::render_html_markdown, &json::read_bool),
          field("splitScrollSync", &AppConfig::split_scroll_sync, &json::read_bool),
          optional_field("surfaceWidth", &AppConfig::surface_width, &json::read_u32),
          optional_field("surfaceHeight", &AppConfig::surface_height, &json::read_u32),
          field("surfaceSizes", &AppConfig::surface_sizes, &read_surface_sizes),
          field("toggleVisibilityShortcut", &AppConfig::toggle_visibility_shortcut, &json::read_string),
          field("focusTilesShortcut", &AppConfig::focus_tiles_shortcut, &json::read_string),
          field("openAtCursor", &AppConfig::open_at_cursor, &json::read_bool),
          field("reminderPopupEnabled", &AppConfig::reminder_popup_enabled, &json::read_bool),
          field("reminderSoundEnabled", &AppConfig::reminder_sound_enabled, &json::read_bool),
          field("calendarReminderEnabled", &AppConfig::calendar_reminder_enabled, &json::read_bool),
          field("deleteSoundEnabled", &AppConfig::delete_sound_enabled, &json::read_bool),
          field("todoDoneSoundEnabled", &AppConfig::todo_done_sound_enabled, &json::read_bool),
          optional_field("notesDir", &AppConfig::notes_dir, &json::read_string),
          optional_field("lastKnownBaseDir", &AppConfig::last_known_base_dir, &json::read_string),
      },
      // The array form may stop after defaultViewMode.
      6,
  };
  return spec;
}

}  // namespace

// Writes one complete object into a writer owned by the caller, so the settings can also be nested
// in a larger document.
void write_app_config(json::Writer& w, const AppConfig& c) {
  w.begin_object();
  w.field("locale", c.locale);
  w.field("dataDir", c.data_dir);
  w.field("globalShortcut", c.global_shortcut);
  w.field("closeToTray", c.close_to_tray);
  w.field("autostart", c.autostart);
  w.field("defaultViewMode", c.default_view_mode);
  w.field("noteAutoSave", c.note_auto_save);
  w.field("noteSurfaceAutoSave", c.note_surface_auto_save);
  w.field("tileColor", c.tile_color);
  w.field("tileColorMode", c.tile_color_mode);
  w.field("theme", c.theme);
  w.field("fontSize", c.font_size);
  w.field("surfaceFontSize", c.surface_font_size);
  w.field("tabIndentSize", c.tab_indent_size);
  // Passed on even when empty, not skipped like the surface sides below: an absent key reads back
  // as the initial 1.9, so leaving it out would undo a cleared line height.
  w.field("lineHeight", c.line_height);
  w.field("firstLineIndent", c.first_line_indent);
  w.field("externalFileAutoSave", c.external_file_auto_save);
  w.field("backgroundImagePath", c.background_image_path);
  w.field("backgroundFit", c.background_fit);
  w.field("backgroundDim", c.background_dim);
  w.field("backgroundBlur", c.background_blur);
  w.field("backgroundScale", c.background_scale);
  w.field("backgroundPositionX", c.background_position_x);
  w.field("backgroundPositionY", c.background_position_y);
  w.field("rememberSurfaceSize", c.remember_surface_size);
  w.field("tileCtrlClose", c.tile_ctrl_close);
  w.field("tileDoubleClickToEdit", c.tile_double_click_to_edit);
  w.field("tileSaveReturnsToPin", c.tile_save_returns_to_pin);
  w.field("tileRenderMarkdown", c.tile_render_markdown);
  w.field("renderHtmlMarkdown", c.render_html_markdown);
  w.field("splitScrollSync", c.split_scroll_sync);
  // The test is for presence, not for a nonzero value: an unset side leaves its key out, while a
  // stored 0 is written.
  if (c.surface_width) w.field("surfaceWidth", *c.surface_width);
  if (c.surface_height) w.field("surfaceHeight", *c.surface_height);
  // An empty map leaves the key out altogether. Otherwise a kind "a" of 400 by 300 becomes
  // "surfaceSizes":{"a":[400,300]}.
  if (!c.surface_sizes.empty()) {
    w.key("surfaceSizes");
    w.begin_object();
    for (const auto& [kind, size] : c.surface_sizes) {
      w.key(kind);
      w.begin_array();
      // The order matters, since the sides carry no names and read_surface_size tells them apart
      // by position alone. It also refuses any count other than two.
      w.number(size.width);
      w.number(size.height);
      w.end_array();
    }
    w.end_object();
  }
  w.field("toggleVisibilityShortcut", c.toggle_visibility_shortcut);
  w.field("focusTilesShortcut", c.focus_tiles_shortcut);
  w.field("openAtCursor", c.open_at_cursor);
  w.field("reminderPopupEnabled", c.reminder_popup_enabled);
  w.field("reminderSoundEnabled", c.reminder_sound_enabled);
  w.field("calendarReminderEnabled", c.calendar_reminder_enabled);
  w.field("deleteSoundEnabled", c.delete_sound_enabled);
  w.field("todoDoneSoundEnabled", c.todo_done_sound_enabled);
  w.end_object();
}

// Runs the overload above on a writer of its own and takes the finished text out of it; `style`
// affects only the layout.
std::string write_app_config(const AppConfig& config, json::Style style) {
  json::Writer w(style);
  write_app_config(w, config);
  return w.take();
}

// Uses the same compact style as app_config_to_value, so both start from identical text.
std::string app_config_to_json(AppConfig config) { return write_app_config(config, json::Style::compact); }

// Goes through text on purpose of having one definition of the output: keys the writer leaves out,
// such as an unset surfaceWidth, are missing from the value as well. Each call pays for a full
// write and a full parse.
json::Value app_config_to_value(const AppConfig& config) {
  auto parsed = json::parse(write_app_config(config, json::Style::compact));
  // The writer's output always reads back; null only guards the impossible.
  return parsed ? std::move(*parsed) : json::Value();
}

// Malformed JSON and a well-formed document that does not fit the table come back through the same
// error type; the second check runs only if the first succeeds.
json::Result<AppConfig> parse_app_config(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return app_config_from_value(*value);
}

// The table's readers look at the type of a value, not its meaning: `theme` is read as a plain
// string and `fontSize` as a plain u32, with no list of known names or range applied at this
// stage.
json::Result<AppConfig> app_config_from_value(const json::Value& value) {
  return json::read_record(value, app_config_spec());
}

}  // namespace zv::config
