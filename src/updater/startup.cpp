/*
 * Puts the updates folder in order at application start and later signals a waiting helper that
 * the application is up. init_updater runs the steps in a fixed order, because the state recovered
 * early on names the package that the later clean-up of downloads must spare. The clean-up
 * functions share list_entries, which records each entry's own type and time, and compare those
 * times with a single now. Their removals are best effort, while remove_partial_downloads passes
 * removal errors on and so can stop the start-up.
 */
#include "updater/startup.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <vector>

#include "updater/helper/report.h"
#include "updater/helper/rollback_plan.h"
#include "updater/state/recovery.h"
#include "updater/state/settings.h"

namespace zv::updater {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

constexpr std::chrono::seconds kDownloadRetention{259'200};  // 3 days
constexpr std::size_t kKeptLogs = 20;

// A snapshot from the time of listing. The entry may be gone by the time it is removed, which the
// clean-up functions tolerate.
struct Entry {
  fs::path path;
  system_clock::time_point written;
  fs::file_type type;  // of the entry itself, links not followed
};

// The readable entries of a folder; nullopt when the folder does not exist;
// io when it cannot be listed.
core::Result<std::optional<std::vector<Entry>>> list_entries(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return std::optional<std::vector<Entry>>{};
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  std::vector<Entry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    std::error_code entry_ec;
    auto st = fs::symlink_status(it->path(), entry_ec);
    // An entry that vanished or cannot be examined is left out instead of failing the listing, so
    // it is neither removed nor counted.
    if (entry_ec) continue;
    // The entry's own time (a link's, not its target's).
    struct stat own {};
    if (::lstat(it->path().c_str(), &own) != 0) continue;
    const system_clock::time_point written = system_clock::time_point{std::chrono::seconds(own.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(own.st_mtim.tv_nsec)};
    Entry e{it->path(), written, st.type()};
    out.push_back(std::move(e));
  }
  // A failed increment turns the iterator into the end iterator, so the loop ends before its own
  // test can run. Without this check a listing that broke off would pass as complete.
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return std::optional<std::vector<Entry>>{std::move(out)};
}

// A real folder goes with everything in it; anything else as a single entry.
void remove_entry(const Entry& e) {
  std::error_code ignored;
  // The type was read without following links, so a link to a folder takes the other branch and
  // only the link goes.
  if (e.type == fs::file_type::directory) {
    fs::remove_all(e.path, ignored);
  } else {
    fs::remove(e.path, ignored);
  }
}

// A hand-off's staged helper, its ready marker and the markers next to it
// stay while the helper or its watchdog may still run: entries younger than
// the watchdog's limit are left for a later start.
constexpr std::chrono::seconds kLiveHandoff{1800};

// Removes entries inside the folder, never the folder itself. An entry aged 29 minutes stays, one
// of exactly 30 minutes (1800 seconds) goes.
core::Status empty_staging(const fs::path& staging, system_clock::time_point now) {
  auto entries = list_entries(staging);
  if (!entries) return std::unexpected(entries.error());
  if (!*entries) return {};
  for (const Entry& e : **entries) {
    if (e.written <= now && now - e.written >= kLiveHandoff) remove_entry(e);
  }
  return {};
}

// rollback/: what an open plan names is the only intact copy of an earlier
// installation and stays; the rest goes once no hand-off can still use it.
core::Status clean_rollback_storage(const fs::path& folder, system_clock::time_point now) {
  auto entries = list_entries(folder);
  if (!entries) return std::unexpected(entries.error());
  if (!*entries) return {};
  // Two passes are needed: the listing has no fixed order, so a backup folder may turn up before
  // the plan that names it. Everything to keep must be known before the first removal.
  std::vector<fs::path> kept;
  for (const Entry& e : **entries) {
    if (e.path.extension() != ".plan") continue;
    // Kept before the plan is read, so a plan that cannot be read still protects itself and the
    // dir path derived from its name.
    kept.push_back(e.path);
    kept.push_back(helper::with_extension_word(e.path, "dir"));
    if (auto plan = helper::read_rollback_plan(e.path)) {
      kept.push_back(plan->backup_dir);
      if (plan->registry_backup) kept.push_back(plan->registry_backup->file);
    }
  }
  for (const Entry& e : **entries) {
    // Compares paths as written, without resolving links. A plan's paths protect an entry only
    // when they are spelled as the listing spells them, the folder followed by the entry name.
    if (std::find(kept.begin(), kept.end(), e.path) != kept.end()) continue;
    if (e.written <= now && now - e.written >= kLiveHandoff) remove_entry(e);
  }
  return {};
}

// The entry of downloads/ that holds the recorded package, however deep the package lies.
std::optional<fs::path> kept_download_entry(const fs::path& downloads, const std::optional<std::string>& asset_path) {
  if (!asset_path) return std::nullopt;
  std::error_code ec;
  // Both paths are resolved the same way, so links or dots in one of them do not hide that the
  // package lies below downloads. weakly_canonical also accepts a path whose last parts do not
  // exist.
  const fs::path base = fs::weakly_canonical(downloads, ec);
  if (ec) return std::nullopt;
  const fs::path asset = fs::weakly_canonical(fs::path(*asset_path), ec);
  if (ec) return std::nullopt;
  const fs::path rel = asset.lexically_relative(base);
  // A first part of .. means the package lies outside downloads, and . means it is downloads
  // itself; neither names an entry to spare. For downloads/1.2.0/a.exe the relative path is
  // 1.2.0/a.exe and the kept entry 1.2.0.
  if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return std::nullopt;
  return *rel.begin();
}

core::Status prune_downloads(const fs::path& downloads, const std::optional<std::string>& asset_path,
                             system_clock::time_point now) {
  auto entries = list_entries(downloads);
  if (!entries) return std::unexpected(entries.error());
  if (!*entries) return {};
  const std::optional<fs::path> kept = kept_download_entry(downloads, asset_path);
  for (const Entry& e : **entries) {
    // The recorded package's entry is spared whatever its age; without one, age alone decides.
    if (kept && e.path.filename() == *kept) continue;
    if (e.written <= now && now - e.written >= kDownloadRetention) remove_entry(e);
  }
  return {};
}

core::Status prune_logs(const fs::path& logs) {
  auto entries = list_entries(logs);
  if (!entries) return std::unexpected(entries.error());
  if (!*entries) return {};
  std::vector<Entry>& list = **entries;
  // Newest first, so the entries from index 20 on are the surplus. Entries with equal times keep
  // their listing order.
  std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.written > b.written; });
  for (std::size_t i = kKeptLogs; i < list.size(); ++i) {
    // Folders and links take up a place but stay. With 25 entries and a folder at index 22, the
    // four files at 20, 21, 23 and 24 are removed.
    if (list[i].type != fs::file_type::regular) continue;
    std::error_code ignored;
    fs::remove(list[i].path, ignored);
  }
  return {};
}

}  // namespace

