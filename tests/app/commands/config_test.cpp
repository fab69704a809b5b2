/*
 * Calls the settings commands by name through a command table, with JSON text as arguments and
 * JSON text as the answer. The fixture supplies the table, a temporary root and an app object that
 * records events. A test then compares three things that must agree: the answer, the events and
 * the files under the root. The refusal tests check the same three the other way round, expecting
 * no event and no change on disk.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "app/commands.h"
#include "config/settings_effects.h"
#include "platform/asset_scope.h"
#include "support/command_rows.h"
#include "support/file_text.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;

// Plays a desktop shell that turns the new settings down. Only apply_settings fails, so a refused
// save with code duplicateShortcut must have come from it and not from the tray.
class RefusingShell : public config::SettingsEffects {
 public:
  core::Status apply_settings(const config::AppConfig&, const config::AppConfig&) override {
    return std::unexpected(core::new_app_error("duplicateShortcut", "快捷键重复"));
  }
  core::Status refresh_tray(const config::AppConfig&) override { return {}; }
};

using test_support::read_text;

// The settings rows against temporary folders chosen by the environment.
struct ConfigRows : test_support::CommandRowsTest {
  ConfigRows() : CommandRowsTest("config-rows") { env.set("HOME", (root / "home").string()); }
  void SetUp() override { register_config_commands(table); }
  fs::path config_file() const { return root / "config/config.json"; }
};

TEST_F(ConfigRows, SaveTakesTheArrayFormAndAnnouncesTheSavedSettings) {
  // Fields are given by position here: the third element, "Alt+N", comes back as globalShortcut.
  const Answer saved = call("config_save", R"({"config":["en-US",null,"Alt+N",false,true,"edit"]})");
  ASSERT_TRUE(saved.ok) << saved.body;
  auto body = json::parse(saved.body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->find("globalShortcut")->as_string(), "Alt+N");
  EXPECT_EQ(body->find("dataDir")->as_string(), (root / "data").string());
  // The event carries the very text of the answer, so listeners and the caller see the same
  // settings.
  EXPECT_EQ(app.event_lines(), std::vector<std::string>{"config-changed " + saved.body});
  EXPECT_NE(read_text(config_file()).find("\"globalShortcut\": \"Alt+N\""), std::string::npos);

  const Answer got = call("config_get", "{}");
  ASSERT_TRUE(got.ok) << got.body;
  EXPECT_EQ(got.body, saved.body);
}

TEST_F(ConfigRows, BadArgumentsAreRejectedBeforeTheBodyRuns) {
  // In turn: a missing key, an object lacking required fields, a number in place of a path, and an
  // object where JSON text in a string is wanted.
  const std::pair<const char*, const char*> calls[] = {
      {"config_save", "{}"},
      {"config_save", R"({"config":{"theme":"dark"}})"},
      {"config_migrate_data_dir", R"({"newDataDir":5})"},
      {"ui_prefs_write", R"({"json":{"prefs":{}}})"},
  };
  for (const auto& [name, args] : calls) {
    const Answer answer = call(name, args);
    EXPECT_FALSE(answer.ok) << name << " " << args;
    auto body = json::parse(answer.body);
    ASSERT_TRUE(body);
    // Argument errors are bare JSON strings, while errors from a command's body are objects with a
    // code, so the shape tells which stage refused.
    EXPECT_TRUE(body->is_string()) << answer.body;
  }
  EXPECT_TRUE(app.event_lines().empty());
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(ConfigRows, RegisteredDesktopShellCanRefuseTheSave) {
  ASSERT_TRUE(call("config_get", "{}").ok);
  const std::string before = read_text(config_file());
  // Registered under the interface type, which is the type the command looks up. The other saves
  // here succeed with no shell registered.
  app.manage<config::SettingsEffects>(std::make_shared<RefusingShell>());
  const Answer saved =
      call("config_save", R"({"config":{"globalShortcut":"Alt+K","closeToTray":true,"autostart":false,)"
                          R"("defaultViewMode":"split"}})");
  ASSERT_FALSE(saved.ok);
  EXPECT_EQ(json::parse(saved.body)->find("code")->as_string(), "duplicateShortcut");
  EXPECT_EQ(read_text(config_file()), before);
  EXPECT_TRUE(app.event_lines().empty());
}

TEST_F(ConfigRows, MoveOpensTheNewFoldersToTheAssetProtocol) {
  ::unsetenv("ZINDLE_VELLIX_DATA_DIR");
  const std::string config = R"({"config":{"globalShortcut":"x","closeToTray":true,"autostart":false,)"
                             R"("defaultViewMode":"split"}})";
  ASSERT_TRUE(call("config_save", config).ok);
  // Drops the save's own event, so the last check sees the move's alone.
  app.clear_events();
  const fs::path picked = root / "Store";
  const std::string args = R"({"newDataDir":")" + picked.string() + R"("})";
  EXPECT_EQ(body(call("config_migrate_data_dir", args)).find("code")->as_string(), "fileNotAllowed")
      << "a folder never picked";
  EXPECT_FALSE(fs::exists(picked));
  // The same folder was refused a moment ago with fileNotAllowed; this permission is the one thing
  // that changes in between.
  app.file_scope().allow_file(picked);  // picked in the folder dialog
  const Answer moved = call("config_migrate_data_dir", R"({"newDataDir":")" + picked.string() + R"("})");
  ASSERT_TRUE(moved.ok) << moved.body;
  // The move adds its own folder below the picked one: root/Store becomes root/Store/zindle.
  EXPECT_EQ(json::parse(moved.body)->find("dataDir")->as_string(), (picked / "zindle").string());
  // Two separate scopes must both take in the new images and backgrounds folders.
  EXPECT_TRUE(app.scope.is_allowed(picked / "zindle/images/n1/p.png"));
  EXPECT_TRUE(app.scope.is_allowed(picked / "zindle/backgrounds/bg.png"));
  EXPECT_TRUE(app.file_scope().is_allowed(picked / "zindle/images/n1/p.png"));
  EXPECT_TRUE(app.file_scope().is_allowed(picked / "zindle/backgrounds/bg.png"));
  EXPECT_EQ(app.event_lines(), std::vector<std::string>{"config-changed " + moved.body});
}

TEST_F(ConfigRows, PreferencesTravelAsText) {
  const Answer empty = call("ui_prefs_read", "{}");
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.body, R"("{\"prefs\":{}}")");
  ASSERT_TRUE(call("ui_prefs_write", R"({"json":"{\"prefs\":{\"b\":1,\"a\":2}}"})").ok);
  const Answer read = call("ui_prefs_read", "{}");
  ASSERT_TRUE(read.ok);
  // The text is parsed and written anew, not kept as sent: {"b":1,"a":2} comes back with a before
  // b, two-space indents and a final newline.
  EXPECT_EQ(json::parse(read.body)->as_string(), "{\n  \"prefs\": {\n    \"a\": 2,\n    \"b\": 1\n  }\n}\n");
  // "[]" is a valid string argument and valid JSON, so this refusal comes from the body and has a
  // code.
  const Answer refused = call("ui_prefs_write", R"({"json":"[]"})");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(json::parse(refused.body)->find("code")->as_string(), "invalid-shape");
}

TEST_F(ConfigRows, AppNameFollowsTheSavedLocale) {
  const Answer name = call("app_name", "{}");
  ASSERT_TRUE(name.ok) << name.body;
  EXPECT_EQ(name.body, "\"青禾笔记\"");
  ASSERT_TRUE(call("config_save", R"({"config":["en",null,"x",true,false,"split"]})").ok);
  EXPECT_EQ(call("app_name", "{}").body, "\"Zindle Vellix\"");
}

}  // namespace
}  // namespace zv::app
