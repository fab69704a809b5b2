/*
 * Runs the adoption of an older settings folder against real files: a test lays out a legacy tree,
 * starts the migration through load_app_config or migrate_legacy_settings, and then inspects the
 * folders and the config.json it wrote. The legacy notesDir decides where the data directory is,
 * and that in turn decides whether notes, index and pictures move. Table cases cover the folder
 * layouts, while separate tests cover broken settings, an existing config file and pipes in place
 * of files. The last tests call move_file_if_absent directly with source and target on different
 * file systems, so that an interrupted copy can be followed by a second attempt.
 */
#include "config/legacy_migration.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <fmt/format.h>

#include "config/app_config.h"
#include "config/settings_file.h"
#include "config_test_support.h"
#include "support/pipe_reads.h"
#include "support/private_tmpfs.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/write_limit.h"

namespace zv::config {
namespace {

using testing::entries;
using testing::IsolatedUserTest;
using testing::read_text;
using testing::write_text;
namespace fs = std::filesystem;

// Members shared by the legacy files written here, kept without the enclosing braces so that
// legacy_settings can append more of them.
constexpr const char* kRequired =
    R"("globalShortcut":"Ctrl+Space","closeToTray":true,"autostart":false,"defaultViewMode":"split")";

// Wraps the shared members and extra in one JSON object. The comma is added only when extra has
// content, so extra must be bare members without a leading or trailing comma: "" gives {shared},
// and "theme":"dark" gives {shared,"theme":"dark"}.
std::string legacy_settings(const std::string& extra) {
  return "{" + std::string(kRequired) + (extra.empty() ? "" : "," + extra) + "}";
}

class LegacyMigrationTest : public IsolatedUserTest {
 protected:
  fs::path legacy() const { return home() / "Documents/素舟"; }
  fs::path config_dir() const { return home() / ".config/corvanta"; }
  // Parses the config.json found on disk, so a check built on it covers what was written and not
  // just what a call returned. A failed parse is recorded as a test failure, and the default
  // AppConfig then lets the caller's comparisons run without touching an empty result.
  AppConfig adopted() const {
    auto parsed = parse_app_config(read_text(config_dir() / "config.json"));
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(AppConfig{});
  }
};

// Follows a whole first start: resolve_data_dir picks the directory from the legacy settings, then
// load_app_config migrates and returns the adopted settings.
TEST_F(LegacyMigrationTest, FlatLayoutIsAdoptedByTheFirstLoad) {
  const fs::path flat = root() / "flat";
  // The picture path lies inside the legacy folder, so it has to be rewritten once the picture
  // moves. lastKnownBaseDir is there to show that it is not carried over.
  write_text(legacy() / "config.json",
             legacy_settings(fmt::format(R"("theme":"dark","notesDir":"{}","lastKnownBaseDir":"/x",)"
                                         R"("backgroundImagePath":"{}/backgrounds/bg.png")",
                                         flat.string(), legacy().string())));
  // An empty category places a note directly in the notes folder and "Work" places it in a
  // subfolder, so the index stands for flat/a.md and flat/Work/b.md. flat/unlisted.md is left out
  // on purpose.
  write_text(legacy() / "metadata.json",
             R"({"notes":[{"id":"1","title":"A","fileName":"a.md","category":""},
                          {"id":"2","title":"B","fileName":"b.md","category":"Work"}]})");
  write_text(legacy() / "images/1/p.png", "png");
  write_text(legacy() / "backgrounds/bg.png", "bg");
  write_text(legacy() / ".macos-shortcut-default-v3", "marker");
  write_text(flat / "a.md", "a");
  write_text(flat / "Work/b.md", "b");
  write_text(flat / "unlisted.md", "u");

