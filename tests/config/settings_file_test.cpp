/*
 * Exercises loading, saving, updating and relocating config.json against real files under the
 * fixture's root(). ConfigStoreTest supplies the paths and the expected default text;
 * ConfigSaveTest adds a fake desktop and an event recorder, and lets config_save reach the same
 * directories through environment variables. A typical test puts a text or an AppConfig in place,
 * calls the store, then compares both the returned value and the file's bytes, since the two must
 * agree. The later tests run the store from several threads, under a write limit and in a child
 * process that dies in the middle of a copy, and then look at what is left on disk.
 */
#include "config/settings_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "config_test_support.h"
#include "core/atomic_file.h"
#include "support/pipe_reads.h"
#include "support/write_limit.h"

namespace zv::config {
namespace {

using testing::entries;
using testing::IsolatedUserTest;
using testing::read_text;
using testing::RecordingAppHandle;
using testing::write_text;
namespace fs = std::filesystem;

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// matched again: turning two spaces into four moves on from offset 0 to offset 4. The pattern must
// not be empty, because an empty one matches at any position and the loop would not end. A pattern
// that does not occur leaves the text unchanged.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Compared byte for byte, so key order, the two-space indent, the ".0" on whole floating-point
// numbers and the final newline all count. A new or changed default has to be entered here as well
// as in AppConfig. An unset firstLineIndent is written as null, while surfaceSizes is left out
// altogether when there are none. golden() fills in {data}.
constexpr const char* kDefaultFile = R"({
  "locale": "zh-CN",
  "dataDir": "{data}",
  "globalShortcut": "Ctrl+Space",
  "closeToTray": true,
  "autostart": false,
  "defaultViewMode": "split",
  "noteAutoSave": true,
  "noteSurfaceAutoSave": true,
  "tileColor": "#f6f3ec",
  "tileColorMode": "system",
  "theme": "system",
  "fontSize": 14,
  "surfaceFontSize": 14,
  "tabIndentSize": 2,
  "lineHeight": 1.9,
  "firstLineIndent": null,
  "externalFileAutoSave": true,
  "backgroundImagePath": "",
  "backgroundFit": "cover",
  "backgroundDim": 0.25,
  "backgroundBlur": 0.0,
  "backgroundScale": 1.0,
  "backgroundPositionX": 50.0,
  "backgroundPositionY": 50.0,
  "rememberSurfaceSize": true,
  "tileCtrlClose": true,
  "tileDoubleClickToEdit": false,
  "tileSaveReturnsToPin": false,
  "tileRenderMarkdown": false,
  "renderHtmlMarkdown": false,
  "splitScrollSync": true,
  "toggleVisibilityShortcut": "",
  "focusTilesShortcut": "Alt+M",
  "openAtCursor": true,
  "reminderPopupEnabled": true,
  "reminderSoundEnabled": true,
  "calendarReminderEnabled": false,
  "deleteSoundEnabled": true,
  "todoDoneSoundEnabled": true
}
)";

// Serves as the file's identity: the store replaces config.json instead of writing into it, so a
// rewrite shows as a different inode even when the text is the same. A file that cannot be
// examined gives 0.
ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ConfigStoreTest : public IsolatedUserTest {
 protected:
  // The paths are only composed here, not created, so a first-load test starts without a
  // configuration or data directory.
  ConfigStoreTest() : paths_{root() / "cfg", root() / "data"} {}
  fs::path file() const { return paths_.config_dir / "config.json"; }
  // The path goes in without JSON escaping, so root() must not contain quotes or backslashes.
  std::string golden(const char* text) const { return replace_all(text, "{data}", paths_.data_dir.string()); }
  AppPaths paths_;
};

TEST_F(ConfigStoreTest, FirstLoadWritesTheDefaultSettings) {
  auto loaded = load_app_config(paths_);
  ASSERT_TRUE(loaded.has_value()) << core::to_string(loaded.error());
  // A default-constructed AppConfig is the reference; data_dir is the one field the load has to
  // fill in from the paths.
  AppConfig expected;
  expected.data_dir = paths_.data_dir.string();
  EXPECT_EQ(*loaded, expected);
  EXPECT_EQ(read_text(file()), golden(kDefaultFile));
  EXPECT_TRUE(fs::is_directory(paths_.data_dir / "notes"));
  EXPECT_EQ(entries(paths_.config_dir), std::vector<std::string>{"config.json"}) << "no temporary file stays";
}

