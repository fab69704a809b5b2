/*
 * Hands a downloaded package over to a separate helper process that carries on after the
 * application exits. run_install_handoff loads the saved state, checks that it names a complete
 * and newer package, finds what is to be replaced and copies a helper program into the staging
 * folder. It then starts that copy, waits for its ready marker and starts the same program again
 * as a watchdog. The state file is shared with the helper, so the order of saves and starts
 * matters: a record saved too late could cover one the helper wrote. Preparation failures are
 * saved there too, with an action to advise.
 */
#include "updater/install/handoff.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/paths.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "platform/process.h"
#include "updater/check/check.h"
#include "updater/helper/report.h"
#include "updater/state/state_file.h"
#include "updater/test_seams.h"
#include "updater/version.h"

namespace zv::updater::install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHelperInBundle = "zindle-vellix-update-helper.exe";

core::AppError unsupported() {
  return core::new_app_error("updatePlatformUnsupported", "当前平台或安装形态暂不支持应用内更新");
}
core::AppError helper_not_found() {
  return core::new_app_error("updateHelperNotFound", "找不到更新安装助手可执行文件");
}
core::AppError spawn_failed(std::string message) { return core::new_app_error("updateInstallSpawnFailed", message); }

// Looks at the entry itself and not at what a link points to, so a dangling link counts as
// present. An entry that cannot be examined counts as absent.
bool exists_at(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// The extension without its dot, when it is UTF-8 text; else none.
std::optional<std::string> extension_text(const fs::path& p) {
  std::string ext = p.extension().string();
  // A size of 1 is a bare dot from a name such as "helper.", and 0 is no extension at all; both
  // give none, so callers never see an empty text.
  if (ext.size() <= 1 || !core::is_valid_utf8(ext)) return std::nullopt;
  return ext.substr(1);
}

// The nanosecond clock value in the name gives successive copies different paths, so a new copy
// does not land on one that may still be running. A clock set before the epoch counts as 0. The
// extension "app" at 1700 ns would give staging/embedded-update-helper-1700.app.
fs::path staged_name(const fs::path& updates_dir, std::optional<std::string_view> extension) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string name = fmt::format("embedded-update-helper-{}", ns < 0 ? 0 : ns);
  if (extension && !extension->empty()) name += "." + std::string(*extension);
  // The helper is started by this path: an absolute one, never looked up.
  std::error_code ec;
  const fs::path base = fs::absolute(updates_dir, ec);
  // If the absolute form cannot be worked out, the folder is used as it was given.
  return (ec ? updates_dir : base) / "staging" / name;
}

// The format has no colon, which Windows does not allow in a file name.
std::string stamp(core::Timestamp now) { return fmt::format("{:%Y%m%dT%H%M%SZ}", now.seconds()); }

// Works on its own copy of the state and clears the install fields and the last error, so nothing
// from an earlier attempt survives. Callers must set the log path, mode, times and error after
// this call, not before.
UpdateStateDto install_record(UpdateStateDto s, UpdateStatus status) {
  s.status = status;
  state::clear_install_fields(s);
  s.last_error = std::nullopt;
  return s;
}

UpdateErrorDto error_record(const core::AppError& e) {
  return state::new_update_error(e.code, e.message, install_error_action(e.code));
}

core::AppError not_ready() { return core::new_app_error("updateInstallNotReady", "当前没有可安装的更新包"); }

// What to do about a state that holds no package to install. A retried install
// would meet the same state, so it is never the advice: a package without a
// digest is never handed to the helper, and only a source that publishes one
// (a GitHub release) gives a package that can be installed; a version that is
// no update needs a new check; anything else, a download.
std::string_view not_ready_action(const UpdateStateDto& s, bool newer) {
  // This test comes first because a package that is not newer needs a fresh check whatever else it
  // lacks. With newer true, a path without a digest gives "configureUpdateSource", and no path at
  // all gives "retryDownload".
  if (!newer) return "retry";
  if (s.asset_path && !s.asset_sha256) return "configureUpdateSource";
  return "retryDownload";
}

