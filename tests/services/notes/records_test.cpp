/*
 * Checks how note records turn into JSON and back: literal texts go through the parsers, and the
 * resulting values, the rewritten text or the refusal message are compared. Several tests start
 * from one complete entry, kFull, which metadata_with wraps into an index document, and swap a
 * piece of it to make a case. Messages are matched by a part of their text, so words around that
 * part may change freely. No test here touches the disk or leaves state for another.
 */
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/time.h"
#include "services/notes/records.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

// Keys stand in the writer's order with no spaces, because the first test expects the same bytes
// back. The optional keys hold values other than their defaults, so a reader that dropped one
// would be noticed.
constexpr const char* kFull =
    R"({"id":"a","title":"T","fileName":"a_T.md","category":"w","createdAt":"2024-01-02T03:04:05Z",)"
    R"("updatedAt":"2024-01-02T03:04:05.125Z","wordCount":3,"preview":"p","manualOrder":-2,"pinned":true,)"
    R"("parentId":"b","format":"markdown"})";

// The entry is pasted in unchecked, so a caller can also pass two entries joined by a comma, or an
// array.
std::string metadata_with(std::string entry) { return R"({"notes":[)" + entry + "]}"; }

TEST(NoteMetadataJson, WritesAllTwelveKeysInOrderAndReadsThemBack) {
  auto file = parse_metadata_file(metadata_with(kFull));
  ASSERT_TRUE(file) << file.error().to_string();
  ASSERT_EQ(file->notes.size(), 1u);
  EXPECT_EQ(json::to_string(file->notes[0]), kFull);

  // An entry without a parent keeps the key and writes null, so a written entry has twelve keys
  // either way.
  NoteMetadata top = file->notes[0];
  top.parent_id.reset();
  EXPECT_NE(json::to_string(top).find(R"("parentId":null)"), std::string::npos);
}

