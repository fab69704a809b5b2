/*
 * Drives SettingsApplier against a start-at-login entry and checks when that entry is switched,
 * left alone or rewritten. The first three tests share a recording fake with the applier, so the
 * call list shows what was asked for. The last one uses the real XDG implementation on a temporary
 * directory and reads the resulting file. apply_settings is judged by the difference between two
 * configurations, sync_start_at_login by the difference between one configuration and the entry's
 * present state.
 */
#include "desktop/shell/settings_applier.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/atomic_file.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::desktop::shell {
namespace {

// Records calls; fails on demand.
class FakeStartAtLogin : public platform::StartAtLogin {
 public:
  bool enabled = false;
  bool fail = false;
  std::vector<std::string> calls;
  core::Result<bool> is_enabled() override { return enabled; }
  core::Status enable() override { return change(true); }
  core::Status disable() override { return change(false); }

 private:
  // The call is recorded before the failure check, so a refused attempt also appears in calls,
  // while enabled moves only on success.
  core::Status change(bool on) {
    calls.push_back(on ? "enable" : "disable");
    if (fail) return std::unexpected(core::new_app_error("io", "Permission denied (os error 13)"));
    enabled = on;
    return {};
  }
};

TEST(DesktopShell, SwitchesStartAtLoginOnlyWhenTheSettingChanges) {
  auto fake = std::make_shared<FakeStartAtLogin>();
  SettingsApplier shell(fake);
  config::AppConfig before, after;
  before.autostart = false;
  after = before;
  // The two configurations must differ in something other than autostart, or an applier that
  // reacts to every difference would pass as well.
  after.global_shortcut = "Ctrl+Alt+N";
  ASSERT_TRUE(shell.apply_settings(before, after));
  EXPECT_TRUE(fake->calls.empty());
  after.autostart = true;
  ASSERT_TRUE(shell.apply_settings(before, after));
  // Swapped arguments play the setting being turned off again, which accounts for the "disable" in
  // the expected list.
  ASSERT_TRUE(shell.apply_settings(after, before));
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"enable", "disable"}));
}

TEST(DesktopShell, StartAtLoginFailureBecomesADesktopConfigError) {
  auto fake = std::make_shared<FakeStartAtLogin>();
  fake->fail = true;
  SettingsApplier shell(fake);
  config::AppConfig before, after;
  before.autostart = false;
  after = before;
  after.autostart = true;
  auto r = shell.apply_settings(before, after);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "desktopConfig");
  EXPECT_EQ(r.error().message, "Permission denied (os error 13)");
  // The failed attempt left enabled false while the setting is true, so the sync has to try again
  // and meets the same refusal.
  EXPECT_FALSE(shell.sync_start_at_login(after));
}

TEST(DesktopShell, StartUpBringsTheEntryInLineWithTheSetting) {
  auto fake = std::make_shared<FakeStartAtLogin>();
  // Set directly rather than through enable(), so calls starts out empty and the first sync can be
  // seen to do nothing.
  fake->enabled = true;
  SettingsApplier shell(fake);
  config::AppConfig cfg;
  cfg.autostart = true;
  ASSERT_TRUE(shell.sync_start_at_login(cfg));
  EXPECT_TRUE(fake->calls.empty());
  cfg.autostart = false;
  ASSERT_TRUE(shell.sync_start_at_login(cfg));
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"disable"}));
}

// The entry an older copy of the program wrote elsewhere is written anew for
// the running one at start-up while the setting is on.
TEST(DesktopShell, StartUpRewritesAnEntryOfAnOlderPlaceWhileTheSettingIsOn) {
  test_support::TempDir tmp{"autostart"};
  test_support::ScopedEnv env;
  // Makes the temporary directory the XDG configuration root, so the entry lies in its autostart
  // folder and the user's own is not touched.
  env.set("XDG_CONFIG_HOME", tmp.path().string());
  const auto entry = tmp.path() / "autostart" / "zindle-vellix.desktop";
  std::filesystem::create_directories(entry.parent_path());
  ASSERT_TRUE(
      core::write_file_atomic(entry, "[Desktop Entry]\nType=Application\nExec=/old/place/zindle-vellix --silent\n"));
  SettingsApplier shell(std::shared_ptr<platform::StartAtLogin>(
      platform::make_xdg_start_at_login("zindle-vellix", "Zindle Vellix", "/new/place/zindle-vellix", {"--silent"})));
  config::AppConfig cfg;
  cfg.autostart = true;
  ASSERT_TRUE(shell.sync_start_at_login(cfg));
  auto text = core::read_file(entry);
  ASSERT_TRUE(text);
  // The line breaks on both sides pin the whole Exec line, so a leftover or additional argument
  // would not match.
  EXPECT_NE(text->find("\nExec=/new/place/zindle-vellix --silent\n"), std::string::npos) << *text;
}

}  // namespace
}  // namespace zv::desktop::shell
