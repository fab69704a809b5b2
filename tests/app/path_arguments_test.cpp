// Every command argument that names a file, or becomes part of a path or file
// name, refused when it holds a NUL character: the system reads a path up to
// its first NUL, so "victim.conf\0.md" would touch victim.conf. Each row is
// called through the whole command table (framework commands through their
// dispatcher) with the NUL in one argument; the call is rejected with the
// argument's name before anything happens, and the test's folder (data and
// configuration directories included) holds afterwards exactly what it held.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/framework_commands.h"
#include "support/command_rows.h"
#include "support/file_text.h"
#include "support/keeping_recycle_bin.h"
#include "support/memory_credential_store.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;

struct NulCase {
  const char* command;
  // The arguments as JSON text; {victim} stands for the victim's path, the
  // NUL and the rest of the name after it ("<folder>/victim.conf\u0000.md").
  const char* args;
  const char* key;  // the argument named in the rejection
};

void PrintTo(const NulCase& c, std::ostream* os) { *os << c.command << " " << c.key; }

constexpr std::string_view kSync =
    R"({"enabled":true,"account":"a","deviceName":"d","syncImages":false,"autoIntervalMinutes":5,)";
constexpr std::string_view kConfig =
    R"({"globalShortcut":"Ctrl+Space","closeToTray":true,"autostart":false,"defaultViewMode":"split",)";

const NulCase kCases[] = {
    {"read_external_file", R"({"path":"{victim}"})", "path"},
    {"save_external_file", R"({"path":"{victim}","content":"replaced"})", "path"},
    {"get_file_modified_time", R"({"path":"{victim}"})", "path"},
    {"read_file_as_data_url", R"({"path":"{victim}"})", "path"},
    {"images_save_from_path", R"({"noteId":"n1","filePath":"{victim}"})", "filePath"},
    {"images_save_from_path", R"({"noteId":"n1\u0000/../..","filePath":"/nowhere.png"})", "noteId"},
    {"images_read", R"({"noteId":"n1\u0000","relativePath":"p.png"})", "noteId"},
    {"images_read", R"({"noteId":"n1","relativePath":"p.png\u0000.txt"})", "relativePath"},
    {"copy_background_image", R"({"sourcePath":"{victim}"})", "sourcePath"},
    {"notes_import_markdown", R"({"path":"{victim}"})", "path"},
    {"notes_import_markdown", R"({"path":"/nowhere/a.md","category":"c\u0000"})", "category"},
    {"notes_export_markdown", R"({"id":"n1","path":"{victim}"})", "path"},
    {"notes_backup_original", R"({"noteId":"n1\u0000","content":"x"})", "noteId"},
    {"notes_move_category", R"({"id":"n1","category":"c\u0000"})", "category"},
    {"categories_create", R"({"name":"c\u0000"})", "name"},
    {"categories_rename", R"({"oldName":"c\u0000","newName":"d"})", "oldName"},
    {"categories_rename", R"({"oldName":"c","newName":"d\u0000"})", "newName"},
    {"categories_delete", R"({"name":"c\u0000"})", "name"},
    {"config_migrate_data_dir", R"({"newDataDir":"{victim}"})", "newDataDir"},
    {"config_save", R"({"config":{CONFIG"backgroundImagePath":"{victim}"}})", "config"},
    {"sync_config_save",
     R"({"config":{SYNC"provider":"webdav","serverUrl":"http://127.0.0.1:9/","remoteDir":"notes\u0000/.."}})",
     "config"},
    {"sync_config_save",
     R"({"config":{SYNC"provider":"webdav","serverUrl":"http://127.0.0.1:9/\u0000x","remoteDir":"r"}})", "config"},
    {"sync_test_connection",
     R"({"provider":"webdav","serverUrl":"http://127.0.0.1:9/\u0000x","account":"a","remoteDir":"r"})", "serverUrl"},
    {"sync_test_connection",
     R"({"provider":"webdav","serverUrl":"http://127.0.0.1:9/","account":"a","remoteDir":"r\u0000"})", "remoteDir"},
    {"opener.reveal_item_in_dir", R"({"path":"{victim}"})", "path"},
    {"dialog.open", R"({"defaultPath":"{victim}"})", "defaultPath"},
    {"dialog.save", R"({"defaultPath":"{victim}"})", "defaultPath"},
};

// Every file and folder below `root` with the files' contents.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out[entry.path().string()] = entry.is_regular_file() ? test_support::read_text(entry.path()) : "(folder)";
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct NulPathArguments : test_support::CommandRowsTest, ::testing::WithParamInterface<NulCase> {
  NulPathArguments() : CommandRowsTest("nul-path") {
    table = build_command_table();
    app.manage<platform::CredentialStore>(std::make_shared<test_support::MemoryCredentialStore>());
    app.manage<platform::RecycleBin>(std::make_shared<test_support::KeepingRecycleBin>(root / "bin"));
    std::ofstream(victim) << "kept";
  }

  Answer run(std::string_view command, const std::string& args) {
    if (!find_framework_command(command)) return call(command, args);
    Invocation inv;
    inv.command = std::string(command);
    inv.payload = *json::parse_document(args);
    inv.window_label = "main";
    inv.app = &app;
    Answer answer{true, false, "(no answer)"};
    run_framework_command(inv, [&answer](Answer a) { answer = std::move(a); });
    return answer;
  }

  fs::path victim = root / "victim.conf";
};

TEST_P(NulPathArguments, AreRefusedBeforeAnyFileIsTouched) {
  const NulCase& c = GetParam();
  std::string args = replace_all(replace_all(c.args, "CONFIG", kConfig.substr(1)), "SYNC", kSync.substr(1));
  args = replace_all(args, "{victim}", victim.string() + "\\u0000.md");
  const auto before = tree_of(root);

  const Answer answer = run(c.command, args);

  EXPECT_FALSE(answer.ok) << answer.body;
  EXPECT_EQ(answer.body, json::to_string(json::Value(fmt::format("invalid args `{}` for command `{}`: {}", c.key,
                                                                 c.command, kNulInPathReason))));
  EXPECT_EQ(test_support::read_text(victim), "kept");
  EXPECT_EQ(tree_of(root), before) << "nothing is created, changed or removed";
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, NulPathArguments, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace zv::app
