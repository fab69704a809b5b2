/*
 * Checks how the settings record is read from JSON and written back. One table feeds texts to
 * parse_app_config and expects either an exact error message or a record that passes the case's
 * own check. A second table changes one thing or two in a default record and looks for fragments
 * of the compact output. The remaining tests compare whole outputs, send a record with unusual
 * values through both the text and the value form, and read the array form at its full length. Key
 * names, key order and error wording are all compared literally, so a change to any of them shows
 * up here.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace zv::config {
namespace {

// The keys that a record in object form must hold; the others may be left out and then take their
// defaults. The text has no braces, so that with_required can add more keys after it.
constexpr const char* kRequired =
    R"("globalShortcut":"Ctrl+Space","closeToTray":true,"autostart":false,"defaultViewMode":"split")";

// Builds an object from the required keys and some raw JSON members. The comma is added only when
// there is something to follow it, since a trailing comma would make the text invalid. Nothing
// checks `extra`, which lets a case pass a repeated key or a value of the wrong kind.
std::string with_required(const std::string& extra) {
  return "{" + std::string(kRequired) + (extra.empty() ? "" : "," + extra) + "}";
}

// The whole compact output for default settings, with its 39 keys in order. An unset dataDir or
// firstLineIndent is written as null, while surfaceWidth, surfaceHeight and surfaceSizes are left
// out when they hold nothing. Doubles keep a fraction even when whole, as in 1.0 and 50.0, while
// integers such as fontSize have none.
constexpr const char* kDefaultCompact =
    R"({"locale":"zh-CN","dataDir":null,"globalShortcut":"Ctrl+Space","closeToTray":true,"autostart":false,)"
    R"("defaultViewMode":"split","noteAutoSave":true,"noteSurfaceAutoSave":true,"tileColor":"#f6f3ec",)"
    R"("tileColorMode":"system","theme":"system","fontSize":14,"surfaceFontSize":14,"tabIndentSize":2,)"
    R"("lineHeight":1.9,"firstLineIndent":null,"externalFileAutoSave":true,"backgroundImagePath":"",)"
    R"("backgroundFit":"cover","backgroundDim":0.25,"backgroundBlur":0.0,"backgroundScale":1.0,)"
    R"("backgroundPositionX":50.0,"backgroundPositionY":50.0,"rememberSurfaceSize":true,"tileCtrlClose":true,)"
    R"("tileDoubleClickToEdit":false,"tileSaveReturnsToPin":false,"tileRenderMarkdown":false,)"
    R"("renderHtmlMarkdown":false,"splitScrollSync":true,"toggleVisibilityShortcut":"","focusTilesShortcut":"Alt+M",)"
    R"("openAtCursor":true,"reminderPopupEnabled":true,"reminderSoundEnabled":true,"calendarReminderEnabled":false,)"
    R"("deleteSoundEnabled":true,"todoDoneSoundEnabled":true})";

// One text and its expected outcome. Exactly one of `error` and `check` is set in each row: the
// test calls `check` without testing it for null once a read succeeds, so a row with a null
// `error` must supply it.
struct ReadCase {
  const char* label;
  std::string text;
  const char* error;                  // the reader's message without position; nullptr: reads
  void (*check)(const AppConfig& c);  // for a successful read
};

// GoogleTest finds this overload through the namespace of the argument and prints the label for a
// parameter instead of its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class AppConfigReadTest : public ::testing::TestWithParam<ReadCase> {};

// The message is compared without its position, and the position is only required to be present:
// lines count from 1, so 0 would mean that none was recorded. A refusal returns early because its
// `check` is null. The ASSERT on the success path stops the test before an empty result is
// dereferenced.
TEST_P(AppConfigReadTest, ReadsOrRefuses) {
  const ReadCase& c = GetParam();
  auto r = parse_app_config(c.text);
  if (c.error != nullptr) {
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_GT(r.error().line, 0u) << "a text error carries its position";
    return;
  }
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  c.check(*r);
}

// The rows cover both input forms. With several required keys absent, the first in record order is
// named: a text lacking closeToTray and autostart reports closeToTray. The u32 rows sit on either
// side of the limit: 4294967295 reads and 4294967296 is refused. Key names are case-sensitive, so
// "LineHeight" counts as unknown and leaves line_height at 1.9; unknown keys may repeat, but a
// known key given twice is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppConfigReadTest,
    ::testing::Values(
        ReadCase{"empty object", "{}", "missing field `globalShortcut`", nullptr},
        ReadCase{"first absent required key reported", R"({"globalShortcut":"x","defaultViewMode":"edit"})",
                 "missing field `closeToTray`", nullptr},
        ReadCase{"required keys only give the defaults", with_required(""), nullptr,
                 [](const AppConfig& c) {
                   // Comparing the whole record with default_app_config() ties the reader's
                   // per-key defaults to the defaults used when there are no settings to read. If
                   // one side changes alone, this fails.
                   EXPECT_EQ(c, default_app_config());
                   EXPECT_FALSE(c.data_dir.has_value());
                 }},
        ReadCase{"required keys take their given values",
                 R"({"globalShortcut":"Alt+N","closeToTray":false,"autostart":true,"defaultViewMode":"edit"})", nullptr,
                 [](const AppConfig& c) {
                   // Each value differs from the one in kRequired, so a reader that ignored the
                   // input and kept its defaults would fail here.
                   EXPECT_EQ(c.global_shortcut, "Alt+N");
                   EXPECT_FALSE(c.close_to_tray);
                   EXPECT_TRUE(c.autostart);
                   EXPECT_EQ(c.default_view_mode, "edit");
                 }},
        ReadCase{"lineHeight absent reads 1.9", with_required(""), nullptr,
                 [](const AppConfig& c) { EXPECT_EQ(c.line_height, std::optional<double>(1.9)); }},
        ReadCase{"lineHeight null reads no value", with_required(R"("lineHeight":null)"), nullptr,
                 [](const AppConfig& c) { EXPECT_FALSE(c.line_height.has_value()); }},
        ReadCase{"lineHeight takes a whole number", with_required(R"("lineHeight":2)"), nullptr,
                 [](const AppConfig& c) { EXPECT_EQ(c.line_height, std::optional<double>(2.0)); }},
        ReadCase{"firstLineIndent null", with_required(R"("firstLineIndent":null)"), nullptr,
                 [](const AppConfig& c) { EXPECT_FALSE(c.first_line_indent.has_value()); }},
        ReadCase{"backgroundDim whole number", with_required(R"("backgroundDim":1)"), nullptr,
                 [](const AppConfig& c) { EXPECT_EQ(c.background_dim, 1.0); }},
        ReadCase{"fontSize with a fraction", with_required(R"("fontSize":14.0)"),
                 "invalid type: floating point `14.0`, expected u32", nullptr},
        ReadCase{"fontSize negative", with_required(R"("fontSize":-1)"), "invalid value: integer `-1`, expected u32",
                 nullptr},
        ReadCase{"fontSize above u32", with_required(R"("fontSize":4294967296)"),
                 "invalid value: integer `4294967296`, expected u32", nullptr},
        ReadCase{"fontSize at the u32 maximum", with_required(R"("fontSize":4294967295)"), nullptr,
                 [](const AppConfig& c) { EXPECT_EQ(c.font_size, 4294967295u); }},
        ReadCase{"text key null", with_required(R"("locale":null)"), "invalid type: null, expected a string", nullptr},
        ReadCase{"flag as text",
                 R"({"globalShortcut":"x","closeToTray":"true","autostart":false,"defaultViewMode":"s"})",
                 "invalid type: string \"true\", expected a boolean", nullptr},
        ReadCase{"known key twice", with_required(R"("theme":"dark","theme":"light")"), "duplicate field `theme`",
                 nullptr},
        ReadCase{"unknown keys skipped, also twice",
                 with_required(R"("LineHeight":"x","future":[1,{"a":null}],"future":3)"), nullptr,
                 [](const AppConfig& c) { EXPECT_EQ(c.line_height, std::optional<double>(1.9)); }},
        ReadCase{"legacy keys read", with_required(R"("notesDir":"/old/notes","lastKnownBaseDir":"/old")"), nullptr,
                 [](const AppConfig& c) {
                   EXPECT_EQ(c.notes_dir, std::optional<std::string>("/old/notes"));
                   EXPECT_EQ(c.last_known_base_dir, std::optional<std::string>("/old"));
                 }},
        ReadCase{"surfaceSizes empty object", with_required(R"("surfaceSizes":{})"), nullptr,
                 [](const AppConfig& c) { EXPECT_TRUE(c.surface_sizes.empty()); }},
        ReadCase{"surfaceSizes any kind, the later entry wins",
                 with_required(R"("surfaceSizes":{"noteTile":[1,2],"odd":[0,0],"noteTile":[300,200]})"), nullptr,
                 [](const AppConfig& c) {
                   // Inside surfaceSizes a repeated name is not an error, unlike a repeated key of
                   // the record: [300,200] replaces [1,2], leaving two entries, "noteTile" and
                   // "odd". Any name is accepted, and a size of zero is too. The size is asserted
                   // first because at() throws for a missing name.
                   ASSERT_EQ(c.surface_sizes.size(), 2u);
                   EXPECT_EQ(c.surface_sizes.at("noteTile"), (SurfaceSize{300, 200}));
                   EXPECT_EQ(c.surface_sizes.at("odd"), (SurfaceSize{0, 0}));
                 }},
        ReadCase{"surfaceSizes null", with_required(R"("surfaceSizes":null)"), "invalid type: null, expected a map",
                 nullptr},
        ReadCase{"surface size of one number", with_required(R"("surfaceSizes":{"noteTile":[1]})"),
                 "invalid length 1, expected an array of length 2", nullptr},
        ReadCase{"surface size of three numbers", with_required(R"("surfaceSizes":{"noteTile":[1,2,3]})"),
                 "invalid length 3, expected fewer elements in array", nullptr},
        ReadCase{"surface size with a negative side", with_required(R"("surfaceSizes":{"noteTile":[1,-2]})"),
                 "invalid value: integer `-2`, expected u32", nullptr},
        ReadCase{"a second value after the record", with_required("") + " {}", "trailing characters", nullptr},
        ReadCase{"top level neither object nor array", R"("x")",
                 "invalid type: string \"x\", expected struct AppConfig", nullptr},
        ReadCase{"array of five", R"(["zh-CN",null,"Ctrl+Space",true,false])",
                 "invalid length 5, expected struct AppConfig with 44 elements", nullptr},
        ReadCase{"array of six gives the defaults after it", R"(["en-US",null,"Alt+N",false,true,"edit"])", nullptr,
                 [](const AppConfig& c) {
                   // The array form assigns values by position, and the last required one,
                   // defaultViewMode, is sixth. Six values are therefore the shortest array that
                   // reads, and five are refused. The null in second place leaves data_dir without
                   // a value, as it is in the default record.
                   AppConfig expected;
                   expected.locale = "en-US";
                   expected.global_shortcut = "Alt+N";
                   expected.close_to_tray = false;
                   expected.autostart = true;
                   expected.default_view_mode = "edit";
                   EXPECT_EQ(c, expected);
                 }},
        ReadCase{"array element of the wrong type", R"(["zh-CN",5,"x",true,false,"split"])",
                 "invalid type: integer `5`, expected a string", nullptr}));

// Every value of a record that differs from the defaults, in the array form's order.
AppConfig unusual_config() {
  AppConfig c;
  c.locale = "en-US";
  c.data_dir = "/data/zv";
  c.global_shortcut = "Alt+Shift+N";
  c.close_to_tray = false;
  c.autostart = true;
  c.default_view_mode = "edit";
  c.note_auto_save = false;
  c.note_surface_auto_save = false;
  c.tile_color = "#000000";
  c.tile_color_mode = "custom";
  c.theme = "dark";
  c.font_size = 20;
  c.surface_font_size = 18;
  c.tab_indent_size = 4;
  // An absent lineHeight reads as 1.9, so the writer has to put null here. If it dropped the key
  // instead, the value would come back as 1.9 and the round trip would fail.
  c.line_height = std::nullopt;
  c.first_line_indent = 2;
  c.external_file_auto_save = false;
  // The quotes and the line break need escaping in JSON. They also put \" inside a string, which
  // the whitespace test below has to step over correctly.
  c.background_image_path = "/data/zv/backgrounds/\"bg\"\n.png";
  c.background_fit = "repeat";
  c.background_dim = 0.5;
  c.background_blur = 3.25;
  c.background_scale = 2.0;
  c.background_position_x = 10.0;
  // 0.1 has no exact binary form, so this value reads back equal only if the writer puts out
  // enough digits.
  c.background_position_y = 0.1;
  c.remember_surface_size = false;
  c.tile_ctrl_close = false;
  c.tile_double_click_to_edit = true;
  c.tile_save_returns_to_pin = true;
  c.tile_render_markdown = true;
  c.render_html_markdown = true;
  c.split_scroll_sync = false;
  c.surface_width = 320;
  c.surface_height = 240;
  c.surface_sizes = {{"noteTile", {320, 240}}, {"calendar", {500, 400}}};
  c.toggle_visibility_shortcut = "Ctrl+H";
  c.focus_tiles_shortcut = "";
  c.open_at_cursor = false;
  c.reminder_popup_enabled = false;
  c.reminder_sound_enabled = false;
  c.calendar_reminder_enabled = true;
  c.delete_sound_enabled = false;
  c.todo_done_sound_enabled = false;
  // notes_dir and last_known_base_dir stay unset on purpose: the reader accepts them but the
  // writer leaves them out, so a record that held them would not come back equal.
  return c;
}

// The comparison is of the complete text, so it also fixes the key order and which keys are left
// out, not just the values.
TEST(AppConfigWriteTest, DefaultSettingsInTheFixedKeyOrder) {
  EXPECT_EQ(app_config_to_json(default_app_config()), kDefaultCompact);
}

// The start and end of the pretty form are checked directly: two spaces of indent, one space after
// the colon, and no line break after the closing brace. The rest is checked by removing the layout
// and comparing with the compact form.
TEST(AppConfigWriteTest, PrettyAndCompactDifferOnlyInWhitespace) {
  const AppConfig c = unusual_config();
  const std::string pretty = write_app_config(c, json::Style::pretty);
  EXPECT_TRUE(pretty.starts_with("{\n  \"locale\": \"en-US\",\n  \"dataDir\": \"/data/zv\",\n")) << pretty;
  EXPECT_TRUE(pretty.ends_with("\n  \"todoDoneSoundEnabled\": false\n}")) << pretty;
  // Collects the pretty text without the spaces and line breaks that lie outside strings. Those
  // inside a string are data and must stay, so the loop keeps track of whether it is in one.
  std::string squeezed;
  bool in_string = false;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    const char ch = pretty[i];
    if (in_string) {
      squeezed.push_back(ch);
      // An escape is copied as a pair, so the quote in \" is not taken for the end of the string.
      // Without this, in_string would flip in the middle of the background path and spaces would
      // be kept or dropped in the wrong places.
      if (ch == '\\') {
        squeezed.push_back(pretty[++i]);
      } else if (ch == '"') {
        in_string = false;
      }
      continue;
    }
    // The opening quote only switches the state here and is then copied by the next line, as it is
    // not whitespace. The closing quote is copied in the branch above.
    if (ch == '"') in_string = true;
    if (ch != ' ' && ch != '\n') squeezed.push_back(ch);
  }
  EXPECT_EQ(squeezed, app_config_to_json(c));
}

// There are two routes out and back, through text and through a JSON value, and each must give an
// equal record. A field added to AppConfig but missed in one of the four functions shows up only
// if unusual_config gives it a value other than its default.
TEST(AppConfigWriteTest, EveryWrittenValueReadsBack) {
  const AppConfig c = unusual_config();
  auto back = parse_app_config(write_app_config(c, json::Style::pretty));
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, c);
  auto from_value = app_config_from_value(app_config_to_value(c));
  ASSERT_TRUE(from_value.has_value()) << from_value.error().to_string();
  EXPECT_EQ(*from_value, c);
}

// One change to a default record and the text it must lead to. `present` may span several keys,
// which also proves that they are neighbours in the output.
struct WriteCase {
  const char* label;
  void (*change)(AppConfig& c);
  const char* present;  // text the compact form holds
  const char* absent;   // text it must not hold (nullptr: none)
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }

class AppConfigWriteCaseTest : public ::testing::TestWithParam<WriteCase> {};

// The record starts from its defaults, so everything that `change` leaves alone is written as in
// kDefaultCompact.
TEST_P(AppConfigWriteCaseTest, WritesTheKeyAsItsRuleSays) {
  const WriteCase& c = GetParam();
  AppConfig config;
  c.change(config);
  const std::string text = app_config_to_json(config);
  EXPECT_NE(text.find(c.present), std::string::npos) << text;
  if (c.absent != nullptr) {
    EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
  }
}

// JSON has no number for NaN or infinity; the rows below expect null for both.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The fragments are cut to show position as well as value. `"splitScrollSync":true,"toggle` can
// only match when no surface key is written between the two. The comma in `1.0,` shows that the
// number ends there. Non-ASCII text goes out as UTF-8, while a quote and a tab are escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppConfigWriteCaseTest,
    ::testing::Values(
        WriteCase{"lineHeight without value", [](AppConfig& c) { c.line_height.reset(); }, R"("lineHeight":null)",
                  nullptr},
        WriteCase{"lineHeight NaN", [](AppConfig& c) { c.line_height = kNaN; }, R"("lineHeight":null)", nullptr},
        WriteCase{"backgroundDim infinite", [](AppConfig& c) { c.background_dim = kInf; }, R"("backgroundDim":null)",
                  nullptr},
        WriteCase{"backgroundDim whole", [](AppConfig& c) { c.background_dim = 1; }, R"("backgroundDim":1.0,)",
                  nullptr},
        WriteCase{"surfaceWidth without value", [](AppConfig& c) { c.surface_height = 200; },
                  R"("splitScrollSync":true,"surfaceHeight":200,"toggleVisibilityShortcut")", "surfaceWidth"},
        WriteCase{"surfaceSizes in its place",
                  [](AppConfig& c) {
                    // Only the width is set, so the expected text goes from surfaceWidth straight
                    // to surfaceSizes, with no surfaceHeight between them.
                    c.surface_width = 300;
                    c.surface_sizes["noteTile"] = {300, 200};
                  },
                  R"("surfaceWidth":300,"surfaceSizes":{"noteTile":[300,200]},"toggleVisibilityShortcut")", nullptr},
        WriteCase{"empty surfaceSizes not written", [](AppConfig&) {}, R"("splitScrollSync":true,"toggle)",
                  "surfaceSizes"},
        WriteCase{"legacy keys never written",
                  [](AppConfig& c) {
                    // Both values begin with "/old", so the single `absent` text covers both keys.
                    c.notes_dir = "/old/notes";
                    c.last_known_base_dir = "/old";
                  },
                  R"("todoDoneSoundEnabled":true})", "/old"},
        WriteCase{"text escaped only where JSON asks", [](AppConfig& c) { c.background_image_path = "素舟/\"a\"\t"; },
                  R"("backgroundImagePath":"素舟/\"a\"\t")", nullptr}));

// Gives a value for every position. The keys that the object form may leave out have fixed places
// here: surfaceWidth, surfaceHeight and surfaceSizes are 32nd to 34th, and the two legacy keys
// come last, as 43rd and 44th. Checking those last two shows that no earlier position has shifted.
TEST(AppConfigReadTest, ArrayOfAllFortyFourValuesAndNoMore) {
  std::string values =
      R"("en-US","/d","Alt+N",false,true,"edit",false,false,"#111111","custom","dark",16,15,3,2.5,1,false,"/d/b.png",)"
      R"("contain",0.5,1.5,1.25,20.0,30.0,false,false,true,true,true,true,false,300,200,{"todoTile":[280,300]},)"
      R"("Ctrl+H","Alt+T",false,false,false,true,false,false,"/old/notes","/old")";
  auto full = parse_app_config("[" + values + "]");
  ASSERT_TRUE(full.has_value()) << full.error().to_string();
  EXPECT_EQ(full->line_height, std::optional<double>(2.5));
  EXPECT_EQ(full->surface_sizes.at("todoTile"), (SurfaceSize{280, 300}));
  EXPECT_EQ(full->notes_dir, std::optional<std::string>("/old/notes"));
  EXPECT_EQ(full->last_known_base_dir, std::optional<std::string>("/old"));

  // One value beyond the 44th is refused even when it is null, unlike an unknown key of an object,
  // which is skipped.
  auto longer = parse_app_config("[" + values + ",null]");
  ASSERT_FALSE(longer.has_value());
  EXPECT_EQ(longer.error().message, "invalid length 45, expected fewer elements in array");
}

}  // namespace
}  // namespace zv::config
