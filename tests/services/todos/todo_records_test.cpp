#include "services/todos/todo_records.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::services {
namespace {

// The text must be a valid time, because the result is dereferenced without a check.
core::Timestamp at(std::string_view text) { return *core::parse_rfc3339(text); }

TodoItem minimal_item() {
  TodoItem t;
  t.id = "a";
  t.text = "buy milk";
  t.created_at = at("2024-05-01T08:00:00Z");
  // The half second shows that a fraction is written with three digits, while a whole second gets
  // none.
  t.updated_at = at("2024-05-01T08:00:00.5Z");
  return t;
}

// Of the twenty keys, remindFiredAt, calendarEventId, deletedAt and repeatAnchor are left out when
// they have no value, which leaves 16. The other empty optionals, such as parentId and color, are
// written as null.
TEST(TodoItemJson, WritesSixteenKeysInOrderWhenTheThreeOmittableOnesAreNone) {
  TodoItem t = minimal_item();
  t.manual_order = -3;
  EXPECT_EQ(
      json::to_string(t),
      R"({"id":"a","text":"buy milk","done":false,"pinned":false,"parentId":null,"completedAt":null,)"
      R"("manualOrder":-3,"remindAt":null,"date":null,"endDate":null,"todayDismissed":false,"color":null,)"
      R"("remindRepeat":"","group":"","createdAt":"2024-05-01T08:00:00Z","updatedAt":"2024-05-01T08:00:00.500Z"})");
}

TEST(TodoItemJson, WritesAllTwentyKeysWhenEverythingIsSet) {
  TodoItem t = minimal_item();
  t.parent_id = "p";
  t.completed_at = at("2024-05-02T00:00:00Z");
  t.remind_at = at("2024-05-03T00:00:00Z");
  t.remind_fired_at = at("2024-05-03T00:00:00Z");
  t.date = "2024-05-03";
  t.end_date = "2024-05-04";
  t.color = "#fff";
  t.remind_repeat = "daily";
  t.calendar_event_id = "42";
  t.group = "家";
  t.deleted_at = at("2024-05-05T00:00:00Z");
  t.repeat_anchor = "2024-01-31";
  const std::string text = json::to_string(t);
  const std::vector<std::string> keys{"id",          "text",           "done",      "pinned",        "parentId",
                                      "completedAt", "manualOrder",    "remindAt",  "remindFiredAt", "date",
                                      "endDate",     "todayDismissed", "color",     "remindRepeat",  "calendarEventId",
                                      "group",       "createdAt",      "updatedAt", "deletedAt",     "repeatAnchor"};
  // Each search starts at the previous key's match, so a key that is present but too early is not
  // found and fails the test. The quotes and the colon in the pattern keep "date" from matching
  // inside "endDate".
  std::size_t pos = 0;
  for (const std::string& key : keys) {
    const std::size_t found = text.find("\"" + key + "\":", pos);
    ASSERT_NE(found, std::string::npos) << key << " missing or out of order in " << text;
    pos = found;
  }
  EXPECT_NE(text.find("\"group\":\"家\""), std::string::npos) << "non-ASCII text must not be escaped";
  // The round trip catches a field that is written under the right key but read into the wrong
  // member, or not read at all.
  auto back = read_todo_item(*json::parse(text));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, t);
}

TEST(TodoFileJson, EmptyFileIsThreeLinesInThePrettyForm) {
  // The serializer adds no line break after the last brace.
  EXPECT_EQ(json::to_string(TodoFile{}, json::Style::pretty), "{\n  \"todos\": []\n}");
}

