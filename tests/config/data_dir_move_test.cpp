#include "config/data_dir_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "config/settings_file.h"
#include "config_test_support.h"
#include "support/write_limit.h"

namespace zv::config {
namespace {

using testing::entries;
using testing::IsolatedUserTest;
using testing::read_text;
using testing::RecordingAppHandle;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

const std::vector<std::string> kStoreItems = {
    ".zindle-sync", ".zindle-trash", "backgrounds",        "images",           "metadata.json",
    "notes",        "notes-backup",  "tile-capsules.json", "tile-layers.json", "tile-windows.json",
    "todos.json",   "ui-prefs.json",
};

class DataDirMoveTest : public IsolatedUserTest {
 protected:
  DataDirMoveTest() {
    env_.set("ZINDLE_VELLIX_CONFIG_DIR", config_dir().string());
    use_data_dir(root() / "old");
  }
  fs::path config_dir() const { return root() / "cfg"; }
  fs::path config_file() const { return config_dir() / "config.json"; }

  // Points the settings at dir (holding the store's items and one file of the user's).
  void use_data_dir(const fs::path& dir) {
    current_ = dir;
    write_text(dir / "metadata.json", R"({"notes":[]})");
    write_text(dir / "notes/Work/a.md", "a");
    write_text(dir / "images/n1/p.png", "png");
    write_text(dir / "backgrounds/bg.png", "bg");
    write_text(dir / "todos.json", "[]");
    write_text(dir / "ui-prefs.json", R"({"prefs":{"x":1}})");
    write_text(dir / "tile-layers.json", "{}");
    write_text(dir / "tile-capsules.json", "{}");
    write_text(dir / "tile-windows.json", "[]");
    write_text(dir / "notes-backup/n1.md", "old text");
    write_text(dir / ".zindle-trash/index.json", "[]");
    write_text(dir / ".zindle-sync/index.json", "{}");
    write_text(dir / "mine.txt", "mine");
    AppConfig config;
    config.background_image_path = (dir / "backgrounds/bg.png").string();
    config.theme = "dark";
    ASSERT_TRUE(save_app_config(AppPaths{config_dir(), dir}, config).has_value());
  }

  fs::path current_;
  RecordingAppHandle app_;
};

TEST_F(DataDirMoveTest, MovesEverythingTheStoresKeepAndPointsTheSettingsThere) {
  const fs::path target = root() / "Store/zindle";
  std::vector<fs::path> allowed;
  ::testing::internal::CaptureStderr();
  auto moved =
      config_migrate_data_dir(&app_, (root() / "Store").string(), [&](const fs::path& dir) { allowed.push_back(dir); });
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(moved.has_value()) << core::to_string(moved.error());

  EXPECT_EQ(moved->data_dir, std::optional<std::string>(target.string()));
  EXPECT_EQ(moved->theme, "dark");
  EXPECT_EQ(moved->background_image_path, (target / "backgrounds/bg.png").string());
  auto stored = parse_app_config(read_text(config_file()));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, *moved);

  for (const std::string& item : kStoreItems) EXPECT_TRUE(fs::exists(target / item)) << item;
  EXPECT_EQ(read_text(target / "notes/Work/a.md"), "a");
  EXPECT_EQ(read_text(target / "ui-prefs.json"), R"({"prefs":{"x":1}})");
  EXPECT_EQ(entries(current_), std::vector<std::string>{"mine.txt"}) << "the store's items left the old folder";
  EXPECT_FALSE(fs::exists(target / "mine.txt"));

  EXPECT_EQ(allowed, std::vector<fs::path>{target});
  const auto events = app_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "config-changed");
  EXPECT_EQ(events[0].payload, app_config_to_json(*moved));

  auto resolved = resolve_data_dir();
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->data_dir, target) << "later resolutions find the new folder";
}

