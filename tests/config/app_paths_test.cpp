/*
 * Checks which config folder and data folder are chosen from the environment, the settings file,
 * the folders beside the executable, the legacy folders and the user's Documents. Each row of the
 * large table builds a real folder tree under a temporary root, sets the environment, runs
 * resolve_data_dir and compares both resulting paths as text. Paths are written with the marker
 * {root}, which is filled in once the temporary folder is known. The later tests cover
 * resolve_config_dir with its one-time copy of the legacy folder, the reading of the variables,
 * the list of legacy folders and the rule for notes folders. Environment and working directory
 * belong to the whole process, so these tests cannot share it with others running at the same
 * time.
 */
#include "config/app_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "config_test_support.h"
#include "support/pipe_reads.h"

namespace zv::config {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;

// Replaces each {root} in the text. After a replacement the search goes on behind the inserted
// path, so inserted text is not searched again and the loop ends whatever the root contains. With
// root /tmp/x, "{root}/a" becomes "/tmp/x/a" and the next search starts at index 6.
std::string fill(std::string text, const fs::path& root) {
  const std::string marker = "{root}";
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    text.replace(at, marker.size(), root.string());
    at += root.string().size();
  }
  return text;
}

// The data folder expected when no other source gives one. Like kConfig it still holds the marker
// and is filled in only when compared.
const char* const kDocs = "{root}/home/Documents/素舟";
// The config folder expected when neither XDG_CONFIG_HOME nor ZINDLE_VELLIX_CONFIG_DIR moves it.
const char* const kConfig = "{root}/home/.config/corvanta";

// Writes the settings file in the default config folder. A row that moves the config folder
// through a variable has to write its own file, since this one would not be read there. The marker
// is filled in first, so the JSON can name folders under the root.
void settings(const fs::path& root, const std::string& text) {
  write_text(root / "home/.config/corvanta/config.json", fill(text, root));
}
// Writes a legacy settings file below HOME. `folder` is "Documents" or "Library/Application
// Support", the two places that legacy_settings_dirs() lists, in that order.
void legacy(const fs::path& root, const std::string& folder, const std::string& text) {
  write_text(root / "home" / folder / "素舟/config.json", fill(text, root));
}
// Makes a folder beside the executable count as a portable data folder. It is metadata.json that
// does this: a row below creates an empty "zindle" folder, and that one is passed over.
void portable(const fs::path& root, const std::string& folder) {
  write_text(root / "exe" / folder / "metadata.json", R"({"notes":[]})");
}

// One situation and the two folders it must lead to. The expected paths and the values in `env`
// may hold {root}; an `env` entry without a value unsets the variable, which differs from setting
// it to empty text.
struct ResolveCase {
  const char* label;
  // Applied over HOME={root}/home with XDG_CONFIG_HOME and ZINDLE_VELLIX_* unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // May be null for a row that needs no files; the test checks this before calling it. It runs
  // after the environment is set and before the pipe is made.
  std::function<void(const fs::path& root)> arrange;
  // False passes no folder at all to resolve_data_dir, so a portable folder lying in {root}/exe
  // cannot be found.
  bool knows_executable;  // the executable's folder is {root}/exe
  std::string config_dir;
  std::string data_dir;
  // Made a pipe with no writer after `arrange`: the resolution reads it as an
  // unreadable file, at once.
  const char* pipe = nullptr;
};

// Makes GoogleTest print the label of a row instead of its raw bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.label; }

// Gives each row a fresh root with empty "home", "cwd" and "exe" folders, so no file of the user
// running the tests has a say in the result.
class ResolveDataDirTest : public ::testing::TestWithParam<ResolveCase> {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.path() / "home");
    fs::create_directories(tmp_.path() / "cwd");
    fs::create_directories(tmp_.path() / "exe");
    old_cwd_ = fs::current_path();
    // The row without HOME falls back to the current directory and expects {root}/cwd/corvanta and
    // {root}/cwd/data. Working inside the root makes that outcome predictable and keeps the test
    // clear of the folder it was started from.
    fs::current_path(tmp_.path() / "cwd");
  }
  // Runs before the members are destroyed, so the process has already left the temporary folder
  // when tmp_ goes away. Otherwise the current directory could be a folder that no longer exists,
  // and later tests would depend on it.
  void TearDown() override { fs::current_path(old_cwd_); }

  TempDir tmp_;
  ScopedEnv env_;
  fs::path old_cwd_;
};

