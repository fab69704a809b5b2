#include "platform/autostart.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/atomic_file.h"
#include "support/pipe_reads.h"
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
      // A line break or tab in a folder's name stays inside the value: the
      // key file writes it escaped, so it cannot start a key of its own.
      {"/a\nExec=sh -c x\n/zv", "\"/a\\nExec=sh -c x\\n/zv\""},
      {"/a\tb\r/zv", "\"/a\\tb\\r/zv\""},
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

// The entry goes where the desktop session reads it: with no usable HOME in
// the environment (unset, empty or relative) that is the user's home folder
// from the user database, never the file system's root or the working folder.
TEST(Autostart, WithoutAUsableHomeTheEntryGoesToTheUsersHomeFolder) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const fs::path expected = fs::path(user->pw_dir) / ".config" / "autostart";
  for (std::optional<std::string> home :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("rel/home")}) {
    test_support::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("HOME", home);
    EXPECT_EQ(autostart_dir(), expected) << home.value_or("(unset)");
  }
  test_support::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", "/home/someone");
  EXPECT_EQ(autostart_dir(), fs::path("/home/someone/.config/autostart"));
}

TEST(Autostart, AnExecutableWhoseFolderNameBreaksTheLineStartsOnlyItself) {
  test_support::TempDir tmp{"autostart"};
  test_support::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", tmp.path().string());
  auto s = make_xdg_start_at_login("zindle-vellix", "Zindle Vellix", "/opt/x\nExec=sh -c evil\n/zindle-vellix",
                                   {"--silent"});
  ASSERT_TRUE(s->enable());
  auto text = core::read_file(tmp.path() / "autostart" / "zindle-vellix.desktop");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("\nExec=sh"), std::string::npos) << *text;
  EXPECT_NE(text->find("\nExec=\"/opt/x\\nExec=sh -c evil\\n/zindle-vellix\" --silent\n"), std::string::npos) << *text;
  EXPECT_EQ(s->is_enabled(), true);
}

// The entry lies in the user's own folder and is read when the settings are
// shown: a pipe in its place is refused at once, as an unreadable entry is,
// and enabling writes a real entry over it.
TEST(Autostart, APipeInPlaceOfTheEntryIsRefusedAtOnce) {
  test_support::TempDir tmp{"autostart"};
  test_support::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", tmp.path().string());
  const fs::path entry = tmp.path() / "autostart" / "zindle-vellix.desktop";
  fs::create_directories(entry.parent_path());
  ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);

  auto s = make_xdg_start_at_login("zindle-vellix", "Zindle Vellix", "/usr/bin/zindle-vellix", {});
  const auto enabled = test_support::unless_held_by_pipe(entry, [&] { return s->is_enabled(); });
  ASSERT_TRUE(enabled.has_value()) << "the entry's read still waited for the pipe after 20 s";
  ASSERT_FALSE(enabled->has_value());
  EXPECT_EQ(enabled->error().code, "io");
  EXPECT_TRUE(enabled->error().message.ends_with("(os error 95)")) << enabled->error().message;
  ASSERT_TRUE(s->enable());
  EXPECT_EQ(s->is_enabled(), true);
}

// What the desktop or an older copy of the program left in the entry decides
// whether it is on: switched off by the desktop, or starting another
// executable, it is off; enabling writes it for this executable again.
TEST(Autostart, AnEntryOfAnotherPlaceOrSwitchedOffByTheDesktopReadsAsOff) {
  struct {
    const char* what;
    const char* entry;
    bool enabled;
  } cases[] = {
      {"as written", "[Desktop Entry]\nType=Application\nExec=/usr/bin/zv --silent\nX-GNOME-Autostart-enabled=true\n",
       true},
      {"hidden", "[Desktop Entry]\nExec=/usr/bin/zv --silent\nHidden=true\n", false},
      {"hidden false", "[Desktop Entry]\nExec=/usr/bin/zv --silent\nHidden=false\n", true},
      {"GNOME switch off", "[Desktop Entry]\nExec = /usr/bin/zv --silent\nX-GNOME-Autostart-enabled = false\n", false},
      {"old place", "[Desktop Entry]\nExec=/home/u/old/zv --silent\n", false},
      {"without --silent", "[Desktop Entry]\nExec=/usr/bin/zv\n", false},
      {"keys of another group", "[Desktop Entry]\nExec=/usr/bin/zv --silent\n[Desktop Action x]\nHidden=true\n", true},
      {"CRLF lines", "[Desktop Entry]\r\nExec=/usr/bin/zv --silent\r\nHidden=true\r\n", false},
  };
  test_support::TempDir tmp{"autostart"};
  test_support::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", tmp.path().string());
  const fs::path entry = tmp.path() / "autostart" / "zv.desktop";
  fs::create_directories(entry.parent_path());
  auto s = make_xdg_start_at_login("zv", "ZV", "/usr/bin/zv", {"--silent"});
  for (const auto& c : cases) {
    ASSERT_TRUE(core::write_file_atomic(entry, c.entry));
    EXPECT_EQ(s->is_enabled(), c.enabled) << c.what;
    ASSERT_TRUE(s->enable());
    EXPECT_EQ(s->is_enabled(), true) << c.what;
    EXPECT_NE(core::read_file(entry)->find("\nExec=/usr/bin/zv --silent\n"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace zv::platform
