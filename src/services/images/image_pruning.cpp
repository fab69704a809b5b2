/*
 * Moves pictures that the reference text does not mention, and that are old enough, into a batch
 * folder named after the time of the run. The reference text is gathered once, then each picture
 * passes the link, kind, mention and age tests before it is renamed. Every rename, and the tidying
 * at the end, first asks for a data directory write; a refusal ends the run with the count so far.
 * The background task adds the wait, the directory lookup and the event.
 */
#include "services/images/image_pruning.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "config/data_dir_move.h"
#include "core/text/utf8.h"
#include "core/time.h"
#include "platform/app_handle.h"
#include "services/notes/picture_references.h"

namespace zv::services {
namespace fs = std::filesystem;
namespace chrono = std::chrono;

namespace {

// Splits the time into whole days and the seconds left over, in UTC. 90,061 s after the epoch is
// day 1 plus 3,661 s, so the name ends in "-010101". Two runs within one second share a name.
std::string batch_name(chrono::system_clock::time_point now) {
  const auto secs = chrono::floor<chrono::seconds>(now);
  const auto day = chrono::floor<chrono::days>(secs);
  const chrono::year_month_day ymd{day};
  const chrono::hh_mm_ss hms{secs - day};
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

// Empty subfolders do not count as content. An entry whose kind cannot be read counts as a file,
// so doubt keeps the folder.
bool holds_no_file(const fs::path& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec)) return false;
  }
  // A listing that broke off also ends the loop; it must answer false, because the caller deletes
  // the whole tree on true.
  return !ec;
}

}  // namespace

std::uint32_t prune_orphan_images(const config::AppPaths& paths, std::uint32_t days,
                                  chrono::system_clock::time_point now) {
  const fs::path images = paths.data_dir / "images";
  struct stat images_stat {};
  if (::stat(images.c_str(), &images_stat) != 0) return 0;

  const std::string references = picture_reference_text(paths.data_dir);
  // Without any text every picture would look unmentioned, so an empty result stops the run
  // instead of moving them all.
  if (core::trim_unicode_whitespace(references).empty()) return 0;

  // Widened to 64 bits before multiplying: in 32 bits the product would wrap from 49,711 days on.
  // 7 days give 604,800 s.
  const std::int64_t retention = static_cast<std::int64_t>(days == 0 ? 1 : days) * 86'400;
  const std::int64_t now_seconds = chrono::duration_cast<chrono::seconds>(now.time_since_epoch()).count();
  // Cutoff in nanoseconds since 1970; a subtraction below 1970 gives 1970.
  const chrono::nanoseconds cutoff =
      retention > now_seconds
          ? chrono::nanoseconds{0}
          : chrono::duration_cast<chrono::nanoseconds>(now.time_since_epoch()) - chrono::seconds{retention};
  // Only the name is fixed here; the folder is created with the first picture to be moved.
  const fs::path batch = paths.data_dir / ".zindle-trash" / "orphan-images" / batch_name(now);

  std::uint32_t moved = 0;
  std::error_code ec;
  fs::directory_iterator notes_it(images, ec);
  if (ec) return 0;
  for (; notes_it != fs::directory_iterator(); notes_it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    // A folder link is none of the store's: what it leads to (outside the data
    // directory, or another note's folder under a second name) is left alone.
    if (notes_it->is_symlink(kind_ec) || !notes_it->is_directory(kind_ec)) continue;
    const std::string folder = core::utf8_lossy(notes_it->path().filename().string());
    std::error_code list_ec;
    fs::directory_iterator files_it(notes_it->path(), list_ec);
    if (list_ec) continue;
    for (; files_it != fs::directory_iterator(); files_it.increment(list_ec)) {
      if (list_ec) break;
      if (!files_it->is_regular_file(kind_ec)) continue;
      const std::string name = core::utf8_lossy(files_it->path().filename().string());
      // A plain substring search that leans towards keeping: text holding "images/n1/a.png.bak"
      // also keeps "images/n1/a.png".
      if (references.find(fmt::format("images/{}/{}", folder, name)) != std::string::npos) continue;
      struct stat st {};
      if (::stat(files_it->path().c_str(), &st) != 0) continue;
      // As a Timestamp: a time past 2262 overflows a count of nanoseconds.
      const core::Timestamp modified =
          core::Timestamp(chrono::seconds{st.st_mtim.tv_sec}) + chrono::nanoseconds{st.st_mtim.tv_nsec};
      // The cutoff itself is old enough. With now at 1,000,000 s and 7 days it is 395,200 s: a
      // picture of that second goes, one of 395,201 s stays.
      if (modified > core::Timestamp(cutoff)) continue;
      // Built from the raw names, not the lossy text used for the search, so the file keeps its
      // exact name.
      const fs::path destination = batch / "images" / notes_it->path().filename() / files_it->path().filename();
      // A move of the data directory copies the picture where it stands; once
      // it has taken the folder away nothing more is moved here.
      auto write = config::begin_data_dir_write(paths.data_dir);
      if (!write) return moved;
      std::error_code move_ec;
      fs::create_directories(destination.parent_path(), move_ec);
      // This overwrites the error of the folder creation: a folder that could not be made shows as
      // a failed rename, and the picture stays uncounted where it was.
      fs::rename(files_it->path(), destination, move_ec);
      if (!move_ec) ++moved;
    }
  }

  auto tidy = config::begin_data_dir_write(paths.data_dir);
  if (!tidy) return moved;
  if (moved > 0) {
    std::error_code again_ec;
    for (fs::directory_iterator it(images, again_ec), end; !again_ec && it != end; it.increment(again_ec)) {
      std::error_code kind_ec;
      if (it->is_symlink(kind_ec) || !it->is_directory(kind_ec)) continue;
      // Takes every empty note folder, also one that was empty before this run. A folder that
      // cannot be examined stays.
      if (fs::is_empty(it->path(), kind_ec) && !kind_ec) fs::remove(it->path(), kind_ec);
    }
  } else {
    // A failed rename may have left newly made, empty batch folders. A batch that an earlier run
    // in the same second filled is kept.
    std::error_code batch_ec;
    if (fs::exists(batch, batch_ec) && holds_no_file(batch)) fs::remove_all(batch, batch_ec);
  }
  return moved;
}

void prune_images_task(platform::AppHandle& app, chrono::milliseconds delay,
                       const std::function<core::Result<config::AppPaths>()>& resolve) {
  std::this_thread::sleep_for(delay);
  auto paths = resolve ? resolve() : config::resolve_data_dir();
  if (!paths) return;
  // The default `now` is read at this call, so the retention counts from the end of the wait.
  const std::uint32_t moved = prune_orphan_images(*paths, kOrphanImageRetentionDays);
  if (moved > 0) app.emit_all("images-pruned", json::Value(moved));
}

}  // namespace zv::services