TEST(NoteMetadataJson, FillsDefaultsOfTheFiveOptionalKeys) {
  auto file = parse_metadata_file(metadata_with(
      R"({"id":"a","title":"T","fileName":"a.md","createdAt":"2024-01-02T03:04:05Z","updatedAt":"2024-01-02T03:04:05Z","wordCount":0,"preview":"","extra":1})"));
  ASSERT_TRUE(file) << file.error().to_string();
  const NoteMetadata& m = file->notes[0];
  EXPECT_EQ(m.category, "");
  EXPECT_EQ(m.manual_order, 0);
  EXPECT_FALSE(m.pinned);
  EXPECT_FALSE(m.parent_id);
  EXPECT_EQ(m.format, "html");
  const std::string written = json::to_string(m);
  // Defaults are written out in full, so one read and save makes these keys explicit, while an
  // unknown key such as "extra" is accepted and then lost.
  for (const char* key : {"\"category\"", "\"manualOrder\"", "\"pinned\"", "\"parentId\"", "\"format\""}) {
    EXPECT_NE(written.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(written.find("extra"), std::string::npos);
}

TEST(NoteMetadataJson, RefusesBrokenEntriesAndWithThemTheWholeFile) {
  // The replace calls count the quotes: "markdown" is 10 characters and "wordCount":3 is 13.
  // Changing kFull means changing these lengths too. The seven-element array stops just before the
  // preview, the last element that has no default.
  struct Case {
    const char* label;
    std::string text;
    const char* message;  // part of the reader's message
  } cases[] = {
      {"no_preview",
       metadata_with(
           R"({"id":"a","title":"T","fileName":"a.md","createdAt":"2024-01-02T03:04:05Z","updatedAt":"2024-01-02T03:04:05Z","wordCount":0})"),
       "missing field `preview`"},
      {"format_null", metadata_with(std::string(kFull).replace(std::string(kFull).find("\"markdown\""), 10, "null")),
       "null"},
      {"category_null", metadata_with(std::string(kFull).replace(std::string(kFull).find("\"w\""), 3, "null")), "null"},
      {"negative_word_count",
       metadata_with(std::string(kFull).replace(std::string(kFull).find("\"wordCount\":3"), 13, "\"wordCount\":-1")),
       "-1"},
      {"repeated_key", metadata_with(std::string(kFull).insert(1, R"("id":"x",)")), "duplicate field `id`"},
      {"bad_time",
       metadata_with(std::string(kFull).replace(std::string(kFull).find("2024-01-02T03:04:05Z"), 20, "yesterday")), ""},
      {"short_array", metadata_with(R"(["a","T","a.md","","2024-01-02T03:04:05Z","2024-01-02T03:04:05Z",1])"),
       "invalid length 7, expected struct NoteMetadata with 12 elements"},
      {"good_and_bad", metadata_with(std::string(kFull) + R"(,{"id":"b"})"), "missing field `title`"},
      {"no_notes", "{}", "missing field `notes`"},
  };
  for (const auto& c : cases) {
    auto file = parse_metadata_file(c.text);
    ASSERT_FALSE(file) << c.label;
    EXPECT_NE(file.error().message.find(c.message), std::string::npos) << c.label << ": " << file.error().message;
  }
}

TEST(NoteMetadataJson, ReadsTheArrayFormAndOffsetTimes) {
  // The outer array stands for the file with its one field, the next for the list, the inner one
  // for the entry. 16:15:30+08:00 less eight hours is 08:15:30Z, the same instant as the second
  // time. Only eight elements are given, so the last four take their defaults.
  auto file =
      parse_metadata_file(R"([[["a","T","a.md","","2024-01-02 16:15:30+08:00","2024-01-02t08:15:30UTC",1,"p"]]])");
  ASSERT_TRUE(file) << file.error().to_string();
  const NoteMetadata& m = file->notes[0];
  EXPECT_EQ(core::format_rfc3339(m.created_at), "2024-01-02T08:15:30Z");
  EXPECT_EQ(m.created_at, m.updated_at);
  EXPECT_EQ(m.format, "html");
}

TEST(NoteMetadataJson, WritesTextUnescapedExceptControls) {
  NoteMetadata m;
  m.title = "周报\n\"x\"\t\x01";
  const std::string s = json::to_string(m);
  EXPECT_NE(s.find(R"("title":"周报\n\"x\"\t\u0001")"), std::string::npos) << s;
}

TEST(NoteContentJson, HasElevenKeysWithoutPreviewAndOrder) {
  auto file = parse_metadata_file(metadata_with(kFull));
  ASSERT_TRUE(file);
  // The body takes the place of preview and manualOrder is dropped: 12 - 2 + 1 = 11 keys.
  const std::string s = json::to_string(note_content_of(file->notes[0], "body"));
  EXPECT_EQ(s, R"({"id":"a","title":"T","fileName":"a_T.md","category":"w","createdAt":"2024-01-02T03:04:05Z",)"
               R"("updatedAt":"2024-01-02T03:04:05.125Z","wordCount":3,"content":"body","pinned":true,"parentId":"b",)"
               R"("format":"markdown"})");
}

TEST(TrashIndexJson, ReadsDefaultsAndRefusesMissingName) {
  const std::string entry =
      std::string(R"({"note":)") + kFull + R"(,"deletedAt":"2024-05-01T00:00:00Z","trashFileName":"a.md"})";
  auto ok = parse_trash_index("[" + entry + "]");
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_FALSE((*ok)[0].has_images);
  // The space after the colon is expected: the trash index is written in the spaced style, unlike
  // json::to_string above.
  EXPECT_EQ(serialize_trash_index(*ok).find("\"hasImages\": false") != std::string::npos, true);

  auto missing = parse_trash_index(std::string(R"([{"note":)") + kFull + R"(,"deletedAt":"2024-05-01T00:00:00Z"}])");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `trashFileName`"), std::string::npos);
  EXPECT_EQ(serialize_trash_index({}), "[]");
}

TEST(SaveNoteRequestJson, ReadsObjectAndArrayForms) {
  // In both forms the last two fields may be left out, so arrays of two to four elements fit.
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  } cases[] = {
      {R"({"title":"","content":""})", nullptr},
      {R"({"title":"t","content":"c","category":"w","format":null})", nullptr},
      {R"(["t","c"])", nullptr},
      {R"({"title":"t"})", "missing field `content`"},
      {R"(["t","c","w","md","x"])", "fewer elements in array"},
      {R"(["t"])", "invalid length 1, expected struct SaveNoteRequest with 4 elements"},
      {R"("t")", "struct SaveNoteRequest"},
  };
  for (const auto& c : cases) {
    // Each text is valid JSON, so a refusal comes from the request reader and not from the parser.
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto r = read_save_note_request(*v);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
      // A null format reads like an absent one here, whereas a metadata entry with a null format
      // is refused.
      EXPECT_FALSE(r->format) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.text << ": " << r.error().message;
    }
  }
}

TEST(NoteErrors, CarryCodeMessageAndDetail) {
  EXPECT_EQ(note_not_found_error("x"),
            core::app_error_with_detail(core::new_app_error("noteNotFound", "Note x was not found"), "noteId", "x"));
  EXPECT_EQ(category_not_found_error("w").message, "分类「w」不存在");
  EXPECT_EQ(category_exists_error("w").details.at("category"), "w");
  EXPECT_EQ(category_exists_error("w").code, "categoryAlreadyExists");
}

}  // namespace
}  // namespace zv::services
