#include "services/todos/todo_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/text/utf8.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

core::Timestamp at(std::string_view text) { return *core::parse_rfc3339(text); }
// Creation times in fixtures count from here. It is also the time of deletion that make() gives
// tombstones, and the save time used by TempData::store().
const core::Timestamp kBase = at("2024-05-01T00:00:00Z");

// A fresh data directory for one test. The order of the members matters: root is taken from tmp,
// and paths from root.
struct TempData {
  test_support::TempDir tmp{"todos"};
  fs::path root = tmp.path();
  config::AppPaths paths{root / "config", root / "data"};
  TempData() { fs::create_directories(paths.data_dir); }
  fs::path todos_file() const { return paths.data_dir / "todos.json"; }
  // Bypasses save_todos(), so a test can plant text that the store would not write itself. The
  // temporary stream closes at the end of the statement, which puts the text in the file before
  // the next call reads it.
  void write_raw(std::string_view text) const { std::ofstream(todos_file(), std::ios::binary) << text; }
  // Uses EXPECT because ASSERT needs a function that returns void. After a failed load the result
  // is an empty list, so callers that index into it rely on the load having worked.
  std::vector<TodoItem> stored() const {
    auto t = load_todos(paths.data_dir);
    EXPECT_TRUE(t) << (t ? "" : core::to_string(t.error()));
    return t ? *t : std::vector<TodoItem>{};
  }
  // Saving at kBase gives tombstones from make() an age of zero, so they are not purged here. A
  // failed ASSERT leaves only this function, not the calling test.
  void store(const std::vector<TodoItem>& todos) const { ASSERT_TRUE(save_todos(paths.data_dir, todos, kBase)); }
};

// One todo of a fixture: created `minutes` after kBase.
struct Spec {
  // Both pointers are borrowed. String literals are fine; any other text must outlive the Spec.
  const char* id;
  const char* parent = nullptr;
  int minutes = 0;
  bool pinned = false;
  bool deleted = false;
};

// Turns a Spec into an item whose update time equals its creation time, so a later write to
// updated_at is easy to see. manual_order keeps its default, and tests that depend on it set it
// themselves.
TodoItem make(const Spec& s) {
  TodoItem t;
  t.id = s.id;
  t.text = std::string("text ") + s.id;
  if (s.parent) t.parent_id = s.parent;
  t.pinned = s.pinned;
  t.created_at = kBase + std::chrono::minutes(s.minutes);
  t.updated_at = t.created_at;
  // The time of deletion is kBase whatever the creation time is; tests of purging replace it.
  if (s.deleted) t.deleted_at = kBase;
  t.remind_repeat = "none";
  return t;
}

// Comparing ids alone keeps the expected lists short and the failure output readable.
std::vector<std::string> ids_of(const std::vector<TodoItem>& todos) {
  std::vector<std::string> ids;
  for (const auto& t : todos) ids.push_back(t.id);
  return ids;
}

// ---- Listing order ----

struct OrderCase {
  // The items in file order and the ids expected from order_visible_todos().
  const char* label;
  std::vector<Spec> file;
  std::vector<std::string> expected;
};

class TodoListOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TodoListOrder, WalksTheTreeThenAppendsTheRest) {
  std::vector<TodoItem> todos;
  for (const Spec& s : GetParam().file) todos.push_back(make(s));
  // The ordering works on a plain list, so no file is needed.
  EXPECT_EQ(ids_of(order_visible_todos(todos)), GetParam().expected);
}

std::vector<Spec> chain_of_18() {
  // The specs point into this list, which lives as long as the test program.
  static std::vector<std::string> names;
  // Filled once and not changed afterwards. Growing the vector again could move the strings and
  // leave the pointers in earlier specs dangling.
  if (names.empty()) {
    for (int i = 0; i < 18; ++i) names.push_back("c" + std::to_string(i));
  }
  std::vector<Spec> file;
  for (int i = 0; i < 18; ++i) {
    file.push_back(Spec{names[i].c_str(), i == 0 ? nullptr : names[i - 1].c_str(), 10 + i});
  }
  file.push_back(Spec{"old", nullptr, 0});
  return file;
}

