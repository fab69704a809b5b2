// The other stores' writers on another thread while the data directory moves:
// the todos, the interface preferences, the tile records and the pictures,
// each written the way a command or a background thread writes it (the paths
// resolved anew before every write) through the real store.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "config/data_dir_layout.h"
#include "config/data_dir_move.h"
#include "config/settings_file.h"
#include "config/ui_prefs.h"
#include "core/time.h"
#include "desktop/tiles/tile_files.h"
#include "services/images/image_store.h"
#include "services/notes/ops.h"
#include "services/todos/todo_store.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

struct WriterCase {
  std::string name;
  // Makes the i-th write; answers what the moved library must then hold.
  std::function<core::Result<std::string>(const config::AppPaths&, int i, const std::string& note_id)> write;
  // Whether the data directory holds what a write answered.
  std::function<bool(const fs::path& data_dir, const std::string& written)> holds;
  // Each write replaces the whole file: only the last one must be held.
  bool last_only = false;
};

std::string file_or_empty(const fs::path& file) { return fs::exists(file) ? read_text(file) : std::string(); }

const std::string kPicture(5 << 20, 'p');

const WriterCase kWriters[] = {
    {"Todos",
     [](const config::AppPaths& p, int i, const std::string&) -> core::Result<std::string> {
       const std::string text = fmt::format("todo number {} written while moving", i);
       auto added = services::add_todo(p, text, std::nullopt, std::nullopt, core::now_utc());
       if (!added) return std::unexpected(added.error());
       return text;
     },
     [](const fs::path& dir, const std::string& text) {
       return file_or_empty(dir / "todos.json").find(text) != std::string::npos;
     }},
    {"InterfacePreferences",
     [](const config::AppPaths& p, int i, const std::string&) -> core::Result<std::string> {
       const std::string text = fmt::format(R"({{"prefs":{{"written":{}}}}})", i);
       if (auto w = config::write_ui_prefs(p, text); !w) return std::unexpected(w.error());
       return fmt::format("\"written\": {}\n", i);
     },
     [](const fs::path& dir, const std::string& line) {
       return file_or_empty(dir / "ui-prefs.json").find(line) != std::string::npos;
     },
     true},
    {"TileRecords",
     [](const config::AppPaths& p, int i, const std::string&) -> core::Result<std::string> {
       const std::string label = fmt::format("tile-{}", i);
       auto w = desktop::tiles::update_tile_capsules(p.data_dir, [&](desktop::tiles::TileCapsuleMap& m) {
         m[label] = true;
         return true;
       });
       if (!w) return std::unexpected(w.error());
       return label;
     },
     [](const fs::path& dir, const std::string& label) {
       return desktop::tiles::load_tile_capsules(dir).contains(label);
     }},
    {"PastedPictures",
     [](const config::AppPaths& p, int, const std::string& note_id) -> core::Result<std::string> {
       return services::save_note_image(p, note_id, kPicture, "png");
     },
     [](const fs::path& dir, const std::string& rel) {
       std::error_code ec;
       return fs::file_size(dir / rel, ec) == kPicture.size() && !ec;
     }},
};

class DataDirMoveWritersTest : public ::testing::TestWithParam<WriterCase> {
 protected:
  DataDirMoveWritersTest() {
    env_.set("HOME", (root() / "home").string());
    env_.set("ZINDLE_VELLIX_DATA_DIR", std::nullopt);
    env_.set("ZINDLE_VELLIX_CONFIG_DIR", (root() / "cfg").string());
  }
  fs::path root() const { return dir_.path(); }
  fs::path old_dir() const { return root() / "old"; }

  test_support::TempDir dir_{"move-writers"};
  test_support::ScopedEnv env_;
};

// Every write a writer was told succeeded is in the moved library, whole, and
// nothing is written into the old folder once the move has emptied it.
TEST_P(DataDirMoveWritersTest, NoWriteIsLostOrLeftInTheOldFolder) {
  const WriterCase& row = GetParam();
  const config::AppPaths old_paths{root() / "cfg", old_dir()};
  config::AppConfig settings;
  settings.data_dir = old_dir().string();
  ASSERT_TRUE(config::save_app_config(old_paths, settings));
  for (int i = 0; i < 2000; ++i) write_text(old_dir() / fmt::format("notes/n{}.md", i), std::string(2000, 'x'));
  auto note = services::create_note(old_paths, services::SaveNoteRequest{"pictures", "x", "", std::nullopt});
  ASSERT_TRUE(note) << core::to_string(note.error());

  std::atomic<bool> moved{false};
  std::atomic<int> count{0};
  std::vector<std::string> written;
  std::thread writer([&] {
    for (int i = 0; !moved; ++i) {
      auto paths = config::resolve_data_dir();
      if (!paths) continue;
      if (auto w = row.write(*paths, i, note->id)) {
        written.push_back(*w);
        ++count;
      }
    }
  });
  while (count == 0) std::this_thread::yield();
  ::testing::internal::CaptureStderr();
  auto result = config::config_migrate_data_dir(nullptr, (root() / "Store").string());
  const std::string printed = ::testing::internal::GetCapturedStderr();
  moved = true;
  writer.join();
  ASSERT_TRUE(result) << core::to_string(result.error());
  EXPECT_EQ(printed, "");

  const fs::path library = root() / "Store/zindle";
  ASSERT_EQ(config::resolve_data_dir()->data_dir, library);
  ASSERT_FALSE(written.empty());
  std::size_t lost = 0;
  for (std::size_t i = row.last_only ? written.size() - 1 : 0; i < written.size(); ++i) {
    lost += row.holds(library, written[i]) ? 0 : 1;
  }
  EXPECT_EQ(lost, 0u) << "of " << written.size() << " writes told they succeeded";
  for (const auto& e : fs::recursive_directory_iterator(library)) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << "a half-written file was copied: " << e.path();
  }

  // A late write for the old folder is refused or made in the moved library.
  auto late = row.write(old_paths, -1, note->id);
  if (late) {
    EXPECT_TRUE(row.holds(library, *late));
  } else {
    EXPECT_EQ(late.error().code, "dataDirMoved");
  }
  std::vector<std::string> left;
  for (std::string_view item : config::kDataDirItems) {
    if (fs::exists(old_dir() / item)) left.emplace_back(item);
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "written into the old folder after its clean-up";
}

INSTANTIATE_TEST_SUITE_P(OtherStores, DataDirMoveWritersTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zv
