/*
 * Follows a rollback plan from the choice of its storage to its closing. The ready marker's path
 * decides both where the storage goes and where the pointer to the plan lies, so a later process
 * that knows just that path can find an open plan. The storage has to exist before a plan is
 * written into it, and closing a plan expects its backup copy to be there. Temporary storage can
 * be shared, so it goes away with the last plan in it. The tests use real files and set TMPDIR to
 * keep temporary storage inside their own folder.
 */
#include "updater/helper/rollback_plan.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/file_text.h"
#include "support/pipe_reads.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::updater::helper {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

// The storage is a "rollback" folder next to the marker's folder: /u/updates/staging gives
// /u/updates/rollback. For a marker in /opt/App/staging that would be /opt/App/rollback, inside
// the very folder to be replaced, so the temporary folder is taken.
TEST(HelperRollbackStorage, BesideTheMarkerFolderUnlessThatIsInsideTheInstallFolder) {
  struct Case {
    const char* ready;
    const char* install;
    std::optional<RollbackStorage> expected;
  };
  // The row with /opt/App2 starts with the same letters as /opt/App but is another folder, so
  // paths must be compared part by part and not as text. A bare marker name has no folder to start
  // from and gives an error.
  const Case cases[] = {
      {"/u/updates/staging/h.marker", "/opt/App", RollbackStorage{"/u/updates/rollback", false}},
      {"/opt/App/data/staging/h.marker", "/opt/App", RollbackStorage{fs::temp_directory_path(), true}},
      {"/opt/App/staging/h.marker", "/opt/App", RollbackStorage{fs::temp_directory_path(), true}},
      {"/opt/App2/staging/h.marker", "/opt/App", RollbackStorage{"/opt/App2/rollback", false}},
      {"h.marker", "/opt/App", std::nullopt},
  };
  for (const Case& c : cases) {
    auto storage = rollback_storage_dir(c.ready, c.install);
    if (!c.expected) {
      EXPECT_EQ(storage.error(), HelperExitStatus::ReplacementFailed) << c.ready;
      continue;
    }
    ASSERT_TRUE(storage) << c.ready;
    EXPECT_EQ(storage->folder, c.expected->folder) << c.ready;
    EXPECT_EQ(storage->fresh_in_temp, c.expected->fresh_in_temp) << c.ready;
  }
}

