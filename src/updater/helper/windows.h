// The Windows installer road of the update helper: a rollback copy of the
// install folder and an export of the uninstall key, the silent installer run
// with its exit codes, the check of the installed version, and the rollback
// that puts the previous installation back after a failed run or relaunch.
//
// The copy and the export lie in the rollback storage folder with the plan
// that names them (helper/rollback_plan.h), written before the installer runs;
// a failed run that is rolled back closes the plan. The installer is ended
// when the helper ends (a helper killed mid-install leaves no installer
// running beside its watchdog's rollback).
//
// Tools come from HelperPlatform. The best-effort uninstall before a rollback
// starts the uninstaller directly with its command line split into arguments
// (never re-quoted through a command interpreter) and waits for it; an
// installer or uninstaller that overruns its limit is ended and reaped before
// anything else runs. Single-threaded, on the helper's main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/helper/args.h"
#include "updater/helper/platform.h"
#include "updater/helper/report.h"
#include "updater/helper/rollback_plan.h"

namespace zv::updater::helper {

struct InstallOutcome {
  std::filesystem::path relaunch_target;
  WindowsRollbackPlan rollback_plan;
};

// The status of a Windows Installer exit code other than 0 (1602 cancelled,
// 1603 fatal, 1618 busy, any other a plain failure).
HelperExitStatus msi_exit_status(int code);
// Leading v/V dropped, split at ".", "-", "+", digits read until the first
// piece that is not; none without a number (or with one past 64 bits).
std::optional<std::vector<std::uint64_t>> parse_version_parts(std::string_view text);
// Whether any white-space-separated word equals the switch, ASCII case ignored.
bool has_switch_token(std::string_view command, std::string_view switch_word);
// The uninstall command of an entry's strings (quiet one first; "/S" added to
// an NSIS uninstaller, "/qn /norestart" to an msiexec one); none when empty.
std::optional<std::string> choose_uninstall_command(const std::optional<std::string>& quiet,
                                                    const std::optional<std::string>& plain);
// A Windows command line split into its arguments (the C runtime's rules).
std::vector<std::string> split_command_line(std::string_view command);

std::expected<std::filesystem::path, HelperExitStatus> resolve_relaunch_target(const HelperPlatform& platform,
                                                                               const std::filesystem::path& target,
                                                                               HelperLog& log);
HelperStep wait_for_install_target(const HelperPlatform& platform, const std::filesystem::path& path, HelperLog& log);
HelperStep verify_installed_version(const HelperPlatform& platform, const std::filesystem::path& path,
                                    std::string_view expected, HelperLog& log);

HelperStep rollback_windows_install(const HelperPlatform& platform, const WindowsRollbackPlan& plan, HelperLog& log);
std::expected<InstallOutcome, HelperExitStatus> install_windows_update(const HelperPlatform& platform,
                                                                       const HelperArgs& args, HelperLog& log);

}  // namespace zv::updater::helper
