// The stores on a small tmpfs that fills up: every save that does not fit is
// reported as an error, the previous version of each record file stays as it
// was, no temporary file is left, and saves work again once space is freed.
// The tmpfs is mounted in a private mount namespace of the test process (as
// root, or in a user namespace of its own); without either the test skips.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "config/app_paths.h"
#include "config/settings_file.h"
#include "core/atomic_file.h"
#include "services/notes/ops.h"
#include "services/todos/todo_store.h"
#include "support/private_tmpfs.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> bytes_of(const fs::path& p) {
  auto text = core::read_file(p);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

int temp_files(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.path().extension() == ".tmp";
  return n;
}

TEST(DiskFull, FailedSavesAreErrorsAndKeepThePreviousFiles) {
  test_support::TempDir tmp("full");
  const fs::path mount = tmp.path() / "small";
  const test_support::PrivateTmpfs small(mount, 512 * 1024);
  if (!small.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << small.why_not();

  const config::AppPaths paths{mount / "config", mount / "data"};
  fs::create_directories(paths.config_dir);
  fs::create_directories(paths.data_dir);
  ASSERT_TRUE(config::save_app_config(paths, config::AppConfig{}));
  // A filler that is given back at the end takes most of the space.
  const fs::path filler = mount / "filler";
  { std::ofstream(filler) << std::string(300 * 1024, 'x'); }

  const std::map<std::string, fs::path> records = {
      {"notes", paths.data_dir / "metadata.json"},
      {"todos", paths.data_dir / "todos.json"},
      {"settings", paths.config_dir / "config.json"},
  };
  std::map<std::string, int> saved, failed;
  const std::string body(1500, 'a');
  for (int i = 0; i < 3000 && (failed["notes"] < 20 || failed["todos"] < 20 || failed["settings"] < 20); ++i) {
    std::map<std::string, std::optional<std::string>> before;
    for (const auto& [name, path] : records) before[name] = bytes_of(path);
    const std::string kind = i % 3 == 0 ? "notes" : i % 3 == 1 ? "todos" : "settings";
    std::optional<core::AppError> error;
    if (kind == "notes") {
      auto r = services::create_note(paths, {"笔记 " + std::to_string(i), body, "", std::nullopt});
      if (!r) error = r.error();
    } else if (kind == "todos") {
      auto r =
          services::add_todo(paths, "待办 " + std::to_string(i) + std::string(300, 'b'), std::nullopt, std::nullopt);
      if (!r) error = r.error();
    } else {
      config::AppConfig c;
      c.font_size = 12 + static_cast<std::uint32_t>(i % 7);
      c.global_shortcut = "Ctrl+" + std::string(200 + i % 50, 'K');
      auto r = config::save_app_config(paths, c);
      if (!r) error = r.error();
    }
    SCOPED_TRACE(kind + " save " + std::to_string(i));
    if (!error) {
      ++saved[kind];
      continue;
    }
    ++failed[kind];
    EXPECT_EQ(error->code, "io") << error->message;
    for (const auto& [name, path] : records)
      EXPECT_EQ(bytes_of(path), before[name]) << name << " changed by a failed save";
    EXPECT_EQ(temp_files(mount), 0);
  }
  for (const auto& [name, path] : records) {
    EXPECT_GT(failed[name], 0) << name << " never met a full disk";
    EXPECT_GT(saved[name], 0) << name << " never saved";
  }
  // Records written before the disk filled still read.
  ASSERT_TRUE(services::list_notes(paths));
  ASSERT_TRUE(services::load_todos(paths.data_dir));
  ASSERT_TRUE(config::load_app_config(paths));

  fs::remove(filler);
  EXPECT_TRUE(services::add_todo(paths, "有空间了", std::nullopt, std::nullopt));
  EXPECT_TRUE(services::create_note(paths, {"有空间了", "<p>好</p>", "", std::nullopt}));
  std::printf("disk full: %d/%d/%d note/todo/settings saves failed as errors, previous files intact\n", failed["notes"],
              failed["todos"], failed["settings"]);
}

}  // namespace
}  // namespace zv