TEST_F(ConfigStoreTest, LoadNormalisesAndDropsWhatIsNotWritten) {
  write_text(file(), R"({"theme":"dark","globalShortcut":"Alt+N","closeToTray":false,"autostart":true,
    "defaultViewMode":"edit","noteAutoSave":false,"noteSurfaceAutoSave":false,"externalFileAutoSave":false,
    "rememberSurfaceSize":false,"tabIndentSize":12,"lineHeight":1.0,"notesDir":"/old/notes",
    "lastKnownBaseDir":"/old","Theme":"x","dataDir":"/gone/away","surfaceSizes":{"noteTile":[300,200]}})");
  auto loaded = load_app_config(paths_);
  ASSERT_TRUE(loaded.has_value()) << core::to_string(loaded.error());
  // Starts from the default text and edits just what must survive, so whatever is not edited is
  // expected at its default. The four switches stored as false come back as true, "/gone/away"
  // gives way to the current data directory, and notesDir, lastKnownBaseDir and the capitalised
  // "Theme" disappear.
  std::string expected = golden(kDefaultFile);
  expected = replace_all(expected, R"("theme": "system")", R"("theme": "dark")");
  expected = replace_all(expected, R"("globalShortcut": "Ctrl+Space")", R"("globalShortcut": "Alt+N")");
  expected = replace_all(expected, R"("closeToTray": true)", R"("closeToTray": false)");
  expected = replace_all(expected, R"("autostart": false)", R"("autostart": true)");
  expected = replace_all(expected, R"("defaultViewMode": "split")", R"("defaultViewMode": "edit")");
  // Numbers outside their range move to the nearest bound: 12 becomes 8 here, and the line height
  // 1.0 becomes 1.2 below.
  expected = replace_all(expected, R"("tabIndentSize": 2)", R"("tabIndentSize": 8)");
  expected = replace_all(expected, R"("lineHeight": 1.9)", R"("lineHeight": 1.2)");
  // surfaceSizes has no line in the default text, so it is inserted at its fixed place after
  // splitScrollSync. The compact [300,200] of the input is written with one element per line.
  expected = replace_all(expected, "  \"splitScrollSync\": true,\n",
                         "  \"splitScrollSync\": true,\n  \"surfaceSizes\": {\n    \"noteTile\": [\n      300,\n"
                         "      200\n    ]\n  },\n");
  EXPECT_EQ(read_text(file()), expected);
}

TEST_F(ConfigStoreTest, LoadRewritesTheFileOnlyWhenItsTextChanges) {
  ASSERT_TRUE(load_app_config(paths_).has_value());
  // The first load has just created the file in normalised form; a second load that wrote the same
  // text again would still change this number.
  const ino_t written = inode_of(file());
  ASSERT_TRUE(load_app_config(paths_).has_value());
  EXPECT_EQ(inode_of(file()), written) << "an already normalised file is left alone";

  // Doubling the indentation leaves the JSON value as it was, so the rewrite below is caused by
  // the difference in text alone and not by a changed setting.
  write_text(file(), replace_all(read_text(file()), "  ", "    "));
  // Taken after write_text, so that only a replacement made by the load itself can make the
  // comparison below succeed.
  const ino_t reformatted = inode_of(file());
  ASSERT_TRUE(load_app_config(paths_).has_value());
  EXPECT_NE(inode_of(file()), reformatted);
  EXPECT_EQ(read_text(file()), golden(kDefaultFile));
}

TEST_F(ConfigStoreTest, UnreadableSettingsFailAndStayAsTheyAre) {
  // The cases fail at different stages: a document cut off in the middle, valid JSON that lacks
  // required settings, and a 0xff byte. That byte cannot occur in UTF-8, so it is reported as a
  // read error ("io") and not as a JSON error.
  const std::pair<std::string, const char*> cases[] = {
      {"{\"theme\":", "json"},
      {"{}", "json"},
      {std::string("{\"globalShortcut\":\"\xff\"}"), "io"},
  };
  for (const auto& [text, code] : cases) {
    write_text(file(), text);
    auto loaded = load_app_config(paths_);
    ASSERT_FALSE(loaded.has_value()) << text;
    EXPECT_EQ(loaded.error().code, code) << text;
    // A failed load must not fall back to writing defaults, which would destroy settings the user
    // could still repair by hand.
    EXPECT_EQ(read_text(file()), text);
  }
  write_text(file(), "{\"theme\":");
  EXPECT_NE(load_app_config(paths_).error().message.find(" at line 1 column "), std::string::npos);
}

TEST_F(ConfigStoreTest, FirstLoadRefusesAnUnsafeDataDirectoryAndWritesNothing) {
  for (const char* unsafe : {"/", "/usr"}) {
    // Shares the configuration directory with paths_, so file() names the very file this load
    // would have created. Its absence shows that the data directory is checked before anything is
    // written.
    const AppPaths paths{root() / "cfg", unsafe};
    auto loaded = load_app_config(paths);
    ASSERT_FALSE(loaded.has_value()) << unsafe;
    EXPECT_EQ(loaded.error().code, "unsafePath");
    EXPECT_FALSE(fs::exists(file()));
  }
}

