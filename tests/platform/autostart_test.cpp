#include "platform/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/atomic_file.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

TEST(Autostart, ExecArgumentsAreQuotedForDesktopEntries) {
  struct {
    const char* arg;
    const char* exec;
  } cases[] = {
      {"/usr/bin/zindle-vellix", "/usr/bin/zindle-vellix"},
      {"--silent", "--silent"},
      {"/opt/My Apps/zv", "\"/opt/My Apps/zv\""},
      {"/a/$HOME`x`", "\"/a/\\\\$HOME\\\\`x\\\\`\""},
      {"/a/100%", "\"/a/100%%\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.arg), c.exec) << c.arg;
}

TEST(Autostart, EntryIsWrittenAndRemovedUnderTheXdgConfigFolder) {
  test_support::TempDir tmp{"autostart"};
  const fs::path& home = tmp.path();
  test_support::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", home.string());

  auto s = make_xdg_start_at_login("zindle-vellix", "Zindle Vellix", "/opt/Zindle Vellix/zindle-vellix", {"--silent"});
  ASSERT_EQ(s->is_enabled(), false);
  ASSERT_TRUE(s->enable());
  EXPECT_EQ(s->is_enabled(), true);
  auto text = core::read_file(home / "autostart" / "zindle-vellix.desktop");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nExec=\"/opt/Zindle Vellix/zindle-vellix\" --silent\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  ASSERT_TRUE(s->disable());
  EXPECT_EQ(s->is_enabled(), false);
  EXPECT_TRUE(s->disable()) << "disabling twice is no error";
}

}  // namespace
}  // namespace zv::platform
