// The notes and categories rows against a temporary data directory chosen by
// the environment, the real recycle bin pointed at a temporary trash.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "app/commands.h"
#include "config/app_paths.h"
#include "platform/recycle_bin.h"
#include "services/notes/note_tile_closer.h"
#include "services/notes/ops.h"
#include "support/command_rows.h"
#include "support/file_text.h"
#include "support/keeping_recycle_bin.h"
#include "support/private_tmpfs.h"
#include "support/temp_dir.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;

using test_support::read_text;

// Runs the note commands against the real system recycle bin. The trash folder is shared by the
// whole suite, while root and the data below it belong to a single test.
struct NotesRows : test_support::CommandRowsTest {
  // The suite's data home, kept set after the suite: GLib reads it once.
  static inline std::unique_ptr<test_support::TempDir> xdg_home;
  static inline fs::path xdg;

  NotesRows() : CommandRowsTest("notes-rows") {}

  // Runs before the suite's first fixture is built, so GLib normally meets this value at its first
  // read. If other code in the process asked GLib earlier, the setting comes too late, and SetUp
  // skips the tests.
  static void SetUpTestSuite() {
    xdg_home = std::make_unique<test_support::TempDir>("notes-xdg");
    xdg = xdg_home->path();
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  }
  static void TearDownTestSuite() { xdg_home.reset(); }

  // Records what deletions ask of the tiles: the note still listed when its
  // tile is asked to store its text, and which tiles close and which keep
  // their window.
  struct RecordingTileCloser : services::NoteTileCloser {
    // Looks the note up at the moment of the call, since a check after the deletion could not tell
    // which came first. The answer is the preset `stores`, so a test can play a tile that fails to
    // save.
    bool store_tile_text(std::string_view note_id) override {
      // Resolves the data folder anew from the environment, so the lookup reads the folder the
      // test has set.
      auto paths = config::resolve_data_dir();
      listed_when_asked = paths && services::get_note(*paths, note_id).has_value();
      asked.emplace_back(note_id);
      return stores;
    }
    void close_tile(std::string_view note_id, bool keep_window) override {
      (keep_window ? kept : closed).emplace_back(note_id);
    }
    bool stores = true;
    bool listed_when_asked = false;
    std::vector<std::string> asked, closed, kept;
  };

  // A skip inside SetUp keeps the test body from running at all, so no deletion is made when the
  // trash is not the suite's own.
  void SetUp() override {
    register_notes_commands(table);
    app.manage<platform::RecycleBin>(std::shared_ptr<platform::RecycleBin>(platform::make_system_recycle_bin()));
    // GLib reads XDG_DATA_HOME once per process: never send test files to
    // the real trash of the user.
    if (!home_trash_is_ours()) GTEST_SKIP() << "GLib resolved another data folder earlier in this process";
  }
  // Asks GLib for the folder it has settled on. Reading the environment variable instead would
  // show the new value even when GLib still uses an older one.
  bool home_trash_is_ours() const { return fs::path(g_get_user_data_dir()) == xdg; }
};