TEST_F(ConfigStoreTest, LoadTurnsTheAutosaveSwitchesBackOn) {
  AppConfig off;
  off.note_auto_save = false;
  off.note_surface_auto_save = false;
  off.external_file_auto_save = false;
  off.remember_surface_size = false;
  // Saving and loading treat these switches differently: the save stores false as given, and the
  // next load sets them to true and writes that back.
  auto saved = save_app_config(paths_, off);
  ASSERT_TRUE(saved.has_value());
  EXPECT_NE(read_text(file()).find("\"noteAutoSave\": false"), std::string::npos) << "a save keeps what it is given";
  auto loaded = load_app_config(paths_);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->note_auto_save && loaded->note_surface_auto_save && loaded->external_file_auto_save &&
              loaded->remember_surface_size);
  // noteAutoSave stands directly above noteSurfaceAutoSave in the file, so this text could be
  // found only if the rewritten file still had noteAutoSave off.
  EXPECT_EQ(read_text(file()).find("false,\n  \"noteSurfaceAutoSave\""), std::string::npos);
}

// change prepares the config to be saved; check runs twice, on what the save returned and on what
// the file holds. Both are plain function pointers, so the lambdas given for them cannot capture
// anything.
struct NormaliseCase {
  const char* label;
  void (*change)(AppConfig& c);
  void (*check)(const AppConfig& c);
};

// GoogleTest finds this overload through the namespace of the type and shows the label in its
// output; without it a parameter would be printed as raw bytes.
void PrintTo(const NormaliseCase& c, std::ostream* os) { *os << c.label; }

class NormaliseTest : public ConfigStoreTest, public ::testing::WithParamInterface<NormaliseCase> {};

TEST_P(NormaliseTest, SavedReturnedAndReloadedAlike) {
  const NormaliseCase& c = GetParam();
  AppConfig config;
  c.change(config);
  auto saved = save_app_config(paths_, config);
  ASSERT_TRUE(saved.has_value()) << core::to_string(saved.error());
  c.check(*saved);
  // Parsed directly instead of loaded, because a load normalises again and would hide a value that
  // the save had written unnormalised.
  auto from_file = parse_app_config(read_text(file()));
  ASSERT_TRUE(from_file.has_value()) << from_file.error().to_string() << "\n" << read_text(file());
  c.check(*from_file);
  // No case sets data_dir, so the value in the file has to come from the paths given to the save.
  EXPECT_EQ(from_file->data_dir, std::optional<std::string>(paths_.data_dir.string()));
}

// JSON has no notation for NaN or infinity, so such values have to be replaced before the text is
// written, or the file could not be read back.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A macro and not a function, because in and out are pasted into the lambda bodies: a function's
// parameters would have to be captured, and a capturing lambda does not convert to a function
// pointer. Arguments must therefore be literals or namespace-scope constants.
#define LINE_HEIGHT_CASE(label, in, out)                                                 \
  NormaliseCase {                                                                        \
    label, [](AppConfig& c) { c.line_height = in; },                                     \
        [](const AppConfig& c) { EXPECT_EQ(c.line_height, std::optional<double>(out)); } \
  }
// Built like LINE_HEIGHT_CASE, but compares the plain number, since the tab size is not optional.
#define TAB_CASE(label, in, out)                                                                                       \
  NormaliseCase {                                                                                                      \
    label, [](AppConfig& c) { c.tab_indent_size = in; }, [](const AppConfig& c) { EXPECT_EQ(c.tab_indent_size, out); } \
  }

INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseTest,
    ::testing::Values(LINE_HEIGHT_CASE("lineHeight 0", 0.0, 1.9), LINE_HEIGHT_CASE("lineHeight -1", -1.0, 1.9),
                      LINE_HEIGHT_CASE("lineHeight none", std::nullopt, 1.9),
                      LINE_HEIGHT_CASE("lineHeight NaN", kNaN, 1.9), LINE_HEIGHT_CASE("lineHeight infinite", kInf, 1.9),
                      LINE_HEIGHT_CASE("lineHeight 1.0", 1.0, 1.2), LINE_HEIGHT_CASE("lineHeight 3.0", 3.0, 2.6),
                      LINE_HEIGHT_CASE("lineHeight 5", 5.0, 2.6), LINE_HEIGHT_CASE("lineHeight 2.0", 2.0, 2.0),
                      TAB_CASE("tabIndentSize 0", 0u, 1u), TAB_CASE("tabIndentSize 12", 12u, 8u),
                      TAB_CASE("tabIndentSize 8", 8u, 8u), TAB_CASE("tabIndentSize 4", 4u, 4u),
                      NormaliseCase{"non-finite background numbers take their defaults",
                                    [](AppConfig& c) {
                                      // NaN and both infinities are mixed on purpose: an infinity
                                      // must fall back to the default of its field and not be
                                      // treated as a very large or very small number that is moved
                                      // to a bound.
                                      c.background_dim = kNaN;
                                      c.background_blur = kInf;
                                      c.background_scale = -kInf;
                                      c.background_position_x = kNaN;
                                      c.background_position_y = kNaN;
                                    },
                                    [](const AppConfig& c) {
                                      EXPECT_EQ(c.background_dim, 0.25);
                                      EXPECT_EQ(c.background_blur, 0.0);
                                      EXPECT_EQ(c.background_scale, 1.0);
                                      EXPECT_EQ(c.background_position_x, 50.0);
                                      EXPECT_EQ(c.background_position_y, 50.0);
                                    }},
                      NormaliseCase{"finite background numbers kept",
                                    [](AppConfig& c) {
                                      c.background_dim = 0.75;
                                      // Zero is a valid position and differs from the default
                                      // 50.0, so it shows that zero is not mistaken for an unset
                                      // value, as it would be for a line height.
                                      c.background_position_y = 0.0;
                                    },
                                    [](const AppConfig& c) {
                                      EXPECT_EQ(c.background_dim, 0.75);
                                      EXPECT_EQ(c.background_position_y, 0.0);
                                    }}));