  // Has to come before the load: at this point no config.json exists in the config directory, so
  // the answer can only come from the legacy notesDir.
  auto paths = resolve_data_dir(std::nullopt);
  ASSERT_TRUE(paths.has_value());
  ASSERT_EQ(paths->data_dir, flat) << "the legacy notesDir names the data directory";
  ::testing::internal::CaptureStderr();
  auto loaded = load_app_config(*paths);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded.has_value()) << core::to_string(loaded.error());
  EXPECT_NE(err.find(fmt::format("migrating config from {} to {}", legacy().string(), config_dir().string())),
            std::string::npos)
      << err;

  // Listed notes gain one folder level and keep their category: flat/Work/b.md becomes
  // flat/notes/Work/b.md.
  EXPECT_EQ(read_text(flat / "notes/a.md"), "a");
  EXPECT_EQ(read_text(flat / "notes/Work/b.md"), "b");
  EXPECT_TRUE(fs::exists(flat / "unlisted.md")) << "files the index does not list stay";
  EXPECT_FALSE(fs::exists(flat / "a.md"));
  EXPECT_EQ(read_text(flat / "images/1/p.png"), "png");
  EXPECT_EQ(read_text(flat / "backgrounds/bg.png"), "bg");
  EXPECT_TRUE(fs::exists(flat / "metadata.json"));
  // The index and both picture folders have left the legacy folder, while its settings and the
  // marker remain. The marker is therefore copied, as the next check finds it in the config
  // directory too.
  EXPECT_EQ(entries(legacy()), (std::vector<std::string>{".macos-shortcut-default-v3", "config.json"}));
  EXPECT_EQ(read_text(config_dir() / ".macos-shortcut-default-v3"), "marker");

  EXPECT_EQ(loaded->theme, "dark");
  EXPECT_EQ(loaded->data_dir, std::optional<std::string>(flat.string()));
  EXPECT_EQ(loaded->background_image_path, (flat / "backgrounds/bg.png").string());
  // Searches the raw text, so a leftover key is noticed whether or not AppConfig has a field for
  // it.
  const std::string file = read_text(config_dir() / "config.json");
  EXPECT_EQ(file.find("notesDir"), std::string::npos);
  EXPECT_EQ(file.find("lastKnownBaseDir"), std::string::npos);
}