std::vector<std::string> chain_expectation() {
  std::vector<std::string> out;
  // c0 to c16 are the 17 levels the walk reaches. c17 is too deep, so it is not lost but appended
  // after the remaining root.
  for (int i = 0; i < 17; ++i) out.push_back("c" + std::to_string(i));
  out.push_back("old");
  out.push_back("c17");
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TodoListOrder,
    ::testing::Values(
        OrderCase{
            "pinned older before unpinned newer", {{"new", nullptr, 5}, {"pin", nullptr, 1, true}}, {"pin", "new"}},
        OrderCase{"unpinned newest first", {{"a", nullptr, 1}, {"b", nullptr, 2}}, {"b", "a"}},
        OrderCase{"children oldest first, pin ignored",
                  {{"p", nullptr, 0}, {"late", "p", 9, true}, {"early", "p", 3}},
                  {"p", "early", "late"}},
        OrderCase{"children follow their parent depth first",
                  {{"x", nullptr, 1}, {"y", nullptr, 2}, {"x1", "x", 3}, {"y1", "y", 4}, {"x1a", "x1", 5}},
                  {"y", "y1", "x", "x1", "x1a"}},
        OrderCase{
            "equal times keep file order", {{"a", nullptr, 1}, {"b", nullptr, 1}, {"c", nullptr, 1}}, {"a", "b", "c"}},
        OrderCase{
            "sub-task of a tombstone comes last in file order",
            {{"orphan2", "gone", 1}, {"gone", nullptr, 0, false, true}, {"top", nullptr, 0}, {"orphan1", "gone", 2}},
            {"top", "orphan2", "orphan1"}},
        OrderCase{
            "loop of parents is appended", {{"l1", "l2", 1}, {"l2", "l1", 2}, {"t", nullptr, 0}}, {"t", "l1", "l2"}},
        OrderCase{"tombstones are never listed", {{"d", nullptr, 1, false, true}, {"v", nullptr, 0}}, {"v"}},
        OrderCase{"depth is limited to 17 levels", chain_of_18(), chain_expectation()}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& ch : name) {
        // A label may hold commas, spaces and hyphens, none of which GoogleTest allows in a test
        // name. The cast keeps isalnum() from receiving a negative value.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// ---- Dates ----

struct DateCase {
  // One input for parse_todo_date(). Success has two forms, a date or no date at all, which is why
  // ok is kept apart from the stored text.
  const char* input;
  std::optional<std::string> stored;  // nullopt with ok: none
  bool ok;
};

class TodoDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(TodoDates, KeepTheTrimmedTextOrRefuse) {
  const DateCase& c = GetParam();
  auto r = parse_todo_date(c.input);
  // Stops here on a mismatch, since reading the value or the error below needs the matching state.
  ASSERT_EQ(r.has_value(), c.ok) << c.input;
  if (c.ok) {
    EXPECT_EQ(*r, c.stored);
  } else {
    EXPECT_EQ(r.error().code, "todoDateInvalid");
    // The message repeats the input after trimming, so surrounding spaces do not show up in it.
    EXPECT_EQ(r.error().message, std::string("日期格式不正确：") + std::string(core::trim_unicode_whitespace(c.input)));
  }
}

// Trimming covers Unicode spaces such as U+3000, and blank input means no date. An accepted date
// is kept as typed: "2024-2-9" is not padded to two digits. The day must exist in that year, so
// February 29th passes for 2024 and fails for 2023.
INSTANTIATE_TEST_SUITE_P(
    Cases, TodoDates,
    ::testing::Values(DateCase{" 2024-05-01 ", "2024-05-01", true},
                      DateCase{"\u3000"
                               "2024-05-01",
                               "2024-05-01", true},
                      DateCase{"", std::nullopt, true}, DateCase{"  ", std::nullopt, true},
                      DateCase{"2024-02-29", "2024-02-29", true}, DateCase{"2024-2-9", "2024-2-9", true},
                      DateCase{"2023-02-29", std::nullopt, false}, DateCase{"2024-02-30", std::nullopt, false},
                      DateCase{"2024-05-01x", std::nullopt, false}, DateCase{"2024-13-01", std::nullopt, false},
                      DateCase{"2024/05/01", std::nullopt, false}, DateCase{"tomorrow", std::nullopt, false}));

// ---- Update rules ----

struct UpdateCase {
  const char* label;
  std::function<void(TodoItem&)> before;
  const char* request;
  const char* error_code;  // non-null: the update fails and the file is unchanged
  std::function<void(const TodoItem&)> check;
};

class TodoUpdateRules : public ::testing::TestWithParam<UpdateCase> {};

// 31 and a half days after kBase. That is well under the 91 days after which tombstones are
// purged, so those dated kBase survive a save at this time.
const core::Timestamp kNow = at("2024-06-01T12:00:00Z");

TEST_P(TodoUpdateRules, ApplyInOrderOrFailWithoutWriting) {
  const UpdateCase& c = GetParam();
  TempData data;
  TodoItem t = make({"t"});
  // The fields that a request can clear or reset start out filled, so both a wanted reset and an
  // unwanted one show up.
  t.date = "2024-05-01";
  t.today_dismissed = true;
  t.color = "red";
  t.group = "work";
  t.remind_at = at("2024-05-01T09:00:00Z");
  t.remind_fired_at = at("2024-05-01T09:00:00Z");
  t.calendar_event_id = "7";
  if (c.before) c.before(t);
  data.store({t});
  auto request = read_update_todo_request(*json::parse(c.request));
  ASSERT_TRUE(request) << request.error().to_string();
  // Read after the fixture is stored and before the update, so the comparison below covers the
  // exact bytes and not just the parsed items.
  auto before_text = core::read_file(data.todos_file());

  auto r = update_todo(data.paths, "t", *request, kNow);
  if (c.error_code) {
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().code, c.error_code);
    EXPECT_EQ(core::read_file(data.todos_file()), before_text) << "a failed update must not write";
    return;
  }
  ASSERT_TRUE(r) << c.label << ": " << core::to_string(r.error());
  // Holds for every successful request, even an empty one.
  EXPECT_EQ(r->updated_at, kNow);
  c.check(*r);
  // Compares the returned item with the one loaded again, which catches a change made after saving
  // or a field lost on the way to the file.
  EXPECT_EQ(data.stored().at(0), *r) << "the result is what was saved";
}

// Text fields are trimmed first. What a blank value does depends on the field: it clears the date,
// color, calendar id and repeat anchor, turns remindRepeat into "none", and is an error for text.
// Fields are applied in a fixed order, so with a bad date and a bad calendar id the date is the
// one reported. Changes are made on a copy in effect: a valid new text is not saved when a later
// field fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, TodoUpdateRules,
    ::testing::Values(
        UpdateCase{"empty request changes only updatedAt", nullptr, "{}", nullptr,
                   [](const TodoItem& t) {
                     EXPECT_EQ(t.date, std::optional<std::string>("2024-05-01"));
                     EXPECT_TRUE(t.today_dismissed);
                   }},
        UpdateCase{"null date keeps the date", nullptr, R"({"date":null})", nullptr,
                   [](const TodoItem& t) {
                     // A null reads as not given, so neither the date nor the dismissal that
                     // depends on it is touched.
                     EXPECT_EQ(t.date, std::optional<std::string>("2024-05-01"));
                     EXPECT_TRUE(t.today_dismissed);
                   }},
        UpdateCase{"empty date clears it and the dismissal", nullptr, R"({"date":""})", nullptr,
                   [](const TodoItem& t) {
                     EXPECT_FALSE(t.date);
                     // The request does not mention todayDismissed; setting the date is what
                     // resets it.
                     EXPECT_FALSE(t.today_dismissed);
                   }},
        UpdateCase{"sent todayDismissed wins over the date's reset", nullptr,
                   R"({"date":"2024-07-01","todayDismissed":true})", nullptr,
                   [](const TodoItem& t) {
                     EXPECT_EQ(t.date, std::optional<std::string>("2024-07-01"));
                     // Setting a date resets the dismissal, so the sent value can only survive by
                     // being applied after the date.
                     EXPECT_TRUE(t.today_dismissed);
                   }},
        UpdateCase{"endDate leaves the dismissal", nullptr, R"({"endDate":"2024-04-01"})", nullptr,
                   [](const TodoItem& t) {
                     EXPECT_EQ(t.end_date, std::optional<std::string>("2024-04-01"));
                     // Only the start date resets the dismissal. The new end date also lies before
                     // the start, 2024-04-01 against 2024-05-01, and is stored all the same.
                     EXPECT_TRUE(t.today_dismissed);
                   }},
        UpdateCase{"text is trimmed", nullptr, R"({"text":"  new  "})", nullptr,
                   [](const TodoItem& t) { EXPECT_EQ(t.text, "new"); }},
        UpdateCase{"blank text fails", nullptr, R"({"text":" \t"})", "todoTextEmpty", nullptr},
        UpdateCase{"done sets completedAt", nullptr, R"({"done":true})", nullptr,
                   [](const TodoItem& t) {
                     EXPECT_TRUE(t.done);
                     EXPECT_EQ(t.completed_at, kNow);
                   }},
        UpdateCase{"done again keeps completedAt",
                   [](TodoItem& t) {
                     // An earlier completion at kBase makes the difference visible: if done were
                     // applied again, completed_at would become kNow.
                     t.done = true;
                     t.completed_at = kBase;
                   },
                   R"({"done":true})", nullptr, [](const TodoItem& t) { EXPECT_EQ(t.completed_at, kBase); }},
        UpdateCase{"undone clears completedAt",
                   [](TodoItem& t) {
                     t.done = true;
                     // A completion time has to be there first, or the check that it is cleared
                     // would prove nothing.
                     t.completed_at = kBase;
                   },
                   R"({"done":false})", nullptr,
                   [](const TodoItem& t) {
                     EXPECT_FALSE(t.done);
                     EXPECT_FALSE(t.completed_at);
                   }},
        UpdateCase{"remindAt is converted to UTC and clears the firing", nullptr,
                   R"({"remindAt":"2024-05-01T09:30:00+08:00"})", nullptr,
                   [](const TodoItem& t) {
                     // 09:30 at +08:00 is 01:30 UTC. The old firing belongs to the old reminder
                     // time, so it must not outlive the change.
                     EXPECT_EQ(t.remind_at, at("2024-05-01T01:30:00Z"));
                     EXPECT_FALSE(t.remind_fired_at);
                   }},
        UpdateCase{"remindFiredAt after remindAt keeps its value", nullptr,
                   R"({"remindAt":"2024-05-02T10:00:00Z","remindFiredAt":"2024-05-02 10:00:00Z"})", nullptr,
                   [](const TodoItem& t) { EXPECT_EQ(t.remind_fired_at, at("2024-05-02T10:00:00Z")); }},
        UpdateCase{"empty remindAt clears both", nullptr, R"({"remindAt":" "})", nullptr,
                   [](const TodoItem& t) {
                     // The value is a single space, which is trimmed to empty before it is judged.
                     EXPECT_FALSE(t.remind_at);
                     EXPECT_FALSE(t.remind_fired_at);
                   }},
        UpdateCase{"remindAt word fails", nullptr, R"({"remindAt":"soon"})", "todoRemindInvalid", nullptr},
        UpdateCase{"remindAt after 2262 is held", nullptr, R"({"remindAt":"2300-01-01T09:00:00.000Z"})", nullptr,
                   [](const TodoItem& t) { EXPECT_EQ(t.remind_at, at("2300-01-01T09:00:00Z")); }},
        UpdateCase{"remindAt in the year 50 is held", nullptr, R"({"remindAt":"0050-06-01T08:00:00.000Z"})", nullptr,
                   [](const TodoItem& t) { EXPECT_EQ(core::format_rfc3339(*t.remind_at), "0050-06-01T08:00:00Z"); }},
        UpdateCase{"remindAt with a year of five digits fails", nullptr,
                   R"({"remindAt":"+010000-01-01T00:00:00.000Z"})", "todoRemindInvalid", nullptr},
        UpdateCase{"bad remindFiredAt fails", nullptr, R"({"remindFiredAt":"2024-13-01T00:00:00Z"})",
                   "todoRemindInvalid", nullptr},
        UpdateCase{"empty color clears it", nullptr, R"({"color":""})", nullptr,
                   [](const TodoItem& t) { EXPECT_FALSE(t.color); }},
        UpdateCase{"color is trimmed", nullptr, R"({"color":" #abc "})", nullptr,
                   [](const TodoItem& t) { EXPECT_EQ(t.color, std::optional<std::string>("#abc")); }},
        UpdateCase{"empty remindRepeat stores none", nullptr, R"({"remindRepeat":""})", nullptr,
                   [](const TodoItem& t) { EXPECT_EQ(t.remind_repeat, "none"); }},
        UpdateCase{"blank group leaves the group", nullptr, R"({"group":"  "})", nullptr,
                   [](const TodoItem& t) { EXPECT_EQ(t.group, ""); }},
        UpdateCase{"calendar id with letters fails", nullptr, R"({"calendarEventId":"12a"})", "todoCalendarIdInvalid",
                   nullptr},
        UpdateCase{"calendar id is trimmed", nullptr, R"({"calendarEventId":" 42 "})", nullptr,
                   [](const TodoItem& t) { EXPECT_EQ(t.calendar_event_id, std::optional<std::string>("42")); }},
        UpdateCase{"empty calendar id clears it", nullptr, R"({"calendarEventId":""})", nullptr,
                   [](const TodoItem& t) { EXPECT_FALSE(t.calendar_event_id); }},
        UpdateCase{"bad date fails before a later bad field", nullptr, R"({"date":"2024-02-30","calendarEventId":"x"})",
                   "todoDateInvalid", nullptr},
        UpdateCase{"a failing later field discards earlier changes", nullptr,
                   R"({"text":"changed","calendarEventId":"x"})", "todoCalendarIdInvalid", nullptr},
        UpdateCase{"repeat anchor is a trimmed date", nullptr, R"({"repeatAnchor":" 2024-01-31 "})", nullptr,
                   [](const TodoItem& t) { EXPECT_EQ(t.repeat_anchor, std::optional<std::string>("2024-01-31")); }},
        UpdateCase{"empty repeat anchor clears it", [](TodoItem& t) { t.repeat_anchor = "2024-01-31"; },
                   R"({"repeatAnchor":""})", nullptr, [](const TodoItem& t) { EXPECT_FALSE(t.repeat_anchor); }},
        UpdateCase{"repeat anchor that is no date fails", nullptr, R"({"repeatAnchor":"2024-02-30"})",
                   "todoDateInvalid", nullptr}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// ---- Store scenarios ----

TEST(TodoStore, WithoutAFileListsNothingAndOnlyAddCreatesIt) {
  // Delete, update and reorder on a missing file must not create one. An unknown id is an error
  // for delete and update, while reorder succeeds and returns false because nothing was changed.
  TempData data;
  auto list = list_todos(data.paths);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(delete_todo(data.paths, "x").error().code, "todoNotFound");
  EXPECT_EQ(update_todo(data.paths, "x", {}).error().code, "todoNotFound");
  auto reordered = reorder_todos(data.paths, {"x"});
  ASSERT_TRUE(reordered);
  EXPECT_FALSE(*reordered);
  EXPECT_FALSE(fs::exists(data.todos_file()));

  auto added = add_todo(data.paths, "  first  ", std::nullopt, std::nullopt, kNow);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->text, "first");
  EXPECT_EQ(added->manual_order, 0);
  EXPECT_EQ(added->remind_repeat, "none");
  EXPECT_TRUE(core::is_uuid_text(added->id));
  EXPECT_EQ(added->created_at, kNow);
  auto text = core::read_file(data.todos_file());
  ASSERT_TRUE(text);
  // The file is the pretty form with a final line break, which the serializer alone does not add.
  EXPECT_TRUE(text->starts_with("{\n  \"todos\": [\n    {\n      \"id\": "));
  EXPECT_TRUE(text->ends_with("\n}\n"));
  EXPECT_EQ(data.stored(), std::vector<TodoItem>{*added});
}

TEST(TodoStore, AnEmptyFileFailsEveryOperationThatReadsIt) {
  TempData data;
  data.write_raw("");
  EXPECT_EQ(list_todos(data.paths).error().code, "json");
  EXPECT_EQ(update_todo(data.paths, "a", {}).error().code, "json");
  EXPECT_EQ(delete_todo(data.paths, "a").error().code, "json");
  EXPECT_EQ(reorder_todos(data.paths, {"a"}).error().code, "json");
  EXPECT_EQ(add_todo(data.paths, "x", std::nullopt, std::nullopt).error().code, "json");
  // These two calls are settled before the file is read: an empty list of ids leaves nothing to
  // do, and blank text is refused first. That is why neither reports the broken JSON.
  EXPECT_TRUE(reorder_todos(data.paths, {}));
  EXPECT_EQ(add_todo(data.paths, "  ", std::nullopt, std::nullopt).error().code, "todoTextEmpty");
  EXPECT_EQ(core::read_file(data.todos_file()), std::string()) << "the broken file is left for repair";
}

TEST(TodoStore, FileWithInvalidUtf8IsAnIoError) {
  TempData data;
  // The JSON part is complete and valid; the single byte 0xff after it is what makes the file
  // unreadable. The encoding is judged before the JSON, so the code is "io" and not "json".
  data.write_raw("{\"todos\":[]}\xff");
  EXPECT_EQ(list_todos(data.paths).error().code, "io");
}

// Every todo command reads the file on the main thread: a pipe (waiting for a
// writer) or a device (which may never end, as /dev/zero) in its place is
// refused at once, and left as it is.
TEST(TodoStore, APipeOrADeviceInPlaceOfTheFileIsRefusedAtOnce) {
  for (const char* kind : {"pipe", "device"}) {
    TempData d;
    if (std::string_view(kind) == "pipe") {
      ASSERT_EQ(::mkfifo(d.todos_file().c_str(), 0600), 0);
    } else {
      // Reading /dev/null gives an empty text, which would fail as "json" like an empty file. The
      // "io" code expected below therefore shows that the device was refused and not read.
      fs::create_symlink("/dev/null", d.todos_file());
    }
    const auto listed = test_support::unless_held_by_pipe(d.todos_file(), [&] { return list_todos(d.paths); });
    if (!listed) {
      ADD_FAILURE() << kind << ": the read still waited after 20 s";
      // Goes on with the next kind, so a read that hangs on the pipe does not hide the result for
      // the device.
      continue;
    }
    const auto& r = *listed;
    ASSERT_FALSE(r) << kind;
    EXPECT_EQ(r.error().code, "io") << kind;
    // 95 is EOPNOTSUPP on Linux, so this expectation is tied to that platform's error numbers.
    EXPECT_TRUE(r.error().message.ends_with("(os error 95)")) << kind << ": " << r.error().message;
    EXPECT_FALSE(add_todo(d.paths, "x", std::nullopt, std::nullopt, kBase)) << kind;
    // symlink_status() does not follow the link, so it reports the link itself and shows that
    // add_todo() did not replace it with a regular file.
    EXPECT_EQ(fs::symlink_status(d.todos_file()).type(),
              std::string_view(kind) == "pipe" ? fs::file_type::fifo : fs::file_type::symlink)
        << kind << ": left as it was";
  }
}

TEST(TodoStore, EntryWithoutCreatedAtFailsWithJsonNamingIt) {
  TempData data;
  // One bad entry makes the whole list fail to load. The message has to name the missing key so
  // that the entry can be found and mended by hand.
  data.write_raw(R"({"todos":[{"id":"a","text":"t","updatedAt":"2024-05-01T00:00:00Z"}]})");
  auto r = list_todos(data.paths);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "json");
  EXPECT_NE(r.error().message.find("createdAt"), std::string::npos);
}