// The store's items in an old data directory, and one file that is not the store's.
void fill_data_dir(const fs::path& dir) {
  write_text(dir / "metadata.json", R"({"notes":[]})");
  write_text(dir / "notes/Work/a.md", "a");
  write_text(dir / "images/n1/p.png", "png");
  write_text(dir / "backgrounds/bg.png", "bg");
  write_text(dir / "todos.json", "[]");
  write_text(dir / "ui-prefs.json", R"({"prefs":{}})");
  write_text(dir / "tile-layers.json", R"({"layers":{}})");
  write_text(dir / "tile-capsules.json", R"({"capsules":{}})");
  write_text(dir / "tile-windows.json", "[]");
  write_text(dir / "notes-backup/n1.md", "old");
  write_text(dir / ".zindle-trash/index.json", "[]");
  write_text(dir / ".zindle-sync/index.json", "{}");
  write_text(dir / "metadata.corrupt-20240101000000.json", "{");
  write_text(dir / "unrelated.txt", "mine");
}

// The top-level names that fill_data_dir creates, without unrelated.txt. An item added there needs
// its entry here, or its move goes unchecked by name.
const std::vector<std::string> kStoreItems = {
    ".zindle-sync",
    ".zindle-trash",
    "backgrounds",
    "images",
    "metadata.corrupt-20240101000000.json",
    "metadata.json",
    "notes",
    "notes-backup",
    "tile-capsules.json",
    "tile-layers.json",
    "tile-windows.json",
    "todos.json",
    "ui-prefs.json",
};

TEST_F(ConfigStoreTest, RelocationMovesEverythingTheStoresKeep) {
  const fs::path old_dir = root() / "old";
  fill_data_dir(old_dir);
  // The new data directory doubles as the configuration directory.
  const AppPaths paths{root() / "new", root() / "new"};
  // This marker and config.json are already in the new directory when the move begins. They must
  // not count as a library in use, or the relocation would be refused; the other.md of the next
  // test does count.
  write_text(paths.config_dir / ".macos-shortcut-default-v3", "");
  // Doubled braces are fmt's escape for literal ones, and {0} puts the old directory in twice. The
  // image path lies inside that directory, so the load has to redirect it along with the files.
  write_text(paths.config_dir / "config.json",
             fmt::format(R"({{"globalShortcut":"x","closeToTray":true,"autostart":false,"defaultViewMode":"split",
               "dataDir":"{0}","backgroundImagePath":"{0}/backgrounds/bg.png"}})",
                         old_dir.string()));

  auto loaded = load_app_config(paths);
  ASSERT_TRUE(loaded.has_value()) << core::to_string(loaded.error());
  EXPECT_EQ(loaded->data_dir, std::optional<std::string>(paths.data_dir.string()));
  EXPECT_EQ(loaded->background_image_path, (paths.data_dir / "backgrounds/bg.png").string());
  // What the store does not own stays behind, and so the old directory itself must stay too.
  EXPECT_EQ(entries(old_dir), std::vector<std::string>{"unrelated.txt"});
  for (const std::string& item : kStoreItems) EXPECT_TRUE(fs::exists(paths.data_dir / item)) << item;
  EXPECT_EQ(read_text(paths.data_dir / "notes/Work/a.md"), "a");
  EXPECT_EQ(read_text(paths.data_dir / "todos.json"), "[]");
}

