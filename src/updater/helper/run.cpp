/*
 * Runs one hand-off of the update helper from its arguments to the process exit code. The log is
 * opened and the request written to it first, then the mode decides: a watchdog waits for another
 * helper and repairs what it left, while the other modes check versions, files, hash and disk
 * space before the ready marker is written. After that a test run only writes the completion
 * marker, and an apply run goes on to the install. In an apply run the checks replace the asset
 * path with that of a private copy, which the later steps use and which is deleted when the run
 * ends.
 */
#include "updater/helper/run.h"

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "core/digest.h"
#include "core/paths.h"
#include "platform/process.h"
#include "updater/helper/apply.h"
#include "updater/helper/rollback_plan.h"
#include "updater/helper/state.h"
#include "updater/helper/windows.h"
#include "updater/version.h"

namespace zv::updater::helper {

namespace fs = std::filesystem;

namespace {

// Clamps to the largest value instead of wrapping, so an enormous space requirement cannot turn
// into a small one that passes the check.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The folder itself when it exists, else the nearest existing one above it,
// else the folder all the same.
fs::path nearest_existing_folder(const fs::path& folder) {
  // With only /opt present, /opt/x/y gives /opt. A relative path ends in an empty one and stops
  // the loop; an absolute path ends at the root, which is its own parent and needs the break
  // below.
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    if (core::path_exists(p)) return p;
    if (p == p.parent_path()) break;
  }
  return folder;
}

HelperStep write_header(const HelperArgs& a, HelperLog& log) {
  for (const std::string& line :
       {std::string("zindle-vellix update helper"), fmt::format("mode={}", helper_mode_word(a.mode)),
        fmt::format("install_kind={}", install_kind_flag_word(a.install_kind)), fmt::format("wait_pid={}", a.wait_pid),
        fmt::format("state={}", display_path(a.state_path)), fmt::format("asset={}", display_path(a.asset_path)),
        fmt::format("target={}", display_path(a.target_path)), fmt::format("ready={}", display_path(a.ready_path))}) {
    // The first line that cannot be written ends the run before any check has started.
    if (auto written = log.line(line); !written) return written;
  }
  return {};
}

// The watched helper ended with a Windows rollback plan open: the new version
// stays only when it reported that it started (given what is left of its
// time when the helper ended while it was starting); otherwise the previous
// installation is put back, the failure recorded and the restored copy
// started.
HelperStep finish_open_plan(const HelperArgs& a, const WindowsRollbackPlan& plan, HelperLog& log) {
  const HelperPlatform& platform = system_helper_platform();
  // The folder of the state file is taken as the updates folder, and the report's name comes from
  // the target version. The application has to derive the same path for its report to be seen.
  const fs::path report = started_marker_path(a.state_path.parent_path(), a.target_version);
  const fs::path relaunching = relaunch_marker_path(a.ready_path);
  const fs::path plan_file = rollback_plan_path(plan.backup_dir);
  std::error_code ec;
  // The marker's modification time tells when the relaunch began. `ec` also records whether that
  // marker could be read and is used again further down to choose the status, so nothing in
  // between may reuse it.
  const auto relaunched_at = fs::last_write_time(relaunching, ec);
  if (!ec && !core::path_exists(report)) {
    if (auto logged = log.line("update helper ended while the new version was starting; waiting for its start report");
        !logged) {
      return logged;
    }
    // Counted from the relaunch, not from now: with a limit of 60 seconds and a marker 45 seconds
    // old, 15 seconds are left. If the limit has already passed, the loop does not run.
    const auto deadline = relaunched_at + platform.start_limit;
    while (!core::path_exists(report) && fs::file_time_type::clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  // Tested again after the wait, so a report that arrives at the last moment still counts. A
  // report found without a relaunch marker also keeps the new version.
  if (core::path_exists(report)) {
    if (auto logged = log.line(
            fmt::format("the new version reported that it started; closing rollback plan {}", display_path(plan_file)));
        !logged) {
      return logged;
    }
    return close_rollback_plan(plan, log);
  }
  if (auto logged = log.line(
          fmt::format("update helper exited with rollback plan {} open; rolling back", display_path(plan_file)));
      !logged) {
    return logged;
  }
  // No readable relaunch marker means that the helper ended during the install; with one, the new
  // version was started but did not report.
  HelperExitStatus s = ec ? HelperExitStatus::InstallerFailed : HelperExitStatus::RelaunchFailed;
  // The plan is closed only after the rollback succeeded. If it failed, the plan and its copy
  // stay, and the rollback's own error replaces the status to be recorded.
  if (auto rolled = rollback_windows_install(platform, plan, log); !rolled) {
    s = rolled.error();
  } else if (auto closed = close_rollback_plan(plan, log); !closed) {
    s = closed.error();
  }
  // The relaunch is tried even when the state could not be written, so the user gets the
  // application back. Of the two results the state failure is returned first.
  const HelperStep persisted = persist_failed_install(a, s, log);
  HelperStep relaunched;
  // Without an installed executable there is nothing to start, and `relaunched` keeps its default
  // value, which is success.
  if (core::path_exists(a.target_path)) relaunched = relaunch_application(a.target_path, log);
  if (!persisted) return persisted;
  return relaunched;
}

// In this mode wait_pid is the watched helper. The order of the tests below matters: the
// completion marker settles the matter, then an open plan, and only then the relaunch marker.
HelperStep run_watchdog(const HelperArgs& a, HelperLog& log) {
  if (auto logged = log.line(fmt::format("watching update helper process {}", a.wait_pid)); !logged) return logged;
  // Waits up to 1800 seconds, which is 30 minutes. If the wait fails, the watchdog ends without
  // recording a failure or relaunching, as the helper may still be at work.
  if (auto waited = wait_for_process_exit(a.wait_pid, std::chrono::seconds(1800), log); !waited) return waited;
  const fs::path done = completion_marker_path(a.ready_path);
  if (core::path_exists(done))
    return log.line(fmt::format("update helper completed; watchdog marker found at {}", display_path(done)));
  // Must come before the relaunch marker is tested: that marker alone counts as success, but with
  // a plan open only the start report does.
  if (auto plan = find_open_rollback_plan(a.ready_path)) return finish_open_plan(a, *plan, log);
  const fs::path relaunching = relaunch_marker_path(a.ready_path);
  if (core::path_exists(relaunching)) {
    return log.line(fmt::format(
        "update helper reached relaunch handoff without completion marker; treating handoff as successful to avoid "
        "duplicate relaunch ({})",
        display_path(relaunching)));
  }
  if (auto logged = log.line(
          "update helper exited without completion marker; persisting failure and relaunching existing target");
      !logged) {
    return logged;
  }
  // No marker and no plan: the helper ended before any hand-off, so the failure is recorded and
  // whatever is installed at the target is started.
  HelperStep persisted = persist_failed_install(a, HelperExitStatus::InstallerFailed, log);
  HelperStep relaunched;
  if (core::path_exists(a.target_path)) relaunched = relaunch_application(a.target_path, log);
  if (!persisted) return persisted;
  return relaunched;
}

// An apply run installs a copy of the package in a folder that only this
// helper writes (mode 0700 beside the ready marker): that copy is the one
// hashed and the one the installer runs, so the file cannot be swapped
// between the check and its use.
std::expected<fs::path, HelperExitStatus> take_private_package(const HelperArgs& a, HelperLog& log) {
  // The copy gets a folder of its own, so that the asset keeps its file name and the clean-up can
  // delete the whole folder.
  const fs::path folder = helper_work_path(a.ready_path.parent_path(), "package", "dir");
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  // mkdir fails if the name is already taken, whereas create_directories would accept an existing
  // folder with other rights or content.
  if (::mkdir(folder.c_str(), 0700) != 0) ec = std::error_code(errno, std::generic_category());
  const fs::path copy = folder / a.asset_path.filename();
  if (!ec) ec = core::copy_regular_file(a.asset_path, copy);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // fail() returns a HelperStep, so its error is repacked into this function's type. It is
    // LogWriteFailed if the line itself could not be logged.
    return std::unexpected(
        log.fail(fmt::format("failed to take a private copy of the asset {} ({})", display_path(a.asset_path),
                             io_error_text(ec)),
                 is_disk_full(ec) ? HelperExitStatus::InsufficientSpace : HelperExitStatus::AssetUnreadable)
            .error());
  }
  return copy;
}

// The request must name a version that ranks above the running one: the
// helper never installs the same or an older version, whatever the
// application handed it.
HelperStep check_newer_version(const HelperArgs& a, HelperLog& log) {
  auto target = parse_version(a.target_version);
  auto current = parse_version(a.current_version);
  // A version that does not parse is refused like an old one, and equal versions compare as 0 and
  // are refused too.
  if (target && current && compare_versions(*target, *current) > 0) return {};
  return log.fail(fmt::format("refusing target version {}: it does not rank above the current version {}",
                              a.target_version, a.current_version),
                  HelperExitStatus::InvalidArguments);
}

// Runs from cheap to costly: versions, existence, type and size come before the copy and the hash.
// The ready marker is written last, so it stands only for a request that passed everything. In an
// apply run `a.asset_path` is changed on the way.
HelperStep check_request(HelperArgs& a, HelperLog& log, const DiskInfo& disk) {
  if (auto newer = check_newer_version(a, log); !newer) return newer;
  std::error_code ec;
  if (!core::path_exists(a.target_path)) {
    return log.fail(fmt::format("target missing: {}", display_path(a.target_path)), HelperExitStatus::TargetMissing);
  }
  const fs::file_status asset_status = fs::status(a.asset_path, ec);
  if (ec || !fs::exists(asset_status)) {
    // Makes sure that the log line has a reason even if the status call reported the absence
    // without an error.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return log.fail(fmt::format("asset missing: {} ({})", display_path(a.asset_path), io_error_text(ec)),
                    HelperExitStatus::AssetMissing);
  }
  // Only a regular file is a package: a device or a pipe named as the asset
  // would be read without end, or wait for a writer for good.
  if (!fs::is_regular_file(asset_status)) {
    return log.fail(fmt::format("asset unreadable: {} is not a regular file", display_path(a.asset_path)),
                    HelperExitStatus::AssetUnreadable);
  }
  // A failed file_size returns the largest possible value, so the failure is reported as a size
  // mismatch. The size is tested before the copy, to avoid copying a file that is already known to
  // be wrong.
  const std::uint64_t length = fs::file_size(a.asset_path, ec);
  if (length != a.asset_size) {
    return log.fail(fmt::format("asset size mismatch: expected {}, actual {}", a.asset_size, length),
                    HelperExitStatus::AssetSizeMismatch);
  }
  // A test run installs nothing and checks the original file in place.
  if (a.mode == HelperMode::apply) {
    auto copy = take_private_package(a, log);
    if (!copy) return std::unexpected(copy.error());
    a.asset_path = *copy;
  }
  // Reads the path as it stands now, which in an apply run is the private copy. Hashing before the
  // copy would leave the copied bytes unchecked.
  auto digest = core::sha256_file_hex(a.asset_path);
  if (!digest) {
    return log.fail(
        fmt::format("asset unreadable: failed to read {} ({})", display_path(a.asset_path), digest.error().message),
        HelperExitStatus::AssetUnreadable);
  }
  // Compares text, so the expected hash must use the same letter case as sha256_file_hex.
  if (*digest != a.asset_sha256) {
    return log.fail(fmt::format("asset hash mismatch: expected {}, actual {}", a.asset_sha256, *digest),
                    HelperExitStatus::AssetHashMismatch);
  }
  // Comes after the private copy, whose bytes are already missing from the free space if it lies
  // on the same volume.
  if (auto room = check_disk_space(a, length, log, disk); !room) return room;
  return write_ready_marker(a.ready_path, log);
}

}  // namespace