TEST(TodoStore, AddChecksTheParentAndNumbersAmongItsChildren) {
  TempData data;
  // c9 is a tombstone with the highest number among the children of p, to show whether deleted
  // siblings count.
  TodoItem c0 = make({"c0", "p"}), c5 = make({"c5", "p"}), c9 = make({"c9", "p", 0, false, true});
  c0.manual_order = 0;
  c5.manual_order = 5;
  c9.manual_order = 9;
  TodoItem top = make({"p"});
  top.manual_order = 3;
  data.store({top, c0, c5, c9, make({"gone", nullptr, 0, false, true})});

  auto child = add_todo(data.paths, "child", std::string(" p "), std::nullopt, kNow);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->parent_id, std::optional<std::string>("p"));
  // One more than the highest sibling, 9 + 1, so the tombstone counts. Reusing its number would be
  // possible only if deleted siblings were skipped, which would give 6.
  EXPECT_EQ(child->manual_order, 10);

  auto blank_parent = add_todo(data.paths, "top", std::string("   "), std::string(" 2024-05-01 "), kNow);
  ASSERT_TRUE(blank_parent);
  EXPECT_FALSE(blank_parent->parent_id);
  EXPECT_EQ(blank_parent->manual_order, 4);
  EXPECT_EQ(blank_parent->date, std::optional<std::string>("2024-05-01"));

  auto deleted_parent = add_todo(data.paths, "x", std::string("gone"), std::nullopt, kNow);
  ASSERT_FALSE(deleted_parent);
  EXPECT_EQ(deleted_parent.error().code, "todoParentNotFound");
  EXPECT_EQ(deleted_parent.error().message, "父待办 gone 不存在");
  EXPECT_EQ(add_todo(data.paths, "x", std::nullopt, std::string("2024-02-30")).error().code, "todoDateInvalid");
  // Five stored items plus the two successful adds; the two refused ones left nothing behind.
  EXPECT_EQ(data.stored().size(), 7u);
  EXPECT_EQ(data.stored().back().id, blank_parent->id) << "new todos are appended";
}