// Only a newer version is installed: a package left downloaded (or kept by a
// later failed check) that names the running version or an older one is no
// update, so it is never handed to the helper.
core::Status check_newer_than_running(std::string_view target, std::string_view running) {
  auto offered = parse_version(target);
  // A version that cannot be parsed keeps the parser's own error; only a successful comparison
  // that finds no newer version becomes the not-ready error.
  if (!offered) return std::unexpected(offered.error());
  auto current = parse_version(running);
  if (!current) return std::unexpected(current.error());
  // Equal versions compare as 0 and are refused along with older ones, so 1.4.0 is not installed
  // over 1.4.0.
  if (compare_versions(*offered, *current) <= 0) return std::unexpected(not_ready());
  return {};
}

}  // namespace

InstallOptions read_install_options() {
  InstallOptions options;
  if (const UpdateTestSeams* seams = update_test_seams(); seams && seams->helper_path) {
    options.helper_path_override = seams->helper_path();
  }
  const char* mode = std::getenv("ZINDLE_VELLIX_UPDATE_HELPER_MODE");
  // The comparison is exact after trimming: " test " selects test mode, while "Test", text that is
  // not UTF-8 or an unset variable leaves the default mode in place.
  if (mode != nullptr && core::is_valid_utf8(mode) && core::trim_unicode_whitespace(mode) == "test") {
    options.mode = InstallMode::test;
  }
  return options;
}

void write_json(json::Writer& w, const InstallReport& r) {
  w.begin_object();
  w.key("status");
  write_enum(w, r.status);
  w.field("logPath", r.log_path);
  w.key("mode");
  write_enum(w, r.mode);
  w.end_object();
}

// Makes a version usable as part of one file name: path separators become '_' and so cannot add a
// folder level. "1.2.0+build 7" gives "1.2.0_build_7", and an empty version gives "unknown".
// Different versions can share a tag, since '+' and a space both map to '_'.
std::string version_file_tag(std::string_view version) {
  std::string out;
  for (std::size_t i = 0; i < version.size();) {
    const unsigned char c = static_cast<unsigned char>(version[i]);
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (keep) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    out.push_back('_');
    // One '_' per character: skip the continuation bytes of a UTF-8 sequence.
    ++i;
    while (i < version.size() && (static_cast<unsigned char>(version[i]) & 0xC0) == 0x80) ++i;
  }
  return out.empty() ? std::string("unknown") : out;
}

fs::path install_log_path(const fs::path& updates_dir, std::string_view version, core::Timestamp now) {
  return updates_dir / "logs" / fmt::format("install-{}-{}.log", version_file_tag(version), stamp(now));
}

// The relaunch and completion markers take their paths from this one, so this single path, passed
// in the helper's arguments, ties the markers of a run together.
fs::path helper_ready_path(const fs::path& updates_dir, std::string_view version, core::Timestamp now) {
  return updates_dir / "staging" / fmt::format("helper-ready-{}-{}.marker", version_file_tag(version), stamp(now));
}

// A code not listed here falls through to "retryInstall". That includes updateInstallNotReady, for
// which a retry would be useless, so run_install_handoff passes its own action for that error.
std::string_view install_error_action(std::string_view code) {
  if (code == "updatePortableManualOnly" || code == "updateStoreManagedManualOnly" ||
      code == "updatePlatformUnsupported") {
    return "useSupportedInstall";
  }
  if (code == "updateInstallAssetMissing" || code == "updateInstallAssetSizeMismatch" ||
      code == "updateInstallAssetHashMismatch" || code == "updateInstallAssetExtractFailed") {
    return "retryDownload";
  }
  return "retryInstall";
}

// For an NSIS install the target is the running executable, taken without a look at the disk. For
// a bundle it is the first candidate that exists, so the order in app_bundle_candidates decides
// which copy is updated. An unset HOME only drops the per-user folder from the search.
core::Result<fs::path> resolve_install_target(const state::InstallContext& context) {
  switch (context.install_kind) {
    case InstallKind::windows_nsis:
      if (context.executable) return *context.executable;
      return std::unexpected(unsupported());
    case InstallKind::windows_portable:
      return std::unexpected(check::portable_manual_only_error());
    case InstallKind::windows_msix:
      return std::unexpected(check::store_managed_manual_only_error());
    case InstallKind::macos_app_bundle: {
      const char* home = std::getenv("HOME");
      for (const fs::path& c : app_bundle_candidates(context, home ? std::optional<fs::path>(home) : std::nullopt)) {
        if (exists_at(c)) return c;
      }
      return std::unexpected(unsupported());
    }
    case InstallKind::unknown:
      break;
  }
  return std::unexpected(unsupported());
}