// The order of the steps matters: common environment, the row's own variables, its files, the
// pipe, then the resolution. Both folders are compared as plain text, so a leftover space or a
// different spelling of the same folder would fail.
TEST_P(ResolveDataDirTest, TakesTheFirstSourceThatApplies) {
  const ResolveCase& c = GetParam();
  const fs::path& root = tmp_.path();
  env_.set("HOME", (root / "home").string());
  // The variables are unset explicitly because the shell or desktop session that starts the tests
  // may define them, and they would then outrank what the row sets up.
  env_.set("XDG_CONFIG_HOME", std::nullopt);
  env_.set("ZINDLE_VELLIX_CONFIG_DIR", std::nullopt);
  env_.set("ZINDLE_VELLIX_DATA_DIR", std::nullopt);
  // Comes after the common values so that a row can override them, even HOME. Only a variable that
  // has a value goes through fill(); the others are unset.
  for (const auto& [name, value] : c.env) env_.set(name, value ? std::optional(fill(*value, root)) : std::nullopt);
  if (c.arrange) c.arrange(root);
  const fs::path pipe = c.pipe ? fs::path(fill(c.pipe, root)) : fs::path();
  if (c.pipe) {
    // The folder may not exist yet, since a row with a pipe often has no `arrange`. The pipe must
    // be the only thing at its path: mkfifo fails if a file is already there, and the ASSERT then
    // ends the row.
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  }

  // A plain open of a pipe for reading waits until a writer appears, and here none does. The
  // helper bounds that wait and gives an empty result if the call is still held, so a blocking
  // read becomes a failed row instead of a test run that hangs.
  const auto resolved = test_support::unless_held_by_pipe(
      pipe, [&] { return resolve_data_dir(c.knows_executable ? std::optional(root / "exe") : std::nullopt); });
  ASSERT_TRUE(resolved.has_value()) << "the resolution still waited for the pipe after 20 s";
  // There are two layers to unwrap: the outer one tells whether the call came back in time, the
  // inner one whether it found the folders or returned an error.
  const auto& paths = *resolved;
  ASSERT_TRUE(paths.has_value()) << core::to_string(paths.error());
  EXPECT_EQ(paths->config_dir.string(), fill(c.config_dir, root));
  EXPECT_EQ(paths->data_dir.string(), fill(c.data_dir, root));
}

