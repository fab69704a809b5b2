/*
 * Checks the state that the updater shares while it runs: a slot for a single update task and a
 * single open request that asks windows to get ready for an install. A claimed slot is held by a
 * guard and freed when the guard ends, so its lifetime decides when the next task may start. A
 * prepare request is known by its id; windows report against that id, a poll sums up the answers,
 * and a newer request makes the old id stale. The last test covers the folders on disk, which are
 * created by a separate call.
 */
#include "updater/state/updater_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/ids.h"
#include "support/file_text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::updater::state {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(UpdaterState, OneTaskAtATimeAndOnlyADownloadCanBeCancelled) {
  UpdaterState state("/nowhere/updates", "1.0.0");
  EXPECT_EQ(state.key_entry().service, "zindle-vellix");
  EXPECT_EQ(state.key_entry().entry, "mirrorchyan-cdk");
  EXPECT_EQ(state.cancel_update_task().error(),
            core::new_app_error("updateCancelUnavailable", "当前没有可取消的更新任务"));
  {
    auto download = state.begin_update_task(UpdateTaskKind::download);
    ASSERT_TRUE(download);
    EXPECT_EQ(download->number(), 1u);
    // The slot is taken for every kind, including a second download.
    for (auto kind : {UpdateTaskKind::check, UpdateTaskKind::download, UpdateTaskKind::install}) {
      auto refused = state.begin_update_task(kind);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), core::new_app_error("updateAlreadyRunning", "已有更新任务正在运行"));
    }
    EXPECT_FALSE(download->cancel_requested());
    // Cancelling only raises a flag that the guard can read. The slot stays taken until the guard
    // is gone.
    EXPECT_TRUE(state.cancel_update_task());
    EXPECT_TRUE(download->cancel_requested());
    EXPECT_EQ(state.task_slot().kind, 1);  // cancelling does not free the slot
  }
  // The guard ended with the block above, and that freed the slot.
  EXPECT_EQ(state.task_slot().kind, UpdateTaskSlot::kFree);
  auto check = state.begin_update_task(UpdateTaskKind::check);
  ASSERT_TRUE(check);
  // The three refused claims used up no number: the download was 1, so this is 2.
  EXPECT_EQ(check->number(), 2u);
  // A check has no flag to raise, so the cancel below is refused although a task is running.
  EXPECT_EQ(check->cancel_flag(), nullptr);
  EXPECT_FALSE(state.cancel_update_task());
}

TEST(UpdaterState, AMovedGuardFreesTheSlotOnce) {
  UpdaterState state("/nowhere/updates", "1.0.0");
  std::optional<UpdateTaskGuard> held;
  {
    auto first = state.begin_update_task(UpdateTaskKind::install);
    ASSERT_TRUE(first);
    // Moving hands over the duty to free the slot. If the emptied guard freed it too, the slot
    // would already read as free below while held still owns the task.
    held.emplace(std::move(*first));
  }  // the moved-from guard ends here and frees nothing
  EXPECT_EQ(state.task_slot().kind, 2);
  held.reset();
  EXPECT_EQ(state.task_slot().kind, UpdateTaskSlot::kFree);
  auto second = state.begin_update_task(UpdateTaskKind::check);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->number(), 2u);
}