// The check reaches the system only through these two functions, so a caller can pass others and
// simulate any volume.
DiskInfo system_disk_info() { return DiskInfo{platform::available_bytes, platform::volume_key}; }

// Adds up file lengths recursively, not the blocks they take on disk. A single unreadable entry
// fails the whole measurement, because too small a sum would let the space check pass wrongly.
std::expected<std::uint64_t, std::error_code> measure_directory_size(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return std::unexpected(ec);
  if (!fs::is_directory(st)) {
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) return std::unexpected(ec);
    return size;
  }
  std::uint64_t total = 0;
  fs::directory_iterator it(path, ec);
  if (ec) return std::unexpected(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    auto size = measure_directory_size(it->path());
    if (!size) return size;
    total = saturating_add(total, *size);
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so its error
  // has to be looked at here.
  if (ec) return std::unexpected(ec);
  return total;
}

// Collects what each step needs, adds it up per volume and compares the sums. With a package of
// 100 MB and an installation of 300 MB, one shared volume needs 200 + 300 = 500 MB; two separate
// volumes need 200 and 300.
HelperStep check_disk_space(const HelperArgs& a, std::uint64_t package_len, HelperLog& log, const DiskInfo& disk) {
  struct Need {
    std::string label;
    fs::path path;
    std::uint64_t required;
  };
  std::vector<Need> needs;
  if (a.target_path.has_parent_path()) {
    // The workspace is counted as twice the package length.
    needs.push_back({"installer workspace", nearest_existing_folder(a.target_path.parent_path()),
                     saturating_add(package_len, package_len)});
    if (a.install_kind == InstallKind::windows_nsis) {
      const fs::path install_dir = a.target_path.parent_path();
      auto storage = rollback_storage_dir(a.ready_path, install_dir);
      if (!storage) return std::unexpected(storage.error());
      auto size = measure_directory_size(install_dir);
      if (!size) {
        (void)log.line(fmt::format("failed to measure Windows install directory for rollback sizing {} ({})",
                                   display_path(install_dir), io_error_text(size.error())));
        // A folder that cannot be measured stops the update, since the room for its rollback copy
        // would be unknown.
        return std::unexpected(is_disk_full(size.error()) ? HelperExitStatus::InsufficientSpace
                                                          : HelperExitStatus::ReplacementFailed);
      }
      // The storage folder may not exist yet, so the nearest existing folder above it stands for
      // its volume.
      needs.push_back({"Windows rollback backup", nearest_existing_folder(storage->folder), *size});
    }
  }
  struct Group {
    fs::path path;
    std::vector<std::string> labels;
    std::uint64_t required = 0;
  };
  std::map<std::string, Group> groups;
  for (const Need& need : needs) {
    // Needs on the same volume share a group, which keeps the path of the first one for the query
    // and the log. Checked one by one, two needs could each fit while their sum does not.
    auto [it, fresh] = groups.try_emplace(disk.volume_key(need.path), Group{need.path, {}, 0});
    Group& g = it->second;
    g.required = saturating_add(g.required, need.required);
    if (std::find(g.labels.begin(), g.labels.end(), need.label) == g.labels.end()) g.labels.push_back(need.label);
  }
  for (const auto& [key, g] : groups) {
    auto available = disk.available_bytes(g.path);
    // A volume whose free space cannot be found out is passed over, so only a known shortage stops
    // the update.
    if (!available || *available >= g.required) continue;
    std::string labels;
    for (const std::string& l : g.labels) labels += (labels.empty() ? "" : " + ") + l;
    return log.fail(fmt::format("insufficient disk space at {}: required {} bytes, available {} bytes ({})",
                                display_path(g.path), g.required, *available, labels),
                    HelperExitStatus::InsufficientSpace);
  }
  return {};
}