// The stored list keeps its order, so index 0 is the parent, 1 the child, 2 the deleted grandchild
// and 3 an unrelated root.
TEST(TodoStore, DoneCascadesToEveryDescendantWithTheSameTime) {
  TempData data;
  TodoItem parent = make({"p"});
  parent.done = true;
  parent.completed_at = kBase;
  TodoItem child = make({"c", "p"});
  child.done = true;
  child.completed_at = kBase;
  TodoItem grandchild = make({"g", "c", 0, false, true});
  data.store({parent, child, grandchild, make({"other"})});

  UpdateTodoRequest done;
  done.done = true;
  auto r = update_todo(data.paths, "p", done, kNow);
  ASSERT_TRUE(r);
  // The target and its descendants follow different rules. Sending done again leaves the target's
  // completion time alone, but every descendant is stamped with the time of this update.
  EXPECT_EQ(r->completed_at, kBase) << "already done: the todo keeps its completion";
  auto stored = data.stored();
  EXPECT_EQ(stored[1].completed_at, kNow) << "descendants get now even when done already";
  EXPECT_TRUE(stored[2].done) << "tombstones take part in the cascade";
  EXPECT_EQ(stored[2].completed_at, kNow);
  EXPECT_EQ(stored[2].updated_at, kNow);
  EXPECT_FALSE(stored[3].done);

  done.done = false;
  // A second later than the previous update, so that each step leaves its own mark in updated_at.
  ASSERT_TRUE(update_todo(data.paths, "p", done, kNow + 1s));
  stored = data.stored();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(stored[i].done) << i;
    EXPECT_FALSE(stored[i].completed_at) << i;
  }
  UpdateTodoRequest pin;
  pin.pinned = true;
  ASSERT_TRUE(update_todo(data.paths, "p", pin, kNow + 2s));
  // The pin update ran at kNow + 2s, so a child still stamped kNow + 1s was not written to by it.
  EXPECT_EQ(data.stored()[1].updated_at, kNow + 1s) << "without done, descendants are untouched";
}

