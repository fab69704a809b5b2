// The tile files: round trips, older forms, one bad entry among good ones, and
// read-modify-writes that do not lose each other's changes.
#include "desktop/tiles/tile_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/atomic_file.h"
#include "support/file_text.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"

namespace zv::desktop::tiles {
namespace {

namespace fs = std::filesystem;

// Puts hand-written JSON into a temporary folder, loads it through the tile file functions and
// compares the resulting maps; several tests then save the map and look at the text on disk. Raw
// text is used because the loaders accept forms that saving does not write. gtest builds a new
// fixture for each test, so no test sees the files of another. The loaders have no error result
// and give an empty map for input they cannot read, so a test that needs the failure itself asks
// read_tile_layers.
class TileFilesTest : public ::testing::Test {
 protected:
  void write(std::string_view name, std::string_view text) {
    ASSERT_TRUE(core::write_file_atomic(dir.path() / std::string(name), text));
  }
  std::string read(std::string_view name) { return *core::read_file(dir.path() / std::string(name)); }
  test_support::TempDir dir{"tile-files"};
};

TEST_F(TileFilesTest, WindowRecordsRoundTrip) {
  // Three spellings of a record: an object with named bounds, an object whose bounds are the list
  // x, y, width, height, and a pair of the open flag and the bounds. A missing isOpen reads as
  // false, a missing noteId as no id, and the unrelated key "other" does not spoil the file.
  write(kTileWindowsFile, R"({"windows":{
    "tile-a":{"isOpen":true,"expanded":{"x":-10,"y":20,"width":300,"height":400},"noteId":"a"},
    "tile-b":{"expanded":[1,2,3,4]},
    "tile-c":[true,{"x":5,"y":6,"width":7,"height":8}]
  },"other":1})");
  TileWindowMap m = load_tile_windows(dir.path());
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m["tile-a"], (TileWindowRecord{true, {-10, 20, 300, 400}, "a"}));
  EXPECT_EQ(m["tile-b"], (TileWindowRecord{false, {1, 2, 3, 4}, std::nullopt}));
  EXPECT_EQ(m["tile-c"], (TileWindowRecord{true, {5, 6, 7, 8}, std::nullopt}));

  ASSERT_TRUE(save_tile_windows(dir.path(), m));
  // Whatever form an entry came in, the saved text must load to the same map, the negative x and
  // the absent note ids included.
  EXPECT_EQ(load_tile_windows(dir.path()), m);
  EXPECT_TRUE(read(kTileWindowsFile).ends_with("}\n"));
}

// Each file is read whole: one entry in none of its forms (a newer build's,
// or a hand edit) makes every entry read as none, as text that is not JSON
// does, so the next write holds only what its writer adds.
TEST_F(TileFilesTest, OneBadEntryMakesTheWholeFileReadAsEmpty) {
  // Valid by itself, so an empty result is due to the entry put beside it: one without bounds, one
  // whose isOpen is a string, one with a width of -3.
  constexpr std::string_view good_window = R"("tile-a":{"isOpen":true,"expanded":[1,2,3,4]})";
  for (std::string_view bad : {R"("tile-bad":{"isOpen":true})", R"("tile-worse":{"isOpen":"yes","expanded":[1,2,3,4]})",
                               R"("tile-wide":{"expanded":[1,2,-3,4]})"}) {
    // fmt prints a doubled brace as a single one, so the text becomes {"windows":{good,bad}}.
    write(kTileWindowsFile, fmt::format(R"({{"windows":{{{},{}}}}})", good_window, bad));
    EXPECT_TRUE(load_tile_windows(dir.path()).empty()) << bad;
  }
  // With a boolean value the label main would just be skipped, as it cannot fold. With the number
  // 1 it still spoils the file: the value counts even for a label that is not kept.
  for (std::string_view bad : {R"("tile-x":"yes")", R"("tile-y":null)", R"("main":1)"}) {
    write(kTileCapsulesFile, fmt::format(R"({{"capsules":{{"tile-a":true,{}}}}})", bad));
    EXPECT_TRUE(load_tile_capsules(dir.path()).empty()) << bad;
  }
  // Words are matched by case and the object form needs null as its value, so "Top" and {"top":1}
  // both fail.
  for (std::string_view bad : {R"("e":"middle")", R"("f":7)", R"("g":null)", R"("h":{"top":1})", R"("i":"Top")"}) {
    write(kTileLayersFile, fmt::format(R"({{"layers":{{"a":"top",{}}}}})", bad));
    EXPECT_TRUE(load_tile_layers(dir.path()).empty()) << bad;
    // load_tile_layers turns the failure into an empty map; read_tile_layers reports it, so a bad
    // file can be told from one without layers.
    EXPECT_FALSE(read_tile_layers(read(kTileLayersFile))) << bad;
  }
  // The file still holds the last bad text, in which "a" is top. The update starts from the empty
  // map this reads as, so "a" is gone afterwards and "n" stands alone.
  ASSERT_TRUE(update_tile_layers(dir.path(), [](TileLayerMap& m) {
    m["n"] = TileLayer::bottom;
    return true;
  }));
  EXPECT_EQ(load_tile_layers(dir.path()), (TileLayerMap{{"n", TileLayer::bottom}}));
}

