// UpdaterState: the one shared value behind every update command, the
// automatic check and the install hand-off, registered as application state
// for the life of the process (created by the set-up hook before init_updater).
//
// It holds the updates folder, the running version text, the keyring entry of
// the mirror service's access key, the single update-task slot (one check,
// download or install at a time; only a download can be cancelled) and the
// install hand-off slot through which the windows report that they saved
// their work before an installation.
//
// Threads: every member function may be called from any thread. The task slot
// and the hand-off slot each have their own short lock, never held across
// file or network work and never together; the state file lock (file_lock.h)
// is never taken while either is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.h"
#include "updater/state/install_context.h"

namespace zv::updater::state {

// A credential-store entry: service and entry name.
struct KeyStoreEntry {
  std::string service;
  std::string entry;
};

// The mirror service's access key: service "zindle-vellix", entry "mirrorchyan-cdk".
KeyStoreEntry mirror_key_entry();

enum class UpdateTaskKind : std::uint8_t { check = 0, download = 1, install = 2 };

// The slot's content; kind 255 means that no task runs.
struct UpdateTaskSlot {
  static constexpr std::uint8_t kFree = 255;
  std::uint64_t number = 0;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::uint8_t kind = kFree;
};

struct SharedTaskSlot {
  std::mutex mutex;
  UpdateTaskSlot slot;
};

// A claimed task slot. Ending its life frees the slot, but only while the slot
// still holds this guard's task number. Move-only.
class UpdateTaskGuard {
 public:
  UpdateTaskGuard(std::shared_ptr<SharedTaskSlot> slot, std::uint64_t number, std::shared_ptr<std::atomic<bool>> cancel)
      : slot_(std::move(slot)), number_(number), cancel_(std::move(cancel)) {}
  UpdateTaskGuard(UpdateTaskGuard&&) noexcept = default;
  UpdateTaskGuard& operator=(UpdateTaskGuard&& other) noexcept;
  UpdateTaskGuard(const UpdateTaskGuard&) = delete;
  UpdateTaskGuard& operator=(const UpdateTaskGuard&) = delete;
  ~UpdateTaskGuard() { free(); }

  std::uint64_t number() const { return number_; }
  // The download's cancel flag; nullptr for other kinds.
  const std::shared_ptr<std::atomic<bool>>& cancel_flag() const { return cancel_; }
  bool cancel_requested() const { return cancel_ && cancel_->load(); }

 private:
  void free();
  std::shared_ptr<SharedTaskSlot> slot_;
  std::uint64_t number_ = 0;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

// The open pre-install save request.
struct InstallPrepareRequest {
  std::string request_id;  // UUID v4, lower-case
  std::set<std::string> pending;
  // No message: the window saved (or had nothing to save); a message: it failed.
  std::map<std::string, std::optional<std::string>> reports;
};

struct InstallPrepareStale {};
struct InstallPrepareFailed {
  std::string window_label;
  std::string message;
};
struct InstallPrepareWaiting {
  std::vector<std::string> window_labels;
};
struct InstallPrepareAllReady {};
using InstallPrepareOutcome =
    std::variant<InstallPrepareStale, InstallPrepareFailed, InstallPrepareWaiting, InstallPrepareAllReady>;

class UpdaterState {
 public:
  // `install_context` describes the running copy (this process's by default).
  UpdaterState(std::filesystem::path updates_dir, std::string running_version,
               InstallContext install_context = current_install_context());

  const std::filesystem::path& updates_dir() const { return updates_dir_; }
  const std::string& running_version() const { return running_version_; }
  const KeyStoreEntry& key_entry() const { return key_entry_; }
  // The running copy, its version the running version.
  const InstallContext& install_context() const { return install_context_; }

  // updateAlreadyRunning "已有更新任务正在运行" while any task holds the slot.
  core::Result<UpdateTaskGuard> begin_update_task(UpdateTaskKind kind);
  // Sets a running download's cancel flag; updateCancelUnavailable
  // "当前没有可取消的更新任务" when no download runs. The slot stays claimed.
  core::Status cancel_update_task();
  // The slot as it is now (for tests and status views).
  UpdateTaskSlot task_slot() const;

  // Opens a new request (replacing any earlier one) for the given windows.
  std::string begin_install_prepare(const std::vector<std::string>& window_labels);
  // The same, but only while no request is open; nothing otherwise.
  std::optional<std::string> begin_install_prepare_if_idle(const std::vector<std::string>& window_labels);
  // Drops closed windows and adds newly opened ones; returns the added labels.
  std::vector<std::string> sync_install_prepare_windows(std::string_view request_id,
                                                        const std::vector<std::string>& open_labels);
  // Stores a pending window's report; a report that does not fit is dropped.
  void record_install_prepare_report(std::string_view request_id, std::string_view window_label,
                                     std::optional<std::string> message);
  InstallPrepareOutcome poll_install_prepare(std::string_view request_id) const;
  // A copy of the open request with every report so far; none when `request_id` is not the open one.
  std::optional<InstallPrepareRequest> install_prepare_request(std::string_view request_id) const;
  void end_install_prepare(std::string_view request_id);

 private:
  // Replaces the open request; the caller holds prepare_mutex_.
  std::string open_install_prepare(const std::vector<std::string>& window_labels);
  std::filesystem::path updates_dir_;
  std::string running_version_;
  KeyStoreEntry key_entry_;
  InstallContext install_context_;
  std::shared_ptr<SharedTaskSlot> task_slot_;
  mutable std::mutex prepare_mutex_;
  std::optional<InstallPrepareRequest> prepare_;
  std::atomic<std::uint64_t> next_task_number_{1};
};

// The updates folder: "updates" in the configuration directory; when that
// cannot be resolved, zindle-vellix/updates under the current directory (or,
// without one, the system's temporary folder).
std::filesystem::path updater_root_dir();

// The state holder for this process over updater_root_dir(). Reads nothing.
std::shared_ptr<UpdaterState> new_updater_state(std::string running_version);

// Creates the updates folder and its logs, downloads and staging folders.
core::Status ensure_updater_dirs(const std::filesystem::path& updates_dir);

}  // namespace zv::updater::state