// One row of the table below: arrange fills the tree before the migration and check judges it
// afterwards. The folders are passed as arguments because the lambdas are written outside the
// fixture and cannot call its protected helpers.
struct LegacyCase {
  const char* label;
  std::function<void(const fs::path& root, const fs::path& legacy)> arrange;
  // adopted is parsed from the config.json that the migration wrote, not taken from its return
  // value.
  std::function<void(const fs::path& root, const fs::path& legacy, const AppConfig& adopted)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case;
// without it the struct would be shown as raw bytes.
void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds the parameter to an existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class LegacyCaseTest : public LegacyMigrationTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyCaseTest, AdoptsTheSettingsAndMovesWhatTheLayoutAsks) {
  const LegacyCase& c = GetParam();
  c.arrange(root(), legacy());
  ::testing::internal::CaptureStderr();
  // Given as the data directory is a folder that the cases do not mention, so the expected
  // locations can come only from the legacy settings.
  auto migrated = migrate_legacy_settings(AppPaths{config_dir(), root() / "unused"});
  ::testing::internal::GetCapturedStderr();
  // Has to stop the test on failure, since adopted() would otherwise read a config.json that may
  // not exist.
  ASSERT_TRUE(migrated.has_value()) << core::to_string(migrated.error());
  c.check(root(), legacy(), adopted());
  EXPECT_FALSE(fs::exists(root() / "unused")) << "the resolved data directory is not looked at";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyCaseTest,
    ::testing::Values(
        LegacyCase{"flat layout without an index moves md files one level deep",
                   [](const fs::path& root, const fs::path& legacy) {
                     // The last component of notesDir is not "notes", so the folder itself becomes
                     // the data directory and its notes go to flat/notes.
                     write_text(legacy / "config.json",
                                legacy_settings(fmt::format(R"("notesDir":"{}/flat")", root.string())));
                     // Each file contains its own relative path, which lets the check tell a moved
                     // file from one that was already there. Beside a.md and Work/b.md the list
                     // holds names that must stay: another spelling of the extension, a second
                     // folder level, a hidden folder and the folders for images, updates and
                     // backgrounds.
                     for (const char* f : {"a.md", "x.MD", "y.markdown", "Work/b.md", "Work/deep/c.md", ".hidden/d.md",
                                           "images/e.md", "updates/f.md", "backgrounds/g.md"}) {
                       write_text(root / "flat" / f, f);
                     }
                     // Occupies the target of flat/Work/b.md, so that moving the note would mean
                     // overwriting this text.
                     write_text(root / "flat/notes/Work/b.md", "already there");
                   },
                   [](const fs::path& root, const fs::path&, const AppConfig& c) {
                     const fs::path flat = root / "flat";
                     EXPECT_EQ(read_text(flat / "notes/a.md"), "a.md");
                     EXPECT_EQ(read_text(flat / "notes/Work/b.md"), "already there");
                     EXPECT_TRUE(fs::exists(flat / "Work/b.md")) << "a note whose target exists stays";
                     for (const char* f : {"x.MD", "y.markdown", "Work/deep/c.md", ".hidden/d.md", "images/e.md",
                                           "updates/f.md", "backgrounds/g.md"}) {
                       EXPECT_TRUE(fs::exists(flat / f)) << f;
                     }
                     EXPECT_EQ(c.data_dir, std::optional<std::string>(flat.string()));
                   }},
        LegacyCase{"no notesDir: the settings folder is the data root and nothing moves",
                   [](const fs::path&, const fs::path& legacy) {
                     // A dataDir in the legacy file has no effect: the check expects the settings
                     // folder as data directory, not /ignored.
                     write_text(legacy / "config.json",
                                legacy_settings(R"("backgroundImagePath":"","dataDir":"/ignored")"));
                     write_text(legacy / "metadata.json", R"({"notes":[]})");
                     write_text(legacy / "a.md", "a");
                   },
                   [](const fs::path&, const fs::path& legacy, const AppConfig& c) {
                     EXPECT_EQ(c.data_dir, std::optional<std::string>(legacy.string()));
                     EXPECT_FALSE(c.notes_dir.has_value());
                     EXPECT_EQ(c.background_image_path, "");
                     // The complete listing also proves that no notes folder was created beside
                     // a.md.
                     EXPECT_EQ(entries(legacy), (std::vector<std::string>{"a.md", "config.json", "metadata.json"}));
                   }},
        LegacyCase{"notesDir notes inside the settings folder: nothing moves",
                   [](const fs::path&, const fs::path& legacy) {
                     // A notesDir ending in "notes" makes its parent the data directory. Here the
                     // parent is the legacy folder itself, so source and target are the same
                     // place.
                     write_text(legacy / "config.json",
                                legacy_settings(fmt::format(R"("notesDir":"{}/notes")", legacy.string())));
                     write_text(legacy / "notes/a.md", "a");
                     write_text(legacy / "images/p.png", "p");
                   },
                   [](const fs::path&, const fs::path& legacy, const AppConfig& c) {
                     EXPECT_EQ(c.data_dir, std::optional<std::string>(legacy.string()));
                     EXPECT_TRUE(fs::exists(legacy / "notes/a.md"));
                     EXPECT_TRUE(fs::exists(legacy / "images/p.png"));
                   }},
        LegacyCase{"notesDir notes elsewhere: the index and pictures follow, notes stay",
                   [](const fs::path& root, const fs::path& legacy) {
                     // The parent rule leads to root/other here, which differs from the legacy
                     // folder, so the index and pictures have somewhere to move while the notes
                     // already lie in other/notes.
                     write_text(legacy / "config.json",
                                legacy_settings(fmt::format(R"("notesDir":"{}/other/notes",)"
                                                            R"("backgroundImagePath":"{}/backgrounds/bg.png")",
                                                            root.string(), legacy.string())));
                     write_text(legacy / "metadata.json", R"({"notes":[]})");
                     write_text(legacy / "images/p.png", "p");
                     write_text(legacy / "backgrounds/bg.png", "bg");
                     write_text(root / "other/notes/a.md", "a");
                     // Differs from the legacy index, so an overwrite would show in the text.
                     write_text(root / "other/metadata.json", "kept");
                   },
                   [](const fs::path& root, const fs::path& legacy, const AppConfig& c) {
                     const fs::path other = root / "other";
                     EXPECT_EQ(c.data_dir, std::optional<std::string>(other.string()));
                     EXPECT_EQ(read_text(other / "metadata.json"), "kept") << "an item already there stays";
                     // The index that could not move stays in the legacy folder and is not
                     // deleted.
                     EXPECT_TRUE(fs::exists(legacy / "metadata.json"));
                     EXPECT_EQ(read_text(other / "images/p.png"), "p");
                     EXPECT_EQ(read_text(other / "backgrounds/bg.png"), "bg");
                     EXPECT_EQ(read_text(other / "notes/a.md"), "a");
                     // The path follows the picture: the part below the legacy folder,
                     // backgrounds/bg.png, is put below root/other.
                     EXPECT_EQ(c.background_image_path, (other / "backgrounds/bg.png").string());
                   }},
        LegacyCase{"index entries whose names could leave their folder are skipped",
                   [](const fs::path& root, const fs::path& legacy) {
                     write_text(legacy / "config.json",
                                legacy_settings(fmt::format(R"("notesDir":"{}/flat")", root.string())));
                     // Seen from flat, ../secret.md is root/secret.md; seen from flat/notes, the
                     // category ../../etc is root/etc. The third entry is harmless and shows that
                     // a skipped entry does not end the run.
                     write_text(legacy / "metadata.json",
                                R"({"notes":[{"id":"1","title":"","fileName":"../secret.md"},
                                             {"id":"2","title":"","fileName":"b.md","category":"../../etc"},
                                             {"id":"3","title":"","fileName":"a.md","category":""}]})");
                     write_text(root / "secret.md", "outside");
                     write_text(root / "etc/b.md", "outside too");
                     write_text(root / "flat/a.md", "a");
                   },
                   [](const fs::path& root, const fs::path&, const AppConfig&) {
                     EXPECT_EQ(read_text(root / "secret.md"), "outside");
                     EXPECT_EQ(read_text(root / "etc/b.md"), "outside too");
                     EXPECT_FALSE(fs::exists(root / "flat/notes/secret.md"));
                     EXPECT_FALSE(fs::exists(root / "notes/secret.md"));
                     EXPECT_EQ(read_text(root / "flat/notes/a.md"), "a") << "the plain entry still moves";
                   }},
        LegacyCase{"an index the store would refuse counts as no index",
                   [](const fs::path& root, const fs::path& legacy) {
                     write_text(legacy / "config.json",
                                legacy_settings(fmt::format(R"("notesDir":"{}/flat")", root.string())));
                     // The object repeats the key fileName, once with a plain name and once with
                     // one that leads out of the folder. The index as a whole is dropped, so
                     // neither value is used.
                     write_text(legacy / "metadata.json",
                                R"({"notes":[{"id":"1","title":"","fileName":"a.md","fileName":"../x.md"}]})");
                     write_text(root / "x.md", "outside");
                     write_text(root / "flat/a.md", "a");
                     // Absent from the index, so its move is what proves that the folder was
                     // scanned instead.
                     write_text(root / "flat/other.md", "o");
                   },
                   [](const fs::path& root, const fs::path&, const AppConfig&) {
                     EXPECT_EQ(read_text(root / "x.md"), "outside");
                     EXPECT_EQ(read_text(root / "flat/notes/a.md"), "a");
                     EXPECT_EQ(read_text(root / "flat/notes/other.md"), "o") << "moved as without an index";
                   }},
        LegacyCase{"a background outside the settings folder keeps its path",
                   [](const fs::path&, const fs::path& legacy) {
                     write_text(legacy / "config.json", legacy_settings(R"("backgroundImagePath":"/pics/a.png")"));
                   },
                   [](const fs::path&, const fs::path&, const AppConfig& c) {
                     EXPECT_EQ(c.background_image_path, "/pics/a.png");
                   }}));