// Lists the places the bundle may be, best evidence first: the recorded location, the bundle
// around the running executable, then the system and per-user Applications folders under the same
// bundle name. With a recorded /Applications/X.app and an executable inside it, the second and
// third entries are duplicates, which leaves that path and the one under the home folder.
std::vector<fs::path> app_bundle_candidates(const state::InstallContext& context, const std::optional<fs::path>& home) {
  std::vector<fs::path> out;
  auto add = [&](const fs::path& p) {
    const fs::path normal = p.lexically_normal();
    for (const fs::path& have : out) {
      // Paths are compared in normalized form but stored as they were given; the earlier spelling
      // wins.
      if (have.lexically_normal() == normal) return;
    }
    out.push_back(p);
  };
  if (context.install_location) add(*context.install_location);
  std::optional<fs::path> around;
  if (context.executable) around = state::find_app_bundle_ancestor(*context.executable);
  if (around) add(*around);
  std::optional<fs::path> name;
  // A path that ends in a slash has no filename, so the name then comes from the bundle around the
  // executable. If neither gives one, the two Applications folders are not tried.
  if (context.install_location && context.install_location->has_filename()) {
    name = context.install_location->filename();
  } else if (around && around->has_filename()) {
    name = around->filename();
  }
  if (name) {
    add(fs::path("/Applications") / *name);
    if (home) add(*home / "Applications" / *name);
  }
  return out;
}

core::Result<fs::path> locate_update_helper(const std::optional<fs::path>& override_path,
                                            const state::InstallContext& context) {
  // An override is final: when its path does not exist the search ends with an error and does not
  // fall back to the usual places.
  if (override_path) {
    if (exists_at(*override_path)) return *override_path;
    return std::unexpected(
        core::app_error_with_detail(helper_not_found(), "helperPath", helper::display_path(*override_path)));
  }
  // Outside a macOS bundle the running executable is its own helper; the "--update-helper"
  // argument added in spawn_update_helper is what tells the two uses apart.
  if (context.install_kind != InstallKind::macos_app_bundle) {
    if (context.executable && exists_at(*context.executable)) return *context.executable;
    return std::unexpected(helper_not_found());
  }
  const char* home = std::getenv("HOME");
  const auto candidates = app_bundle_candidates(context, home ? std::optional<fs::path>(home) : std::nullopt);
  std::string attempted;
  // Two passes, so a dedicated helper inside any candidate wins over a whole bundle, even one
  // earlier in the list. Only when no candidate holds one does the second loop return a bundle,
  // which stage_update_helper then copies complete.
  for (const fs::path& c : candidates) {
    const fs::path inside = c / "Contents" / "MacOS" / kHelperInBundle;
    if (exists_at(inside)) return inside;
    attempted += (attempted.empty() ? "" : " | ") + helper::display_path(inside);
  }
  for (const fs::path& c : candidates) {
    if (exists_at(c)) return c;
  }
  core::AppError e = helper_not_found();
  if (!candidates.empty()) e = core::app_error_with_detail(std::move(e), "attemptedPaths", attempted);
  return std::unexpected(std::move(e));
}

core::Status copy_helper_file(const fs::path& source, const fs::path& destination) {
  const std::error_code ec = core::copy_regular_file(source, destination);
  if (!ec) return {};
  core::AppError e = spawn_failed(fmt::format("准备更新安装助手失败：{}", helper::io_error_text(ec)));
  e = core::app_error_with_detail(std::move(e), "helperSourcePath", helper::display_path(source));
  return std::unexpected(core::app_error_with_detail(std::move(e), "helperPath", helper::display_path(destination)));
}