TEST_F(ConfigStoreTest, RelocationLeavesAFolderInUseAndMissingFoldersAlone) {
  const fs::path old_dir = root() / "old";
  fill_data_dir(old_dir);
  // The first round names a folder that exists but may not be moved, because the target is in use;
  // the second names one that is not there at all. Neither may make the load fail.
  const std::pair<std::string, bool> stored[] = {{old_dir.string(), true}, {(root() / "gone").string(), false}};
  for (const auto& [data_dir, exists] : stored) {
    // Not one of the store's own files, yet enough to make the new data directory count as
    // occupied.
    write_text(paths_.data_dir / "other.md", "in use");
    write_text(file(), fmt::format(R"({{"globalShortcut":"x","closeToTray":true,"autostart":false,
      "defaultViewMode":"split","dataDir":"{}"}})",
                                   data_dir));
    auto loaded = load_app_config(paths_);
    ASSERT_TRUE(loaded.has_value()) << core::to_string(loaded.error());
    // The returned setting names the current directory even though nothing was moved.
    EXPECT_EQ(loaded->data_dir, std::optional<std::string>(paths_.data_dir.string()));
    EXPECT_TRUE(fs::exists(old_dir / "metadata.json"));
    EXPECT_FALSE(fs::exists(paths_.data_dir / "metadata.json")) << data_dir << (exists ? " (exists)" : "");
  }
}

// A relocation onto another file system copies; the process may end half-way
// (a kill, a power cut). The next start finds the settings still naming the
// old folder and a new one that is no longer empty, and must finish the move
// rather than leave the library split between the two.
TEST_F(ConfigStoreTest, ARelocationCutShortByTheProcessEndingIsFinishedByTheNextLoad) {
  struct stat here {
  }, ram{};
  // A rename within one file system has no half-way state, so the test needs two of them,
  // recognised by different device numbers. Where /dev/shm is missing, is not a directory, is not
  // writable or lies on the same device as root(), there is nothing to test.
  if (::stat(root().c_str(), &here) != 0 || ::stat("/dev/shm", &ram) != 0 || !S_ISDIR(ram.st_mode) ||
      here.st_dev == ram.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  // 64 KiB stands against the 16 KiB write limit set below. The other files hold a few bytes, so
  // the one with this text is where the child is stopped.
  const std::string big(64 * 1024, 'b');
  // Which item holds the file whose copy the process does not live through.
  for (const char* cut_in : {"metadata.json", "notes", "images", "backgrounds"}) {
    SCOPED_TRACE(cut_in);
    // Optional so that the directory can be created inside the block, while TMPDIR points to
    // /dev/shm, and still exist for the rest of the round. Each round gets a new one.
    std::optional<test_support::TempDir> elsewhere;
    {
      test_support::ScopedEnv on_ram;
      on_ram.set("TMPDIR", "/dev/shm");
      elsewhere.emplace("relocate-ram");
    }
    // A source folder per round keeps the remains of one cut-short move out of the next.
    const fs::path old_dir = root() / cut_in / "old";
    const AppPaths paths{root() / cut_in / "cfg", elsewhere->path() / "zindle"};
    // In each round exactly one of these four texts is the big one, chosen by cut_in; the others
    // stay tiny.
    const std::string meta = std::string(cut_in) == "metadata.json" ? big : R"({"notes":[]})";
    const std::string note = std::string(cut_in) == "notes" ? big : "note";
    const std::string picture = std::string(cut_in) == "images" ? big : "png";
    const std::string background = std::string(cut_in) == "backgrounds" ? big : "bg";
    write_text(old_dir / "metadata.json", meta);
    write_text(old_dir / "notes/a.md", "a");
    // Lies in a subfolder next to c.md, so stopping here interrupts a nested directory and not
    // just a single file.
    write_text(old_dir / "notes/Work/b.md", note);
    write_text(old_dir / "notes/Work/c.md", "c");
    write_text(old_dir / "images/n1/p.png", picture);
    write_text(old_dir / "backgrounds/bg.png", background);
    write_text(paths.config_dir / "config.json",
               fmt::format(R"({{"globalShortcut":"x","closeToTray":true,"autostart":false,"defaultViewMode":"split",
                 "dataDir":"{0}","backgroundImagePath":"{0}/backgrounds/bg.png"}})",
                           old_dir.string()));

    // The result is dropped because this load runs in the child process, which is not meant to
    // reach its end.
    const int status = test_support::run_until_write_past(16 * 1024, [&] { (void)load_app_config(paths); });
    // Had the child finished or failed in another way, the load below would be checking an
    // ordinary relocation or none at all.
    ASSERT_TRUE(test_support::killed_by_write_limit(status)) << "the child ended with " << status;

    auto loaded = load_app_config(paths);
    ASSERT_TRUE(loaded.has_value()) << core::to_string(loaded.error());
    EXPECT_EQ(loaded->background_image_path, (paths.data_dir / "backgrounds/bg.png").string());
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both texts on a mismatch,
    // and one of them may be 64 KiB long.
    EXPECT_TRUE(read_text(paths.data_dir / "metadata.json") == meta);
    EXPECT_EQ(read_text(paths.data_dir / "notes/a.md"), "a");
    EXPECT_TRUE(read_text(paths.data_dir / "notes/Work/b.md") == note);
    EXPECT_EQ(read_text(paths.data_dir / "notes/Work/c.md"), "c");
    EXPECT_TRUE(read_text(paths.data_dir / "images/n1/p.png") == picture);
    EXPECT_TRUE(read_text(paths.data_dir / "backgrounds/bg.png") == background);
    EXPECT_EQ(entries(paths.data_dir), (std::vector<std::string>{"backgrounds", "images", "metadata.json", "notes"}))
        << "nothing of the cut-short copy is left";
    EXPECT_EQ(entries(paths.data_dir / "notes/Work"), (std::vector<std::string>{"b.md", "c.md"}));
  }
}