// The second folder holds valid settings, so falling through to it would make the load succeed.
// Instead the parse error is returned and no config.json is written, which matters because an
// existing one would stop a later adoption.
TEST_F(LegacyMigrationTest, OnlyTheFirstLegacyFolderCountsEvenWhenItsSettingsAreBroken) {
  write_text(legacy() / "config.json", "{\"theme\":");
  write_text(home() / "Library/Application Support/素舟/config.json", legacy_settings(""));
  ::testing::internal::CaptureStderr();
  auto loaded = load_app_config(AppPaths{config_dir(), root() / "data"});
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().code, "json");
  EXPECT_FALSE(fs::exists(config_dir() / "config.json"));
}

// The two themes differ, so the one read back tells which file won. An existing config file is a
// success with nothing to do, not an error.
TEST_F(LegacyMigrationTest, AnExistingConfigFileStopsTheAdoption) {
  write_text(legacy() / "config.json", legacy_settings(R"("theme":"dark")"));
  write_text(config_dir() / "config.json", legacy_settings(R"("theme":"light")"));
  ASSERT_TRUE(migrate_legacy_settings(AppPaths{config_dir(), root() / "data"}).has_value());
  EXPECT_EQ(adopted().theme, "light");
}

// The legacy folder lies among the user's documents and is read at the first
// start: a pipe in place of its settings is refused at once, as unreadable
// settings are, and one in place of its note index is read as no index (the
// note files there are all taken).
TEST_F(LegacyMigrationTest, APipeInTheLegacyFolderIsReadAtOnce) {
  const AppPaths paths{config_dir(), root() / "data"};
  fs::create_directories(legacy());
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a plain open
  // would hang the start.
  ASSERT_EQ(::mkfifo((legacy() / "config.json").c_str(), 0600), 0);
  const auto refused =
      test_support::unless_held_by_pipe(legacy() / "config.json", [&] { return migrate_legacy_settings(paths); });
  // Two layers are checked in turn: the outer value is empty when the read was still waiting, and
  // the inner one holds the migration's own result.
  ASSERT_TRUE(refused.has_value()) << "the settings' read still waited for the pipe after 20 s";
  ASSERT_FALSE(refused->has_value());
  EXPECT_EQ(refused->error().code, "io");
  EXPECT_TRUE(refused->error().message.ends_with("(os error 95)")) << refused->error().message;
  EXPECT_FALSE(fs::exists(config_dir() / "config.json"));

  // The pipe is removed first so that the settings become a regular file; writing to the same path
  // would otherwise address the pipe.
  fs::remove(legacy() / "config.json");
  const fs::path flat = root() / "flat";
  write_text(legacy() / "config.json", legacy_settings(fmt::format(R"("notesDir":"{}")", flat.string())));
  ASSERT_EQ(::mkfifo((legacy() / "metadata.json").c_str(), 0600), 0);
  write_text(flat / "a.md", "a");
  const auto migrated =
      test_support::unless_held_by_pipe(legacy() / "metadata.json", [&] { return migrate_legacy_settings(paths); });
  ASSERT_TRUE(migrated.has_value()) << "the note index's read still waited for the pipe after 20 s";
  ASSERT_TRUE(*migrated) << core::to_string(migrated->error());
  EXPECT_EQ(read_text(flat / "notes/a.md"), "a");
  EXPECT_EQ(adopted().data_dir, std::optional(flat.string()));
}