// Returns the path of the program to start, which is not always the path that was copied: an NSIS
// helper gets a folder of its own, a bundle is copied whole and started through a program inside
// it, and anything else is copied as a single file. Running from staging keeps the helper apart
// from the installed files that are to be replaced.
core::Result<fs::path> stage_update_helper(const fs::path& updates_dir, const state::InstallContext& context,
                                           const fs::path& helper) {
  std::error_code ec;
  if (context.install_kind == InstallKind::windows_nsis) {
    const fs::path folder = staged_name(updates_dir, "dir");
    fs::create_directories(folder, ec);
    if (ec) {
      return std::unexpected(core::app_error_with_detail(
          spawn_failed(fmt::format("准备更新安装助手目录失败：{}", helper::io_error_text(ec))), "helperPath",
          helper::display_path(folder)));
    }
    const fs::path copy = folder / fmt::format("zindle-update-helper.{}", extension_text(helper).value_or("exe"));
    if (auto copied = copy_helper_file(helper, copy); !copied) return std::unexpected(copied.error());
    // Windows looks for a program's DLLs in its own folder, so those beside the original must come
    // along or the copy may not start. Only that folder is read, not its subfolders, and the
    // extension matches in any case.
    if (helper.has_parent_path()) {
      fs::directory_iterator it(helper.parent_path(), ec);
      if (ec) return std::unexpected(core::app_error_from_io(ec));
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::unexpected(core::app_error_from_io(ec));
        if (it->path() == helper) continue;
        auto ext = extension_text(it->path());
        if (!ext || core::ascii_lower(*ext) != "dll") continue;
        if (auto copied = copy_helper_file(it->path(), folder / it->path().filename()); !copied) {
          return std::unexpected(copied.error());
        }
      }
      // A failed increment can leave the iterator at its end, where the check inside the loop is
      // no longer reached; without this one a partial set of DLLs would pass as complete.
      if (ec) return std::unexpected(core::app_error_from_io(ec));
    }
    return copy;
  }
  auto ext = extension_text(helper);
  if (context.install_kind == InstallKind::macos_app_bundle && ext && core::ascii_lower(*ext) == "app") {
    const fs::path destination = staged_name(updates_dir, "app");
    fs::create_directories(destination.parent_path(), ec);
    auto ditto = platform::Process::spawn(
        platform::SpawnOptions{"/usr/bin/ditto", {helper.string(), destination.string()}, true, std::nullopt});
    if (!ditto) {
      return std::unexpected(
          core::app_error_with_detail(spawn_failed(fmt::format("准备更新安装助手失败：{}", ditto.error().message)),
                                      "helperSourcePath", helper::display_path(helper)));
    }
    auto ended = ditto->wait_for(std::chrono::hours(1));
    // A failed wait, a copy still running after the hour and a non-zero exit all count as failure.
    // So does an exit without a code, because an empty optional compares unequal to 0.
    if (!ended || !*ended || (*ended)->code != 0) return std::unexpected(spawn_failed("复制更新安装助手应用包失败"));
    std::string exe_name(kHelperInBundle);
    // A bundle copied whole is started through the program with the running executable's file
    // name; the dedicated helper's name is used only when there is no executable name or it is not
    // UTF-8.
    if (context.executable && core::is_valid_utf8(context.executable->filename().string()) &&
        !context.executable->filename().empty()) {
      exe_name = context.executable->filename().string();
    }
    const fs::path program = destination / "Contents" / "MacOS" / exe_name;
    if (!exists_at(program)) {
      return std::unexpected(core::app_error_with_detail(spawn_failed("复制后的更新安装助手不可执行"), "helperPath",
                                                         helper::display_path(program)));
    }
    return program;
  }
  // The extension is carried over to the new name, and a helper without one is staged without one.
  const fs::path destination = staged_name(updates_dir, ext ? std::optional<std::string_view>(*ext) : std::nullopt);
  fs::create_directories(destination.parent_path(), ec);
  if (auto copied = copy_helper_file(helper, destination); !copied) return std::unexpected(copied.error());
  return destination;
}

