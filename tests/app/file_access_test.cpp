// The file commands against the file scope: a file the user never handed over
// is refused with "不允许访问该文件：…" before it is read or written, the same
// call works once the file was handed over (as a dialog pick, a drop or the
// command line does), also when the page names it another way; the data
// folders are in scope through allow_data_folders.
#include "app/file_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/commands.h"
#include "support/command_rows.h"
#include "support/file_text.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;

// One file command with an argument template. The paths and the note id exist only once the
// fixture has been built, so the table holds marks that are filled in per test.
struct ScopedCase {
  const char* command;
  const char* args;  // {file} is the file's path, {note} a note's id
  const char* file;  // below the test's folder
};

// GoogleTest finds this by argument type and prints the command name for a case instead of its raw
// bytes.
void PrintTo(const ScopedCase& c, std::ostream* os) { *os << c.command; }

const ScopedCase kScoped[] = {
    {"read_external_file", R"({"path":"{file}"})", "home/notes.md"},
    {"save_external_file", R"({"path":"{file}","content":"written"})", "home/notes.md"},
    {"get_file_modified_time", R"({"path":"{file}"})", "home/notes.md"},
    {"read_file_as_data_url", R"({"path":"{file}"})", "home/face.png"},
    {"images_save_from_path", R"({"noteId":"{note}","filePath":"{file}"})", "home/face.png"},
    {"copy_background_image", R"({"sourcePath":" {file} "})", "home/face.png"},
    {"notes_import_markdown", R"({"path":"{file}"})", "home/notes.md"},
    {"notes_export_markdown", R"({"id":"{note}","path":"{file}"})", "home/export.md"},
};

// Snapshot of a folder as path to content, with a fixed text for folders. Comparing two snapshots
// shows an added, removed or rewritten file in one check.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out[entry.path().string()] = entry.is_regular_file() ? test_support::read_text(entry.path()) : "(folder)";
  }
  return out;
}

// Replaces every {name} mark. The search restarts from the beginning after each replacement, so a
// value must not contain its own mark or the loop would not end.
std::string with(std::string text, std::string_view name, const std::string& value) {
  const std::string mark = "{" + std::string(name) + "}";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
    text.replace(at, mark.size(), value);
  return text;
}

// Serves both the parameterised test and the plain ones; GetParam may be called only in the
// former. The source files lie in home, beside the data folder, and are not in the file scope
// until a test allows them.
struct FileScopeRows : test_support::CommandRowsTest, ::testing::WithParamInterface<ScopedCase> {
  FileScopeRows() : CommandRowsTest("file-scope-rows") {
    register_notes_commands(table);
    register_image_commands(table);
    register_file_commands(table);
    fs::create_directories(root / "home");
    std::ofstream(root / "home/notes.md") << "# kept\n";
    std::ofstream(root / "home/face.png") << "\x89PNG";
    note = body(call("notes_create", R"({"request":{"title":"n","content":"c"}})")).find("id")->as_string();
    // Creating the note may leave events behind; clearing them lets a test expect an empty list
    // after a refusal.
    app.clear_events();
  }
  std::string args_for(const ScopedCase& c, const fs::path& file) {
    return with(with(c.args, "file", file.string()), "note", note);
  }
  std::string note;
};

TEST_P(FileScopeRows, RefuseAFileNeverHandedOverAndTakeItOnceItWas) {
  const ScopedCase& c = GetParam();
  const fs::path file = root / c.file;
  // Taken after the fixture has made its note and files, so any difference later is due to the
  // refused call.
  const auto before = tree_of(root);

  const Answer refused = call(c.command, args_for(c, file));
  EXPECT_FALSE(refused.ok);
  ASSERT_EQ(code(refused), "fileNotAllowed");
  // The message names the trimmed path: the background row sends it with a blank on each side, yet
  // the same text is expected.
  EXPECT_EQ(body(refused).find("message")->as_string(), "不允许访问该文件：" + file.string());
  EXPECT_EQ(tree_of(root), before) << "nothing is read into the store or written";
  EXPECT_TRUE(app.event_lines().empty());

  app.file_scope().allow_file(file);  // picked in a dialog, dropped or named at start
  // Another spelling of the same file: home/../home/./notes.md must match the allowed
  // home/notes.md. This works for every case because all of their files lie directly in home.
  const Answer taken = call(c.command, args_for(c, root / "home/../home/./" / file.filename()));
  EXPECT_TRUE(taken.ok) << taken.body;
}

INSTANTIATE_TEST_SUITE_P(EveryFileCommand, FileScopeRows, ::testing::ValuesIn(kScoped));

TEST_F(FileScopeRows, AHandedOverFileOpensNoOtherFile) {
  app.file_scope().allow_file(root / "home/notes.md");
  std::ofstream(root / "home/other.md") << "private";
  fs::create_symlink(root / "home/other.md", root / "home/link.md");
  // Three ways to a file that was not allowed: by its own name, through a link beside the allowed
  // file, and by a path that merely begins with the allowed one. A check by text prefix would let
  // the last one through.
  for (const fs::path& p : {root / "home/other.md", root / "home/link.md", root / "home/notes.md/../other.md"}) {
    EXPECT_EQ(code(call("read_external_file", R"({"path":")" + p.string() + R"("})")), "fileNotAllowed") << p;
    EXPECT_EQ(code(call("save_external_file", R"({"path":")" + p.string() + R"(","content":"x"})")), "fileNotAllowed")
        << p;
  }
  EXPECT_EQ(test_support::read_text(root / "home/other.md"), "private");
}

TEST_F(FileScopeRows, TheDataFoldersAreInScopeButNotWhatLinksOutOfThem) {
  allow_data_folders(app, root / "data");
  fs::create_directories(root / "data/images" / note);
  std::ofstream(root / "data/images" / note / "a.png") << "\x89PNG";
  // The link lies in an allowed folder but its target does not, so the target has to decide.
  fs::create_symlink(root / "home/face.png", root / "data/images" / note / "out.png");
  const std::string inside = (root / "data/images" / note / "a.png").string();
  EXPECT_TRUE(call("read_file_as_data_url", R"({"path":")" + inside + R"("})").ok);
  EXPECT_TRUE(call("images_save_from_path", R"({"noteId":")" + note + R"(","filePath":")" + inside + R"("})").ok);
  const Answer background = call("copy_background_image", R"({"sourcePath":")" + inside + R"("})");
  ASSERT_TRUE(background.ok) << background.body;
  // The answer body is already a quoted JSON string, so it is put into the arguments without
  // further quotes. The copied file can itself be used as a source.
  EXPECT_TRUE(call("copy_background_image", R"({"sourcePath":)" + background.body + "}").ok) << "a copied background";
  const std::string out = (root / "data/images" / note / "out.png").string();
  EXPECT_EQ(code(call("read_file_as_data_url", R"({"path":")" + out + R"("})")), "fileNotAllowed");
  // Allowing the data folders does not cover the files directly in the data directory, such as
  // this one.
  EXPECT_EQ(code(call("read_external_file", R"({"path":")" + (root / "data/metadata.json").string() + R"("})")),
            "fileNotAllowed");
  EXPECT_TRUE(app.scope.is_allowed(inside)) << "the asset protocol serves them too";
}

}  // namespace
}  // namespace zv::app
