#include "services/sync/merge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/ids.h"
#include "core/json/json.h"

namespace zv::sync {
namespace {

std::string todos(std::string_view items) { return R"({"todos":[)" + std::string(items) + "]}"; }

// The merged member, compact and with conflict copies' random ids replaced by "COPY".
std::string merged_member(const MergeResult& r, std::string_view member) {
  // The member must exist in the merged text, since the result of find is dereferenced. Members
  // that are objects, such as prefs and layers, are keyed by name and have no ids to replace, so
  // they are returned as they are.
  json::Value doc = json::parse(r.text).value();
  json::Value m = *doc.find(member);
  if (m.is_array()) {
    for (json::Value& e : m.as_array()) {
      json::Value* id = e.find("id");
      // Only an id in UUID form becomes "COPY". The entries in the table have short ids such as
      // "a" or "here", so a replaced id shows that the merge gave the copy a new one. Had the copy
      // kept the id of the winner, the list would hold two entries under one id.
      if (id && core::is_uuid_text(id->as_string())) *id = json::Value("COPY");
    }
  }
  return json::to_string(m);
}

struct MergeCase {
  std::string name, path;
  // No value means that no agreed version is known. The merge then cannot tell which side changed,
  // so an entry that differs between the sides is a conflict. The hourly reminder re-armed on both
  // sides shows the effect: with its base the later version is kept alone, without a base the
  // other one stays as a copy. A base of nothing but whitespace counts as no base, not as broken
  // JSON.
  std::optional<std::string> base;
  std::string local, remote;
  // The comparison is byte for byte and the merge writes its keys sorted, so the keys of a member
  // written by hand have to be in alphabetical order.
  std::string member;  // compact JSON of the merged member
  std::vector<std::string> undecided;
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, MergesEntryByEntry) {
  const MergeCase& c = GetParam();
  auto r = merge_structured_file(c.path, c.base, c.local, c.remote);
  ASSERT_TRUE(r) << r.error();
  const std::string member = c.path == "todos.json"      ? "todos"
                             : c.path == "metadata.json" ? "notes"
                             : c.path == "ui-prefs.json" ? "prefs"
                                                         : "layers";
  EXPECT_EQ(merged_member(*r, member), c.member);
  // Vectors are compared in order, so a row with several undecided entries would have to list them
  // in the order in which the merge reports them.
  EXPECT_EQ(r->undecided, c.undecided);
}

// With this as the base, a side that still equals it gives way to the other: kA against kA2 yields
// kA2 whichever side holds the edit. A deletion likewise wins over an unchanged entry but loses to
// an edited one, so an edit is not lost to a deletion made elsewhere. Entries new on one side are
// kept, after the local ones if remote: local a, b and remote c, a give a, b, c.
const std::string kA = R"({"id":"a","text":"A"})";
const std::string kA2 = R"({"id":"a","text":"A2"})";
const std::string kB = R"({"id":"b","text":"B"})";
const std::string kC = R"({"id":"c","text":"C"})";
// An hourly reminder and a one-off, as last agreed.
const std::string kHourly = R"({"id":"h","remindAt":"2026-12-28T08:00:00Z","remindRepeat":"every:3600",)"
                            R"("text":"stretch","updatedAt":"2026-12-28T07:00:00Z"})";
// Firing this one-off only sets remindFiredAt and the stamp, while firing the hourly one moves
// remindAt forward, as from 08:00 to 09:00:05. Moving the one-off to 15:00, or the hourly one back
// to 07:30, cannot come from firing, so the losing version is kept as a copy. The same holds when
// both sides turn this one-off into an hourly reminder, because then the rule itself has changed,
// not just its next time.
const std::string kOnce = R"({"id":"o","remindAt":"2026-12-28T08:00:00Z","remindRepeat":"none",)"
                          R"("text":"call mum","updatedAt":"2026-12-28T07:00:00Z"})";

// A todo as the store writes it, repeating daily from `date` with its reminder at
// 07:00 UTC of that day; done when `done_at` is given. `more` adds or replaces members.
std::string daily(std::string_view id, std::string_view date, std::string_view stamp, std::string_view done_at = "",
                  std::string_view more = "") {
  json::Value v = json::parse_document(
                      fmt::format(R"({{"id":"{}","text":"water the plants","done":{},"pinned":false,"parentId":null,)"
                                  R"("completedAt":{},"manualOrder":0,"remindAt":"{}T07:00:00+00:00","date":"{}",)"
                                  R"("endDate":null,"todayDismissed":false,"color":null,"remindRepeat":"daily",)"
                                  R"("group":"","createdAt":"{}","updatedAt":"{}"}})",
                                  id, done_at.empty() ? "false" : "true",
                                  done_at.empty() ? "null" : fmt::format(R"("{}")", done_at), date, date,
                                  done_at.empty() ? stamp : "2026-01-01T00:00:00+00:00", stamp))
                      .value();
  if (!more.empty()) {
    const json::Value extra = json::parse(more).value();
    for (const json::Member& m : extra.as_object()) v.set(m.key, m.value);
  }
  // merged_member ends with the same call, so these strings can be put into an expected member as
  // they are.
  return json::to_string(v);
}

// A daily todo of 1 March and its next instance as each device made it on ticking it.
const std::string kPlants = daily("t", "2026-03-01", "2026-01-01T00:00:00+00:00");
// Ticked here at 08:00 and there at 09:00, the two versions differ only in their completion and
// stamp, so the later one is kept and no copy is made. If one side also changed the text, the
// losing version stays as a copy, still done and stamped with the winner's 09:00.
const std::string kPlantsDoneHere = daily("t", "2026-03-01", "2026-03-01T08:00:00+00:00", "2026-03-01T08:00:00+00:00");
const std::string kPlantsDoneThere = daily("t", "2026-03-01", "2026-03-01T09:00:00+00:00", "2026-03-01T09:00:00+00:00");
// Each device gives the next instance an id of its own, so matching by id alone would leave the
// plants to be watered twice on 2 March. The merge recognises the pair and drops this one. Which
// instance stays does not depend on who ticked later: in the monthly row the local completion of
// 08:00 beats the remote one of 07:00, yet the remote next instance is kept.
const std::string kNextHere = daily("here", "2026-03-02", "2026-03-01T08:00:01+00:00");
const std::string kNextThere = daily("there", "2026-03-02", "2026-03-01T09:00:01+00:00");

INSTANTIATE_TEST_SUITE_P(
    Sync, MergeTable,
    ::testing::Values(
        MergeCase{"changed_remotely", "todos.json", todos(kA), todos(kA), todos(kA2), "[" + kA2 + "]", {}},
        MergeCase{"changed_locally", "todos.json", todos(kA), todos(kA2), todos(kA), "[" + kA2 + "]", {}},
        MergeCase{"changed_alike", "todos.json", todos(kA), todos(kA2), todos(kA2), "[" + kA2 + "]", {}},
        MergeCase{"deleted_remotely",
                  "todos.json",
                  todos(kA + "," + kB),
                  todos(kA + "," + kB),
                  todos(kB),
                  "[" + kB + "]",
                  {}},
        MergeCase{
            "deleted_remotely_edited_locally", "todos.json", todos(kA), todos(kA2), todos(""), "[" + kA2 + "]", {}},
        MergeCase{"only_in_base", "todos.json", todos(kA), todos(""), todos(""), "[]", {}},
        MergeCase{"added_on_both",
                  "todos.json",
                  todos(kA),
                  todos(kA + "," + kB),
                  todos(kC + "," + kA),
                  "[" + kA + "," + kB + "," + kC + "]",
                  {}},
        MergeCase{"later_remote_wins_with_copy",
                  "todos.json",
                  todos(kA),
                  todos(R"({"id":"a","text":"L","updatedAt":"2024-05-01T10:00:00+08:00"})"),
                  todos(R"({"id":"a","text":"R","updatedAt":"2024-05-01T03:00:00Z"})"),
                  R"([{"id":"a","text":"R","updatedAt":"2024-05-01T03:00:00Z"},)"
                  R"({"id":"COPY","text":"L（冲突副本）","updatedAt":"2024-05-01T03:00:00.000Z"}])",
                  {}},
        MergeCase{"same_instant_local_wins_no_double_mark",
                  "todos.json",
                  std::nullopt,
                  todos(R"({"id":"a","title":"T","text":"L","updatedAt":"2024-05-01T03:00:00Z"})"),
                  todos(R"({"id":"a","title":"T（冲突副本）","text":"R","createdAt":"2024-05-01T11:00:00+08:00"})"),
                  R"([{"id":"a","text":"L","title":"T","updatedAt":"2024-05-01T03:00:00Z"},)"
                  R"({"createdAt":"2024-05-01T11:00:00+08:00","id":"COPY","text":"R（冲突副本）",)"
                  R"("title":"T（冲突副本）","updatedAt":"2024-05-01T03:00:00.000Z"}])",
                  {}},
        // Recording a reminder's firing re-arms a repeating reminder or marks a one-off fired, and
        // stamps the todo: when that is all that differs, the later one is kept without a copy.
        MergeCase{"rearmed_on_both_sides",
                  "todos.json",
                  todos(kHourly),
                  todos(R"({"id":"h","remindAt":"2026-12-28T09:00:05Z","remindRepeat":"every:3600",)"
                        R"("text":"stretch","updatedAt":"2026-12-28T08:00:05Z"})"),
                  todos(R"({"id":"h","remindAt":"2026-12-28T09:00:07Z","remindFiredAt":null,)"
                        R"("remindRepeat":"every:3600","text":"stretch","updatedAt":"2026-12-28T08:00:07Z"})"),
                  R"([{"id":"h","remindAt":"2026-12-28T09:00:07Z","remindFiredAt":null,)"
                  R"("remindRepeat":"every:3600","text":"stretch","updatedAt":"2026-12-28T08:00:07Z"}])",
                  {}},
        MergeCase{"fired_once_on_both_sides",
                  "todos.json",
                  todos(kOnce),
                  todos(R"({"id":"o","remindAt":"2026-12-28T08:00:00Z","remindFiredAt":"2026-12-28T08:00:00Z",)"
                        R"("remindRepeat":"none","text":"call mum","updatedAt":"2026-12-28T08:00:02Z"})"),
                  todos(R"({"id":"o","remindAt":"2026-12-28T08:00:00Z","remindFiredAt":"2026-12-28T08:00:00Z",)"
                        R"("remindRepeat":"none","text":"call mum","updatedAt":"2026-12-28T08:00:01Z"})"),
                  R"([{"id":"o","remindAt":"2026-12-28T08:00:00Z","remindFiredAt":"2026-12-28T08:00:00Z",)"
                  R"("remindRepeat":"none","text":"call mum","updatedAt":"2026-12-28T08:00:02Z"}])",
                  {}},
        // Anything else the user changed on one side keeps the losing version as a copy: the text,
        // a reminder moved by hand (a one-off's time, a repeating one's moved back, a rule set on both
        // sides), or no agreed base.
        MergeCase{"fired_here_text_edited_there",
                  "todos.json",
                  todos(kOnce),
                  todos(R"({"id":"o","remindAt":"2026-12-28T08:00:00Z","remindFiredAt":"2026-12-28T08:00:00Z",)"
                        R"("remindRepeat":"none","text":"call mum","updatedAt":"2026-12-28T08:00:01Z"})"),
                  todos(R"({"id":"o","remindAt":"2026-12-28T08:00:00Z","remindRepeat":"none",)"
                        R"("text":"call dad","updatedAt":"2026-12-28T08:00:02Z"})"),
                  R"([{"id":"o","remindAt":"2026-12-28T08:00:00Z","remindRepeat":"none",)"
                  R"("text":"call dad","updatedAt":"2026-12-28T08:00:02Z"},)"
                  R"({"id":"COPY","remindAt":"2026-12-28T08:00:00Z","remindFiredAt":"2026-12-28T08:00:00Z",)"
                  R"("remindRepeat":"none","text":"call mum（冲突副本）","updatedAt":"2026-12-28T08:00:02.000Z"}])",
                  {}},
        MergeCase{"fired_here_moved_there",
                  "todos.json",
                  todos(kOnce),
                  todos(R"({"id":"o","remindAt":"2026-12-28T08:00:00Z","remindFiredAt":"2026-12-28T08:00:00Z",)"
                        R"("remindRepeat":"none","text":"call mum","updatedAt":"2026-12-28T08:00:02Z"})"),
                  todos(R"({"id":"o","remindAt":"2026-12-28T15:00:00Z","remindRepeat":"none",)"
                        R"("text":"call mum","updatedAt":"2026-12-28T08:00:01Z"})"),
                  R"([{"id":"o","remindAt":"2026-12-28T08:00:00Z","remindFiredAt":"2026-12-28T08:00:00Z",)"
                  R"("remindRepeat":"none","text":"call mum","updatedAt":"2026-12-28T08:00:02Z"},)"
                  R"({"id":"COPY","remindAt":"2026-12-28T15:00:00Z","remindRepeat":"none",)"
                  R"("text":"call mum（冲突副本）","updatedAt":"2026-12-28T08:00:02.000Z"}])",
                  {}},
        MergeCase{"rearmed_here_moved_back_there",
                  "todos.json",
                  todos(kHourly),
                  todos(R"({"id":"h","remindAt":"2026-12-28T09:00:05Z","remindRepeat":"every:3600",)"
                        R"("text":"stretch","updatedAt":"2026-12-28T08:00:05Z"})"),
                  todos(R"({"id":"h","remindAt":"2026-12-28T07:30:00Z","remindRepeat":"every:3600",)"
                        R"("text":"stretch","updatedAt":"2026-12-28T08:00:01Z"})"),
                  R"([{"id":"h","remindAt":"2026-12-28T09:00:05Z","remindRepeat":"every:3600",)"
                  R"("text":"stretch","updatedAt":"2026-12-28T08:00:05Z"},)"
                  R"({"id":"COPY","remindAt":"2026-12-28T07:30:00Z","remindRepeat":"every:3600",)"
                  R"("text":"stretch（冲突副本）","updatedAt":"2026-12-28T08:00:05.000Z"}])",
                  {}},
        MergeCase{"made_hourly_on_both_sides",
                  "todos.json",
                  todos(kOnce),
                  todos(R"({"id":"o","remindAt":"2026-12-28T09:00:00Z","remindRepeat":"every:3600",)"
                        R"("text":"call mum","updatedAt":"2026-12-28T07:10:00Z"})"),
                  todos(R"({"id":"o","remindAt":"2026-12-28T10:00:00Z","remindRepeat":"every:3600",)"
                        R"("text":"call mum","updatedAt":"2026-12-28T07:20:00Z"})"),
                  R"([{"id":"o","remindAt":"2026-12-28T10:00:00Z","remindRepeat":"every:3600",)"
                  R"("text":"call mum","updatedAt":"2026-12-28T07:20:00Z"},)"
                  R"({"id":"COPY","remindAt":"2026-12-28T09:00:00Z","remindRepeat":"every:3600",)"
                  R"("text":"call mum（冲突副本）","updatedAt":"2026-12-28T07:20:00.000Z"}])",
                  {}},
        MergeCase{"rearmed_on_both_sides_without_base",
                  "todos.json",
                  std::nullopt,
                  todos(R"({"id":"h","remindAt":"2026-12-28T09:00:05Z","remindRepeat":"every:3600",)"
                        R"("text":"stretch","updatedAt":"2026-12-28T08:00:05Z"})"),
                  todos(R"({"id":"h","remindAt":"2026-12-28T09:00:07Z","remindRepeat":"every:3600",)"
                        R"("text":"stretch","updatedAt":"2026-12-28T08:00:07Z"})"),
                  R"([{"id":"h","remindAt":"2026-12-28T09:00:07Z","remindRepeat":"every:3600",)"
                  R"("text":"stretch","updatedAt":"2026-12-28T08:00:07Z"},)"
                  R"({"id":"COPY","remindAt":"2026-12-28T09:00:05Z","remindRepeat":"every:3600",)"
                  R"("text":"stretch（冲突副本）","updatedAt":"2026-12-28T08:00:07.000Z"}])",
                  {}},
        // A repeating todo ticked done on both devices before they sync: the completion kept once,
        // and of the two next instances the one already on the server.
        MergeCase{"ticked_on_both_sides_makes_one_next_instance",
                  "todos.json",
                  todos(kPlants),
                  todos(kPlantsDoneHere + "," + kNextHere),
                  todos(kPlantsDoneThere + "," + kNextThere),
                  "[" + kPlantsDoneThere + "," + kNextThere + "]",
                  {}},
        MergeCase{"monthly_of_the_31st_ticked_on_both_sides",
                  "todos.json",
                  todos(daily("t", "2026-01-31", "2026-01-01T00:00:00+00:00", "", R"({"remindRepeat":"monthly"})")),
                  todos(daily("t", "2026-01-31", "2026-01-31T08:00:00+00:00", "2026-01-31T08:00:00+00:00",
                              R"({"remindRepeat":"monthly"})") +
                        "," +
                        daily("here", "2026-02-28", "2026-01-31T08:00:00+00:00", "",
                              R"({"remindRepeat":"monthly","remindAt":"2026-02-28T07:00:00+00:00"})")),
                  todos(daily("t", "2026-01-31", "2026-01-31T07:00:00+00:00", "2026-01-31T07:00:00+00:00",
                              R"({"remindRepeat":"monthly"})") +
                        "," +
                        daily("there", "2026-02-28", "2026-01-31T07:00:00+00:00", "",
                              R"({"remindRepeat":"monthly","remindAt":"2026-02-28T07:00:00+00:00"})")),
                  "[" +
                      daily("t", "2026-01-31", "2026-01-31T08:00:00+00:00", "2026-01-31T08:00:00+00:00",
                            R"({"remindRepeat":"monthly"})") +
                      "," +
                      daily("there", "2026-02-28", "2026-01-31T07:00:00+00:00", "",
                            R"({"remindRepeat":"monthly","remindAt":"2026-02-28T07:00:00+00:00"})") +
                      "]",
                  {}},
        // Two todos stay two where they are not the same next instance of a todo ticked on both
        // sides: one was changed before the sync, one has a subtask, they follow no todo ticked on
        // both sides, or not on the day after it.
        MergeCase{"next_instance_edited_before_the_sync_stays",
                  "todos.json",
                  todos(kPlants),
                  todos(kPlantsDoneHere + "," +
                        daily("here", "2026-03-02", "2026-03-01T08:00:01+00:00", "", R"({"text":"water the ferns"})")),
                  todos(kPlantsDoneThere + "," + kNextThere),
                  "[" + kPlantsDoneThere + "," +
                      daily("here", "2026-03-02", "2026-03-01T08:00:01+00:00", "", R"({"text":"water the ferns"})") +
                      "," + kNextThere + "]",
                  {}},
        MergeCase{"next_instance_with_a_subtask_stays",
                  "todos.json",
                  todos(kPlants),
                  todos(kPlantsDoneHere + "," + kNextHere + "," + R"({"id":"sub","parentId":"here","text":"ferns"})"),
                  todos(kPlantsDoneThere + "," + kNextThere),
                  "[" + kPlantsDoneThere + "," + kNextHere + R"(,{"id":"sub","parentId":"here","text":"ferns"},)" +
                      kNextThere + "]",
                  {}},
        MergeCase{"alike_todos_added_on_both_sides_stay",
                  "todos.json",
                  todos(""),
                  todos(kNextHere),
                  todos(kNextThere),
                  "[" + kNextHere + "," + kNextThere + "]",
                  {}},
        MergeCase{"alike_todos_beside_one_ticked_on_one_side_stay",
                  "todos.json",
                  todos(kPlants),
                  todos(kPlantsDoneHere + "," + kNextHere),
                  todos(kPlants + "," + kNextThere),
                  "[" + kPlantsDoneHere + "," + kNextHere + "," + kNextThere + "]",
                  {}},
        MergeCase{"alike_todos_not_on_the_next_day_stay",
                  "todos.json",
                  todos(kPlants),
                  todos(kPlantsDoneHere + "," + daily("here", "2026-03-03", "2026-03-01T08:00:01+00:00")),
                  todos(kPlantsDoneThere + "," + daily("there", "2026-03-03", "2026-03-01T09:00:01+00:00")),
                  "[" + kPlantsDoneThere + "," + daily("here", "2026-03-03", "2026-03-01T08:00:01+00:00") + "," +
                      daily("there", "2026-03-03", "2026-03-01T09:00:01+00:00") + "]",
                  {}},
        // Ticked on both sides with something else changed too: the losing version is kept as a copy.
        MergeCase{"ticked_on_both_sides_and_renamed_on_one_keeps_a_copy",
                  "todos.json",
                  todos(kPlants),
                  todos(daily("t", "2026-03-01", "2026-03-01T08:00:00+00:00", "2026-03-01T08:00:00+00:00",
                              R"({"text":"water the ferns"})")),
                  todos(kPlantsDoneThere),
                  "[" + kPlantsDoneThere + "," +
                      daily("COPY", "2026-03-01", "2026-03-01T09:00:00.000Z", "2026-03-01T08:00:00+00:00",
                            R"({"text":"water the ferns（冲突副本）"})") +
                      "]",
                  {}},
        MergeCase{"no_time_stamp_keeps_local",
                  "todos.json",
                  todos(kA),
                  todos(R"({"id":"a","text":"L","updatedAt":"2024-05-01T03:00:00Z"})"),
                  todos(R"({"id":"a","text":"R","updatedAt":"not a time"})"),
                  R"([{"id":"a","text":"L","updatedAt":"2024-05-01T03:00:00Z"}])",
                  {"a"}},
        MergeCase{"time_after_2262_is_later",
                  "todos.json",
                  todos(kA),
                  todos(R"({"id":"a","text":"L","updatedAt":"2026-05-01T03:00:00Z"})"),
                  todos(R"({"id":"a","text":"R","updatedAt":"2300-01-01T00:00:00+00:00"})"),
                  R"([{"id":"a","text":"R","updatedAt":"2300-01-01T00:00:00+00:00"},)"
                  R"({"id":"COPY","text":"L（冲突副本）","updatedAt":"2300-01-01T00:00:00.000Z"}])",
                  {}},
        MergeCase{"time_in_the_year_50_is_earlier",
                  "metadata.json",
                  std::nullopt,
                  R"({"notes":[{"id":"n","updatedAt":"0050-06-01T08:00:00Z"}]})",
                  R"({"notes":[{"id":"n","updatedAt":"1970-01-01T00:00:00Z"}]})",
                  R"([{"id":"n","updatedAt":"1970-01-01T00:00:00Z"}])",
                  {}},
        MergeCase{"integer_and_float_differ",
                  "todos.json",
                  todos(R"({"id":"a","n":1})"),
                  todos(R"({"id":"a","n":1})"),
                  todos(R"({"id":"a","n":1.0})"),
                  R"([{"id":"a","n":1.0}])",
                  {}},
        MergeCase{"member_order_is_no_change",
                  "todos.json",
                  todos(R"({"id":"a","x":1,"y":2})"),
                  todos(R"({"y":2,"id":"a","x":1})"),
                  todos(R"({"id":"a","x":1,"y":2})"),
                  R"([{"id":"a","x":1,"y":2}])",
                  {}},
        MergeCase{"metadata_later_wins_without_copy",
                  "metadata.json",
                  std::nullopt,
                  R"({"notes":[{"id":"n","updatedAt":"2024-05-02T00:00:00Z"}]})",
                  R"({"notes":[{"id":"n","updatedAt":"2024-05-01T00:00:00Z"}]})",
                  R"([{"id":"n","updatedAt":"2024-05-02T00:00:00Z"}])",
                  {}},
        MergeCase{"preference_changed_on_both",
                  "ui-prefs.json",
                  R"({"prefs":{"a":1}})",
                  R"({"prefs":{"a":2}})",
                  R"({"prefs":{"a":3,"b":true}})",
                  R"({"a":2,"b":true})",
                  {"a"}},
        MergeCase{"layers_whitespace_base_is_none",
                  "tile-layers.json",
                  std::string(" \n "),
                  R"({"layers":{"x":1}})",
                  R"({"layers":{"x":2}})",
                  R"({"x":1})",
                  {"x"}}),
    [](const auto& info) { return info.param.name; });

TEST(Merge, KeepsOtherTopLevelMembersAndWritesSortedPrettyJson) {
  auto r = merge_structured_file("todos.json", std::nullopt, R"({"z":1,"todos":[],"version":1})",
                                 R"({"version":2,"extra":{"b":1,"a":2},"todos":[]})");
  ASSERT_TRUE(r) << r.error();
  // Keys are sorted at every depth: extra comes in as b, a and goes out as a, b. Together with the
  // fixed indentation and the final newline, this makes the text independent of the order in which
  // either side wrote its members.
  EXPECT_EQ(r->text,
            "{\n  \"extra\": {\n    \"a\": 2,\n    \"b\": 1\n  },\n  \"todos\": [],\n  \"version\": 1,\n"
            "  \"z\": 1\n}\n");
}

TEST(Merge, FailsWithASentenceNamingTheFirstBrokenDocument) {
  // The rows also fix the order of the checks: first the path, then local, remote and base. With
  // "{" on both sides, the message names the local document.
  struct Case {
    std::string path;
    std::optional<std::string> base;
    // `starts` is only the beginning of the message, because the JSON parser's own words follow
    // the colon. A member of the wrong type and an absent one have different sentences, and a
    // document that is an array, such as [1], counts as lacking the member.
    std::string local, remote, starts;
  } cases[] = {
      {"notes/a.md", std::nullopt, "{}", "{}", "notes/a.md 不是可条目级合并的文件"},
      {"todos.json", std::nullopt, "{", "{", "本地 todos.json 不是合法 JSON："},
      {"todos.json", std::nullopt, todos(""), "x", "云端 todos.json 不是合法 JSON："},
      {"todos.json", std::string("nope"), todos(""), todos(""), "基准 todos.json 不是合法 JSON："},
      {"todos.json", std::nullopt, todos(""), R"({"todos":{}})", "字段 todos 的形态与预期不符"},
      {"todos.json", std::nullopt, todos(""), R"({"items":[]})", "缺少字段 todos"},
      {"todos.json", std::nullopt, todos(""), R"([1])", "缺少字段 todos"},
      {"todos.json", std::nullopt, todos(""), todos(R"({"text":"no id"})"), "数组元素缺少 id 字段"},
      {"todos.json", std::string(R"({"other":1})"), todos(""), todos(""), "缺少字段 todos"},
      {"ui-prefs.json", std::nullopt, R"({"prefs":[]})", R"({"prefs":{}})", "字段 prefs 的形态与预期不符"},
  };
  for (const auto& c : cases) {
    auto r = merge_structured_file(c.path, c.base, c.local, c.remote);
    ASSERT_FALSE(r) << c.starts;
    EXPECT_TRUE(r.error().starts_with(c.starts)) << r.error();
  }
}

}  // namespace
}  // namespace zv::sync