// Stands in for the desktop side of a save. Calls are recorded before a refusal is returned, so a
// test can also see the attempts that failed. refuse and tray_fails stay in force until the test
// changes them.
class FakeShell : public SettingsEffects {
 public:
  core::Status apply_settings(const AppConfig& previous, const AppConfig& next) override {
    applied_from.push_back(previous.global_shortcut);
    applied_to.push_back(next.global_shortcut);
    // Runs while config_save is still waiting for this call, after it has read the stored settings
    // and before it writes the new ones, which lets a test start something in that gap.
    if (during_apply) during_apply();
    if (refuse) return std::unexpected(*refuse);
    return {};
  }
  core::Status refresh_tray(const AppConfig& saved) override {
    trays.push_back(saved.locale);
    if (tray_fails) return std::unexpected(core::new_app_error("tray", "no tray"));
    return {};
  }
  std::optional<core::AppError> refuse;
  std::function<void()> during_apply;
  bool tray_fails = false;
  std::vector<std::string> applied_from, applied_to, trays;
};

class ConfigSaveTest : public ConfigStoreTest {
 protected:
  // config_save and config_get take no AppPaths, so the variables lead them to the directories
  // that file() and load_app_config(paths_) use. The base class has set paths_ by the time this
  // body runs.
  ConfigSaveTest() {
    env_.set("ZINDLE_VELLIX_CONFIG_DIR", paths_.config_dir.string());
    env_.set("ZINDLE_VELLIX_DATA_DIR", paths_.data_dir.string());
  }
  FakeShell shell_;
  RecordingAppHandle app_;
};

TEST_F(ConfigSaveTest, AppliesToTheDesktopThenSavesAndAnnounces) {
  AppConfig next;
  next.global_shortcut = "Alt+K";
  next.locale = "en-US";
  // Sent out of range on purpose: the returned record, the file and the event must all carry the
  // stored 2.6 and not the 5.0 that was sent.
  next.line_height = 5.0;
  auto saved = config_save(&app_, &shell_, next);
  ASSERT_TRUE(saved.has_value()) << core::to_string(saved.error());
  EXPECT_EQ(shell_.applied_from, std::vector<std::string>{"Ctrl+Space"}) << "the previous settings were loaded";
  EXPECT_EQ(shell_.applied_to, std::vector<std::string>{"Alt+K"});
  EXPECT_EQ(shell_.trays, std::vector<std::string>{"en-US"});
  EXPECT_EQ(saved->line_height, std::optional<double>(2.6));
  // The comma in the search text rules out a longer number such as 2.65.
  EXPECT_NE(read_text(file()).find("\"lineHeight\": 2.6,"), std::string::npos);
  const auto events = app_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "config-changed");
  EXPECT_EQ(events[0].payload, app_config_to_json(*saved));
}

TEST_F(ConfigSaveTest, RefusedDesktopChangeSavesNothing) {
  // The file is created first, so that "nothing saved" can be checked against its exact text.
  ASSERT_TRUE(load_app_config(paths_).has_value());
  const std::string before = read_text(file());
  shell_.refuse = core::new_app_error("duplicateShortcut", "快捷键重复");
  AppConfig next;
  next.global_shortcut = "Alt+K";
  auto saved = config_save(&app_, &shell_, next);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, "duplicateShortcut");
  EXPECT_EQ(read_text(file()), before);
  EXPECT_TRUE(shell_.trays.empty());
  EXPECT_TRUE(app_.events().empty());

  // The second refusal comes from the helper that desktop code uses for its errors: it attaches
  // the code "desktopConfig", and config_save has to pass both code and message on unchanged.
  shell_.refuse = desktop_config_error("autostart entry not writable");
  saved = config_save(&app_, &shell_, next);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), core::new_app_error("desktopConfig", "autostart entry not writable"));
  EXPECT_EQ(read_text(file()), before);
}

