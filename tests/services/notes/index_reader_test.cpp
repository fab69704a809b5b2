/*
 * Holds the quick index reader to the answers of the general one, which goes through a JSON tree.
 * The helper expect_same_as_general sends one text through the general reader, the combined entry
 * point, the quick reader and the quick reader in pieces, then compares their results. The texts
 * come from three sources: indexes made by the project's own writers, a table of hand-made texts,
 * and one-byte edits of a written index. The quick reader may decline a text, which leaves it to
 * the general reader, but an answer it does give has to be the same.
 */
#include "services/notes/index_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/time.h"
#include "services/notes/records.h"

namespace zv::services {
namespace {

// The index as the general reader alone reads it: the JSON tree, then the records.
json::Result<MetadataFile> general_read(std::string_view text) {
  // Text that is not JSON fails here, before any record is looked at. JSON of the wrong shape
  // fails in read_metadata_file, and both refusals come back through the same result type.
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(tree.error());
  return read_metadata_file(*tree);
}

// parse_metadata_file (the quick reader first) gives what the general reader
// gives, error or entries; where the quick reader gives entries, they are the
// same, and each compact text it took is the compact writer's.
void expect_same_as_general(std::string_view text, const std::string& label) {
  const auto general = general_read(text);
  const auto both = parse_metadata_file(text);
  // Fatal, because the entries are dereferenced below only on the strength of this agreement. It
  // compares whether both readers fail, not which error they give.
  ASSERT_EQ(both.has_value(), general.has_value()) << label;
  if (general) {
    EXPECT_EQ(both->notes, general->notes) << label;
  }
  // The quick reader is also called by itself, since the answer of parse_metadata_file does not
  // tell which of the two readers gave it.
  const auto quick = read_index_quickly(text);
  // Read in pieces, cut where the pretty writer puts the line between two entries.
  for (std::size_t count : {2u, 8u}) {
    // Splitting must not change the verdict: a text declined as a whole has to be declined in
    // pieces, and one taken as a whole has to be taken.
    const auto pieces = read_index_in_pieces(text, count);
    ASSERT_EQ(pieces.has_value(), quick.has_value()) << label << " in " << count << " pieces";
    if (!pieces) continue;
    EXPECT_EQ(pieces->notes, quick->notes) << label << " in " << count << " pieces";
    EXPECT_EQ(pieces->compact, quick->compact) << label << " in " << count << " pieces";
  }
  // No result is not a failure here. The general reader decides such a text, and its answer was
  // already compared with parse_metadata_file above.
  if (!quick) return;
  ASSERT_TRUE(general) << label << ": the quick reader took a text the general reader refuses";
  EXPECT_EQ(quick->notes, general->notes) << label;
  // The compact texts run parallel to the notes, one slot for each entry, so the loop below may
  // use one index for both.
  ASSERT_EQ(quick->compact.size(), quick->notes.size()) << label;
  for (std::size_t i = 0; i < quick->notes.size(); ++i) {
    // An empty slot is allowed and means that there is no compact text for this entry. One that is
    // there must match the writer byte for byte.
    if (!quick->compact[i].empty()) {
      EXPECT_EQ(quick->compact[i], json::to_string(quick->notes[i])) << label;
    }
  }
}

NoteMetadata note(std::string id, std::string title) {
  NoteMetadata m;
  m.id = std::move(id);
  m.title = std::move(title);
  // Reads m.id and not the parameter, which has been moved from by now. For id "a" the name is
  // "a_x.md".
  m.file_name = m.id + "_x.md";
  m.created_at = *core::parse_rfc3339("2026-01-02T03:04:05Z");
  m.updated_at = *core::parse_rfc3339("2026-01-02T03:04:05.125Z");
  m.word_count = 12;
  m.preview = "Some words";
  m.format = "markdown";
  return m;
}

// Entries whose values reach to every edge the reader has: escapes, text
// beyond ASCII, the ends of both number ranges, the three fraction lengths.
std::vector<NoteMetadata> varied_notes() {
  std::vector<NoteMetadata> notes;
  // JSON demands an escape for control characters below 0x20, such as \x01, but lets \x7F stand as
  // it is, so this title covers both sides of that rule.
  notes.push_back(note("a", "A \"quoted\" \\ title\nwith\ta line\x01 and \x7F"));
  notes.push_back(note("b", "笔记 📝 é"));
  notes[1].category = "工作";
  notes[1].parent_id = "a";
  notes[1].pinned = true;
  // The digits of this number, 9223372036854775808, are one more than the largest signed value, so
  // a reader that parses them as signed first and negates afterwards would overflow.
  notes[1].manual_order = std::numeric_limits<std::int64_t>::min();
  notes[1].word_count = std::numeric_limits<std::uint64_t>::max();
  // The zeros in front matter: .000001 is one microsecond, while the same fraction without them,
  // .1, would be 100 milliseconds.
  notes[1].created_at = *core::parse_rfc3339("2026-01-02T03:04:05.000001Z");
  notes[1].updated_at = *core::parse_rfc3339("2026-01-02T03:04:05.123456789Z");
  notes.push_back(note("c", ""));
  notes[2].manual_order = std::numeric_limits<std::int64_t>::max();
  notes[2].preview = "";
  notes[2].format = "html";
  return notes;
}

// The line feed at the end belongs to the form of the index file on disk, where the pretty text is
// followed by one.
std::string pretty_index(const std::vector<NoteMetadata>& notes) {
  return json::to_string(MetadataFile{notes}, json::Style::pretty) + "\n";
}

constexpr std::string_view kHead = R"({"notes":[)";
constexpr std::string_view kTail = "]}";
// Both times have the same text. An edit meant for one of them therefore has to include the key
// that follows it: "updatedAt" for the created time, "wordCount" for the updated one.
constexpr std::string_view kEntry =
    R"({"id":"a","title":"T","fileName":"a_T.md","category":"","createdAt":"2026-01-02T03:04:05Z",)"
    R"("updatedAt":"2026-01-02T03:04:05Z","wordCount":3,"preview":"p","manualOrder":0,"pinned":false,)"
    R"("parentId":null,"format":"markdown"})";

// kEntry with the text of one value (or key) replaced.
std::string entry_with(std::string_view from, std::string_view to) {
  std::string e(kEntry);
  // Replaces the first occurrence only, so "02T03", which stands in both times, changes createdAt
  // alone. The text in from must occur in kEntry: find would otherwise return npos, and replace
  // would throw std::out_of_range.
  e.replace(e.find(from), from.size(), to);
  return std::string(kHead) + e + std::string(kTail);
}

TEST(QuickIndexReader, TakesTheWrittenIndexWholeWithTheWritersCompactTexts) {
  const std::vector<NoteMetadata> notes = varied_notes();
  for (const std::string& text : {pretty_index(notes), json::to_string(MetadataFile{notes})}) {
    const auto quick = read_index_quickly(text);
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->notes, notes);
    // Stricter than expect_same_as_general: for an index in either of the writer's forms no slot
    // may be empty, since each one is compared with the text of its note.
    ASSERT_EQ(quick->compact.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(quick->compact[i], json::to_string(notes[i])) << i;
    expect_same_as_general(text, "written");
  }
  const auto empty = read_index_quickly(pretty_index({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->notes.empty());
}

// An index of megabytes is read in pieces on threads of their own: the entries
// and compact texts it gives are those of the whole text read at once.
TEST(QuickIndexReader, AWrittenIndexOfMegabytesReadsAsItDoesWhole) {
  const std::vector<NoteMetadata> varied = varied_notes();
  std::vector<NoteMetadata> notes;
  for (std::size_t i = 0; i < 8000; ++i) {
    notes.push_back(varied[i % varied.size()]);
    // Unique ids make a lost, repeated or misplaced entry show up. The varied notes alone repeat
    // every three entries, so a shift by three would go unnoticed.
    notes.back().id = "n" + std::to_string(i);
  }
  const std::string text = pretty_index(notes);
  // Keeps the premise of the test: 2 << 20 is 2097152 bytes, and with fewer or shorter entries the
  // text might no longer be large enough to be split.
  ASSERT_GT(text.size(), std::size_t{2} << 20);
  const auto quick = read_index_quickly(text);
  // A count of 1 keeps the text in one piece, the reference that the split read is held against.
  const auto whole = read_index_in_pieces(text, 1);
  ASSERT_TRUE(quick);
  ASSERT_TRUE(whole);
  EXPECT_EQ(quick->notes, notes);
  EXPECT_EQ(quick->compact, whole->compact);
  for (std::size_t i = 0; i < notes.size(); ++i) ASSERT_EQ(quick->compact[i], json::to_string(notes[i])) << i;
}

// A false quick does not say whether the text is valid. The general reader takes some of these
// texts and refuses others, and expect_same_as_general finds out which.
struct TextCase {
  const char* label;
  std::string text;
  bool quick;  // whether the quick reader takes it (else the general reader decides)
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter. Without
// it the struct would be shown as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

class QuickIndexReaderText : public testing::TestWithParam<TextCase> {};

TEST_P(QuickIndexReaderText, GivesWhatTheGeneralReaderGives) {
  const TextCase& c = GetParam();
  // Pins down which reader answers. Without this check a quick reader that declined every text
  // would still pass, because the general reader would step in.
  EXPECT_EQ(read_index_quickly(c.text).has_value(), c.quick) << c.label;
  expect_same_as_general(c.text, c.label);
}

// A whole valid index with one entry. The cases that cut it short or put text before or after it
// start from here.
const std::string kOne = std::string(kHead) + std::string(kEntry) + std::string(kTail);

INSTANTIATE_TEST_SUITE_P(
    Texts, QuickIndexReaderText,
    testing::Values(
        // Taken: other forms of the same records.
        TextCase{"spaced", " \r\n\t{ \"notes\" : [ " + std::string(kEntry) + " , " + std::string(kEntry) + " ] }\n ",
                 true},
        TextCase{"keys_in_another_order",
                 std::string(kHead) +
                     R"({"format":"x","preview":"p","wordCount":1,"updatedAt":"2026-01-02T03:04:05Z",)"
                     R"("createdAt":"2026-01-02T03:04:05Z","fileName":"f","title":"t","id":"i"})" +
                     std::string(kTail),
                 true},
        TextCase{"escaped_key", entry_with(R"("id")", R"("\u0069d")"), true},
        TextCase{"escapes", entry_with(R"("T")", R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\udcdd\u0000")"), true},
        TextCase{"offset_time", entry_with("05Z\",\"updatedAt", "05+08:00\",\"updatedAt"), true},
        TextCase{"fraction_000", entry_with("05Z\",\"updatedAt", "05.000Z\",\"updatedAt"), true},
        TextCase{"fraction_123000", entry_with("05Z\",\"updatedAt", "05.123000Z\",\"updatedAt"), true},
        TextCase{"one_fraction_digit", entry_with("05Z\",\"updatedAt", "05.5Z\",\"updatedAt"), true},
        TextCase{"lower_t", entry_with("02T03", "02t03"), true},
        TextCase{"leap_second", entry_with("04:05Z\",\"updatedAt", "04:60Z\",\"updatedAt"), true},
        TextCase{"parent_text", entry_with("null", R"("a")"), true},
        TextCase{"pinned", entry_with("false", "true"), true},
        TextCase{"lowest_order", entry_with(R"("manualOrder":0)", R"("manualOrder":-9223372036854775808)"), true},
        TextCase{"zero_words", entry_with(R"("wordCount":3)", R"("wordCount":0)"), true},
        TextCase{"highest_order_as_u64", entry_with(R"("manualOrder":0)", R"("manualOrder":9223372036854775807)"),
                 true},
        // Left to the general reader, which takes them.
        TextCase{"unknown_key", entry_with(R"("id")", R"("extra":[1,{"x":2}],"id")"), false},
        TextCase{"entry_as_array",
                 std::string(kHead) + R"(["a","T","a.md","","2026-01-02T03:04:05Z","2026-01-02T03:04:05Z",3,"p"])" +
                     std::string(kTail),
                 false},
        TextCase{"root_as_array", "[[" + std::string(kEntry) + "]]", false},
        TextCase{"other_root_key", R"({"v":1,"notes":[)" + std::string(kEntry) + "]}", false},
        // Refused by both.
        TextCase{"empty", "", false}, TextCase{"bom", "\xEF\xBB\xBF" + kOne, false},
        TextCase{"cut_short", kOne.substr(0, kOne.size() - 1), false}, TextCase{"trailing_text", kOne + "x", false},
        TextCase{"second_root", kOne + kOne, false}, TextCase{"notes_twice", R"({"notes":[],"notes":[]})", false},
        TextCase{"notes_null", R"({"notes":null})", false},
        TextCase{"trailing_comma_list", std::string(kHead) + std::string(kEntry) + ",]}", false},
        TextCase{"trailing_comma_entry", entry_with(R"("markdown"})", R"("markdown",})"), false},
        TextCase{"empty_entry", R"({"notes":[{}]})", false},
        TextCase{"duplicate_key", entry_with(R"("title":"T")", R"("title":"T","title":"U")"), false},
        TextCase{"missing_preview", entry_with(R"("preview":"p",)", ""), false},
        TextCase{"negative_words", entry_with(R"("wordCount":3)", R"("wordCount":-1)"), false},
        TextCase{"fraction_words", entry_with(R"("wordCount":3)", R"("wordCount":3.0)"), false},
        TextCase{"exponent_words", entry_with(R"("wordCount":3)", R"("wordCount":3e0)"), false},
        TextCase{"leading_zero", entry_with(R"("wordCount":3)", R"("wordCount":03)"), false},
        TextCase{"words_past_u64", entry_with(R"("wordCount":3)", R"("wordCount":18446744073709551616)"), false},
        TextCase{"negative_zero_order", entry_with(R"("manualOrder":0)", R"("manualOrder":-0)"), false},
        TextCase{"order_past_i64", entry_with(R"("manualOrder":0)", R"("manualOrder":9223372036854775808)"), false},
        TextCase{"order_below_i64", entry_with(R"("manualOrder":0)", R"("manualOrder":-9223372036854775809)"), false},
        TextCase{"bare_minus", entry_with(R"("manualOrder":0)", R"("manualOrder":-)"), false},
        TextCase{"pinned_as_text", entry_with("false", R"("true")"), false},
        TextCase{"pinned_cut", entry_with("false", "fals"), false},
        TextCase{"parent_number", entry_with("null", "5"), false},
        TextCase{"category_null", entry_with(R"("category":"")", R"("category":null)"), false},
        TextCase{"bad_month", entry_with("2026-01-02T03:04:05Z\",\"updatedAt", "2026-13-02T03:04:05Z\",\"updatedAt"),
                 false},
        TextCase{"time_as_number", entry_with(R"("2026-01-02T03:04:05Z","wordCount")", R"(1,"wordCount")"), false},
        TextCase{"raw_line_feed", entry_with(R"("T")", "\"T\nU\""), false},
        TextCase{"raw_unit_separator", entry_with(R"("T")", std::string("\"T\x1F") + "U\""), false},
        TextCase{"overlong_utf8", entry_with(R"("T")", "\"\xC0\xAF\""), false},
        TextCase{"surrogate_utf8", entry_with(R"("T")", "\"\xED\xA0\x80\""), false},
        TextCase{"cut_utf8", entry_with(R"("T")", "\"\xE7\xAC\""), false},
        TextCase{"lone_high_escape", entry_with(R"("T")", R"("\ud83d")"), false},
        TextCase{"lone_low_escape", entry_with(R"("T")", R"("\udcdd")"), false},
        TextCase{"high_then_other_escape", entry_with(R"("T")", R"("\ud83d\u0041")"), false},
        TextCase{"short_hex", entry_with(R"("T")", R"("\u00e")"), false},
        TextCase{"unknown_escape", entry_with(R"("T")", R"("\x41")"), false},
        TextCase{"single_quotes", entry_with(R"("T")", "'T'"), false},
        TextCase{"missing_colon", entry_with(R"("title":)", R"("title")"), false}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

// Every text one edit away from a written index: cut at each byte, each byte
// left out, each byte replaced by one that matters to a JSON reader.
TEST(QuickIndexReader, EveryTextOneEditFromAWrittenIndexReadsAsTheGeneralReaderReadsIt) {
  // Two entries are enough to have a boundary between entries, and these two bring escapes,
  // multi-byte characters and number limits. Each byte costs 16 texts: one cut, one with the byte
  // left out and 14 replacements.
  const std::string text = pretty_index({varied_notes()[0], varied_notes()[1]});
  // \x80 is a UTF-8 continuation byte. Over an ASCII byte it breaks the encoding, but over the
  // second byte of 笔 (E7 AC 94) it gives E7 80 94, another valid character, so both outcomes
  // occur.
  const std::string replacements[] = {"\"", "\\", ",", ":", "{", "}", "[", "]", " ", "0", "-", "x", "\x80", "\n"};
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Position 0 gives the empty text. The last position removes only the closing line feed, which
    // leaves a complete index.
    expect_same_as_general(text.substr(0, at), "cut at " + std::to_string(at));
    expect_same_as_general(text.substr(0, at) + text.substr(at + 1), "byte left out at " + std::to_string(at));
    for (const std::string& r : replacements) {
      std::string changed = text;
      changed.replace(at, 1, r);
      expect_same_as_general(changed, "byte at " + std::to_string(at) + " made " + r);
    }
    // An ASSERT inside the helper leaves only the helper, so the loop has to stop itself.
    // Otherwise one disagreement could be followed by thousands of others.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zv::services