// The rows follow the order of the sources. The data variable comes first, after trimming, which
// covers the Unicode spaces U+3000 and U+00A0 too. Next comes dataDir or notesDir from the
// settings, with the portable folders stepping in if the named folder is missing. Settings that
// cannot be used, or that name no folder, lead to the legacy folders and then to Documents. In the
// array form dataDir is the first value. XDG_CONFIG_HOME gets "corvanta" appended, while
// ZINDLE_VELLIX_CONFIG_DIR is taken as the folder itself.
INSTANTIATE_TEST_SUITE_P(Table, ResolveDataDirTest,
                         ::
                             testing::Values(ResolveCase{"nothing set up: the user's folders",
                                                         {},
                                                         nullptr,
                                                         true,
                                                         kConfig,
                                                         kDocs},
                                             ResolveCase{"XDG_CONFIG_HOME",
                                                         {{"XDG_CONFIG_HOME", "{root}/xdg"}},
                                                         nullptr,
                                                         true,
                                                         "{root}/xdg/corvanta",
                                                         kDocs},
                                             ResolveCase{"relative XDG_CONFIG_HOME ignored",
                                                         {{"XDG_CONFIG_HOME", "xdg"}},
                                                         nullptr,
                                                         true,
                                                         kConfig,
                                                         kDocs},
                                             ResolveCase{"config dir variable trimmed, used as it is",
                                                         {{"ZINDLE_VELLIX_CONFIG_DIR", " \t{root}/cfg \n"}},
                                                         nullptr,
                                                         true,
                                                         "{root}/cfg",
                                                         kDocs},
                                             ResolveCase{"settings read in the config dir of the variable",
                                                         {{"ZINDLE_VELLIX_CONFIG_DIR", "{root}/cfg"}},
                                                         [](const fs::path& root) {
                                                           // The file lies directly in {root}/cfg, without a
                                                           // "corvanta" level, because the variable names the
                                                           // config folder itself. Reading {root}/store from it
                                                           // shows that the settings are looked up in the moved
                                                           // folder and not under HOME.
                                                           write_text(root / "cfg/config.json",
                                                                      fill(R"({"dataDir":"{root}/store"})", root));
                                                           fs::create_directories(root / "store");
                                                         },
                                                         true,
                                                         "{root}/cfg",
                                                         "{root}/store"},
                                             ResolveCase{"data dir variable of spaces ignored",
                                                         {{"ZINDLE_VELLIX_DATA_DIR", "  "}},
                                                         nullptr,
                                                         true,
                                                         kConfig,
                                                         kDocs},
                                             ResolveCase{"data dir variable trimmed, missing folder taken",
                                                         {{"ZINDLE_VELLIX_DATA_DIR", " {root}/d "}},
                                                         nullptr,
                                                         true,
                                                         kConfig,
                                                         "{root}/d"},
                                             ResolveCase{"data dir variable trimmed of ideographic spaces",
                                                         {{"ZINDLE_VELLIX_DATA_DIR", "\u3000{root}/d\u00a0"}},
                                                         nullptr,
                                                         true,
                                                         kConfig,
                                                         "{root}/d"},
                                             ResolveCase{"data dir variable wins over the settings",
                                                         {{"ZINDLE_VELLIX_DATA_DIR", "{root}/d"}},
                                                         [](const fs::path& root) {
                                                           // The settings name the root, which exists, while
                                                           // {root}/d does not. The result can therefore only
                                                           // come from the variable, and it shows that the
                                                           // variable's folder need not exist.
                                                           settings(root, R"({"dataDir":"{root}"})");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/d"},
                                             ResolveCase{"dataDir of an existing folder",
                                                         {},
                                                         [](const fs::path& root) {
                                                           settings(root,
                                                                    R"({"dataDir":"{root}/store","theme":"dark"})");
                                                           fs::create_directories(root / "store");
                                                           // A portable folder is there as well, but it must
                                                           // not be chosen: it counts only when the folder
                                                           // named in the settings is missing, and {root}/store
                                                           // has just been created.
                                                           portable(root, "zindle");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/store"},
                                             ResolveCase{"dataDir missing: zindle beside the executable first",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // {root}/gone is never created, so the search moves
                                                           // on to the executable's folder. Both portable names
                                                           // are valid there, which fixes their order: "zindle"
                                                           // comes before "素舟".
                                                           settings(root, R"({"dataDir":"{root}/gone"})");
                                                           portable(root, "zindle");
                                                           portable(root, "素舟");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/exe/zindle"},
                                             ResolveCase{"dataDir missing: 素舟 beside the executable",
                                                         {},
                                                         [](const fs::path& root) {
                                                           settings(root, R"({"dataDir":"{root}/gone"})");
                                                           portable(root, "素舟");
                                                           // This "zindle" folder has no metadata.json, so
                                                           // existing is not enough and the search goes on to
                                                           // "素舟", which has one.
                                                           fs::create_directories(root / "exe/zindle");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/exe/素舟"},
                                             ResolveCase{"dataDir missing, no portable folder: the named folder",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // With no portable folder to step in, the missing
                                                           // folder is still the answer. It is not swapped for
                                                           // Documents, so a store that is absent for the
                                                           // moment, on an unmounted disk for example, does not
                                                           // silently become another one.
                                                           settings(root, R"({"dataDir":"{root}/gone"})");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/gone"},
                                             ResolveCase{"dataDir missing, executable unknown: the named folder",
                                                         {},
                                                         [](const fs::path& root) {
                                                           settings(root, R"({"dataDir":"{root}/gone"})");
                                                           // The same portable folder would win if the
                                                           // executable's folder were known. As it is not
                                                           // passed, the result is the named folder, although
                                                           // that is missing.
                                                           portable(root, "zindle");
                                                         },
                                                         false,
                                                         kConfig,
                                                         "{root}/gone"},
                                             ResolveCase{"both keys: dataDir wins",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // notesDir stands first in the text and would give
                                                           // {root}/b, so the result {root}/a shows that the
                                                           // choice goes by key and not by order in the file.
                                                           settings(
                                                               root,
                                                               R"({"notesDir":"{root}/b/notes","dataDir":"{root}/a"})");
                                                           fs::create_directories(root / "a");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/a"},
                                             ResolveCase{
                                                 "dataDir null, notesDir ending in notes: its parent",
                                                 {},
                                                 [](const fs::path& root) {
                                                   // A dataDir of null counts as not given, which lets
                                                   // notesDir speak. Its last part is "notes", so the
                                                   // data folder is the one above: {root}/old/notes
                                                   // gives {root}/old.
                                                   settings(root, R"({"dataDir":null,"notesDir":"{root}/old/notes"})");
                                                   fs::create_directories(root / "old/notes");
                                                 },
                                                 true,
                                                 kConfig,
                                                 "{root}/old"},
                                             ResolveCase{"notesDir ending in Notes: the folder itself",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // The name is compared with its case, so "Notes" is
                                                           // not cut off and the whole path is the data folder.
                                                           // The folder does not exist, but with no portable
                                                           // folder present the named one is taken.
                                                           settings(root, R"({"notesDir":"{root}/old/Notes"})");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/old/Notes"},
                                             ResolveCase{"notesDir missing: the portable folder",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // The rule for a missing folder applies to a path
                                                           // derived from notesDir just as it does to dataDir:
                                                           // {root}/old does not exist, so the portable folder
                                                           // is used.
                                                           settings(root, R"({"notesDir":"{root}/old/notes"})");
                                                           portable(root, "zindle");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/exe/zindle"},
                                             ResolveCase{
                                                 "array form",
                                                 {},
                                                 [](const fs::path& root) { settings(root, R"(["{root}/arr",null])"); },
                                                 true,
                                                 kConfig,
                                                 "{root}/arr"},
                                             ResolveCase{
                                                 "settings without either key: legacy folders, then Documents",
                                                 {},
                                                 [](const fs::path& root) { settings(root, R"({"theme":"dark"})"); },
                                                 true,
                                                 kConfig,
                                                 kDocs},
                                             ResolveCase{"settings not JSON: Documents",
                                                         {},
                                                         [](const fs::path& root) { settings(root, "{"); },
                                                         true,
                                                         kConfig,
                                                         kDocs},
                                             ResolveCase{"settings a pipe: Documents",
                                                         {},
                                                         nullptr,
                                                         true,
                                                         kConfig,
                                                         kDocs,
                                                         "{root}/home/.config/corvanta/config.json"},
                                             ResolveCase{"dataDir given twice: settings unusable",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // Both entries name the same existing folder, and
                                                           // the file is still refused as a whole. Taking
                                                           // either value would give {root}/a instead of
                                                           // Documents.
                                                           settings(root,
                                                                    R"({"dataDir":"{root}/a","dataDir":"{root}/a"})");
                                                           fs::create_directories(root / "a");
                                                         },
                                                         true,
                                                         kConfig,
                                                         kDocs},
                                             ResolveCase{
                                                 "dataDir a number: settings unusable",
                                                 {},
                                                 [](const fs::path& root) { settings(root, R"({"dataDir":5})"); },
                                                 true,
                                                 kConfig,
                                                 kDocs},
                                             ResolveCase{"settings followed by garbage: unusable",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // The object before the stray "x" is complete and
                                                           // its folder exists, yet nothing is taken from it:
                                                           // the text has to be valid to its end.
                                                           settings(root, R"({"dataDir":"{root}/a"} x)");
                                                           fs::create_directories(root / "a");
                                                         },
                                                         true,
                                                         kConfig,
                                                         kDocs},
                                             ResolveCase{"settings not JSON: the legacy folder's dataDir, no existence "
                                                         "rule",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // Broken settings hand over to the legacy folders.
                                                           // {root}/legacy-data is not created and a portable
                                                           // folder is present, yet the legacy value stands, so
                                                           // the rule that replaces a missing folder holds for
                                                           // the current settings only.
                                                           settings(root, "not json");
                                                           legacy(root, "Documents",
                                                                  R"({"dataDir":"{root}/legacy-data"})");
                                                           portable(root, "zindle");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/legacy-data"},
                                             ResolveCase{"first legacy folder unusable, second good: the first folder "
                                                         "itself",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // A legacy settings file that is present but cannot
                                                           // be parsed ends the search. Its own folder becomes
                                                           // the data folder, and the valid file in the second
                                                           // place is not consulted. Moving on would open
                                                           // another store while the user's notes may lie in
                                                           // the first.
                                                           legacy(root, "Documents", "{");
                                                           legacy(root, "Library/Application Support",
                                                                  R"({"dataDir":"{root}/second"})");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/home/Documents/素舟"},
                                             ResolveCase{"first legacy folder's settings a pipe, second good: the "
                                                         "first folder itself",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // Only the second folder's file is written here; the
                                                           // first one's config.json becomes the pipe after
                                                           // this step. A file that cannot be read thus counts
                                                           // like one that cannot be parsed: its folder is the
                                                           // answer and the second is left out.
                                                           legacy(root, "Library/Application Support",
                                                                  R"({"dataDir":"{root}/second"})");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/home/Documents/素舟",
                                                         "{root}/home/Documents/素舟/config.json"},
                                             ResolveCase{"second legacy folder's notesDir",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // No settings file exists under Documents, so the
                                                           // search does reach the second folder. The "notes"
                                                           // rule applies there too: {root}/n/notes gives
                                                           // {root}/n.
                                                           legacy(root, "Library/Application Support",
                                                                  R"({"notesDir":"{root}/n/notes"})");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/n"},
                                             ResolveCase{"legacy settings without either key: the legacy folder",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // Valid legacy settings that name no folder stand
                                                           // for the folder they lie in. This differs from the
                                                           // current settings file, which in the same state
                                                           // passes the choice on.
                                                           legacy(root, "Library/Application Support",
                                                                  R"({"theme":"x"})");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/home/Library/Application Support/素舟"},
                                             ResolveCase{"Documents named by user-dirs.dirs under $HOME",
                                                         {},
                                                         [](const fs::path& root) {
                                                           // Documents is looked up in user-dirs.dirs, beside
                                                           // the config folder. The comment and the desktop
                                                           // entry have to be skipped and $HOME replaced:
                                                           // "$HOME/Dokumente" becomes {root}/home/Dokumente,
                                                           // to which "素舟" is added.
                                                           write_text(
                                                               root / "home/.config/user-dirs.dirs",
                                                               "# "
                                                               "comment\nXDG_DESKTOP_DIR=\"$HOME/"
                                                               "Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
                                                         },
                                                         true,
                                                         kConfig,
                                                         "{root}/home/Dokumente/素舟"},
                                             ResolveCase{"Documents named by user-dirs.dirs as an absolute path",
                                                         {{"XDG_CONFIG_HOME", "{root}/xdg"}},
                                                         [](const fs::path& root) {
                                                           write_text(
                                                               root / "xdg/user-dirs.dirs",
                                                               fill("XDG_DOCUMENTS_DIR=\"{root}/my\\ docs\"\n", root));
                                                         },
                                                         true,
                                                         "{root}/xdg/corvanta",
                                                         "{root}/my docs/素舟"},
                                             ResolveCase{"user-dirs.dirs a pipe: Documents under $HOME",
                                                         {},
                                                         nullptr,
                                                         true,
                                                         kConfig,
                                                         kDocs,
                                                         "{root}/home/.config/user-dirs.dirs"},
                                             ResolveCase{"no HOME: the current directory",
                                                         {{"HOME", std::nullopt}},
                                                         nullptr,
                                                         true,
                                                         "{root}/cwd/corvanta",
                                                         "{root}/cwd/data"}));

// Covers resolve_config_dir and the smaller functions, which need no table. The base class
// supplies home(), root() and env_, so a test can change a variable in the middle and ask again.
class ResolveConfigDirTest : public testing::IsolatedUserTest {};

// The first call finds no "corvanta" folder and fills it from "zindle-vellix", subfolders
// included. The source is copied and not moved, so its files must still be there afterwards.
TEST_F(ResolveConfigDirTest, CopiesTheLegacyConfigFolderOnce) {
  const fs::path base = home() / ".config";
  write_text(base / "zindle-vellix/config.json", "{\"theme\":\"dark\"}");
  write_text(base / "zindle-vellix/updates/state.json", "{}");

  auto first = resolve_config_dir();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, base / "corvanta");
  EXPECT_EQ(read_text(base / "corvanta/config.json"), "{\"theme\":\"dark\"}");
  EXPECT_EQ(read_text(base / "corvanta/updates/state.json"), "{}");
  EXPECT_TRUE(fs::exists(base / "zindle-vellix/config.json")) << "the legacy folder stays";

  // A file added to the legacy folder after the copy shows whether the second call copies again.
  // It must not: "corvanta" exists by now, and another copy could put old settings over newer
  // ones.
  write_text(base / "zindle-vellix/late.json", "{}");
  ASSERT_TRUE(resolve_config_dir().has_value());
  EXPECT_FALSE(fs::exists(base / "corvanta/late.json")) << "the copy runs only while corvanta is missing";
}

// A legacy folder is present and would be copied by default, but a folder named by the variable is
// returned just as it is. Neither it nor "corvanta" may appear on disk, so this call leaves no
// trace.
TEST_F(ResolveConfigDirTest, VariableSkipsTheLegacyCopy) {
  const fs::path base = home() / ".config";
  write_text(base / "zindle-vellix/config.json", "{}");
  env_.set("ZINDLE_VELLIX_CONFIG_DIR", (root() / "cfg").string());
  auto dir = resolve_config_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, root() / "cfg");
  EXPECT_FALSE(fs::exists(base / "corvanta"));
  EXPECT_FALSE(fs::exists(root() / "cfg")) << "nothing is created";
}

// The bytes 0xFF and 0xFE cannot occur in UTF-8, and a value holding them is treated as if the
// variable were not set. The second value shows that other non-ASCII text is kept and that only
// the space at the end is trimmed.
TEST_F(ResolveConfigDirTest, VariableThatIsNotUtf8IsIgnored) {
  env_.set("ZINDLE_VELLIX_DATA_DIR", "/tmp/\xff\xfe");
  EXPECT_FALSE(directory_override(kDataDirEnv).has_value());
  env_.set("ZINDLE_VELLIX_DATA_DIR", "/tmp/素舟 ");
  EXPECT_EQ(directory_override(kDataDirEnv), std::optional<std::string>("/tmp/素舟"));
}

// The order of the list is part of the result, because the first folder with a settings file
// decides. Without HOME the list is empty; joining the names to an empty path instead would give
// relative folders that depend on the current directory.
TEST_F(ResolveConfigDirTest, LegacyCandidatesFollowHome) {
  EXPECT_EQ(legacy_settings_dirs(),
            (std::vector<fs::path>{home() / "Documents/素舟", home() / "Library/Application Support/素舟"}));
  env_.set("HOME", std::nullopt);
  EXPECT_TRUE(legacy_settings_dirs().empty());
}

// Only a last part that is exactly "notes" is cut off, with or without a slash at the end. "Notes"
// and "notes2" stay whole. A bare "notes" stays too, since removing it would leave an empty path,
// while "a/notes" becomes "a".
TEST(PathTextTest, NotesFolderMapsToItsParent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/old/notes", "/old"},         {"/old/notes/", "/old"}, {"/old/Notes", "/old/Notes"},
      {"/old/notes2", "/old/notes2"}, {"notes", "notes"},      {"a/notes", "a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(data_dir_from_notes_dir(in).string(), out) << in;
}

}  // namespace
}  // namespace zv::config