TEST_F(TileFilesTest, UnreadableFilesReadAsEmpty) {
  // Each text goes into all three files, so {"windows":[]} tests a value of the wrong type in one
  // and a missing key in the other two.
  for (const char* text : {"", "{}", "not json", R"({"windows":[]})", "[1,2]"}) {
    write(kTileWindowsFile, text);
    write(kTileLayersFile, text);
    write(kTileCapsulesFile, text);
    EXPECT_TRUE(load_tile_windows(dir.path()).empty()) << text;
    EXPECT_TRUE(load_tile_layers(dir.path()).empty()) << text;
    EXPECT_TRUE(load_tile_capsules(dir.path()).empty()) << text;
  }
  EXPECT_TRUE(load_tile_windows(dir.path() / "missing").empty());
}

TEST_F(TileFilesTest, LayersReadOlderFormsAndWriteWordsInKeyOrder) {
  // The older form is a list around one map, without the "layers" key. In it true means top and
  // false means bottom, beside words and the object form. The keys come in as c, a, b, d and must
  // be written as a, b, c, d, with words for values.
  write(kTileLayersFile, R"([{"c":"default","a":true,"b":false,"d":{"bottom":null}}])");
  TileLayerMap m = load_tile_layers(dir.path());
  TileLayerMap expected{
      {"a", TileLayer::top}, {"b", TileLayer::bottom}, {"c", TileLayer::default_layer}, {"d", TileLayer::bottom}};
  EXPECT_EQ(m, expected);
  ASSERT_TRUE(save_tile_layers(dir.path(), m));
  EXPECT_EQ(read(kTileLayersFile),
            "{\n  \"layers\": {\n    \"a\": \"top\",\n    \"b\": \"bottom\",\n    \"c\": \"default\",\n"
            "    \"d\": \"bottom\"\n  }\n}\n");
}

TEST_F(TileFilesTest, CapsulesRoundTripInLabelOrder) {
  write(kTileCapsulesFile, R"({"capsules":{"tile-b":true,"tile-a":false}})");
  TileCapsuleMap m = load_tile_capsules(dir.path());
  EXPECT_EQ(m, (TileCapsuleMap{{"tile-a", false}, {"tile-b", true}}));
  ASSERT_TRUE(save_tile_capsules(dir.path(), m));
  EXPECT_EQ(read(kTileCapsulesFile), "{\n  \"capsules\": {\n    \"tile-a\": false,\n    \"tile-b\": true\n  }\n}\n");
}

// Only tiles and notepads fold: a record of another window is dropped on read
// (and so from the next write).
TEST_F(TileFilesTest, CapsulesOfWindowsThatDoNotFoldAreSkipped) {
  write(kTileCapsulesFile,
        R"({"capsules":{"main":true,"tile-":true,"notepad-":true,"reminder-popup":true,"tile-todo":true,)"
        R"("notepad-n1":true,"tile-n2":false}})");
  EXPECT_EQ(load_tile_capsules(dir.path()),
            (TileCapsuleMap{{"notepad-n1", true}, {"tile-n2", false}, {"tile-todo", true}}));
}

TEST_F(TileFilesTest, LayerArgumentTakesWordsAndTheObjectFormButNoBooleans) {
  struct Case {
    const char* text;
    std::optional<TileLayer> expected;
  } cases[] = {{R"("top")", TileLayer::top},
               {R"("default")", TileLayer::default_layer},
               {R"({"bottom":null})", TileLayer::bottom},
               {"true", std::nullopt},
               {R"("Top")", std::nullopt},
               {"null", std::nullopt}};
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so each text in the table must be valid JSON,
    // even where no layer is expected.
    auto r = read_tile_layer_argument(*json::parse(c.text));
    EXPECT_EQ(r ? std::optional<TileLayer>(*r) : std::nullopt, c.expected) << c.text;
  }
}