// A copy that someone else cuts short while it runs (a file of it removed):
// the move fails and the old folder keeps everything.
TEST_F(DataDirMoveTest, ACopyCutShortWhileItRunsFailsTheMoveAndKeepsTheOldData) {
  for (int i = 0; i < 2000; ++i) write_text(current_ / fmt::format("notes/n{}.md", i), "note " + std::to_string(i));
  const std::string settings = read_text(config_file());
  const fs::path copied = root() / "Store/zindle/notes";
  std::atomic<bool> done{false};
  std::thread remover([&] {
    while (!done) {
      std::error_code ec;
      for (fs::directory_iterator it(copied, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".md" && fs::remove(it->path(), ec)) return;
      }
    }
  });
  auto moved = config_migrate_data_dir(&app_, (root() / "Store").string());
  done = true;
  remover.join();

  ASSERT_FALSE(moved.has_value()) << "the move reported success with a note missing from the copy";
  EXPECT_EQ(moved.error().code, "io");
  EXPECT_EQ(read_text(config_file()), settings);
  for (int i = 0; i < 2000; ++i)
    ASSERT_EQ(read_text(current_ / fmt::format("notes/n{}.md", i)), "note " + std::to_string(i));
  EXPECT_EQ(resolve_data_dir()->data_dir, current_);
}

// Paths resolved before the move, as another thread may still hold them: a
// settings load for them would point the settings back at the emptied old
// folder and move the data back after them.
TEST_F(DataDirMoveTest, ALoadForPathsResolvedBeforeTheMoveIsRefused) {
  const AppPaths before{config_dir(), current_};
  auto moved = config_migrate_data_dir(&app_, (root() / "Store").string());
  ASSERT_TRUE(moved.has_value()) << core::to_string(moved.error());
  const std::string settings = read_text(config_file());

  auto stale = load_app_config(before);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().code, "dataDirMoved");
  EXPECT_EQ(read_text(config_file()), settings);
  EXPECT_EQ(read_text(root() / "Store/zindle/notes/Work/a.md"), "a");
  EXPECT_FALSE(fs::exists(current_ / "notes"));
  EXPECT_EQ(resolve_data_dir()->data_dir, root() / "Store/zindle");
}

TEST_F(DataDirMoveTest, PickingTheFolderThatHoldsTheDataChangesNothing) {
  use_data_dir(root() / "parent/zindle");
  const std::string before = read_text(config_file());
  auto moved = config_migrate_data_dir(&app_, (root() / "parent/").string());
  ASSERT_TRUE(moved.has_value()) << core::to_string(moved.error());
  EXPECT_EQ(moved->data_dir, std::optional<std::string>(current_.string()));
  EXPECT_EQ(read_text(config_file()), before);
  EXPECT_TRUE(fs::exists(current_ / "notes/Work/a.md"));
  EXPECT_EQ(app_.events().size(), 1u);
}

// A target on another file system (the RAM disk, where there is one), as a
// USB stick is: nothing of the move may rest on a rename.
TEST_F(DataDirMoveTest, MovesOntoAnotherFileSystem) {
  struct stat here {
  }, ram{};
  if (::stat(root().c_str(), &here) != 0 || ::stat("/dev/shm", &ram) != 0 || !S_ISDIR(ram.st_mode) ||
      here.st_dev == ram.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  std::optional<TempDir> elsewhere;
  {
    ScopedEnv on_ram;
    on_ram.set("TMPDIR", "/dev/shm");
    elsewhere.emplace("move-ram");
  }
  for (int i = 0; i < 200; ++i) write_text(current_ / fmt::format("notes/n{}.md", i), "note " + std::to_string(i));
  auto moved = config_migrate_data_dir(&app_, elsewhere->path().string());
  ASSERT_TRUE(moved.has_value()) << core::to_string(moved.error());

  const fs::path target = elsewhere->path() / "zindle";
  EXPECT_EQ(resolve_data_dir()->data_dir, target);
  for (const std::string& item : kStoreItems) EXPECT_TRUE(fs::exists(target / item)) << item;
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(read_text(target / fmt::format("notes/n{}.md", i)), "note " + std::to_string(i));
  EXPECT_EQ(read_text(target / "images/n1/p.png"), "png");
  EXPECT_EQ(entries(current_), std::vector<std::string>{"mine.txt"});
  EXPECT_FALSE(fs::exists(target / ".zindle-move-incomplete"));
}

// A pipe among the data (in a folder, or as one of the store's files) fails
// the move at once with the error the host gives elsewhere for a file that is
// not regular, and the old data stays complete.
TEST_F(DataDirMoveTest, APipeAmongTheDataFailsTheMoveAsAFileThatIsNotRegular) {
  for (const char* pipe : {"notes/Work/pipe.md", "todos.json"}) {
    SCOPED_TRACE(pipe);
    fs::remove(current_ / pipe);
    ASSERT_EQ(::mkfifo((current_ / pipe).c_str(), 0600), 0);
    const std::string settings = read_text(config_file());
    auto moved = config_migrate_data_dir(&app_, (root() / "Store").string());
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().code, "io");
    EXPECT_TRUE(moved.error().message.ends_with("(os error 95)")) << moved.error().message;
    EXPECT_EQ(read_text(config_file()), settings);
    EXPECT_EQ(read_text(current_ / "notes/Work/a.md"), "a");
    fs::remove(current_ / pipe);
    write_text(current_ / "todos.json", "[]");
  }
}