TEST(TodoStore, UpdateRefusesTombstonesAndLoopsOfParentsEnd) {
  TempData data;
  data.store({make({"dead", nullptr, 0, false, true}), make({"a", "b"}), make({"b", "a"})});
  EXPECT_EQ(update_todo(data.paths, "dead", {}).error().code, "todoNotFound");
  EXPECT_EQ(update_todo(data.paths, " a", {}).error().code, "todoNotFound") << "the id is compared as sent";
  UpdateTodoRequest done;
  done.done = true;
  auto r = update_todo(data.paths, "a", done, kNow);
  ASSERT_TRUE(r);
  auto stored = data.stored();
  EXPECT_TRUE(stored[2].done);
  // The walk goes from a to b and back to a. The stored target still equals the returned one, so
  // it was not changed again on the way.
  EXPECT_EQ(stored[1], *r) << "the loop leads back to the target, which is not cascaded over";
}

TEST(TodoStore, DeleteMarksTheSubtreeOnceAndKeepsEarlierDeletions) {
  TempData data;
  TodoItem earlier = make({"old", "p", 0, false, true});
  // Deleted a day before kBase, which differs from the time of the deletion tested here and is
  // recent enough to survive the saves.
  earlier.deleted_at = kBase - 24h;
  data.store({make({"p"}), make({"c", "p"}), make({"g", "c"}), earlier, make({"keep"})});
  // Deletion removes nothing from the file. It stamps p, c and g with the same deleted_at and
  // updated_at, so each stays at its index.
  ASSERT_TRUE(delete_todo(data.paths, "p", kNow));
  auto stored = data.stored();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stored[i].deleted_at, kNow) << i;
    EXPECT_EQ(stored[i].updated_at, kNow) << i;
  }
  // Restamping it would make the earlier deletion look new and put off its purge.
  EXPECT_EQ(stored[3].deleted_at, kBase - 24h);
  EXPECT_FALSE(stored[4].deleted_at);
  EXPECT_EQ(delete_todo(data.paths, "p", kNow).error().code, "todoNotFound");
  auto list = list_todos(data.paths);
  ASSERT_TRUE(list);
  EXPECT_EQ(ids_of(*list), std::vector<std::string>{"keep"});
}