// Calls itself for each sub-folder and stops at the first error, leaving the remaining files for a
// later start.
core::Status remove_partial_downloads(const fs::path& folder) {
  std::error_code ec;
  auto st = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(st)) return {};
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    auto entry = fs::symlink_status(it->path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    // Tested before the extension, so a folder named x.part is searched and not removed. A link to
    // a folder is no directory here and is not entered. A file named just .part has no extension
    // and stays.
    if (fs::is_directory(entry)) {
      if (auto r = remove_partial_downloads(it->path()); !r) return r;
    } else if (it->path().extension() == ".part") {
      // A file that someone else removed in the meantime counts as done.
      if (!fs::remove(it->path(), ec) && ec && ec != std::errc::no_such_file_or_directory) {
        return std::unexpected(core::app_error_from_io(ec));
      }
      ec.clear();
    }
  }
  if (ec) return std::unexpected(core::app_error_from_io(ec));
  return {};
}

core::Status init_updater(const state::UpdaterState& state, const FileLockTiming& timing) {
  const fs::path& dir = state.updates_dir();
  if (auto r = state::ensure_updater_dirs(dir); !r) return r;
  if (auto settings = state::load_update_settings_file(dir); !settings) return std::unexpected(settings.error());
  // Must run before the clean-up: the asset_path of the recovered state decides which entry
  // prune_downloads keeps.
  auto recovered = state::recover_update_state(dir, state.running_version(), timing);
  if (!recovered) return std::unexpected(recovered.error());
  if (auto r = remove_partial_downloads(dir / "downloads"); !r) return r;
  // Taken once, so the three age tests below measure against the same moment.
  const auto now = system_clock::now();
  if (auto r = empty_staging(dir / "staging", now); !r) return r;
  if (auto r = clean_rollback_storage(dir / "rollback", now); !r) return r;
  if (auto r = prune_downloads(dir / "downloads", recovered->asset_path, now); !r) return r;
  return prune_logs(dir / "logs");
}

void report_application_started(const state::UpdaterState& state) {
  const fs::path& dir = state.updates_dir();
  std::error_code ignored;
  // The rename fails when the awaited marker does not exist, and dropping that error is what makes
  // the call harmless when no helper waits.
  fs::rename(helper::start_awaited_marker_path(dir, state.running_version()),
             helper::started_marker_path(dir, state.running_version()), ignored);
}

}  // namespace zv::updater