TEST(TodoFileJson, MinimalEntryReadsWithDefaults) {
  // id, text and the two times are the only fields given a value here. createdAt carries an offset
  // on purpose: 16:15:30 at +08:00 has to come out as 08:15:30 UTC.
  auto file = parse_todo_file(
      R"({"todos":[{"id":"a","text":"t","createdAt":"2024-05-01T16:15:30+08:00","updatedAt":"2024-05-01T08:15:30Z","extra":1}]})");
  ASSERT_TRUE(file) << file.error().to_string();
  ASSERT_EQ(file->todos.size(), 1u);
  const TodoItem& t = file->todos[0];
  EXPECT_FALSE(t.done);
  EXPECT_FALSE(t.pinned);
  EXPECT_EQ(t.manual_order, 0);
  EXPECT_EQ(t.remind_repeat, "");
  EXPECT_EQ(t.group, "");
  EXPECT_FALSE(t.today_dismissed);
  EXPECT_FALSE(t.parent_id || t.completed_at || t.remind_at || t.remind_fired_at || t.date || t.end_date || t.color ||
               t.calendar_event_id || t.deleted_at || t.repeat_anchor);
  EXPECT_EQ(core::format_rfc3339(t.created_at), "2024-05-01T08:15:30Z");
  EXPECT_EQ(json::to_string(t).find("extra"), std::string::npos);
}

// One text for parse_todo_file(). In rows that expect a failure the count is not looked at and is
// simply 0.
struct FileCase {
  const char* label;
  const char* text;
  std::size_t todos;       // when it reads
  const char* error_part;  // non-null: the read fails and the message holds this
};

class TodoFileReading : public ::testing::TestWithParam<FileCase> {};

TEST_P(TodoFileReading, AcceptsOrRefusesAsTheRecordRulesSay) {
  const FileCase& c = GetParam();
  auto file = parse_todo_file(c.text);
  if (c.error_part) {
    ASSERT_FALSE(file) << c.label;
    EXPECT_NE(file.error().to_string().find(c.error_part), std::string::npos) << file.error().to_string();
  } else {
    ASSERT_TRUE(file) << c.label << ": " << file.error().to_string();
    EXPECT_EQ(file->todos.size(), c.todos);
  }
}

// The quotes are part of the value, so it can be put into a JSON text as it is.
constexpr const char* kTs = R"("2024-05-01T08:00:00Z")";

// Builds an item with the four required fields. The extra text goes in just before the closing
// brace, so it must be empty or start with a comma; naming a field already present gives a
// duplicate key.
std::string entry(std::string_view extra) {
  return std::string(R"({"id":"a","text":"t","createdAt":)") + kTs + R"(,"updatedAt":)" + kTs + std::string(extra) +
         "}";
}

// These strings live at namespace scope because the cases below keep only their c_str() pointers,
// which must stay valid until the tests have run.
const std::string kParentNull = "[" + entry(R"(,"parentId":null)") + "]";
const std::string kDoneNull = R"({"todos":[)" + entry(R"(,"done":null)") + "]}";
const std::string kGroupNull = R"({"todos":[)" + entry(R"(,"group":null)") + "]}";
const std::string kOrderFraction = R"({"todos":[)" + entry(R"(,"manualOrder":2.5)") + "]}";
const std::string kOrderText = R"({"todos":[)" + entry(R"(,"manualOrder":"2")") + "]}";
const std::string kOrderNegative = R"({"todos":[)" + entry(R"(,"manualOrder":-3)") + "]}";
const std::string kDuplicateText = R"({"todos":[)" + entry(R"(,"text":"u")") + "]}";
const std::string kDoneNumber = R"({"todos":[)" + entry(R"(,"done":1)") + "]}";
const std::string kParentNullWrapped = R"({"todos":)" + kParentNull + "}";
// Missing positions take their defaults until one without a default is reached. Here that is
// createdAt at index 16, so the error says length 16 although the array holds 3 values.
const std::string kArrayTooShort = R"({"todos":[["a","t",false]]})";
// With createdAt present, the first position that cannot be defaulted is updatedAt at index 17,
// hence "invalid length 17".
const std::string kArrayWithoutUpdated =
    R"({"todos":[["a","t",false,false,null,null,0,null,null,null,null,false,null,"none",null,"",)" + std::string(kTs) +
    "]]}";
// Eighteen values reach updatedAt, so the array reads; deletedAt and repeatAnchor take their
// defaults.
const std::string kArray18 =
    R"({"todos":[["a","t",false,false,null,null,0,null,null,null,null,false,null,"none",null,"",)" + std::string(kTs) +
    "," + kTs + "]]}";