TEST(TodoStore, TombstonesArePurgedFrom91DaysOn) {
  TempData data;
  TodoItem young = make({"young", nullptr, 0, false, true});
  // One hour short of 91 days old, so it is kept.
  young.deleted_at = kNow - (91 * 24h - 1h);
  TodoItem edge = make({"edge", nullptr, 0, false, true});
  // Exactly 91 days old, the first age at which a tombstone is purged.
  edge.deleted_at = kNow - 91 * 24h;
  TodoItem almost = make({"almost", nullptr, 0, false, true});
  // Half a second short of the limit: 91 days less 1 s, plus 500 ms. Rounding the age up to whole
  // seconds would purge it too early.
  almost.deleted_at = kNow - (91 * 24h - 1s) - 500ms;
  // Calls save_todos() directly, because TempData::store() saves at kBase and the ages here are
  // measured from kNow.
  ASSERT_TRUE(save_todos(data.paths.data_dir, {young, edge, almost, make({"live"})}, kNow));
  EXPECT_EQ(ids_of(data.stored()), (std::vector<std::string>{"young", "almost", "live"}));
}

TEST(TodoStore, ReorderGivesPositionsAsSentAndSkipsUnknownIds) {
  TempData data;
  data.store({make({"a"}), make({"b"}), make({"c"})});
  // Positions come from the list as sent, not from the ids that match: b gets 0, the unknown x
  // uses up 1, and a gets 2.
  auto r = reorder_todos(data.paths, {"b", "x", "a"}, kNow);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  auto stored = data.stored();
  EXPECT_EQ(stored[0].manual_order, 2);
  EXPECT_EQ(stored[1].manual_order, 0);
  EXPECT_EQ(stored[0].updated_at, kNow);
  EXPECT_EQ(stored[2].updated_at, kBase) << "unlisted todos are untouched";
  // The call succeeds, but no id matched, so the result is false to say that nothing was moved.
  auto none = reorder_todos(data.paths, {"x", "y"}, kNow);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// Times a 64-bit count of nanoseconds cannot hold (a hand edit, or a peer's
// record) read like any other: the store stays usable and writes them back as
// they were stored.
TEST(TodoStore, TimesOfAnyFourDigitYearAreReadAndWrittenBackAsStored) {
  // A signed 64-bit count of nanoseconds from 1970 covers roughly 1677 to 2262. The remindAt of
  // "far" is 2262-04-11T23:47:17Z, less than a second past the upper end, and the other times
  // reach from year 0 to the end of 9999.
  TempData data;
  data.write_raw(R"({"todos":[
    {"id":"old","text":"t","createdAt":"1600-02-29T12:00:00.000000001Z","updatedAt":"1600-02-29T12:00:00.000000001Z",
     "remindAt":"0000-01-01T00:00:00Z","remindFiredAt":"0050-06-01T08:00:00Z"},
    {"id":"far","text":"t","createdAt":"2300-01-01T09:00:00Z","updatedAt":"9999-12-31T23:59:59.999999999Z",
     "done":true,"completedAt":"4052-01-01T00:00:00.250Z","remindAt":"2262-04-11T23:47:17Z","deletedAt":"2300-01-01T10:00:00Z"},
    {"id":"now","text":"t","createdAt":"2024-05-01T00:00:00Z","updatedAt":"2024-05-01T00:00:00Z"}]})");
  auto listed = list_todos(data.paths);
  ASSERT_TRUE(listed) << core::to_string(listed.error());
  EXPECT_EQ(ids_of(*listed), (std::vector<std::string>{"now", "old"})) << "newest first, tombstone left out";
  ASSERT_TRUE(add_todo(data.paths, "new", std::nullopt, std::nullopt, kNow));
  auto text = core::read_file(data.todos_file());
  ASSERT_TRUE(text);
  // Nanosecond digits, a .250 fraction and whole seconds must each come back in the same form. A
  // detour through a narrower time type would change at least the years out of its range.
  for (const char* stored :
       {R"("createdAt": "1600-02-29T12:00:00.000000001Z")", R"("remindAt": "0000-01-01T00:00:00Z")",
        R"("remindFiredAt": "0050-06-01T08:00:00Z")", R"("createdAt": "2300-01-01T09:00:00Z")",
        R"("updatedAt": "9999-12-31T23:59:59.999999999Z")", R"("completedAt": "4052-01-01T00:00:00.250Z")",
        R"("remindAt": "2262-04-11T23:47:17Z")", R"("deletedAt": "2300-01-01T10:00:00Z")"}) {
    EXPECT_NE(text->find(stored), std::string::npos) << stored;
  }
}

TEST(TodoStore, SavingDropsUnknownKeysAndWritesSixteenKeysForAMinimalEntry) {
  TempData data;
  data.write_raw(
      R"({"todos":[{"id":"a","text":"t","createdAt":"2024-05-01T00:00:00Z","updatedAt":"2024-05-01T00:00:00Z","x":1}]})");
  // Reordering a known id is enough to make the store write the file again.
  ASSERT_TRUE(reorder_todos(data.paths, {"a"}, kNow));
  auto text = core::read_file(data.todos_file());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("\"x\""), std::string::npos);
  auto v = json::parse(*text);
  ASSERT_TRUE(v);
  // Sixteen keys are left once the four that are omitted without a value are gone, the same count
  // as for a minimal item in the record tests.
  EXPECT_EQ(v->find("todos")->as_array().at(0).as_object().size(), 16u);
}

}  // namespace
}  // namespace zv::services