TEST(UpdaterState, ConcurrentClaimsGetExactlyOneSlot) {
  UpdaterState state("/nowhere/updates", "1.0.0");
  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  // Keeps the winner's guard alive until the threads are joined. Were it dropped inside its
  // thread, the slot would open again and a later thread could win as well. Each thread writes
  // only its own element, so the vector needs no lock.
  std::vector<std::optional<UpdateTaskGuard>> guards(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (auto g = state.begin_update_task(UpdateTaskKind::check)) {
        ++won;
        guards[static_cast<std::size_t>(i)].emplace(std::move(*g));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
}

TEST(UpdaterState, InstallPrepareFollowsTheOpenWindows) {
  UpdaterState state("/nowhere/updates", "1.0.0");
  // With no request open, any id is stale.
  EXPECT_TRUE(std::holds_alternative<InstallPrepareStale>(state.poll_install_prepare("x")));
  // The labels come back sorted and without repeats: four go in, three are waited for.
  const std::string id = state.begin_install_prepare({"tile-b", "main", "tile-b", "notepad-1"});
  EXPECT_TRUE(core::is_uuid_text(id));
  auto waiting = std::get<InstallPrepareWaiting>(state.poll_install_prepare(id));
  EXPECT_EQ(waiting.window_labels, (std::vector<std::string>{"main", "notepad-1", "tile-b"}));

  // Only the first of these three reports counts. The second names another request, and the third
  // a window that was not asked, so its message does not turn the request into a failure.
  state.record_install_prepare_report(id, "main", std::nullopt);
  state.record_install_prepare_report("another-request", "notepad-1", std::nullopt);
  state.record_install_prepare_report(id, "not-pending", "ignored");
  waiting = std::get<InstallPrepareWaiting>(state.poll_install_prepare(id));
  EXPECT_EQ(waiting.window_labels, (std::vector<std::string>{"notepad-1", "tile-b"}));

  // tile-b closed without reporting, calendar opened meanwhile.
  auto added = state.sync_install_prepare_windows(id, {"main", "notepad-1", "calendar"});
  EXPECT_EQ(added, (std::vector<std::string>{"calendar"}));
  EXPECT_TRUE(state.sync_install_prepare_windows("stale", {"x"}).empty());
  state.record_install_prepare_report(id, "notepad-1", std::nullopt);
  state.record_install_prepare_report(id, "calendar", std::nullopt);
  EXPECT_TRUE(std::holds_alternative<InstallPrepareAllReady>(state.poll_install_prepare(id)));

  // A later failure report replaces the earlier success of the same window.
  state.record_install_prepare_report(id, "notepad-1", "磁盘已满");
  auto failed = std::get<InstallPrepareFailed>(state.poll_install_prepare(id));
  EXPECT_EQ(failed.window_label, "notepad-1");
  EXPECT_EQ(failed.message, "磁盘已满");

  // Opening a request always replaces the current one, so the old id turns stale even though it
  // had ended in a failure.
  const std::string next = state.begin_install_prepare({"main"});
  EXPECT_NE(next, id);
  EXPECT_TRUE(std::holds_alternative<InstallPrepareStale>(state.poll_install_prepare(id)));
  state.end_install_prepare(id);  // not the open request: nothing happens
  EXPECT_TRUE(std::holds_alternative<InstallPrepareWaiting>(state.poll_install_prepare(next)));
  state.end_install_prepare(next);
  EXPECT_TRUE(std::holds_alternative<InstallPrepareStale>(state.poll_install_prepare(next)));
}

TEST(UpdaterState, ARequestForOneWindowOpensOnlyWhileNoneIsOpen) {
  UpdaterState state("/nowhere/updates", "1.0.0");
  // Unlike begin_install_prepare, this call yields nothing while another request is open, and
  // leaves that request as it was.
  auto first = state.begin_install_prepare_if_idle({"tile-a"});
  ASSERT_TRUE(first);
  EXPECT_FALSE(state.begin_install_prepare_if_idle({"tile-b"})) << "replaced the open request";
  EXPECT_TRUE(std::holds_alternative<InstallPrepareWaiting>(state.poll_install_prepare(*first)));
  // A quit's or an update's request replaces it all the same.
  const std::string quit = state.begin_install_prepare({"main", "tile-a"});
  EXPECT_TRUE(std::holds_alternative<InstallPrepareStale>(state.poll_install_prepare(*first)));
  EXPECT_FALSE(state.begin_install_prepare_if_idle({"tile-a"}));
  state.end_install_prepare(quit);
  // Ending the quit's request leaves none open, so the same window may now ask again, under a new
  // id.
  auto again = state.begin_install_prepare_if_idle({"tile-a"});
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *first);
}

TEST(UpdaterFolders, RootFollowsTheConfigurationDirectory) {
  TempDir dir("updater-root");
  test_support::ScopedEnv env;
  env.set("ZINDLE_VELLIX_CONFIG_DIR", dir.path().string());
  EXPECT_EQ(updater_root_dir(), dir.path() / "updates");
  auto state = new_updater_state("1.2.3");
  EXPECT_EQ(state->updates_dir(), dir.path() / "updates");
  EXPECT_EQ(state->running_version(), "1.2.3");
  // Building the state touches no disk; the folders appear only with ensure_updater_dirs below.
  EXPECT_FALSE(fs::exists(dir.path() / "updates"));

  ASSERT_TRUE(ensure_updater_dirs(state->updates_dir()));
  for (const char* sub : {"logs", "downloads", "staging"}) EXPECT_TRUE(fs::is_directory(dir.path() / "updates" / sub));

  // An ordinary file where a parent folder is needed makes the creation fail whatever rights the
  // test runs with.
  test_support::write_text(dir.path() / "blocked", "");
  auto failed = ensure_updater_dirs(dir.path() / "blocked" / "updates");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "io");
}

}  // namespace
}  // namespace zv::updater::state
