// The install hand-off: the checks of a downloaded package, the install target,
// the helper executable copied into staging/, the helper's log and ready
// marker, the scheduled record, the start of the helper, its 30 s handshake and
// the watchdog that watches it.
//
// The helper is this executable started with --update-helper and an argument
// list (never a command line through a shell). It receives the package's
// recorded SHA-256 and checks the package against it before it uses it, so a
// state without a digest is refused here (updateInstallNotReady), and so is
// a package whose version does not rank above the running one. The helper
// path override exists only where a test installs it (test_seams.h).
//
// Blocking: run_install_handoff and spawn_update_helper block for up to the
// handshake limit; call them from the blocking pool. No lock is held across the
// hand-off; the state lock is taken inside each read and write of state.json.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json/json.h"
#include "core/time.h"
#include "updater/helper/args.h"
#include "updater/records.h"
#include "updater/state/install_context.h"
#include "updater/state/updater_state.h"

namespace zv::updater::install {

struct InstallOptions {
  std::optional<std::filesystem::path> helper_path_override;
  InstallMode mode = InstallMode::apply;
};
InstallOptions read_install_options();

struct InstallReport {
  UpdateStatus status = UpdateStatus::install_scheduled;
  std::string log_path;
  InstallMode mode = InstallMode::apply;
};
void write_json(json::Writer& w, const InstallReport& r);

// The version with every character but ASCII letters, digits, '-', '.', '_'
// replaced by one '_' ("unknown" when empty).
std::string version_file_tag(std::string_view version);
std::filesystem::path install_log_path(const std::filesystem::path& updates_dir, std::string_view version,
                                       core::Timestamp now = core::now_utc());
std::filesystem::path helper_ready_path(const std::filesystem::path& updates_dir, std::string_view version,
                                        core::Timestamp now = core::now_utc());
std::string_view install_error_action(std::string_view code);

// ---- Install target and helper staging ----

core::Result<std::filesystem::path> resolve_install_target(const state::InstallContext& context);
// Bundle candidates in order, no two equal; `home` is the user's home folder when known.
std::vector<std::filesystem::path> app_bundle_candidates(const state::InstallContext& context,
                                                         const std::optional<std::filesystem::path>& home);
core::Result<std::filesystem::path> locate_update_helper(const std::optional<std::filesystem::path>& override_path,
                                                         const state::InstallContext& context);
// The program to start: a copy of the helper in staging/ (with the libraries
// beside it for an installer copy, the whole bundle for a macOS bundle).
core::Result<std::filesystem::path> stage_update_helper(const std::filesystem::path& updates_dir,
                                                        const state::InstallContext& context,
                                                        const std::filesystem::path& helper);
core::Status copy_helper_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// ---- Launch and handshake ----

struct HandshakeTiming {
  std::chrono::milliseconds limit{30'000};
  std::chrono::milliseconds poll{100};
};

// Clears old markers, starts the helper, waits for its ready marker, starts
// the watchdog for it and lets both go.
core::Status spawn_update_helper(const std::filesystem::path& helper_path, const helper::HelperArgs& helper_args,
                                 const HandshakeTiming& timing = {});

// The failure the helper of this hand-off recorded (mode apply), if any.
core::Status check_helper_early_failure(const std::filesystem::path& updates_dir, std::string_view version,
                                        std::string_view log_path);

// Everything one hand-off needs besides the state file.
struct InstallHandoff {
  std::filesystem::path updates_dir;
  std::string running_version;
  state::InstallContext context;  // the running copy (its version replaced by the state's)
  HandshakeTiming timing;
};

// Checks, stages, records, starts the helper; releases `claim` when it ends.
core::Result<InstallReport> run_install_handoff(const InstallHandoff& handoff, state::UpdateTaskGuard claim);

}  // namespace zv::updater::install
