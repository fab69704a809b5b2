/*
 * Checks how plan_sync decides what a sync run does with each path. It weighs three records of a
 * path, the local scan, the index used as the base, and the remote manifest, by content id first
 * and by times where both sides moved. A table of cases drives one parameterised test, which
 * builds the three records for a single path and reduces the resulting plan to one action.
 * Separate tests cover what a single path cannot show: an emptied remote, the order of downloads,
 * and paths the run must leave alone.
 */
#include "services/sync/plan.h"

#include <gtest/gtest.h>

namespace zv::sync {
namespace {

// Ids are short names here; the plan compares them as text only.
struct Side {
  std::string id;  // empty: no entry
  // Both sides default to 100, so a case that names no times is a tie. In a conflict the tie goes
  // to the local side.
  std::int64_t mtime_ms = 100;
};
// The helpers below fill this by position, so the field order matters.
struct Remote {
  enum Kind { missing, live, tombstone } kind = missing;
  std::string id;
  std::int64_t mtime_ms = 100;
  std::string deleted_at;
};
Remote live(std::string id, std::int64_t mtime = 100) { return {Remote::live, std::move(id), mtime, ""}; }
// The id is empty and the time 0, leaving the deletion time as the only thing that can decide.
Remote tomb(std::string at) { return {Remote::tombstone, "", 0, std::move(at)}; }
const Remote kMissing{};

enum class Action { nothing, download, delete_local, upload, delete_remote, merge, conflict_local, conflict_remote };

// Cases are written by position: base, then local, then remote. An empty {} stands for a side
// without an entry.
struct PlanCase {
  std::string name;
  std::string path;
  Side base, local;
  Remote remote;
  Action action;
  bool lost_history = false;  // the manifest was rebuilt by a device that found it gone
};

// The first list holding the path wins, so a path planned twice would show only its earlier
// action. Conflicts need their own loop because the newer side has to be read from the entry.
Action action_of(const SyncPlan& p, const std::string& path) {
  auto has = [&](const auto& list) {
    return std::any_of(list.begin(), list.end(), [&](const auto& e) {
      // Some lists hold plain paths and others structs with a path field. The branch must be
      // chosen at compile time, since neither comparison compiles for the other element type.
      if constexpr (std::is_same_v<std::decay_t<decltype(e)>, std::string>) {
        return e == path;
      } else {
        return e.path == path;
      }
    });
  };
  if (has(p.downloads)) return Action::download;
  if (has(p.delete_local)) return Action::delete_local;
  if (has(p.uploads)) return Action::upload;
  if (has(p.delete_remote)) return Action::delete_remote;
  if (has(p.merges)) return Action::merge;
  for (const auto& c : p.conflicts) {
    if (c.path == path) return c.local_newer ? Action::conflict_local : Action::conflict_remote;
  }
  return Action::nothing;
}

class PlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, DecidesEachPathFromItsThreeSides) {
  const PlanCase& c = GetParam();
  LocalScan local;
  LocalIndex base;
  Manifest remote;
  // An empty id adds no map entry at all, so the planner sees an absent file and not one with an
  // empty id.
  if (!c.local.id.empty()) local.files[c.path] = ScanEntry{c.path, c.local.id, 1, c.local.mtime_ms};
  if (!c.base.id.empty()) base.files[c.path] = IndexEntry{c.base.id, 1, c.base.mtime_ms};
  if (c.remote.kind != Remote::missing) {
    ManifestEntry e{c.remote.id, 1, c.remote.mtime_ms, std::nullopt, std::nullopt};
    // A live entry keeps deleted_at as nullopt; copying the empty string over would turn it into a
    // deletion record.
    if (c.remote.kind == Remote::tombstone) e.deleted_at = c.remote.deleted_at;
    remote.files[c.path] = e;
  }
  // Another path keeps the remote from counting as emptied.
  remote.files["notes/other.md"] = ManifestEntry{"o", 1, 1, std::nullopt, std::nullopt};
  // Held locally under the same id, so the two sides agree. action_of ignores this path in any
  // case.
  local.files["notes/other.md"] = ScanEntry{"notes/other.md", "o", 1, 1};
  EXPECT_EQ(action_of(plan_sync(local, base, remote, true, c.lost_history), c.path), c.action);
}

// 1970-01-01T00:00:00.100Z is 100 ms.
const std::string kAt100 = "1970-01-01T00:00:00.100+00:00";
// One millisecond past the default local time of 100. A new local file is deleted only when the
// deletion is later: 101 against 100 deletes it, while 100 against 100 uploads it.
const std::string kAt101 = "1970-01-01T00:00:00.101+00:00";

// The last argument turns each case name into part of the test name, so names must be unique and
// use only letters, digits and underscores. For conflicts the remote must be strictly newer to
// win: 200 against 200 stays local, 60 against 50 goes to the remote.
INSTANTIATE_TEST_SUITE_P(
    Sync, PlanTable,
    ::testing::Values(
        PlanCase{"same_everywhere", "notes/a.md", {"a"}, {"a"}, live("a"), Action::nothing},
        PlanCase{"both_changed_alike", "notes/a.md", {"a"}, {"b"}, live("b"), Action::nothing},
        PlanCase{"both_deleted", "notes/a.md", {"a"}, {}, tomb(kAt100), Action::nothing},
        PlanCase{"gone_everywhere_but_base", "notes/a.md", {"a"}, {}, kMissing, Action::nothing},
        PlanCase{"remote_changed", "notes/a.md", {"a"}, {"a"}, live("b"), Action::download},
        PlanCase{"remote_deleted", "notes/a.md", {"a"}, {"a"}, tomb(kAt100), Action::delete_local},
        PlanCase{"remote_lacks_it", "notes/a.md", {"a"}, {"a"}, kMissing, Action::delete_local},
        // A rebuilt manifest lost its history: its gaps and versions say nothing new.
        PlanCase{"rebuilt_remote_lacks_it", "notes/a.md", {"a"}, {"a"}, kMissing, Action::upload, true},
        PlanCase{"rebuilt_remote_holds_an_older_note",
                 "notes/a.md",
                 {"a", 200},
                 {"a", 200},
                 live("b", 100),
                 Action::conflict_local,
                 true},
        PlanCase{
            "rebuilt_remote_holds_another_record_file", "todos.json", {"a"}, {"a"}, live("b"), Action::merge, true},
        PlanCase{
            "rebuilt_remote_still_deleted_it", "notes/a.md", {"a"}, {"a"}, tomb(kAt100), Action::delete_local, true},
        PlanCase{"local_changed", "notes/a.md", {"a"}, {"b"}, live("a"), Action::upload},
        PlanCase{"local_edit_beats_remote_delete", "notes/a.md", {"a"}, {"b"}, tomb(kAt100), Action::upload},
        PlanCase{"both_changed_record_file", "todos.json", {"a"}, {"b"}, live("c"), Action::merge},
        PlanCase{
            "both_changed_note_local_newer", "notes/a.md", {"a"}, {"b", 200}, live("c", 200), Action::conflict_local},
        PlanCase{
            "both_changed_note_remote_newer", "notes/a.md", {"a"}, {"b", 100}, live("c", 200), Action::conflict_remote},
        PlanCase{"nested_todos_is_not_merged", "notes/todos.json", {"a"}, {"b"}, live("c"), Action::conflict_local},
        PlanCase{"local_deleted", "notes/a.md", {"a"}, {}, live("a"), Action::delete_remote},
        PlanCase{"remote_edit_beats_local_delete", "notes/a.md", {"a"}, {}, live("b"), Action::download},
        PlanCase{"new_on_both_record_file", "metadata.json", {}, {"b"}, live("c"), Action::merge},
        PlanCase{"new_on_both_note", "notes/a.md", {}, {"b", 50}, live("c", 60), Action::conflict_remote},
        PlanCase{"new_local", "notes/a.md", {}, {"b"}, kMissing, Action::upload},
        PlanCase{"new_local_after_remote_delete", "notes/a.md", {}, {"b", 100}, tomb(kAt101), Action::delete_local},
        PlanCase{"new_local_not_older_than_delete", "notes/a.md", {}, {"b", 100}, tomb(kAt100), Action::upload},
        PlanCase{"new_local_bad_delete_time", "notes/a.md", {}, {"b", 100}, tomb("yesterday"), Action::upload},
        PlanCase{"new_remote", "notes/a.md", {}, {}, live("c"), Action::download},
        PlanCase{"unsyncable_remote_path", "config.json", {}, {}, live("c"), Action::nothing},
        PlanCase{"unsafe_temp_leftover", "notes/a.zindle-sync-tmp", {}, {"b"}, kMissing, Action::nothing}),
    [](const auto& info) { return info.param.name; });

// With an empty manifest, a.md, unchanged since the base, is uploaded again instead of being
// deleted locally. c.md is gone locally too, so there is nothing to refill it from.
TEST(Plan, AnEmptiedRemoteIsRefilledAndNothingIsDeleted) {
  LocalScan local;
  local.files["notes/a.md"] = ScanEntry{"notes/a.md", "a", 1, 1};
  local.files["notes/b.md"] = ScanEntry{"notes/b.md", "b2", 1, 1};
  LocalIndex base;
  base.files["notes/a.md"] = IndexEntry{"a", 1, 1};
  base.files["notes/b.md"] = IndexEntry{"b", 1, 1};
  base.files["notes/c.md"] = IndexEntry{"c", 1, 1};
  SyncPlan plan = plan_sync(local, base, Manifest{}, true);
  EXPECT_EQ(plan.uploads, (std::vector<std::string>{"notes/a.md", "notes/b.md"}));
  EXPECT_TRUE(plan.delete_local.empty() && plan.delete_remote.empty() && plan.downloads.empty());

  Manifest only_tombstones;
  // One tombstone for an unrelated path is enough to make the manifest count as not emptied. Only
  // a.md is then deleted: b.md has a local edit (b2 against b) and c.md is already gone.
  only_tombstones.files["notes/z.md"] = ManifestEntry{"", 0, 0, kAt100, "pc"};
  plan = plan_sync(local, base, only_tombstones, true);
  EXPECT_EQ(plan.delete_local, (std::vector<std::string>{"notes/a.md"})) << "deletion records mean normal mode";
}

// Sorting by path alone would put backgrounds/x.jpg first and notes/b.md last, so the expected
// order shows that the kind of file ranks above its name.
TEST(Plan, DownloadsFetchNotesAndRecordFilesBeforeImages) {
  Manifest remote;
  for (std::string p : {"notes/b.md", "images/a.png", "metadata.json", "backgrounds/x.jpg"}) {
    remote.files[p] = ManifestEntry{"id-" + p, 1, 1, std::nullopt, std::nullopt};
  }
  std::vector<std::string> order;
  // Naming the member directly in the range keeps the temporary plan alive for the whole loop.
  for (const auto& d : plan_sync(LocalScan{}, LocalIndex{}, remote, true).downloads) order.push_back(d.path);
  EXPECT_EQ(order, (std::vector<std::string>{"metadata.json", "notes/b.md", "backgrounds/x.jpg", "images/a.png"}));
}

TEST(Plan, PathsOutsideTheFilterOrUnreadableAreLeftAlone) {
  LocalScan local;
  // The file is listed as unreadable and has no scan entry. Base and remote agree on it, so
  // without this mark it would look like a local deletion and be removed from the remote.
  local.unreadable.insert("notes/busy.md");
  LocalIndex base;
  base.files["images/a.png"] = IndexEntry{"i", 1, 1};
  base.files["notes/busy.md"] = IndexEntry{"n", 1, 1};
  Manifest remote;
  remote.files["images/a.png"] = ManifestEntry{"i", 1, 1, std::nullopt, std::nullopt};
  remote.files["images/b.png"] = ManifestEntry{"j", 1, 1, std::nullopt, std::nullopt};
  remote.files["notes/busy.md"] = ManifestEntry{"n", 1, 1, std::nullopt, std::nullopt};
  // With images off, a.png looks locally deleted and b.png looks new on the remote; neither may
  // lead to an action.
  SyncPlan plan = plan_sync(local, base, remote, false);
  EXPECT_TRUE(plan.delete_remote.empty()) << "turning image sync off never deletes remote images";
  EXPECT_TRUE(plan.downloads.empty());
  EXPECT_TRUE(plan.uploads.empty() && plan.delete_local.empty());
}

}  // namespace
}  // namespace zv::sync