// A note moved onto another file system (the RAM disk, where there is one) is
// copied; a copy that the disk cuts short (the process's file size limit
// stands in for a full disk) leaves the whole note where it was and no
// shortened one in its new place, which a later start would take for the
// note already moved and never move again.
TEST_F(LegacyMigrationTest, ANoteCopyThatDidNotFitLeavesNothingInItsNewPlace) {
  // The struct keyword is needed because the function stat hides the type of the same name.
  struct stat here {
  }, ram{};
  // A differing st_dev is the point of the setup: rename cannot cross file systems, so only then
  // does the move have to copy.
  if (::stat(root().c_str(), &here) != 0 || ::stat("/dev/shm", &ram) != 0 || !S_ISDIR(ram.st_mode) ||
      here.st_dev == ram.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  // Held in an optional so that the folder can be created while TMPDIR points to the RAM disk and
  // still outlive that setting.
  std::optional<test_support::TempDir> elsewhere;
  {
    test_support::ScopedEnv on_ram;
    on_ram.set("TMPDIR", "/dev/shm");
    elsewhere.emplace("legacy-ram");
  }
  const std::string text(64 * 1024, 'n');
  const fs::path source = root() / "flat/a.md";
  const fs::path target = elsewhere->path() / "notes/a.md";
  // Written before the limit applies, since the 64 KiB source would itself be cut at 16 KiB.
  write_text(source, text);
  {
    // Confined to its block, so the second move below runs without the limit and can finish.
    const test_support::WriteLimit full(16 * 1024);
    move_file_if_absent(source, target);
  }
  // Compared inside EXPECT_TRUE so that a failure does not print 64 KiB of text.
  EXPECT_TRUE(read_text(source) == text) << "the note stays whole where it was";
  EXPECT_FALSE(fs::exists(target)) << "no shortened copy stands in for the note";
  // Succeeds only because the target is still absent; a shortened file there would turn this call
  // into a no-op.
  move_file_if_absent(source, target);
  EXPECT_TRUE(read_text(target) == text);
  EXPECT_FALSE(fs::exists(source));
}

// A first start ended (kill -9) while a note is copied onto another file
// system: no shortened note stands in its new place, which the next start
// would take for the note already moved; the next start moves it whole.
TEST_F(LegacyMigrationTest, ANoteCopyCutShortByTheProcessEndingIsMovedWholeByTheNextStart) {
  // Holds the source only; the target lies under root()/data, outside this mount, so the move has
  // to copy. The 512 MiB leave room for the largest note tried, 256 MiB.
  const test_support::PrivateTmpfs ram(root() / "ram", 512u << 20);
  if (!ram.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << ram.why_not();
  const fs::path source = root() / "ram/flat/a.md";
  const fs::path target = root() / "data/notes/a.md";
  bool cut = false;
  // Tries 32, 64, 128 and 256 MiB until a copy is caught midway. A larger note takes longer to
  // copy and so leaves more time for the kill.
  for (std::size_t size = 32u << 20; !cut && size <= (256u << 20); size *= 2) {
    const std::string text(size, 'n');
    write_text(source, text);
    // Created before the fork because the parent lists this folder at once, and directory_iterator
    // throws when it is missing.
    fs::create_directories(target.parent_path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs neither the destructors of the fixture and the
    // mount nor the rest of the test program.
    if (child == 0) {
      move_file_if_absent(source, target);
      ::_exit(0);
    }
    // Ended as soon as the copy has begun in the notes folder.
    for (bool begun = false; !begun;) {
      // Looks at every entry and not just at the target's name, so a copy made under a temporary
      // name counts too. If an entry vanishes before it is sized, file_size returns the largest
      // value, which also counts as begun.
      for (const auto& e : fs::directory_iterator(target.parent_path())) {
        std::error_code ec;
        begun = begun || fs::file_size(e.path(), ec) > 0;
      }
      // Checked before the kill, so the signal cannot go to a process id that was already reaped.
      // After such a break the blocking waitpid below returns at once, as there is no child left.
      if (::waitpid(child, nullptr, WNOHANG) == child) break;
      if (begun) ::kill(child, SIGKILL);
    }
    ::waitpid(child, nullptr, 0);
    // The source disappears only when the move completes, so its presence means that the kill came
    // in time.
    cut = fs::exists(source);
    if (!cut) {
      // Clears the finished copy; a target left here would make the next, larger move do nothing.
      fs::remove_all(target.parent_path());
      continue;
    }
    EXPECT_FALSE(fs::exists(target)) << "a shortened copy stands in for the note";
    move_file_if_absent(source, target);
    EXPECT_TRUE(read_text(target) == text) << "the next start moves the whole note";
    EXPECT_FALSE(fs::exists(source));
    // The finished note must be the sole entry, so a partial file left by the killed copy has to
    // be gone as well.
    for (const auto& e : fs::directory_iterator(target.parent_path())) EXPECT_EQ(e.path(), target);
  }
  // Reports a skip and not a pass, because the interrupted case was never reached.
  if (!cut) GTEST_SKIP() << "every copy ended before it could be cut short";
}

}  // namespace
}  // namespace zv::config