const std::string kArray20 =
    R"({"todos":[["a","t",false,false,null,null,0,null,null,null,null,false,null,"none",null,"",)" + std::string(kTs) +
    "," + kTs + R"(,null,"2024-01-31"]]})";
const std::string kArray21 =
    R"({"todos":[["a","t",false,false,null,null,0,null,null,null,null,false,null,"none",null,"",)" + std::string(kTs) +
    "," + kTs + R"(,null,"2024-01-31",1]]})";
const std::string kMissingCreated = R"({"todos":[{"id":"a","text":"t","updatedAt":)" + std::string(kTs) + "}]}";

INSTANTIATE_TEST_SUITE_P(
    Cases, TodoFileReading,
    ::testing::Values(FileCase{"empty object", "{}", 0, nullptr},
                      FileCase{"empty todos", R"({"todos":[]})", 0, nullptr}, FileCase{"empty array", "[]", 0, nullptr},
                      FileCase{"todos null", R"({"todos":null})", 0, "null"},
                      FileCase{"parentId null", kParentNullWrapped.c_str(), 1, nullptr},
                      FileCase{"done null", kDoneNull.c_str(), 0, "invalid type: null"},
                      FileCase{"group null", kGroupNull.c_str(), 0, "invalid type: null"},
                      FileCase{"manualOrder fraction", kOrderFraction.c_str(), 0, "2.5"},
                      FileCase{"manualOrder as text", kOrderText.c_str(), 0, "invalid type"},
                      FileCase{"manualOrder negative", kOrderNegative.c_str(), 1, nullptr},
                      FileCase{"duplicate key", kDuplicateText.c_str(), 0, "duplicate field `text`"},
                      FileCase{"done as number", kDoneNumber.c_str(), 0, "invalid type"},
                      FileCase{"missing createdAt", kMissingCreated.c_str(), 0, "missing field `createdAt`"},
                      FileCase{"array too short", kArrayTooShort.c_str(), 0,
                               "invalid length 16, expected struct TodoItem with 20 elements"},
                      FileCase{"array without updatedAt", kArrayWithoutUpdated.c_str(), 0,
                               "invalid length 17, expected struct TodoItem with 20 elements"},
                      FileCase{"array of 18", kArray18.c_str(), 1, nullptr},
                      FileCase{"array of 20", kArray20.c_str(), 1, nullptr},
                      FileCase{"array of 21", kArray21.c_str(), 0, "trailing characters"},
                      FileCase{"number for the file", "5", 0, "expected struct TodoFile"},
                      FileCase{"text for an item", R"({"todos":["x"]})", 0, "expected struct TodoItem"},
                      FileCase{"text after the value", "{} x", 0, "trailing"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, so "done as
      // number" becomes done_as_number. Labels must stay distinct after this change, since names
      // within a suite must be unique.
      std::string name = info.param.label;
      for (char& ch : name) {
        // isalnum() is undefined for negative values, which a plain char can hold; the cast keeps
        // it in range.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(TodoItemArgument, SurplusArrayValuesAreALengthError) {
  // Eighteen values up to updatedAt, two nulls for the last two fields and one value too many make
  // 21.
  auto v = json::parse(
      R"(["a","t",false,false,null,null,0,null,null,null,null,false,null,"none",null,"","2024-05-01T08:00:00Z","2024-05-01T08:00:00Z",null,null,1])");
  auto item = read_todo_item(*v);
  ASSERT_FALSE(item);
  EXPECT_NE(item.error().message.find("invalid length 21, expected fewer elements in array"), std::string::npos)
      << item.error().message;
}

// One argument for read_update_todo_request(). error_part is read only when ok is false, so rows
// that succeed leave it null.
struct RequestCase {
  const char* label;
  const char* text;
  bool ok;
  const char* error_part;
};

class UpdateRequestReading : public ::testing::TestWithParam<RequestCase> {};

TEST_P(UpdateRequestReading, FollowsTheArgumentRules) {
  const RequestCase& c = GetParam();
  // The case text must itself be valid JSON, because the parse result is dereferenced unchecked;
  // these cases are about the types and shape of the value.
  auto r = read_update_todo_request(*json::parse(c.text));
  ASSERT_EQ(r.has_value(), c.ok) << c.label;
  if (!c.ok) {
    EXPECT_NE(r.error().to_string().find(c.error_part), std::string::npos) << r.error().to_string();
  }
}

// Unlike in a stored item, null is accepted for done, and an array may stop early. parentId counts
// as an unknown key here and is ignored. Thirteen positions are the limit, so the fourteenth value
// is refused. These cases have no name generator, so GoogleTest numbers them and the label appears
// in the failure message.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRequestReading,
    ::testing::Values(
        RequestCase{"done as text", R"({"done":"true"})", false, "invalid type"},
        RequestCase{"pinned as number", R"({"pinned":1})", false, "invalid type"},
        RequestCase{"unknown key", R"({"parentId":"x"})", true, nullptr},
        RequestCase{"all null", R"({"text":null,"date":null,"done":null})", true, nullptr},
        RequestCase{"array of twelve", R"([null,true,null,"",null,null,null,null,null,null,null,"g"])", true, nullptr},
        RequestCase{"array of thirteen",
                    R"([null,null,null,null,null,null,null,null,null,null,null,null,"2024-01-31"])", true, nullptr},
        RequestCase{"array of fourteen", R"([null,null,null,null,null,null,null,null,null,null,null,null,null,1])",
                    false, "invalid length 14, expected fewer elements in array"},
        RequestCase{"a number", "3", false, "expected struct UpdateTodoRequest"},
        RequestCase{"repeated key", R"({"text":"a","text":"b"})", false, "duplicate field `text`"}));

// The two states must stay apart, because an update leaves a field alone when it is not given and
// clears the date when it is given as empty text.
TEST(UpdateRequest, NullMeansNotGivenAndEmptyTextIsGiven) {
  auto null_date = read_update_todo_request(*json::parse(R"({"date":null})"));
  ASSERT_TRUE(null_date);
  EXPECT_FALSE(null_date->date);
  auto empty_date = read_update_todo_request(*json::parse(R"({"date":""})"));
  ASSERT_TRUE(empty_date);
  EXPECT_EQ(empty_date->date, std::optional<std::string>(""));
  // Position 1 is done and position 3 is date. Fields past the end of the array, such as group,
  // count as not given.
  auto array = read_update_todo_request(*json::parse(R"([null,true,null,"2024-01-02"])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->done, std::optional<bool>(true));
  EXPECT_EQ(array->date, std::optional<std::string>("2024-01-02"));
  EXPECT_FALSE(array->text || array->group);
}

TEST(ReminderAlertJson, ReadsStrictlyAndWritesTwoKeys) {
  // Object and array forms may be mixed in one list, and both are written back as objects without
  // the unknown key.
  auto list = read_reminder_alerts(*json::parse(R"([{"id":"a","text":"x","extra":true},["b","y"]])"));
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ(json::to_string(*list), R"([{"id":"a","text":"x"},{"id":"b","text":"y"}])");

  auto missing = read_reminder_alerts(*json::parse(R"([{"id":"a"}])"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `text`"), std::string::npos);
  auto short_array = read_reminder_alert(*json::parse(R"(["a"])"));
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().message.find("invalid length 1, expected struct ReminderAlert with 2 elements"),
            std::string::npos)
      << short_array.error().message;
  // text is required and is plain text, so null is refused just like a missing key.
  EXPECT_FALSE(read_reminder_alert(*json::parse(R"({"id":"a","text":null})")));
}

TEST(CalendarEditorTargetJson, WritesNoneAsNull) {
  // Neither optional field is left out when empty, so the object has three keys in both cases.
  EXPECT_EQ(json::to_string(CalendarEditorTarget{"2024-05-01", std::nullopt, std::nullopt}),
            R"({"date":"2024-05-01","todoId":null,"endDate":null})");
  EXPECT_EQ(json::to_string(CalendarEditorTarget{"2024-05-01", "t1", "2024-05-03"}),
            R"({"date":"2024-05-01","todoId":"t1","endDate":"2024-05-03"})");
}

}  // namespace
}  // namespace zv::services