// Returns success only when the helper has reported ready and its watchdog has been started. Until
// then a failure leaves the caller free to record the attempt as failed, since a helper that is
// late or has no watchdog is told to end.
core::Status spawn_update_helper(const fs::path& helper_path, const helper::HelperArgs& helper_args,
                                 const HandshakeTiming& timing) {
  // A ready marker left at this path would be taken for the new helper's handshake before it had
  // done anything, so leftovers go first. Only regular files and links are removed; a folder of
  // that name stays.
  for (const fs::path& marker : {helper_args.ready_path, helper::relaunch_marker_path(helper_args.ready_path),
                                 helper::completion_marker_path(helper_args.ready_path)}) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(marker, ec)) || fs::is_symlink(fs::symlink_status(marker, ec))) {
      fs::remove(marker, ec);
    }
  }
  auto start = [&](const helper::HelperArgs& args) {
    std::vector<std::string> argv{"--update-helper"};
    for (std::string& a : helper::build_helper_command(args)) argv.push_back(std::move(a));
    return platform::Process::spawn(platform::SpawnOptions{helper_path, std::move(argv), true, std::nullopt});
  };
  auto helper = start(helper_args);
  if (!helper) {
    return std::unexpected(
        core::app_error_with_detail(spawn_failed(fmt::format("启动更新安装助手失败：{}", helper.error().message)),
                                    "helperPath", helper::display_path(helper_path)));
  }
  const auto deadline = std::chrono::steady_clock::now() + timing.limit;
  for (;;) {
    // The marker is looked for before the exit status, so a helper that reported ready and ended
    // soon after still counts as a completed handshake.
    if (exists_at(helper_args.ready_path)) break;
    auto ended = helper->try_wait();
    if (!ended) {
      return std::unexpected(core::new_app_error("updateInstallHelperHandshakeFailed",
                                                 fmt::format("更新安装助手在握手前退出：{}", ended.error().message)));
    }
    if (*ended) {
      const std::string code = (*ended)->code ? fmt::format("Some({})", *(*ended)->code) : std::string("None");
      return std::unexpected(
          core::app_error_with_detail(core::new_app_error("updateInstallHelperHandshakeFailed",
                                                          fmt::format("更新安装助手在握手前退出，状态码：{}", code)),
                                      "helperPath", helper::display_path(helper_path)));
    }
    // The time limit is tested last, so even a limit of zero allows one look at the marker and the
    // process. The steady clock keeps a change of system time from stretching or cutting the wait.
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)helper->kill();
      (void)helper->wait_for(std::chrono::seconds(5));
      return std::unexpected(core::app_error_with_detail(
          core::new_app_error("updateInstallHelperHandshakeFailed", "等待更新安装助手就绪超时"), "readyPath",
          helper::display_path(helper_args.ready_path)));
    }
    std::this_thread::sleep_for(timing.poll);
  }
  // The watchdog gets the same arguments except for its mode and the process it waits for. The
  // helper waits for the application and the watchdog for the helper, which is why it can be
  // started only once the helper's process id is known.
  helper::HelperArgs watched = helper_args;
  watched.mode = helper::HelperMode::watchdog;
  watched.wait_pid = static_cast<std::uint32_t>(helper->pid());
  auto watchdog = start(watched);
  if (!watchdog) {
    (void)helper->kill();
    return std::unexpected(core::app_error_with_detail(
        spawn_failed(fmt::format("启动更新安装助手监控进程失败：{}", watchdog.error().message)), "helperPath",
        helper::display_path(helper_path)));
  }
  return {};  // both handles let go: each child is reaped when it ends, neither is ended
}

// Catches a helper that completed the handshake but has already recorded a failure. The log path
// must match because a failed record from an earlier attempt names a different log. A state that
// cannot be read counts as no early failure, as the helper is already running.
core::Status check_helper_early_failure(const fs::path& updates_dir, std::string_view version,
                                        std::string_view log_path) {
  auto state = state::load_update_state_locked(updates_dir, version);
  if (!state) return {};
  if (state->status == UpdateStatus::failed && state->install_log_path && *state->install_log_path == log_path &&
      state->last_error) {
    return std::unexpected(core::new_app_error(state->last_error->code, state->last_error->message));
  }
  return {};
}

