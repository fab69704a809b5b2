/*
 * Arbitrates two in-memory slots, each behind its own mutex: one for the running update task, one
 * for the save request that windows answer before an install. A task claims the first through a
 * guard whose destruction releases it; cancelling merely raises a flag that the task has to look
 * at. The second is opened by a begin call, kept in step with the open windows, fed with reports,
 * polled and ended. Each call after the opening carries the request id, so one made for a replaced
 * request changes nothing.
 */
#include "updater/state/updater_state.h"

#include <algorithm>
#include <memory>
#include <system_error>

#include "config/app_paths.h"
#include "core/ids.h"

namespace zv::updater::state {

namespace fs = std::filesystem;

KeyStoreEntry mirror_key_entry() { return KeyStoreEntry{"zindle-vellix", "mirrorchyan-cdk"}; }

UpdateTaskGuard& UpdateTaskGuard::operator=(UpdateTaskGuard&& other) noexcept {
  // Self-assignment must do nothing, as free() would give up the claim this guard is to keep.
  // Otherwise the old claim is released first, and the move leaves other.slot_ null, so the
  // source's destructor releases nothing.
  if (this != &other) {
    free();
    slot_ = std::move(other.slot_);
    number_ = other.number_;
    cancel_ = std::move(other.cancel_);
  }
  return *this;
}

void UpdateTaskGuard::free() {
  if (!slot_) return;
  {
    std::lock_guard guard(slot_->mutex);
    // The number ties the release to this claim: a guard numbered 3 leaves a slot claimed as
    // number 4 alone.
    if (slot_->slot.kind != UpdateTaskSlot::kFree && slot_->slot.number == number_) {
      slot_->slot.cancel.reset();
      slot_->slot.kind = UpdateTaskSlot::kFree;
    }
  }
  // Outside the locked block, because this may be the last owner of the SharedTaskSlot and its
  // mutex must not be destroyed while locked.
  slot_.reset();
}

UpdaterState::UpdaterState(fs::path updates_dir, std::string running_version, InstallContext install_context)
    : updates_dir_(std::move(updates_dir)),
      running_version_(std::move(running_version)),
      key_entry_(mirror_key_entry()),
      install_context_(std::move(install_context)),
      task_slot_(std::make_shared<SharedTaskSlot>()) {
  // Reads the member, since the parameter has been moved from; any version the passed context
  // carried is overwritten.
  install_context_.current_version = running_version_;
}

core::Result<UpdateTaskGuard> UpdaterState::begin_update_task(UpdateTaskKind kind) {
  std::lock_guard guard(task_slot_->mutex);
  UpdateTaskSlot& slot = task_slot_->slot;
  if (slot.kind != UpdateTaskSlot::kFree) {
    return std::unexpected(core::new_app_error("updateAlreadyRunning", "已有更新任务正在运行"));
  }
  slot.number = next_task_number_.fetch_add(1);
  // The slot and the guard share this flag, which is how a cancel through the slot reaches
  // cancel_requested().
  slot.cancel = kind == UpdateTaskKind::download ? std::make_shared<std::atomic<bool>>(false) : nullptr;
  slot.kind = static_cast<std::uint8_t>(kind);
  return UpdateTaskGuard(task_slot_, slot.number, slot.cancel);
}

core::Status UpdaterState::cancel_update_task() {
  std::lock_guard guard(task_slot_->mutex);
  UpdateTaskSlot& slot = task_slot_->slot;
  if (slot.kind != static_cast<std::uint8_t>(UpdateTaskKind::download) || !slot.cancel) {
    return std::unexpected(core::new_app_error("updateCancelUnavailable", "当前没有可取消的更新任务"));
  }
  // The slot is not freed here: begin_update_task keeps refusing until the download's guard is
  // gone.
  slot.cancel->store(true);
  return {};
}

UpdateTaskSlot UpdaterState::task_slot() const {
  std::lock_guard guard(task_slot_->mutex);
  return task_slot_->slot;
}

std::string UpdaterState::begin_install_prepare(const std::vector<std::string>& window_labels) {
  std::lock_guard guard(prepare_mutex_);
  return open_install_prepare(window_labels);
}

std::optional<std::string> UpdaterState::begin_install_prepare_if_idle(const std::vector<std::string>& window_labels) {
  std::lock_guard guard(prepare_mutex_);
  // Test and opening share one lock, so of two concurrent callers just one gets an id.
  if (prepare_) return std::nullopt;
  return open_install_prepare(window_labels);
}

// Takes no lock, because both begin functions already hold prepare_mutex_, which is not recursive.
// An earlier request is lost with its reports, and its id turns stale.
std::string UpdaterState::open_install_prepare(const std::vector<std::string>& window_labels) {
  InstallPrepareRequest request;
  request.request_id = core::new_uuid_v4();
  request.pending.insert(window_labels.begin(), window_labels.end());
  prepare_ = std::move(request);
  return prepare_->request_id;
}

std::vector<std::string> UpdaterState::sync_install_prepare_windows(std::string_view request_id,
                                                                    const std::vector<std::string>& open_labels) {
  std::lock_guard guard(prepare_mutex_);
  if (!prepare_ || prepare_->request_id != request_id) return {};
  const std::set<std::string> open(open_labels.begin(), open_labels.end());
  // With pending {main, log} and open windows {main, settings}, log goes together with its report,
  // settings is added and returned, and main keeps its report.
  std::erase_if(prepare_->pending, [&](const std::string& label) { return !open.contains(label); });
  std::erase_if(prepare_->reports, [&](const auto& report) { return !open.contains(report.first); });
  std::vector<std::string> added;
  for (const std::string& label : open) {
    if (prepare_->pending.insert(label).second) added.push_back(label);
  }
  return added;
}

void UpdaterState::record_install_prepare_report(std::string_view request_id, std::string_view window_label,
                                                 std::optional<std::string> message) {
  std::lock_guard guard(prepare_mutex_);
  if (!prepare_ || prepare_->request_id != request_id) return;
  const std::string label(window_label);
  if (!prepare_->pending.contains(label)) return;
  // The label stays in pending, which holds the windows taking part rather than those still to
  // answer. A second report from a window replaces its first.
  prepare_->reports.insert_or_assign(label, std::move(message));
}

InstallPrepareOutcome UpdaterState::poll_install_prepare(std::string_view request_id) const {
  std::lock_guard guard(prepare_mutex_);
  if (!prepare_ || prepare_->request_id != request_id) return InstallPrepareStale{};
  // A failure outranks windows still waiting, so the caller learns of it at once; among several,
  // the first label in map order is returned.
  for (const auto& [label, message] : prepare_->reports) {
    if (message) return InstallPrepareFailed{label, *message};
  }
  InstallPrepareWaiting waiting;
  for (const std::string& label : prepare_->pending) {
    if (!prepare_->reports.contains(label)) waiting.window_labels.push_back(label);
  }
  // A request without windows has nothing to wait for and is ready immediately.
  if (!waiting.window_labels.empty()) return waiting;
  return InstallPrepareAllReady{};
}

std::optional<InstallPrepareRequest> UpdaterState::install_prepare_request(std::string_view request_id) const {
  std::lock_guard guard(prepare_mutex_);
  if (!prepare_ || prepare_->request_id != request_id) return std::nullopt;
  return prepare_;
}

void UpdaterState::end_install_prepare(std::string_view request_id) {
  std::lock_guard guard(prepare_mutex_);
  if (prepare_ && prepare_->request_id == request_id) prepare_.reset();
}

fs::path updater_root_dir() {
  if (auto config = config::resolve_config_dir()) return *config / "updates";
  std::error_code ec;
  fs::path base = fs::current_path(ec);
  if (ec || base.empty()) base = fs::temp_directory_path(ec);
  return base / "zindle-vellix" / "updates";
}

std::shared_ptr<UpdaterState> new_updater_state(std::string running_version) {
  return std::make_shared<UpdaterState>(updater_root_dir(), std::move(running_version));
}

core::Status ensure_updater_dirs(const fs::path& updates_dir) {
  // The parent comes first, and a folder that already exists is no error, so repeated calls are
  // fine. The first failure stops the loop and leaves the folders made so far.
  for (const fs::path& dir : {updates_dir, updates_dir / "logs", updates_dir / "downloads", updates_dir / "staging"}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
  }
  return {};
}

}  // namespace zv::updater::state