// A full disk refuses the write after the new shortcuts were registered: the
// stored ones are put back in force, so what acts is what config.json says.
TEST_F(ConfigSaveTest, AFailedWritePutsTheStoredShortcutsBackInForce) {
  ASSERT_TRUE(load_app_config(paths_).has_value());
  const std::string before = read_text(file());
  AppConfig next;
  next.global_shortcut = "Alt+K";
  core::Result<AppConfig> saved;
  {
    // Sixteen bytes are far fewer than the settings text needs, so the write must fail. The inner
    // block lifts the limit before the checks below.
    test_support::WriteLimit full_disk(16);
    saved = config_save(&app_, &shell_, next);
  }
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, "io");
  // Read the two lists in pairs: the first call goes from Ctrl+Space to Alt+K, and after the
  // failed write the second goes back from Alt+K to Ctrl+Space.
  EXPECT_EQ(shell_.applied_from, (std::vector<std::string>{"Ctrl+Space", "Alt+K"}));
  EXPECT_EQ(shell_.applied_to, (std::vector<std::string>{"Alt+K", "Ctrl+Space"})) << "the stored shortcut acts again";
  EXPECT_EQ(read_text(file()), before);
  EXPECT_TRUE(shell_.trays.empty());
  EXPECT_TRUE(app_.events().empty());
}

// A window read the settings, then the tray switched closeToTray off, then the
// window saves what it changed: with its keys named, the tray's switch stays, and
// the desktop is compared with the settings as stored at the save.
TEST_F(ConfigSaveTest, ASaveOfTheKeysItChangedKeepsWhatWasStoredAfterItsRead) {
  auto read = load_app_config(paths_);
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(update_app_config(paths_, [](AppConfig& c) {
    c.close_to_tray = false;
    c.global_shortcut = "Alt+J";
    return true;
  }));
  AppConfig mine = *read;
  mine.theme = "dark";
  mine.first_line_indent = std::nullopt;
  // A named key may carry an unset value, as firstLineIndent does, and a name that belongs to no
  // setting is passed over without failing the save.
  auto saved = config_save(&app_, &shell_, mine, std::vector<std::string>{"theme", "firstLineIndent", "noSuchKey"});
  ASSERT_TRUE(saved.has_value()) << core::to_string(saved.error());
  auto stored = parse_app_config(read_text(file()));
  ASSERT_TRUE(stored.has_value());
  for (const AppConfig& c : {*saved, *stored}) {
    EXPECT_EQ(c.theme, "dark");
    EXPECT_FALSE(c.close_to_tray) << "the tray's switch stays";
    EXPECT_EQ(c.global_shortcut, "Alt+J");
  }
  // mine still holds Ctrl+Space from the earlier read. As globalShortcut is not among the keys,
  // both sides of the comparison take the stored Alt+J.
  EXPECT_EQ(shell_.applied_from, std::vector<std::string>{"Alt+J"});
  EXPECT_EQ(shell_.applied_to, std::vector<std::string>{"Alt+J"}) << "no shortcut change was asked for";
  EXPECT_EQ(app_.events().back().payload, app_config_to_json(*saved));

  // Without keys the whole record is stored, as it was sent.
  saved = config_save(&app_, &shell_, mine);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->close_to_tray);
  EXPECT_EQ(saved->global_shortcut, read->global_shortcut);
}

TEST_F(ConfigSaveTest, TrayFailureIsOnlyReported) {
  // The tray is refreshed after the settings have been stored, so its failure can no longer undo
  // the save: it goes to stderr, and the change is still announced.
  shell_.tray_fails = true;
  ::testing::internal::CaptureStderr();
  auto saved = config_save(&app_, &shell_, AppConfig{});
  // Fetched before the assertion, because a failing ASSERT leaves the test at once and stderr
  // would stay captured.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(saved.has_value());
  EXPECT_NE(err.find("failed to refresh desktop shell state: tray: no tray"), std::string::npos) << err;
  EXPECT_EQ(app_.events().size(), 1u);
}