// Works on its own copy of the request, since the checks rewrite the asset path. If the log cannot
// be opened, the run ends before anything else happens.
HelperStep run_update_helper(const HelperArgs& request, const DiskInfo& disk) {
  HelperArgs a = request;
  auto log = HelperLog::open(a.log_path);
  if (!log) return std::unexpected(log.error());
  if (auto header = write_header(a, *log); !header) return header;
  // Left before the package guard exists, because a watchdog takes no private copy.
  if (a.mode == HelperMode::watchdog) return run_watchdog(a, *log);
  // The private copy of the package goes when the run ends, whatever the outcome.
  struct PrivateCopy {
    const HelperArgs& args;
    const fs::path original;
    ~PrivateCopy() {
      // `args` refers to the run's own arguments, so a path replaced during the checks is seen
      // here. An unchanged path means that no copy was taken, and the folder of the original
      // package must not be deleted.
      if (args.asset_path == original) return;
      std::error_code ignored;
      fs::remove_all(args.asset_path.parent_path(), ignored);
    }
  } private_copy{a, a.asset_path};
  if (auto checked = check_request(a, *log, disk); !checked) return checked;
  if (a.mode == HelperMode::test) {
    if (auto logged =
            log->line(fmt::format("validated test request from {} to {}", a.current_version, a.target_version));
        !logged) {
      return logged;
    }
    // The watchdog started after the ready marker finds the run completed: a
    // test hand-off records no failed install and relaunches nothing.
    return write_completion_marker(a, *log);
  }
  // The guard above is destroyed only after this call has returned, so the private package exists
  // for the whole install.
  return apply_update(a, *log);
}

int update_helper_main(const std::vector<std::string>& args) {
  auto parsed = parse_helper_args(args);
  if (!parsed) {
    // The log path is itself an argument, so a parse error can only go to stderr.
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    return static_cast<int>(HelperExitStatus::InvalidArguments);
  }
  auto run = run_update_helper(*parsed);
  // The status number is the exit code; 0 is left to success.
  return run ? 0 : static_cast<int>(run.error());
}

}  // namespace zv::updater::helper