core::Result<InstallReport> run_install_handoff(const InstallHandoff& handoff, state::UpdateTaskGuard claim) {
  state::UpdateTaskGuard held = std::move(claim);  // released when the hand-off ends, whatever the outcome
  const fs::path& dir = handoff.updates_dir;
  auto loaded = state::load_update_state_locked(dir, handoff.running_version);
  if (!loaded) return std::unexpected(loaded.error());
  // The records saved further down each start from this snapshot and not from one another, so a
  // failure record carries nothing over from the scheduled one.
  const UpdateStateDto state = std::move(*loaded);
  const InstallOptions options = read_install_options();

  // Used for failures before a log path exists, so the record names none. If saving fails, the
  // save error is returned in place of the preparation error.
  auto preparation_failed = [&](core::AppError e,
                                std::optional<std::string_view> action = std::nullopt) -> core::Result<InstallReport> {
    UpdateStateDto record = install_record(state, UpdateStatus::failed);
    record.last_error = error_record(e);
    if (action) record.last_error->action = std::string(*action);
    if (auto saved = state::save_update_state(dir, record); !saved) return std::unexpected(saved.error());
    return std::unexpected(std::move(e));
  };
  // The scheduled and failed states are accepted as well, so an interrupted or failed attempt can
  // be repeated without another download.
  const bool status_ok = state.status == UpdateStatus::downloaded || state.status == UpdateStatus::install_scheduled ||
                         state.status == UpdateStatus::failed;
  // The fields tested here are dereferenced without a further check when the helper's arguments
  // are built, so a new required field belongs in this condition too.
  if (!status_ok || !state.asset_path || !state.asset_sha256 || !state.asset_size || !state.latest_version) {
    return preparation_failed(not_ready(), not_ready_action(state, true));
  }
  if (auto newer = check_newer_than_running(*state.latest_version, handoff.running_version); !newer) {
    return preparation_failed(newer.error(), not_ready_action(state, false));
  }
  state::InstallContext context = handoff.context;
  context.current_version = state.current_version;
  // The install kind is checked before anything is searched for or copied. Staging comes last in
  // the preparation because it is the step that writes program files.
  if (auto gate = check::check_update_install_supported(context); !gate) return preparation_failed(gate.error());
  auto target = resolve_install_target(context);
  if (!target) return preparation_failed(target.error());
  auto helper = locate_update_helper(options.helper_path_override, context);
  if (!helper) return preparation_failed(helper.error());
  auto program = stage_update_helper(dir, context, *helper);
  if (!program) return preparation_failed(program.error());

  const fs::path log_path = install_log_path(dir, *state.latest_version);
  helper::HelperArgs args;
  args.mode = options.mode == InstallMode::test ? helper::HelperMode::test : helper::HelperMode::apply;
  args.install_kind = context.install_kind;
  // The helper waits for this very process to exit, so the application has to close after a
  // successful hand-off for the update to go on.
  args.wait_pid = static_cast<std::uint32_t>(::getpid());
  args.state_path = state::state_file_path(dir);
  args.asset_path = fs::path(*state.asset_path);
  args.asset_sha256 = *state.asset_sha256;
  args.asset_size = *state.asset_size;
  args.target_path = *target;
  args.log_path = log_path;
  args.ready_path = helper_ready_path(dir, *state.latest_version);
  args.current_version = state.current_version;
  args.target_version = *state.latest_version;
  const std::string log_text = helper::display_path(log_path);
  const core::Timestamp now = core::now_utc();

  if (options.mode == InstallMode::apply) {
    // Saved before the helper starts, because the helper writes its own failures to the same file;
    // saved afterwards, this record could replace a failure with "scheduled". Test mode skips it,
    // as nothing is going to be installed.
    UpdateStateDto scheduled = install_record(state, UpdateStatus::install_scheduled);
    scheduled.install_log_path = log_text;
    scheduled.install_mode = InstallMode::apply;
    scheduled.install_scheduled_at = now;
    if (auto saved = state::save_update_state(dir, scheduled); !saved) return std::unexpected(saved.error());
  }
  if (auto spawned = spawn_update_helper(*program, args, handoff.timing); !spawned) {
    UpdateStateDto record = install_record(state, UpdateStatus::failed);
    record.install_log_path = log_text;
    record.install_mode = options.mode;
    record.install_started_at = now;
    record.last_error = error_record(spawned.error());
    if (auto saved = state::save_update_state(dir, record); !saved) return std::unexpected(saved.error());
    return std::unexpected(spawned.error());
  }
  if (options.mode == InstallMode::test) {
    // A test run puts the status back to downloaded, so the package stays ready for a real
    // install, and keeps the log path to show where the run was recorded.
    UpdateStateDto tested = install_record(state, UpdateStatus::downloaded);
    tested.install_log_path = log_text;
    tested.install_mode = InstallMode::test;
    tested.install_started_at = now;
    if (auto saved = state::save_update_state(dir, tested); !saved) return std::unexpected(saved.error());
    return InstallReport{UpdateStatus::downloaded, log_text, InstallMode::test};
  }
  // Success here means that the helper is running and has recorded no failure so far, not that the
  // update is installed; the report therefore says scheduled.
  if (auto early = check_helper_early_failure(dir, state.current_version, log_text); !early) {
    return std::unexpected(early.error());
  }
  return InstallReport{UpdateStatus::install_scheduled, log_text, InstallMode::apply};
}

}  // namespace zv::updater::install
