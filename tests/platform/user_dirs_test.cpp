/*
 * Runs desktop_dir() against user-dirs.dirs files placed in a temporary folder that HOME and
 * XDG_CONFIG_HOME point into. One test walks a table of file contents and the folder each must
 * lead to; the other puts a named pipe where the file belongs. The environment and the file have
 * to be in place before desktop_dir() is called.
 */
#include "platform/user_dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/pipe_reads.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserDirs, TheDesktopFolderIsTheOneTheUserDirsFileNames) {
  struct {
    const char* file;  // user-dirs.dirs, or nullptr for none
    const char* want;  // relative to HOME, or absolute
  } cases[] = {
      {nullptr, "Desktop"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", "Desktop"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n", "桌面"},
      {"  XDG_DESKTOP_DIR=\"/srv/shared desk\"\r\n", "/srv/shared desk"},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", ""},
      {"#XDG_DESKTOP_DIR=\"$HOME/old\"\nXDG_DESKTOP_DIR=\"relative/ignored\"\n", "Desktop"},
  };
  for (const auto& c : cases) {
    test_support::TempDir tmp{"user-dirs"};
    test_support::ScopedEnv env;
    env.set("HOME", tmp.path().string());
    env.set("XDG_CONFIG_HOME", (tmp.path() / "config").string());
    if (c.file) {
      fs::create_directories(tmp.path() / "config");
      std::ofstream(tmp.path() / "config" / "user-dirs.dirs") << c.file;
    }
    // An absolute path stands as it is and a relative one goes under HOME. The empty one is HOME
    // itself and is not joined, since joining an empty path adds a trailing slash that
    // lexically_normal() keeps, and the comparison would fail.
    fs::path want = fs::path(c.want).is_absolute() ? fs::path(c.want) : *c.want ? tmp.path() / c.want : tmp.path();
    auto got = desktop_dir();
    ASSERT_TRUE(got) << (c.file ? c.file : "(none)");
    EXPECT_EQ(got->lexically_normal(), want.lexically_normal()) << (c.file ? c.file : "(none)");
  }
}

// A pipe in place of user-dirs.dirs (the user's own file) is read at once as
// no file: the desktop folder is then HOME's Desktop.
TEST(UserDirs, APipeInPlaceOfTheUserDirsFileIsNoFileAtOnce) {
  test_support::TempDir tmp{"user-dirs"};
  test_support::ScopedEnv env;
  env.set("HOME", tmp.path().string());
  env.set("XDG_CONFIG_HOME", (tmp.path() / "config").string());
  const fs::path file = tmp.path() / "config" / "user-dirs.dirs";
  fs::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // The outer optional is empty when the read hung on the pipe, the inner one is desktop_dir()'s
  // own result.
  const auto got = test_support::unless_held_by_pipe(file, [] { return desktop_dir(); });
  ASSERT_TRUE(got.has_value()) << "the read still waited for the pipe after 20 s";
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, tmp.path() / "Desktop");
}

}  // namespace
}  // namespace zv::platform