// A save that starts while another is between its comparison and its write
// waits for it: it compares against that save's result, and neither change is
// lost.
TEST_F(ConfigSaveTest, OverlappingSavesCompareAgainstEachOthersResult) {
  ASSERT_TRUE(load_app_config(paths_).has_value());
  FakeShell second_shell;
  // Declared outside the callback so that it can be joined after the first save has returned.
  // Joining it inside the callback would never end, since the second save waits for the first,
  // which waits for the callback.
  std::thread second;
  shell_.during_apply = [&] {
    second = std::thread([&] {
      AppConfig other;
      other.global_shortcut = "Alt+L";
      EXPECT_TRUE(config_save(nullptr, &second_shell, other).has_value());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for the other save to overtake
  };
  AppConfig next;
  next.global_shortcut = "Alt+K";
  ASSERT_TRUE(config_save(&app_, &shell_, next).has_value());
  second.join();
  // Without the wait the second save would have read the file before the first one wrote it, and
  // Ctrl+Space would stand here.
  EXPECT_EQ(second_shell.applied_from, std::vector<std::string>{"Alt+K"}) << "compared against the first save";
  auto final_config = parse_app_config(read_text(file()));
  ASSERT_TRUE(final_config.has_value());
  EXPECT_EQ(final_config->global_shortcut, "Alt+L");
}

TEST_F(ConfigSaveTest, BrokenSettingsFileFailsEverySave) {
  write_text(file(), "{");
  // The stored settings have to be read for the comparison first, so a broken file stops the save
  // and is not overwritten by the new record.
  auto saved = config_save(&app_, nullptr, AppConfig{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, "json");
  EXPECT_EQ(read_text(file()), "{");
  EXPECT_TRUE(app_.events().empty());
  auto got = config_get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code, "json");
}

// One thread saves settings in turn while others load them and a reader
// parses the file: the file always reads, and no load writes back settings
// older than a save that finished before it.
TEST_F(ConfigStoreTest, ConcurrentLoadsAndSavesNeverBreakOrLoseTheFile) {
  ASSERT_TRUE(load_app_config(paths_).has_value());
  std::atomic<bool> done{false};
  std::atomic<int> broken_reads{0}, failed_calls{0};

  std::vector<std::thread> loaders;
  for (int t = 0; t < 3; ++t) {
    loaders.emplace_back([&] {
      while (!done) {
        if (!load_app_config(paths_)) ++failed_calls;
      }
    });
  }
  // Reads and parses on its own instead of calling load_app_config, so it sees the raw file at
  // arbitrary moments. An empty or half-written text would be counted here.
  std::thread reader([&] {
    while (!done) {
      auto text = core::read_file(file());
      if (!text || !parse_app_config(*text)) ++broken_reads;
    }
  });

  // Saves come from this one thread, so the theme that must win in the end is known: "theme-199".
  std::string last_theme;
  for (int i = 0; i < 200; ++i) {
    AppConfig next;
    next.theme = fmt::format("theme-{}", i);
    next.note_auto_save = false;  // every load after a save rewrites the file
    if (!save_app_config(paths_, next)) ++failed_calls;
    last_theme = next.theme;
  }
  // Set after the last save, so the loaders are still running while it happens and may finish one
  // more load afterwards.
  done = true;
  for (auto& t : loaders) t.join();
  reader.join();

  EXPECT_EQ(broken_reads.load(), 0);
  EXPECT_EQ(failed_calls.load(), 0);
  auto final_config = parse_app_config(read_text(file()));
  ASSERT_TRUE(final_config.has_value());
  // A load that read "theme-198" and wrote its normalised copy after the last save would bring the
  // older theme back and fail here.
  EXPECT_EQ(final_config->theme, last_theme);
  EXPECT_EQ(entries(paths_.config_dir), std::vector<std::string>{"config.json"});
}

// Changes made side by side on several threads all stay: each one reads the
// file under the lock it writes in.
TEST_F(ConfigStoreTest, ConcurrentUpdatesKeepEveryChange) {
  ASSERT_TRUE(load_app_config(paths_).has_value());
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  // Four threads with 25 steps each make 100 increments. If two of them read 14 at the same time,
  // both would write 15 and one step would be missing from the sum.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto st = update_app_config(paths_, [](AppConfig& c) {
          c.font_size += 1;
          return true;
        });
        if (!st) ++failed;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  auto final_config = load_app_config(paths_);
  ASSERT_TRUE(final_config);
  // From the default 14 this gives 114, which also relies on the load not limiting the font size.
  EXPECT_EQ(final_config->font_size, AppConfig{}.font_size + 100);
}

// A pipe in place of config.json is refused at once (every window reads the
// settings, the first at start), and left as it is.
TEST_F(ConfigStoreTest, APipeInPlaceOfTheFileIsRefusedAtOnce) {
  // mkfifo does not create parent directories, and no load has made this one yet.
  fs::create_directories(paths_.config_dir);
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until something opens it for writing. The outer
  // result is empty if the call was still waiting, and the inner one is the answer of the load
  // itself.
  const auto loaded = test_support::unless_held_by_pipe(file(), [&] { return load_app_config(paths_); });
  ASSERT_TRUE(loaded.has_value()) << "the read still waited after 20 s";
  ASSERT_FALSE(loaded->has_value());
  // On Linux, error 95 is EOPNOTSUPP, "operation not supported".
  EXPECT_TRUE(loaded->error().message.ends_with("(os error 95)")) << loaded->error().message;
  // Looks at the file's type without opening it, since reading the pipe here could block the test.
  EXPECT_EQ(fs::symlink_status(file()).type(), fs::file_type::fifo);
}

}  // namespace
}  // namespace zv::config