// A move onto a disk that fills up part way (the process's file size limit
// stands in for a full one): an error, the settings and the old data as they
// were, and once space is back the same move goes through.
TEST_F(DataDirMoveTest, AMoveOntoAFullDiskFailsAndGoesThroughOnceSpaceIsBack) {
  const std::string big(64 * 1024, 'n');
  write_text(current_ / "notes/Work/big.md", big);
  const std::string settings = read_text(config_file());
  {
    const test_support::WriteLimit full(16 * 1024);
    auto moved = config_migrate_data_dir(&app_, (root() / "Store").string());
    ASSERT_FALSE(moved.has_value()) << "a move whose copy did not fit is no move";
    EXPECT_EQ(moved.error().code, "io") << moved.error().message;
  }
  EXPECT_EQ(read_text(config_file()), settings);
  EXPECT_EQ(resolve_data_dir()->data_dir, current_);
  EXPECT_TRUE(read_text(current_ / "notes/Work/big.md") == big);
  EXPECT_EQ(read_text(current_ / "notes/Work/a.md"), "a");
  auto again = config_migrate_data_dir(&app_, (root() / "Store").string());
  ASSERT_TRUE(again.has_value()) << core::to_string(again.error());
  const fs::path target = root() / "Store/zindle";
  EXPECT_EQ(resolve_data_dir()->data_dir, target);
  EXPECT_TRUE(read_text(target / "notes/Work/big.md") == big);
  for (const std::string& item : kStoreItems) EXPECT_TRUE(fs::exists(target / item)) << item;
}

TEST_F(DataDirMoveTest, MissingItemsAreNotCreated) {
  fs::remove_all(current_ / "images");
  fs::remove(current_ / "todos.json");
  auto moved = config_migrate_data_dir(&app_, (root() / "Store").string());
  ASSERT_TRUE(moved.has_value()) << core::to_string(moved.error());
  EXPECT_FALSE(fs::exists(root() / "Store/zindle/images"));
  EXPECT_FALSE(fs::exists(root() / "Store/zindle/todos.json"));
  EXPECT_TRUE(fs::exists(root() / "Store/zindle/notes/Work/a.md"));
}