// In the shared temporary folder the storage is made fresh, owner-only, under
// a name nobody could have made beforehand: a folder planted at the old fixed
// name (or any other) is never the one used.
TEST(HelperRollbackStorage, InTheTemporaryFolderItIsMadeFreshWithOwnerOnlyRights) {
  test_support::TempDir tmp{"rollback-temp"};
  test_support::ScopedEnv env;
  // On POSIX systems std::filesystem::temp_directory_path reads TMPDIR, so this must be set before
  // the storage is chosen. Otherwise the real shared folder would be used.
  env.set("TMPDIR", tmp.path().string());
  const fs::path planted = tmp.path() / "zindle-vellix-update-rollback";
  write_text(planted / "zindle-vellix.exe", "someone else's program");
  auto where = rollback_storage_dir("/opt/App/staging/h.marker", "/opt/App");
  ASSERT_TRUE(where && where->fresh_in_temp);
  auto first = create_rollback_storage(*where);
  auto second = create_rollback_storage(*where);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, planted);
  EXPECT_NE(*first, *second) << "each storage is new";
  for (const fs::path& made : {*first, *second}) {
    EXPECT_EQ(made.parent_path(), tmp.path());
    EXPECT_TRUE(made.filename().string().starts_with("zindle-vellix-update-rollback-")) << made;
    EXPECT_TRUE(fs::is_empty(made)) << made;
    struct stat st {};
    // The lstat call looks at the entry itself. With stat, a link pointing to a folder would pass
    // the check for a real folder below.
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "a real folder, not a link";
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

// A plan is written beside its copy and found through the pointer beside the
// ready marker; closing it deletes the copy, the key export and the plan, and
// a fresh temporary storage folder with them.
TEST(HelperRollbackPlanFile, IsFoundThroughThePointerUntilItIsClosed) {
  test_support::TempDir tmp{"rollback-plan"};
  test_support::ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  // The marker lies below the install folder, which forces the storage into the temporary folder.
  // This is the case in which closing also has to delete the storage itself.
  const fs::path ready = tmp.path() / "App/updates/staging/h.marker";
  auto where = rollback_storage_dir(ready, tmp.path() / "App");
  ASSERT_TRUE(where && where->fresh_in_temp);
  auto storage = create_rollback_storage(*where);
  ASSERT_TRUE(storage);
  // The equals sign in the key name has to come through writing and reading unchanged; the
  // comparison of the whole plan below covers it.
  WindowsRollbackPlan plan{tmp.path() / "App/zindle vellix.exe", tmp.path() / "App", *storage / ".x-rollback-1.dir",
                           RegistryBackup{"HKEY_CURRENT_USER\\Software\\A=B", *storage / ".x-registry-1.reg"}};
  write_text(plan.backup_dir / "zindle vellix.exe", "old");
  write_text(plan.registry_backup->file, "key");
  auto log = HelperLog::open(tmp.path() / "helper.log");
  ASSERT_TRUE(log);

  EXPECT_EQ(find_open_rollback_plan(ready), std::nullopt) << "no plan before it is opened";
  ASSERT_TRUE(open_rollback_plan(plan, ready));
  EXPECT_EQ(rollback_plan_path(plan.backup_dir), *storage / ".x-rollback-1.plan");
  EXPECT_EQ(find_open_rollback_plan(ready), plan);
  // The second plan uses the same storage under another ready marker. It shows that a plan without
  // a key export is read back as such, and it keeps the storage from being empty when the first
  // plan is closed.
  WindowsRollbackPlan without_key = plan;
  without_key.registry_backup.reset();
  without_key.backup_dir = *storage / ".x-rollback-2.dir";
  ASSERT_TRUE(open_rollback_plan(without_key, tmp.path() / "other/h.marker"));
  EXPECT_EQ(find_open_rollback_plan(tmp.path() / "other/h.marker"), without_key);

  ASSERT_TRUE(close_rollback_plan(plan, *log));
  EXPECT_EQ(find_open_rollback_plan(ready), std::nullopt);
  EXPECT_FALSE(fs::exists(plan.backup_dir));
  EXPECT_FALSE(fs::exists(plan.registry_backup->file));
  EXPECT_FALSE(fs::exists(rollback_plan_path(plan.backup_dir)));
  EXPECT_TRUE(fs::exists(*storage)) << "another plan's file is still in it";
  // The second plan's copy was never created until here. Without it the close would fail, as the
  // last check of this test shows for a copy that is gone.
  write_text(without_key.backup_dir / "f", "x");
  ASSERT_TRUE(close_rollback_plan(without_key, *log));
  EXPECT_FALSE(fs::exists(*storage)) << "the empty fresh storage goes";

  // A copy that is already gone cannot be closed cleanly.
  EXPECT_EQ(close_rollback_plan(plan, *log), HelperStep(std::unexpected(HelperExitStatus::CleanupFailed)));
  EXPECT_NE(read_text(tmp.path() / "helper.log").find("failed to remove Windows rollback backup "), std::string::npos);
}

// The pointer lies beside the ready marker in the user's configuration
// folder: a pipe in its place is read at once as no open plan.
TEST(HelperRollbackPlanFile, APipeInPlaceOfThePointerIsNoPlanAtOnce) {
  test_support::TempDir tmp{"rollback-plan"};
  const fs::path ready = tmp.path() / "updates/staging/h.marker";
  const fs::path pointer = rollback_plan_pointer_path(ready);
  fs::create_directories(pointer.parent_path());
  // Opening a pipe for reading normally waits until some process opens it for writing, and none
  // does here. A reader that opened the pointer the ordinary way would hang.
  ASSERT_EQ(::mkfifo(pointer.c_str(), 0600), 0);
  // The result is an optional inside an optional. The outer one is empty when the read was still
  // waiting, and the inner one is the answer of the search, which is expected to be empty.
  const auto found = test_support::unless_held_by_pipe(pointer, [&] { return find_open_rollback_plan(ready); });
  ASSERT_TRUE(found.has_value()) << "the pointer's read still waited for the pipe after 20 s";
  EXPECT_EQ(*found, std::nullopt);
}

TEST(HelperRollbackPlanFile, APathWithALineFeedIsNotWritten) {
  test_support::TempDir tmp{"rollback-plan-lf"};
  const fs::path ready = tmp.path() / "staging/h.marker";
  WindowsRollbackPlan plan{tmp.path() / "App/a\nb.exe", tmp.path() / "App", tmp.path() / "rollback/.x-1.dir",
                           std::nullopt};
  // The refusal comes before anything is left on disk: neither the pointer nor the plan file may
  // exist afterwards, since a half-written plan would be found by a later search.
  EXPECT_EQ(open_rollback_plan(plan, ready), HelperStep(std::unexpected(HelperExitStatus::StateWriteFailed)));
  EXPECT_EQ(find_open_rollback_plan(ready), std::nullopt);
  EXPECT_FALSE(fs::exists(rollback_plan_path(plan.backup_dir)));
}

}  // namespace
}  // namespace zv::updater::helper