TEST_F(NotesRows, SaveRoadEmitsAfterEachChangeAndRecyclesTheRenamedFile) {
  const Answer created = call("notes_create", R"({"request":{"title":"Plan","content":"# Plan"}})");
  ASSERT_TRUE(created.ok) << created.body;
  json::Value note = body(created);
  const std::string id = note.find("id")->as_string();
  // The request named no format, so html is the default.
  EXPECT_EQ(note.find("format")->as_string(), "html");
  EXPECT_EQ(note.as_object().size(), 11u);
  // The preview belongs to list entries; a single note carries its content instead.
  EXPECT_EQ(note.find("preview"), nullptr);

  // The request may also be an array, read by position: title first, then content.
  const Answer updated = call("notes_update", R"({"id":")" + id + R"(","request":["New plan","text","","md"]})");
  ASSERT_TRUE(updated.ok) << updated.body;
  // The file name is the id, an underscore and the title with its space replaced: "New plan" gives
  // id_New_plan.md.
  EXPECT_EQ(body(updated).find("fileName")->as_string(), id + "_New_plan.md");
  // A new title means a new file name, so the old file goes to the trash with its old text instead
  // of being overwritten or lost.
  EXPECT_EQ(read_text(xdg / "Trash" / "files" / (id + "_Plan.md")), "# Plan");

  const Answer listed = call("notes_list", "{}");
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(body(listed).as_array().size(), 1u);
  EXPECT_EQ(body(listed).as_array()[0].find("preview")->as_string(), "text");
  EXPECT_EQ(body(call("notes_get", R"({"id":")" + id + R"("})")).find("content")->as_string(), "text");

  EXPECT_TRUE(call("notes_set_pinned", R"({"id":")" + id + R"(","pinned":true})").ok);
  // Leaving out parentId is allowed, while a parentId of the wrong type is refused in the next
  // test.
  EXPECT_TRUE(call("notes_set_parent", R"({"id":")" + id + R"("})").ok);
  EXPECT_EQ(call("notes_reorder", R"({"ids":[]})").body, "null");
  EXPECT_TRUE(call("notes_move_category", R"({"id":")" + id + R"(","category":""})").ok);
  // The six events are create, update, pin, parent, reorder and move. The list and get calls in
  // between add none, and reorder emits even for an empty list.
  EXPECT_EQ(app.event_lines(), std::vector<std::string>(6, "notes-changed null"));
}

TEST_F(NotesRows, RefusedArgumentsAndFailedBodiesEmitNothing) {
  // The first five cases fail while the arguments are decoded and name the field or type at fault;
  // the rest reach the body and fail with an error code. The expected text is a fragment, as the
  // two kinds of rejection have different shapes.
  struct Case {
    const char* command;
    const char* args;
    const char* expect;  // part of the rejection text
  } cases[] = {
      {"notes_set_parent", R"({"id":"a","parentId":5})", "parentId"},
      {"notes_set_pinned", R"({"id":"a","pinned":"true"})", "pinned"},
      {"notes_create", R"({"request":{"title":"t"}})", "missing field `content`"},
      {"notes_create", R"({"request":5})", "struct SaveNoteRequest"},
      {"notes_update", R"({"request":{"title":"t","content":"c"}})", "id"},
      {"notes_delete", R"({"id":"nobody"})", "noteNotFound"},
      {"notes_create", R"({"request":{"title":"t","content":"c","category":"../x"}})", "categoryNameInvalidChars"},
      {"categories_delete", R"({"name":".."})", "unsafePath"},
      {"categories_create", R"({"name":"  "})", "categoryNameEmpty"},
      {"notes_backup_original", R"({"noteId":"../x","content":"c"})", "noteNotFound"},
      {"notes_import_markdown", R"({"path":"/nowhere/file.html"})", "unsupportedFile"},
  };
  // Without this permission the import could be refused for the path itself, and the
  // unsupportedFile check would not be reached.
  app.file_scope().allow_file("/nowhere/file.html");  // as picked in the import dialog
  for (const auto& c : cases) {
    const Answer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_NE(a.body.find(c.expect), std::string::npos) << c.command << ": " << a.body;
  }
  EXPECT_TRUE(app.event_lines().empty());
  EXPECT_FALSE(fs::exists(root / "x"));
}

TEST_F(NotesRows, DeleteClosesTheTileThenRestoreBringsTheNoteBack) {
  auto tiles = std::make_shared<RecordingTileCloser>();
  // Registered under the interface type, while the test keeps its own pointer to read the recorded
  // calls.
  app.manage<services::NoteTileCloser>(tiles);
  const std::string id =
      body(call("notes_create", R"({"request":{"title":"A","content":"x"}})")).find("id")->as_string();
  ASSERT_TRUE(call("notes_delete", R"({"id":")" + id + R"("})").ok);
  EXPECT_EQ(tiles->asked, std::vector<std::string>{id});
  EXPECT_TRUE(tiles->listed_when_asked) << "the tile was asked to store its text after the note was gone";
  // A tile that stored its text is closed for good; the next test covers one that did not.
  EXPECT_EQ(tiles->closed, std::vector<std::string>{id});

  json::Value trash = body(call("notes_trash_list", "{}"));
  ASSERT_EQ(trash.as_array().size(), 1u);
  EXPECT_EQ(trash.as_array()[0].find("note")->find("id")->as_string(), id);
  const Answer restored = call("notes_trash_restore", R"({"id":")" + id + R"("})");
  ASSERT_TRUE(restored.ok) << restored.body;
  // The restored note comes back with manualOrder 0.
  EXPECT_EQ(json::to_string(*body(restored).find("manualOrder")), "0");
  EXPECT_EQ(call("notes_trash_list", "{}").body, "[]");
  // One event each for create, delete and restore; the trash listings emit nothing.
  EXPECT_EQ(app.event_lines().size(), 3u);
}

TEST_F(NotesRows, DeleteWhoseTileCouldNotStoreItsTextKeepsTheTileOpen) {
  auto tiles = std::make_shared<RecordingTileCloser>();
  // The tile reports that its text was not stored. The deletion still goes through, but the window
  // must stay, since it may hold the last copy of that text.
  tiles->stores = false;
  app.manage<services::NoteTileCloser>(tiles);
  const std::string id =
      body(call("notes_create", R"({"request":{"title":"A","content":"x"}})")).find("id")->as_string();
  ASSERT_TRUE(call("notes_delete", R"({"id":")" + id + R"("})").ok);
  EXPECT_EQ(tiles->kept, std::vector<std::string>{id});
  EXPECT_TRUE(tiles->closed.empty());
  EXPECT_EQ(call("notes_list", "{}").body, "[]");
}

TEST_F(NotesRows, CategoriesImportExportAndBackup) {
  ASSERT_TRUE(call("categories_create", R"({"name":" Work "})").ok);
  // The rename finds "Work" although the category was created as " Work ", so names are trimmed
  // when created.
  ASSERT_TRUE(call("categories_rename", R"({"oldName":"Work","newName":"Home"})").ok);
  EXPECT_EQ(call("categories_list", "{}").body, R"(["Home"])");

  const fs::path file = root / "in" / "周报.txt";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "a & b\n";
  app.file_scope().allow_file(file);  // picked in the import dialog
  const Answer imported = call("notes_import_markdown", R"({"path":")" + file.string() + R"(","category":null})");
  ASSERT_TRUE(imported.ok) << imported.body;
  json::Value note = body(imported);
  // The title comes from the file name without its extension, and a null category means none.
  EXPECT_EQ(note.find("title")->as_string(), "周报");
  EXPECT_EQ(note.find("category")->as_string(), "");
  const std::string id = note.find("id")->as_string();

  const fs::path out = root / "out" / "n.md";
  app.file_scope().allow_file(out);  // chosen in the export dialog
  EXPECT_EQ(call("notes_export_markdown", R"({"id":")" + id + R"(","path":")" + out.string() + R"("})").body, "null");
  // Importing plain text turned it into HTML: "a & b" and a newline became one paragraph with the
  // ampersand escaped and the newline gone. The export writes that content as it is.
  EXPECT_EQ(read_text(out), "<p>a &amp; b</p>");

  const Answer backup = call("notes_backup_original", R"({"noteId":")" + id + R"(","content":"old"})");
  ASSERT_TRUE(backup.ok);
  EXPECT_EQ(body(backup).as_string(), (root / "data" / "notes-backup" / (id + ".md")).string());

  ASSERT_TRUE(call("categories_delete", R"({"name":"Home"})").ok);
  EXPECT_EQ(call("categories_list", "{}").body, "[]");
  // Create, rename, import and delete each emit once; exporting and backing up leave the notes
  // unchanged and emit nothing.
  EXPECT_EQ(app.event_lines().size(), 4u);
}

// A data folder on a file system without a trash (a tmpfs): the system's
// recycle bin refuses the category's folder, which its notes have left empty,
// and the category goes all the same.
TEST_F(NotesRows, CategoryDeleteWorksWhereTheSystemTrashCannotTakeTheFolder) {
  // Mounted before the first command, so that the category and note are created inside it, and
  // held by a local so it stays for the whole test. The size is 8u << 20 bytes, or 8 MiB.
  const test_support::PrivateTmpfs ram(root / "data", 8u << 20);
  if (!ram.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << ram.why_not();
  ASSERT_TRUE(call("categories_create", R"({"name":"Work"})").ok);
  const Answer created = call("notes_create", R"({"request":{"title":"Plan","content":"x","category":"Work"}})");
  ASSERT_TRUE(created.ok) << created.body;
  const std::string id = body(created).find("id")->as_string();

  const Answer deleted = call("categories_delete", R"({"name":"Work"})");
  ASSERT_TRUE(deleted.ok) << deleted.body;
  EXPECT_EQ(call("categories_list", "{}").body, "[]");
  const Answer got = call("notes_get", R"({"id":")" + id + R"("})");
  ASSERT_TRUE(got.ok) << got.body;
  // Deleting a category must not delete its notes: this one moves to no category with its text
  // intact.
  EXPECT_EQ(body(got).find("category")->as_string(), "");
  EXPECT_EQ(body(got).find("content")->as_string(), "x");
}

// The rows take the recycle bin from the application's state: a test's own
// bin is the one they use, and its refusal is their answer.
struct NotesRowsState : test_support::CommandRowsTest {
  // Registers no recycle bin, so a test can first see what happens without one.
  NotesRowsState() : CommandRowsTest("notes-state") { register_notes_commands(table); }
};

TEST_F(NotesRowsState, UseTheRegisteredRecycleBinAndRefuseWithoutOne) {
  // Creating a category needs no bin, so this works before one is registered.
  ASSERT_TRUE(call("categories_create", R"({"name":"Home"})").ok);
  const Answer unmanaged = call("categories_delete", R"({"name":"Home"})");
  EXPECT_FALSE(unmanaged.ok);
  // A missing bin is reported like a bad argument, as a plain string naming the parameter, and the
  // category is left for the next steps.
  EXPECT_EQ(unmanaged.body, R"("state not managed for parameter `recycleBin` of command `categories_delete`")");

  auto bin = std::make_shared<test_support::KeepingRecycleBin>(root / "bin");
  app.manage<platform::RecycleBin>(bin);
  bin->fail = true;
  // A file that is not a note keeps the folder from being empty. The bin's refusal must then stop
  // the deletion, whereas a folder left empty is removed even if the bin refuses it, as the tmpfs
  // test shows.
  std::ofstream(root / "data" / "notes" / "Home" / "stray.txt") << "the user's";
  EXPECT_EQ(code(call("categories_delete", R"({"name":"Home"})")), "trash");
  EXPECT_EQ(call("categories_list", "{}").body, R"(["Home"])");

  bin->fail = false;
  ASSERT_TRUE(call("categories_delete", R"({"name":"Home"})").ok);
  ASSERT_EQ(bin->received().size(), 2u);
  EXPECT_TRUE(fs::is_directory(root / "bin" / "Home"));
  // The two events are the creation and the last deletion; neither refused deletion emits.
  EXPECT_EQ(app.event_lines(), std::vector<std::string>(2, "notes-changed null"));
}

}  // namespace
}  // namespace zv::app