struct RefusalCase {
  const char* label;
  // Prepares the refusal; returns the picked folder.
  std::function<std::string(const fs::path& root, const fs::path& current, testing::ScopedEnv& env)> arrange;
  const char* code;
  const char* message;  // nullptr: only the code is checked
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class DataDirMoveRefusalTest : public DataDirMoveTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DataDirMoveRefusalTest, RefusesBeforeTouchingAnything) {
  const RefusalCase& c = GetParam();
  const std::string picked = c.arrange(root(), current_, env_);
  const std::string settings_before = read_text(config_file());
  const auto target_before = entries(fs::path(picked) / "zindle");

  auto moved = config_migrate_data_dir(&app_, picked);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().code, c.code);
  if (c.message != nullptr) {
    EXPECT_EQ(moved.error().message, c.message);
  }
  EXPECT_EQ(read_text(config_file()), settings_before);
  EXPECT_EQ(entries(fs::path(picked) / "zindle"), target_before);
  for (const std::string& item : kStoreItems) EXPECT_TRUE(fs::exists(current_ / item)) << item;
  EXPECT_TRUE(app_.events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirMoveRefusalTest,
    ::testing::Values(
        RefusalCase{"target inside the current data directory",
                    [](const fs::path&, const fs::path& current, testing::ScopedEnv&) { return current.string(); },
                    "unsafePath", "新数据目录不能位于当前数据目录内部，请选择其他位置"},
        RefusalCase{"folders still to be made inside the current data directory, named by a way round",
                    [](const fs::path& root, const fs::path& current, testing::ScopedEnv&) {
                      fs::create_directories(root / "elsewhere");
                      return (root / "elsewhere/.." / current.filename() / "later/new").string();
                    },
                    "unsafePath", "新数据目录不能位于当前数据目录内部，请选择其他位置"},
        RefusalCase{"folders still to be made inside the current data directory, named through a link",
                    [](const fs::path& root, const fs::path& current, testing::ScopedEnv&) {
                      fs::create_symlink(current, root / "link");
                      return (root / "link/notes/later/new").string();
                    },
                    "unsafePath", "新数据目录不能位于当前数据目录内部，请选择其他位置"},
        RefusalCase{"data directory decided by the environment",
                    [](const fs::path& root, const fs::path& current, testing::ScopedEnv& env) {
                      env.set("ZINDLE_VELLIX_DATA_DIR", current.string());
                      return (root / "Store").string();
                    },
                    "dataDirFromEnv", "数据目录由环境变量 ZINDLE_VELLIX_DATA_DIR 指定，无法迁移；请先移除该环境变量"},
        RefusalCase{"target holds an index",
                    [](const fs::path& root, const fs::path&, testing::ScopedEnv&) {
                      write_text(root / "Store/zindle/metadata.json", R"({"notes":[{"other":1}]})");
                      return (root / "Store").string();
                    },
                    "unsafePath", nullptr},
        RefusalCase{"target holds notes",
                    [](const fs::path& root, const fs::path&, testing::ScopedEnv&) {
                      write_text(root / "Store/zindle/notes/x.md", "someone else's");
                      return (root / "Store").string();
                    },
                    "unsafePath", nullptr},
        RefusalCase{"target holds todos the move would replace",
                    [](const fs::path& root, const fs::path&, testing::ScopedEnv&) {
                      write_text(root / "Store/zindle/todos.json", R"([{"id":"t"}])");
                      return (root / "Store").string();
                    },
                    "unsafePath", nullptr}));

TEST_F(DataDirMoveTest, OccupiedTargetIsNamedInTheRefusal) {
  write_text(root() / "Store/zindle/notes/x.md", "x");
  auto moved = config_migrate_data_dir(&app_, (root() / "Store").string());
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().message,
            fmt::format("目标目录已有数据「{}」，请选择其他位置", (root() / "Store/zindle/notes").string()));
}

TEST_F(DataDirMoveTest, TargetWithOtherFilesIsAccepted) {
  write_text(root() / "Store/zindle/readme.txt", "x");
  auto moved = config_migrate_data_dir(&app_, (root() / "Store").string());
  ASSERT_TRUE(moved.has_value()) << core::to_string(moved.error());
  EXPECT_EQ(read_text(root() / "Store/zindle/readme.txt"), "x");
}

// A copy that fails half-way leaves a partial copy, marked as such: a retry
// copies over it, and only a finished move drops the mark.
TEST_F(DataDirMoveTest, ARetryAfterACopyThatFailedHalfWayCompletesTheMove) {
  fs::create_symlink(root() / "gone.png", current_ / "images/n1/broken.png");
  const std::string picked = (root() / "Store").string();
  auto failed = config_migrate_data_dir(&app_, picked);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, "io");
  ASSERT_TRUE(fs::exists(root() / "Store/zindle/notes/Work/a.md")) << "the copy got past the notes";
  EXPECT_TRUE(fs::exists(current_ / "notes/Work/a.md"));

  fs::remove(current_ / "images/n1/broken.png");
  auto moved = config_migrate_data_dir(&app_, picked);
  ASSERT_TRUE(moved.has_value()) << core::to_string(moved.error());
  EXPECT_EQ(moved->data_dir, std::optional<std::string>((root() / "Store/zindle").string()));
  EXPECT_EQ(read_text(root() / "Store/zindle/images/n1/p.png"), "png");
  EXPECT_FALSE(fs::exists(current_ / "notes"));
  EXPECT_FALSE(fs::exists(root() / "Store/zindle/.zindle-move-incomplete"));

  // Finished, the target holds data again: a move from elsewhere into it is refused.
  use_data_dir(root() / "third");
  auto again = config_migrate_data_dir(&app_, picked);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, "unsafePath");
}

TEST_F(DataDirMoveTest, UnsafeTargetIsRefusedByThePathCheck) {
  auto moved = migrate_data_dir(AppPaths{config_dir(), current_}, "/usr");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), core::new_app_error("unsafePath", "不能将系统目录「/usr」设为数据目录"));
}

}  // namespace
}  // namespace zv::config