TEST_F(TileFilesTest, UpsertKeepsBoundsOfAFoldedTileAndFillsDefaultsForANewOne) {
  // tile-a starts closed. Without new bounds it keeps 1,2,3,4 and its id "a" and is merely marked
  // open; the fallback serves tile-b, which has no record yet, and the bounds given for tile-c win
  // over it.
  TileWindowMap m{{"tile-a", {false, {1, 2, 3, 4}, "a"}}};
  WindowBounds fallback{9, 9, 320, 420};
  upsert_tile_window_record(m, "tile-a", std::nullopt, fallback);
  upsert_tile_window_record(m, "tile-b", std::nullopt, fallback, "b id");
  upsert_tile_window_record(m, "tile-c", WindowBounds{5, 6, 7, 8}, fallback);
  EXPECT_EQ(m["tile-a"], (TileWindowRecord{true, {1, 2, 3, 4}, "a"}));
  EXPECT_EQ(m["tile-b"], (TileWindowRecord{true, fallback, "b id"}));
  EXPECT_EQ(m["tile-c"], (TileWindowRecord{true, {5, 6, 7, 8}, std::nullopt}));
}

TEST_F(TileFilesTest, ConcurrentReadModifyWritesKeepEveryChange) {
  constexpr int kPerThread = 40;
  // The prefix keeps the keys of the two threads apart (a0 to a39, b0 to b39), so a write based on
  // an outdated map shows as a total below 80.
  auto add = [&](char prefix) {
    for (int i = 0; i < kPerThread; ++i) {
      ASSERT_TRUE(update_tile_layers(dir.path(), [&](TileLayerMap& m) {
        m.insert_or_assign(std::string(1, prefix) + std::to_string(i), TileLayer::top);
        return true;
      }));
    }
  };
  std::thread a(add, 'a'), b(add, 'b');
  a.join();
  b.join();
  EXPECT_EQ(load_tile_layers(dir.path()).size(), 2u * kPerThread);
}

// The tile files are read on the main thread whenever a tile opens, moves or
// changes layer: a pipe in their place is read at once as an empty file, and
// the next change writes a real file over it.
TEST_F(TileFilesTest, APipeInPlaceOfAFileReadsAsEmptyAtOnce) {
  const fs::path windows = dir.path() / std::string(kTileWindowsFile);
  const fs::path layers = dir.path() / std::string(kTileLayersFile);
  const fs::path capsules = dir.path() / std::string(kTileCapsulesFile);
  // Opening a pipe for reading normally blocks until a writer comes, so the loads below run under
  // a helper that gives no value if the call stays stuck.
  for (const fs::path& file : {windows, layers, capsules}) ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

  const auto w = test_support::unless_held_by_pipe(windows, [&] { return load_tile_windows(dir.path()); });
  ASSERT_TRUE(w.has_value()) << "the tile windows read still waited after 20 s";
  EXPECT_TRUE(w->empty());
  const auto l = test_support::unless_held_by_pipe(layers, [&] { return load_tile_layers(dir.path()); });
  ASSERT_TRUE(l.has_value()) << "the tile layers read still waited after 20 s";
  EXPECT_TRUE(l->empty());
  const auto c = test_support::unless_held_by_pipe(capsules, [&] { return load_tile_capsules(dir.path()); });
  ASSERT_TRUE(c.has_value()) << "the capsules read still waited after 20 s";
  EXPECT_TRUE(c->empty());

  // The outer optional says whether the call came back at all, the inner result whether the change
  // was written.
  const auto updated = test_support::unless_held_by_pipe(layers, [&] {
    return update_tile_layers(dir.path(), [](TileLayerMap& m) {
      m["tile-a"] = TileLayer::top;
      return true;
    });
  });
  ASSERT_TRUE(updated.has_value()) << "the layer change still waited after 20 s";
  ASSERT_TRUE(*updated) << updated->error().message;
  // symlink_status looks at the entry without opening it, so the check cannot block if the pipe is
  // still there. Once the file is regular, the plain load that follows needs no helper.
  EXPECT_EQ(fs::symlink_status(layers).type(), fs::file_type::regular);
  EXPECT_EQ(load_tile_layers(dir.path()), (TileLayerMap{{"tile-a", TileLayer::top}}));
}

}  // namespace
}  // namespace zv::desktop::tiles
