/*
 * Runs a Windows installer with a way back. install_windows_update first gathers what a rollback
 * needs (a copy of the install folder, an export of the uninstall key if there is one, and a
 * written plan) and only then starts the installer. The installed executable is looked up, awaited
 * and checked against the target version. A failure in that stretch starts the rollback, which
 * tries an uninstall, deletes the folder, copies it back and imports the key. On success the plan
 * goes to the caller still open. Tool paths and time limits come from HelperPlatform.
 */
#include "updater/helper/windows.h"

#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/paths.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "platform/process.h"
#include "updater/helper/registry.h"
#include "updater/helper/run.h"
#include "updater/helper/state.h"

namespace zv::updater::helper {

namespace fs = std::filesystem;

namespace {

// A fixed set of characters, unlike std::isspace, which depends on the locale and is undefined for
// a negative char.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result is a view into the argument, so it must be copied before that text goes away.
std::string_view trim(std::string_view s) { return core::trim_unicode_whitespace(s); }

// Looks at the path itself, so a link without a target counts as present. An error, such as a
// folder that may not be read, counts as missing.
bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The file name as text, none when missing or not UTF-8.
std::optional<std::string> file_name_text(const fs::path& p) {
  std::string name = p.filename().string();
  if (name.empty() || !core::is_valid_utf8(name)) return std::nullopt;
  return name;
}

// Lets a full disk keep its own status where the caller would otherwise report a general failure.
HelperExitStatus disk_full_or(const std::error_code& ec, HelperExitStatus otherwise) {
  return is_disk_full(ec) ? HelperExitStatus::InsufficientSpace : otherwise;
}

// Writes all four parts, zeros included: 1, 4, 2, 0 becomes 1.4.2.0.
std::string version_text(const std::array<std::uint16_t, 4>& v) {
  return fmt::format("{}.{}.{}.{}", v[0], v[1], v[2], v[3]);
}

// The extension without its dot: Setup.EXE gives exe. No extension, a lone trailing dot or text
// that is not UTF-8 gives an empty string, which matches neither exe nor msi.
std::string lower_extension(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (!core::is_valid_utf8(ext)) return {};
  return core::ascii_lower(ext);
}

// Starts an installer child and waits for it within the limit.
std::expected<int, HelperExitStatus> run_installer(const HelperPlatform& platform, platform::SpawnOptions o,
                                                   HelperLog& log) {
  // Ties the installer's life to the helper's, so that it does not go on changing the install
  // folder once the helper is gone.
  o.end_with_parent = true;
  // The parameter named platform does not hide the namespace here, because lookup of a name before
  // :: ignores variables.
  auto child = platform::Process::spawn(o);
  if (!child) return std::unexpected(HelperExitStatus::InstallerFailed);
  return wait_for_installer_process(*child, log, platform.installer_limit);
}

// Phase 1 of the rollback: the best-effort uninstall. Only a log line that
// cannot be written stops the rollback.
HelperStep best_effort_uninstall(const HelperPlatform& platform, const WindowsRollbackPlan& plan, HelperLog& log) {
  const auto name = file_name_text(plan.target);
  // Without a readable file name there is nothing to look the entry up by, so the rollback goes on
  // with the files alone.
  if (!name) return {};
  const auto entry = find_uninstall_entry(platform, *name, plan.target);
  if (!entry) {
    return log.line(fmt::format("no Windows uninstall registry entry matched {}; skipping best-effort uninstall",
                                display_path(plan.target)));
  }
  const auto command = choose_uninstall_command(entry->quiet_uninstall_string, entry->uninstall_string);
  // No command, or one that splits into nothing, leaves the list empty. The check that follows
  // must stay ahead of words.front().
  const auto words = command ? split_command_line(*command) : std::vector<std::string>{};
  if (words.empty()) {
    return log.line(
        fmt::format("Windows uninstall registry entry {} has no usable uninstall command; continuing with file restore",
                    entry->key_path));
  }
  if (auto logged = log.line(fmt::format("running best-effort Windows uninstall before rollback: key={} command={}",
                                         entry->key_path, *command));
      !logged) {
    return logged;
  }
  fs::path program = words.front();
  // An entry may name msiexec.exe bare or in some folder; either way the platform's own path to it
  // is run.
  if (core::ascii_lower(program.filename().string()) == "msiexec.exe") program = platform.msiexec;
  auto child = platform::Process::spawn(
      platform::SpawnOptions{program, std::vector<std::string>(words.begin() + 1, words.end()), true});
  if (!child) {
    return log.line(
        fmt::format("failed to launch best-effort Windows uninstall for {} ({}); continuing with file restore",
                    entry->key_path, child.error().message));
  }
  auto code = wait_for_installer_process(*child, log, platform.installer_limit);
  // A timeout or a failed wait is only noted, because the file restore that follows does not
  // depend on the uninstall.
  if (!code) {
    return log.line(
        fmt::format("best-effort Windows uninstall did not finish cleanly ({}); continuing with file restore",
                    helper_status_name(code.error())));
  }
  if (*code != 0) {
    return log.line(
        fmt::format("best-effort Windows uninstall exited with status Some({}); continuing with file restore", *code));
  }
  return {};
}

// The worse of two rollback failures: a full disk (the copy is kept for the
// user) over a plain failure.
HelperExitStatus worse(std::optional<HelperExitStatus> a, HelperExitStatus b) {
  // Without an earlier failure b is returned unchanged. With one, a pair that holds no
  // InsufficientSpace becomes ReplacementFailed.
  if (!a) return b;
  return (*a == HelperExitStatus::InsufficientSpace || b == HelperExitStatus::InsufficientSpace)
             ? HelperExitStatus::InsufficientSpace
             : HelperExitStatus::ReplacementFailed;
}

}  // namespace

// Meant for codes other than 0: run_installer_and_check tests for success first, and a 0 passed in
// here would come out as InstallerFailed.
HelperExitStatus msi_exit_status(int code) {
  switch (code) {
    case 1602:
      return HelperExitStatus::InstallerCancelled;
    case 1603:
      return HelperExitStatus::InstallerFatal;
    case 1618:
      return HelperExitStatus::InstallerBusy;
    default:
      return HelperExitStatus::InstallerFailed;
  }
}

// Reads the leading numeric parts and stops at the first piece that is not all digits:
// v1.4.2-beta.1 gives 1, 4, 2. Text without a leading number, or with a number too large for 64
// bits, gives nothing.
std::optional<std::vector<std::uint64_t>> parse_version_parts(std::string_view text) {
  text = trim(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  for (;;) {
    const std::size_t end = text.find_first_of(".-+");
    const std::string_view piece = text.substr(0, end);
    // An empty piece also ends the list, so 1.4. gives 1, 4, while 1.4x gives only 1.
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) break;
    std::uint64_t n = 0;
    for (char c : piece) {
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, so n never wraps. With n at 1844674407370955161 a next digit of
      // 5 still fits, the largest 64-bit value, and a 6 is refused.
      if (n > (UINT64_MAX - d) / 10) return std::nullopt;
      n = n * 10 + d;
    }
    parts.push_back(n);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// Compares whole words between whitespace, ignoring ASCII case: /S is found in "un.exe /s" but not
// in "un.exe /silent".
bool has_switch_token(std::string_view command, std::string_view switch_word) {
  const std::string want = core::ascii_lower(switch_word);
  std::size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && is_space(command[i])) ++i;
    std::size_t j = i;
    while (j < command.size() && !is_space(command[j])) ++j;
    if (j > i && core::ascii_lower(command.substr(i, j - i)) == want) return true;
    i = j;
  }
  return false;
}

// Picks a command that should run without questions. A quiet command that is not blank is used as
// it stands; otherwise the plain one is rewritten or given silent switches. Nothing is returned
// when both are missing or blank.
std::optional<std::string> choose_uninstall_command(const std::optional<std::string>& quiet,
                                                    const std::optional<std::string>& plain) {
  if (quiet && !trim(*quiet).empty()) return std::string(trim(*quiet));
  if (!plain || trim(*plain).empty()) return std::nullopt;
  const std::string u(trim(*plain));
  const std::string l = core::ascii_lower(u);
  if (l.find("msiexec") != std::string::npos) {
    // The closing brace is searched from the opening one on, so a stray } in front of it cannot
    // give a negative length.
    const std::size_t open = u.find('{');
    const std::size_t close = open == std::string::npos ? std::string::npos : u.find('}', open);
    if (close != std::string::npos) {
      const std::string code = u.substr(open, close - open + 1);
      // Only hex digits, hyphens and braces may go into the rebuilt command; other text falls
      // through to the switch checks. "MsiExec.exe /I{12AB-34}" becomes "msiexec.exe /x {12AB-34}
      // /qn /norestart", so an entry that would open maintenance removes the product instead.
      if (code.find_first_not_of("0123456789abcdefABCDEF-{}") == std::string::npos) {
        return fmt::format("msiexec.exe /x {} /qn /norestart", code);
      }
    }
    // A command that already asks for a silent or passive run is kept unchanged, so it gets no
    // second, conflicting switch.
    if (has_switch_token(l, "/quiet") || has_switch_token(l, "/qn") || has_switch_token(l, "/passive")) return u;
    return u + " /qn /norestart";
  }
  // What is not msiexec is handled as an NSIS uninstaller, whose silent switch is /S.
  if (has_switch_token(l, "/s")) return u;
  return u + " /S";
}

std::vector<std::string> split_command_line(std::string_view command) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    // Blanks at the end must not add an empty argument.
    if (i >= command.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < command.size() && (quoted || (command[i] != ' ' && command[i] != '\t'))) {
      if (command[i] == '\\') {
        std::size_t n = 0;
        while (i < command.size() && command[i] == '\\') ++n, ++i;
        if (i < command.size() && command[i] == '"') {
          // Backslashes are halved only in front of a quote. Three and a quote give one backslash
          // and a literal quote; two and a quote give one backslash, and the quote is left for the
          // next pass, where it opens or closes.
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          // Not followed by a quote, backslashes stay as they are, which keeps paths such as
          // C:\Dir whole.
          arg.append(n, '\\');
        }
      } else if (command[i] == '"') {
        // A doubled quote inside quotes is one literal quote, and the quoted part goes on.
        if (quoted && i + 1 < command.size() && command[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(command[i++]);
      }
    }
    // Added even when empty, so a bare pair of quotes counts as an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

// A target that is still in place wins without a look at the registry. Otherwise the installer may
// have put the program elsewhere, and the uninstall entry supplies the path. That path is not
// tested here; wait_for_install_target does so next.
std::expected<fs::path, HelperExitStatus> resolve_relaunch_target(const HelperPlatform& platform,
                                                                  const fs::path& target, HelperLog& log) {
  if (exists_here(target)) return target;
  const auto name = file_name_text(target);
  if (!name) {
    return std::unexpected(
        log.fail(fmt::format("unable to resolve Windows launch target for missing path {}", display_path(target)),
                 HelperExitStatus::InstallerVersionMismatch)
            .error());
  }
  const auto entry = find_uninstall_entry(platform, *name, target);
  // An entry that names no executable is no help and fails like a missing one.
  if (!entry || !entry->exe_path) {
    return std::unexpected(
        log.fail(fmt::format("install target missing and registry did not resolve a replacement path for {}",
                             display_path(target)),
                 HelperExitStatus::InstallerVersionMismatch)
            .error());
  }
  if (auto logged = log.line(fmt::format("resolved Windows install target from registry: {}", *entry->exe_path));
      !logged) {
    return std::unexpected(logged.error());
  }
  return fs::path(*entry->exe_path);
}

// Looks every 500 ms until the path exists or the limit passes. It has to come before the version
// check, which reports a file it cannot read as a mismatch.
HelperStep wait_for_install_target(const HelperPlatform& platform, const fs::path& path, HelperLog& log) {
  const auto deadline = std::chrono::steady_clock::now() + platform.target_limit;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return log.fail(fmt::format("timed out waiting for install target to appear: {}", display_path(path)),
                      HelperExitStatus::InstallerFailed);
    }
    if (exists_here(path)) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// The update counts as installed when either the product or the file version of the executable
// matches the expected text.
HelperStep verify_installed_version(const HelperPlatform& platform, const fs::path& path, std::string_view expected,
                                    HelperLog& log) {
  const auto versions = read_file_versions(platform, path);
  if (!versions) {
    (void)log.line(fmt::format("unable to read installed Windows file version from {}", display_path(path)));
    return std::unexpected(HelperExitStatus::InstallerVersionMismatch);
  }
  std::vector<std::string> candidates{version_text(versions->product)};
  // Added only when it differs, so the log does not list the same version twice.
  if (version_text(versions->file) != candidates.front()) candidates.push_back(version_text(versions->file));
  const std::string joined = fmt::format("{}", fmt::join(candidates, ", "));
  for (const std::string& c : candidates) {
    const auto have = parse_version_parts(c);
    const auto want = parse_version_parts(expected);
    // An expected version without a leading number matches nothing, so it ends in the mismatch
    // below.
    if (!have || !want) continue;
    bool match = true;
    for (std::size_t i = 0; i < want->size(); ++i) {
      if ((i < have->size() ? (*have)[i] : 0) != (*want)[i]) match = false;
    }
    if (match) return log.line(fmt::format("verified installed Windows version {}", joined));
  }
  return log.fail(fmt::format("installed Windows version mismatch: actual {}, expected {}", joined, expected),
                  HelperExitStatus::InstallerVersionMismatch);
}

// The order matters. The uninstaller may lie in the install folder, so it runs before the
// deletion; the deletion clears files that only the new version has; the key is imported last,
// because the uninstall may have removed it. backup_dir must lie outside install_dir, or the
// deletion would take the copy with it.
HelperStep rollback_windows_install(const HelperPlatform& platform, const WindowsRollbackPlan& plan, HelperLog& log) {
  if (auto logged = log.line(fmt::format("restoring Windows install directory {} for target {} from rollback backup {}",
                                         display_path(plan.install_dir), display_path(plan.target),
                                         display_path(plan.backup_dir)));
      !logged) {
    return logged;
  }
  if (auto uninstalled = best_effort_uninstall(platform, plan, log); !uninstalled) return uninstalled;

  // A folder that cannot be deleted whole is still copied back over, so the
  // previous files are in place; the failure is reported all the same.
  std::optional<HelperExitStatus> failed;
  std::error_code ec;
  if (exists_here(plan.install_dir)) {
    ec = platform.files->remove_all(plan.install_dir);
    if (ec) {
      (void)log.line(fmt::format("failed to remove partially installed Windows directory {} ({})",
                                 display_path(plan.install_dir), io_error_text(ec)));
      failed = HelperExitStatus::ReplacementFailed;
    }
  }
  if (plan.install_dir.has_parent_path()) {
    // The uninstall may have taken the parent folder too. Without it nothing can be copied back,
    // so a failure here ends the rollback.
    fs::create_directories(plan.install_dir.parent_path(), ec);
    if (ec) {
      (void)log.line(fmt::format("failed to recreate Windows install parent directory {} ({})",
                                 display_path(plan.install_dir.parent_path()), io_error_text(ec)));
      return std::unexpected(worse(failed, disk_full_or(ec, HelperExitStatus::ReplacementFailed)));
    }
  }
  if (auto copied = copy_folder_tree(plan.backup_dir, plan.install_dir, *platform.files); !copied) {
    const HelperExitStatus s = disk_full_or(copied.error(), HelperExitStatus::ReplacementFailed);
    (void)log.line(fmt::format("failed to restore Windows install directory {} from {} ({})",
                               display_path(plan.install_dir), display_path(plan.backup_dir),
                               io_error_text(copied.error())));
    if (s == HelperExitStatus::InsufficientSpace) {
      (void)log.line(
          fmt::format("rollback backup is retained at {} for manual recovery", display_path(plan.backup_dir)));
    }
    // The key is not imported after a failed copy, since it would describe an installation that is
    // not fully there.
    return std::unexpected(worse(failed, s));
  }
  // Without an exported key the files are the whole rollback, and only a failed deletion is left
  // to report.
  if (!plan.registry_backup) {
    if (failed) return std::unexpected(*failed);
    return {};
  }
  const RegistryBackup& b = *plan.registry_backup;
  auto run = run_tool(platform.reg, {"import", b.file.native()});
  if (!run) {
    (void)log.line(
        fmt::format("failed to import Windows uninstall registry backup {} ({})", display_path(b.file), run.error()));
    return std::unexpected(HelperExitStatus::ReplacementFailed);
  }
  if (run->code != 0) {
    return log.fail(fmt::format("reg import failed for Windows uninstall registry backup {} with status {}",
                                display_path(b.file), exit_code_text(run->code)),
                    HelperExitStatus::ReplacementFailed);
  }
  if (auto logged =
          log.line(fmt::format("restored Windows uninstall registry key {} from {}", b.key_path, display_path(b.file)));
      !logged) {
    return logged;
  }
  // The failed deletion noted at the start is reported only now, once files and key are back.
  if (failed) return std::unexpected(*failed);
  return {};
}

namespace {

using S = HelperExitStatus;

// The folder that holds the rollback copy, the key export and the plan.
std::expected<fs::path, S> make_rollback_storage(const HelperArgs& a, const fs::path& install_dir, HelperLog& log) {
  // Takes the install folder as well, because the rollback deletes that folder and a copy kept
  // inside it would be lost.
  auto where = rollback_storage_dir(a.ready_path, install_dir);
  if (!where) return std::unexpected(where.error());
  auto storage = create_rollback_storage(*where);
  if (!storage) {
    (void)log.line(fmt::format("failed to create Windows rollback storage parent {} ({})", display_path(where->folder),
                               io_error_text(storage.error())));
    return std::unexpected(disk_full_or(storage.error(), S::ReplacementFailed));
  }
  if (where->fresh_in_temp) {
    if (auto l = log.line(fmt::format("Windows rollback storage moved outside install directory: {} -> {}",
                                      display_path(a.ready_path.parent_path()), display_path(*storage)));
        !l) {
      return std::unexpected(l.error());
    }
  }
  return *storage;
}

// The export of the target's uninstall key; none when no entry names it.
std::expected<std::optional<RegistryBackup>, S> export_uninstall_key(const HelperPlatform& platform,
                                                                     const HelperArgs& a, const fs::path& storage,
                                                                     HelperLog& log) {
  const auto name = file_name_text(a.target_path);
  // Without a readable name no entry can be looked up; the update goes on, and a rollback restores
  // files only.
  if (!name) return std::nullopt;
  const auto entry = find_uninstall_entry(platform, *name, a.target_path);
  if (!entry) {
    if (auto l = log.line(fmt::format("no Windows uninstall registry entry matched {}; file rollback only",
                                      display_path(a.target_path)));
        !l) {
      return std::unexpected(l.error());
    }
    return std::nullopt;
  }
  const fs::path file = helper_work_path(storage, "windows-registry-rollback", "reg");
  // /y overwrites an existing file without asking; a question would leave the tool waiting for an
  // answer.
  auto run = run_tool(platform.reg, {"export", entry->key_path, file.native(), "/y"});
  if (!run) {
    (void)log.line(fmt::format("failed to export Windows uninstall registry key {} to {} ({})", entry->key_path,
                               display_path(file), run.error()));
    // An entry that exists but cannot be exported stops the update while the installer has not yet
    // run, unlike a missing entry, which only limits the rollback to files.
    return std::unexpected(S::ReplacementFailed);
  }
  if (run->code != 0) {
    return std::unexpected(
        log.fail(fmt::format("reg export failed for Windows uninstall registry key {} with status {}", entry->key_path,
                             exit_code_text(run->code)),
                 S::ReplacementFailed)
            .error());
  }
  if (auto l = log.line(
          fmt::format("exported Windows uninstall registry key {} to {}", entry->key_path, display_path(file)));
      !l) {
    return std::unexpected(l.error());
  }
  return RegistryBackup{entry->key_path, file};
}

// The copy of the install folder and the open plan that names it and the key
// export; the copy goes again when either fails.
std::expected<WindowsRollbackPlan, S> open_rollback_copy(const HelperPlatform& platform, const HelperArgs& a,
                                                         const fs::path& install_dir, const fs::path& storage,
                                                         std::optional<RegistryBackup> registry_backup,
                                                         HelperLog& log) {
  std::error_code ec;
  const fs::path backup_dir = helper_work_path(storage, "windows-rollback", "dir");
  fs::create_directories(backup_dir, ec);
  if (ec) {
    (void)log.line(fmt::format("failed to create Windows rollback backup directory {} ({})", display_path(backup_dir),
                               io_error_text(ec)));
    return std::unexpected(disk_full_or(ec, S::ReplacementFailed));
  }
  if (auto copied = copy_folder_tree(install_dir, backup_dir, *platform.files); !copied) {
    (void)log.line(fmt::format("failed to stage Windows rollback backup {} -> {} ({})", display_path(install_dir),
                               display_path(backup_dir), io_error_text(copied.error())));
    // An error of this cleanup is dropped so that the status still tells why the copy failed.
    std::error_code ignored;
    fs::remove_all(backup_dir, ignored);
    return std::unexpected(disk_full_or(copied.error(), S::ReplacementFailed));
  }
  if (auto l = log.line(fmt::format("staged Windows rollback backup {}", display_path(backup_dir))); !l) {
    return std::unexpected(l.error());
  }
  WindowsRollbackPlan plan{a.target_path, install_dir, backup_dir, std::move(registry_backup)};
  // Written only after the copy is complete, so that a plan on disk does not name a half-made
  // copy.
  if (auto opened = open_rollback_plan(plan, a.ready_path); !opened) {
    (void)log.line(
        fmt::format("failed to write Windows rollback plan {}", display_path(rollback_plan_path(backup_dir))));
    std::error_code ignored;
    fs::remove_all(backup_dir, ignored);
    return std::unexpected(S::ReplacementFailed);
  }
  if (auto l = log.line(fmt::format("opened Windows rollback plan {}", display_path(rollback_plan_path(backup_dir))));
      !l) {
    return std::unexpected(l.error());
  }
  return plan;
}

// An asset whose extension is neither exe nor msi gets an .exe twin (a hard
// link, else a copy) that the installer runs as; none otherwise.
std::expected<std::optional<fs::path>, S> make_exe_twin(const HelperArgs& a, HelperLog& log) {
  if (const std::string ext = lower_extension(a.asset_path); ext == "exe" || ext == "msi") return std::nullopt;
  fs::path made = with_extension_word(a.asset_path, "exe");
  std::error_code link_error;
  std::error_code copy_error;
  // A hard link needs no room for a second copy of the package. It fails on file systems without
  // links, for example, and the copy is the fallback.
  fs::create_hard_link(a.asset_path, made, link_error);
  if (link_error) {
    copy_error = core::copy_regular_file(a.asset_path, made);
  }
  // copy_error stays clear when the link was made, so only the failure of both ways ends here. The
  // status is judged by the copy, the last thing tried.
  if (link_error && copy_error) {
    return std::unexpected(
        log.fail(fmt::format("failed to create .exe link for extensionless asset: hard_link={}; copy={}",
                             io_error_text(link_error), io_error_text(copy_error)),
                 disk_full_or(copy_error, S::AssetExtractFailed))
            .error());
  }
  if (auto l = log.line(fmt::format("created .exe link for extensionless asset: {}", display_path(made))); !l) {
    return std::unexpected(l.error());
  }
  return made;
}

// Runs the NSIS or MSI installer, then finds the installed executable, waits
// for it and checks its version; the executable to relaunch.
std::expected<fs::path, S> run_installer_and_check(const HelperPlatform& platform, const HelperArgs& a,
                                                   const fs::path& installer, HelperLog& log) {
  const std::string ext = lower_extension(installer);
  // The starting 0 is only a placeholder: both installer branches assign the real result, and the
  // third returns.
  std::expected<int, S> code = 0;
  if (ext == "exe") {
    if (auto l = log.line("launching Windows NSIS installer"); !l) return std::unexpected(l.error());
    // /S makes an NSIS installer run without its pages.
    code = run_installer(platform, platform::SpawnOptions{installer, {"/S"}, true}, log);
    if (code && *code != 0) {
      // Logged as an unsigned number, so the -1 of an installer that ended without an exit code
      // reads 4294967295. NSIS exits with 1 when the user cancels.
      return std::unexpected(log.fail(fmt::format("installer exited with code {}", static_cast<std::uint32_t>(*code)),
                                      *code == 1 ? S::InstallerCancelled : S::InstallerFailed)
                                 .error());
    }
  } else if (ext == "msi") {
    if (auto l = log.line("launching Windows MSI installer"); !l) return std::unexpected(l.error());
    // An MSI package cannot be run by itself, so msiexec is the child. /passive shows progress
    // without questions, and /norestart keeps it from restarting the machine.
    code = run_installer(
        platform, platform::SpawnOptions{platform.msiexec, {"/i", installer.native(), "/passive", "/norestart"}, true},
        log);
    if (code && *code != 0) {
      return std::unexpected(
          log.fail(fmt::format("installer exited with status Some({})", *code), msi_exit_status(*code)).error());
    }
  } else {
    return std::unexpected(
        log.fail(fmt::format("unsupported Windows installer asset format: {}", display_path(installer)),
                 S::AssetExtractFailed)
            .error());
  }
  // Both branches above look only at real exit codes; a failed start, a failed wait or a timeout
  // is passed on here.
  if (!code) return std::unexpected(code.error());
  // Exit code 0 alone is not taken as success: the executable must also be found, appear in time
  // and carry the right version.
  auto relaunch = resolve_relaunch_target(platform, a.target_path, log);
  if (!relaunch) return relaunch;
  if (auto there = wait_for_install_target(platform, *relaunch, log); !there) return std::unexpected(there.error());
  if (auto v = verify_installed_version(platform, *relaunch, a.target_version, log); !v) {
    return std::unexpected(v.error());
  }
  return relaunch;
}

}  // namespace

std::expected<InstallOutcome, HelperExitStatus> install_windows_update(const HelperPlatform& platform,
                                                                       const HelperArgs& a, HelperLog& log) {
  // A bare name such as app.exe has no folder that could be copied and restored.
  if (!a.target_path.has_parent_path()) return std::unexpected(S::ReplacementFailed);
  const fs::path install_dir = a.target_path.parent_path();
  // Up to the installer's start nothing in the install folder is changed, so the errors from here
  // to make_exe_twin return without a rollback.
  auto storage = make_rollback_storage(a, install_dir, log);
  if (!storage) return std::unexpected(storage.error());
  auto registry_backup = export_uninstall_key(platform, a, *storage, log);
  if (!registry_backup) return std::unexpected(registry_backup.error());
  auto plan = open_rollback_copy(platform, a, install_dir, *storage, std::move(*registry_backup), log);
  if (!plan) return std::unexpected(plan.error());
  auto twin = make_exe_twin(a, log);
  if (!twin) return std::unexpected(twin.error());

  auto checked = run_installer_and_check(platform, a, twin->value_or(a.asset_path), log);
  // The twin has served once the installer has ended, so it goes on success and on failure alike.
  if (*twin) {
    std::error_code ignored;
    fs::remove(**twin, ignored);
  }
  if (!checked) {
    // A failed rollback replaces the installer's status and leaves the plan open, with its copy
    // still in place.
    if (auto rolled = rollback_windows_install(platform, *plan, log); !rolled) return std::unexpected(rolled.error());
    // The previous installation is back: its copy is no longer needed.
    (void)close_rollback_plan(*plan, log);
    // The rollback succeeded but the update did not, so the caller still gets the reason the
    // installation failed.
    return std::unexpected(checked.error());
  }
  if (auto l = log.line(fmt::format("installer completed for version {}", a.target_version)); !l)
    return std::unexpected(l.error());
  // The plan is handed over open, so the caller can still roll back if a later step fails, and has
  // to close it in the end.
  return InstallOutcome{*checked, std::move(*plan)};
}

}  // namespace zv::updater::helper
