#include "services/sync/run.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "config/data_dir_move.h"
#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/text/ascii.h"
#include "core/text/percent.h"
#include "core/text/utf8.h"
#include "services/notes/conflicts.h"
#include "services/notes/picture_references.h"
#include "services/notes/store.h"
#include "services/notes/text.h"
#include "services/sync/crypto.h"
#include "services/sync/files.h"
#include "services/sync/index.h"
#include "services/sync/manifest.h"
#include "services/sync/merge.h"
#include "services/sync/plan.h"
#include "services/sync/remote/cloud_store.h"
#include "services/sync/remote/webdav_store.h"
#include "services/todos/todo_records.h"

namespace zv::sync {

namespace {

namespace fs = std::filesystem;

bool is_image_object_path(std::string_view path) {
  const std::string lower = core::ascii_lower(path);
  for (std::string_view ext :
       {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".ico", ".tif", ".tiff", ".heic", ".heif", ".avif"}) {
    if (lower.ends_with(ext)) return true;
  }
  return false;
}

std::string object_path(std::string_view id) { return fmt::format("objects/{}.enc", id); }

// An object that arrived but cannot be used: it does not decrypt, is of
// another format, is not the content its name promises, or is larger than
// its entry says. That is one path's failure, not the run's.
bool is_damaged_object(const core::AppError& e) {
  return e.code == "syncDecryptFailed" || e.code == "syncObjectVersionUnsupported" || e.code == "syncObjectMismatch" ||
         e.code == "syncResponseInvalid";
}

// Why this build's own reader cannot read a whole record file from another
// device (a newer build's entry, for one), or none. Such a file does not go
// in place of the local one. The notes store would set the index aside and
// rebuild it from the note files, losing every title, pin, parent and
// format, and the run would then send that rebuilt index to every device;
// the todo store would refuse every command until a build wrote a list it
// reads; the desktop would read every tile's layer as the default, and its
// next change of a layer would send a file of that one entry. A damaged file
// (one the merge cannot take either) is not told here.
std::optional<std::string> unreadable_here(std::string_view path, std::string_view text,
                                           const RecordFileReader* readers) {
  if (path == "metadata.json") {
    if (auto read = services::parse_metadata_file(text); !read) return read.error().to_string();
  } else if (path == "todos.json") {
    if (auto read = services::parse_todo_file(text); !read) return read.error().to_string();
  } else if (readers != nullptr) {
    return readers->unreadable(path, text);
  }
  return std::nullopt;
}

// Why a record file is damaged (`side` is "本地" or "云端"): its bytes are
// not UTF-8 text, which no store here reads, or the merge could not take it
// as one side's version; or none.
std::optional<std::string> damaged_record_file(std::string_view path, const std::string& bytes, std::string_view side) {
  if (!core::is_valid_utf8(bytes)) return fmt::format("{} {} 不是 UTF-8 文本", side, path);
  return record_file_problem(path, bytes, side);
}

std::string unreadable_remote_text(std::string_view path, std::string_view problem, std::string_view step) {
  return fmt::format("云端的 {} 有本机读不了的条目（{}），没有{}；本机的版本保持原样", path, problem, step);
}

std::optional<std::string> read_text_file(const fs::path& data_dir, std::string_view rel) {
  auto file = synced_path(data_dir, rel);
  if (!file) return std::nullopt;
  auto bytes = core::read_regular_file(*file);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The lock that this process's writers of the file hold: the notes store's
// for the note files and its index, the file's own for the other files.
fs::path local_lock_target(const fs::path& data_dir, std::string_view rel) {
  if (rel.starts_with("notes/") || rel == "metadata.json") return data_dir / "metadata.json";
  return data_dir / fs::path(std::string(rel));
}

// Whether the local file is no longer what the first scan saw: another
// identity and another content, or a file where the scan saw none. A file
// removed since the scan counts as unchanged (a local deletion loses to a
// remote change anyway).
bool changed_since_scan(const fs::path& data_dir, const LocalScan& first, const SyncKeys& keys,
                        const std::string& rel) {
  auto file = synced_path(data_dir, rel);
  if (!file) return false;
  std::error_code ec;
  const auto status = fs::symlink_status(*file, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return false;
  auto seen = first.files.find(rel);
  if (seen == first.files.end()) return true;
  if (unchanged_by_identity(*file, seen->second, first.started_ns)) return false;
  // Another program may have put a pipe or a device there since the scan: it
  // is read at once as an unreadable file.
  auto content = core::read_regular_file(*file);
  return !content || sync_object_id(keys, *content) != seen->second.id;
}

// The note a stored picture belongs to: images/<note id>/<file>.
std::optional<std::string> note_of_picture(std::string_view rel) {
  if (!rel.starts_with("images/")) return std::nullopt;
  rel.remove_prefix(7);
  const auto slash = rel.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  return std::string(rel.substr(0, slash));
}

// A note file's category and name: notes/<name> or notes/<category>/<name>,
// the name ending in ".md".
struct NoteFile {
  std::string category;
  std::string file_name;
};
std::optional<NoteFile> note_file_of(std::string_view rel) {
  if (!rel.starts_with("notes/") || !rel.ends_with(".md")) return std::nullopt;
  rel.remove_prefix(6);
  const auto slash = rel.find('/');
  if (slash == std::string_view::npos) return NoteFile{"", std::string(rel)};
  if (rel.find('/', slash + 1) != std::string_view::npos) return std::nullopt;
  return NoteFile{std::string(rel.substr(0, slash)), std::string(rel.substr(slash + 1))};
}
std::string note_path_of(std::string_view category, std::string_view file_name) {
  return category.empty() ? fmt::format("notes/{}", file_name) : fmt::format("notes/{}/{}", category, file_name);
}

// The state of one run, dropped at its end.
class Run {
 public:
  Run(remote::RemoteStore& store, const SyncRequest& request) : store_(store), req_(request) {}

  // A run that ends in an error after files were downloaded records them in
  // the local index, with everything else as the last completed run left it:
  // the next run then knows they came from the server and are no edits of
  // this device's (which would otherwise be sent back over newer versions).
  core::Result<SyncReport> go() {
    auto result = run();
    if (!result && !downloaded_.empty()) {
      if (auto saved = save_progress(); !saved) {
        core::log_line(
            fmt::format("failed to record the downloads of a failed sync run: {}", core::to_string(saved.error())));
      }
    }
    return result;
  }

 private:
  // The run as its phases, in their fixed order. A phase that fails ends the run.
  core::Result<SyncReport> run() {
    const auto started = std::chrono::steady_clock::now();
    for (core::Status (Run::*phase)() :
         {&Run::prepare_keys, &Run::read_both_sides, &Run::download, &Run::merge_both_changed, &Run::keep_conflicts,
          &Run::delete_local, &Run::keep_unnamed_edits, &Run::keep_named_pictures, &Run::record_what_was_taken,
          &Run::gather_uploads, &Run::upload, &Run::mark_remote_deletions, &Run::collect_orphans, &Run::commit,
          &Run::save_index}) {
      if (auto done = (this->*phase)(); !done) return std::unexpected(done.error());
    }
    report_image_objects();
    return finish_report(started);
  }

  // The remote folders, the local index and the key set.
  core::Status prepare_keys() {
    if (auto r = store_.create_dir(""); !r) return r;
    if (auto r = remote::ensure_remote_dirs(store_, "objects"); !r) return r;
    index_ = load_local_index(req_.data_dir);
    remote_id_ = remote_identity(store_.root_url(), req_.config.account);
    bool set_up_here = false;
    auto keys = prepare_sync_key(
        store_, req_.passphrase, req_.config.kdf_iterations, &kdf_salt_,
        [&] {
          set_up_here = true;
          return may_create_kdf(index_, remote_id_);
        },
        &kdf_tag_);
    if (!keys) return std::unexpected(keys.error());
    if (set_up_here) {
      if (auto kept = escrow_still_holds_key(); !kept) return kept;
    }
    keys_ = *keys;
    if (!index_.kdf_salt.empty() && index_.kdf_salt != kdf_salt_) {
      // Another key set than the one this device synced with: the folder was
      // emptied and set up again, or holds another folder's data. What the
      // index recorded (ids under other keys, bases agreed with other data)
      // says nothing about it, so its files are neither deletions nor stale
      // versions here: both sides are joined as on a first run. Told only
      // for the folder the index belongs to (a folder chosen anew is expected
      // to hold other keys).
      const bool same_folder = index_.remote == remote_id_;
      index_ = LocalIndex{};
      if (same_folder) {
        report_.conflicts.push_back(
            {"kdf.json", "",
             "云端文件夹换了一套密钥（被清空后重新建立，或换成了别处的数据），已按首次同步合并两边，没有删除任何文件"});
      }
    }
    return {};
  }

  // The temporary files an earlier run left when it was killed mid-write
  // (none of this run's is made before its first scan) go, so that a file
  // no later run downloads again leaves none in the data folder for good.
  void remove_leftover_temps() {
    if (first_.leftover_temps.empty()) return;
    auto write = config::begin_data_dir_write(req_.data_dir);
    if (!write) return;
    for (const fs::path& temp : first_.leftover_temps) {
      std::error_code ec;
      fs::remove(temp, ec);
    }
  }

  // The first local scan, the manifest (checked against the replay floor)
  // and the plan; the names left out are reported.
  core::Status read_both_sides() {
    step(SyncPhase::scanning, 0, 0, "", "正在扫描本地文件…");
    // The object listing goes out as soon as the run will likely need it,
    // and is read (or dropped) when gather_uploads knows.
    if (orphan_listing_due(core::now_utc())) start_objects_listing();
    first_ = scan_local_files(req_.data_dir, req_.config.sync_images, keys_, index_, {}, std::nullopt, nullptr,
                              [this] { start_objects_listing(); });
    // The data directory moved elsewhere since this run started: the scan may
    // have met the move's removal of the old copies, which are no deletions.
    if (config::data_dir_moved_away(req_.data_dir)) return std::unexpected(config::data_dir_moved_error());
    remove_leftover_temps();
    leave_damaged_record_files();
    // The index's copy of the manifest stands for this remote and key set only.
    const bool same_remote = index_.remote == remote_id_ && index_.kdf_salt == kdf_salt_;
    // A server that gave kdf.json the very tag of a manifest gives other
    // files one tag too (its tags do not follow what a file holds): a read
    // conditional on that tag would find "unchanged" whatever another device
    // wrote since, so the manifest is read whole.
    const auto tag_of_kdf = [&](std::string_view tag) { return kdf_tag_ && !tag.empty() && *kdf_tag_ == tag; };
    const bool copy_usable = same_remote && !tag_of_kdf(index_.manifest_etag);
    auto remote = read_remote_manifest_since(store_, keys_, copy_usable ? &index_ : nullptr);
    if (!remote) return std::unexpected(remote.error());
    if (auto fresh = check_manifest_revision(index_, *remote, kdf_salt_); !fresh) return fresh;
    remote_ = std::move(*remote);
    // The version this device's last commit replaced had this very tag: the
    // server gives every version the same one, and a read conditional on it
    // would find "unchanged" whatever another device wrote since.
    tags_untracked_ = !remote_.from_copy && remote_.etag &&
                      (tag_of_kdf(*remote_.etag) || (same_remote && !index_.manifest_etag_replaced.empty() &&
                                                     *remote_.etag == index_.manifest_etag_replaced));
    manifest_ = remote_.manifest;
    remote_device_ = manifest_.device;
    // No revision of this key set is ever written or taken at or below what
    // this device last saw, also after the manifest went missing.
    floor_ = revision_floor(index_, kdf_salt_);
    if (!remote_.present && floor_ > 0) {
      // The manifest is gone while this device had synced with it: rebuilt
      // from the local files (nothing deleted), and marked for the others.
      manifest_.rebuilt = core::new_uuid_v4();
      report_.conflicts.push_back(
          {std::string(kManifestFile), "",
           fmt::format("云端清单不见了（本机上次同步时是第 {} 版），已按本机的文件重建，没有删除任何文件", floor_)});
    }
    // Another version of the very revision this device last wrote or read: a
    // server that did not keep to a write's condition let two devices commit
    // it at once, and the later write replaced the earlier. What this device
    // sent then may be missing from it, which is no deletion. (A manifest
    // rebuilt after it went missing can come back at that same revision; it
    // is taken in as a rebuild, and no write of another device is told.)
    const bool rebuilt = remote_.present && is_new_rebuild(index_, manifest_);
    const bool replaced = remote_.present && !remote_.from_copy && same_remote && index_.revision > 0 &&
                          remote_.manifest.revision == index_.revision && !index_.manifest_copy.empty() &&
                          manifest_json(remote_.manifest) != index_.manifest_copy && !rebuilt;
    if (replaced) {
      report_.conflicts.push_back(
          {std::string(kManifestFile), "",
           fmt::format(
               "云端清单的第 {} 版被另一台设备同时写入的版本替换了，已保留并重新上传本机的文件，没有删除任何文件",
               index_.revision)});
    }
    lost_history_ = (replaced || rebuilt) && !index_.files.empty();
    plan_ = plan_sync(first_, index_, manifest_, req_.config.sync_images, lost_history_);
    if (!plan_.uploads.empty() || !plan_.delete_remote.empty()) start_objects_listing();

    // Files left out for their names are reported once, the run they are first met.
    const std::set<std::string> reported(index_.skipped_names.begin(), index_.skipped_names.end());
    for (const auto& [path, reason] : first_.skipped) {
      if (!reported.contains(path)) report_.conflicts.push_back({path, "", reason});
    }
    // So are the other devices' entries this build cannot use; they stay on the server as they are.
    for (const auto& [path, e] : manifest_.refused) {
      if (e.is_live() && !reported.contains(path)) {
        report_.conflicts.push_back({path, "", "这个文件名在本机无法使用，已跳过；它在云端保持原样，其他文件照常同步"});
      }
    }
    merge_base_ = index_.merge_base;
    fetch_total_ = plan_.downloads.size() + plan_.merges.size() + plan_.conflicts.size();
    return {};
  }

  // A record file changed here that is damaged (cut short by a crash,
  // edited by hand into something else or saved in another encoding) is
  // left alone on both sides, as an unreadable file is: sent, it would
  // replace the other devices' good copies, which their stores could then
  // not read or no merge join with theirs. It is reported at every run until
  // it is mended, and syncs on from there.
  void leave_damaged_record_files() {
    for (const auto& [path, e] : first_.files) {
      if (!is_mergeable_path(path)) continue;
      if (auto known = index_.files.find(path); known != index_.files.end() && known->second.id == e.id) continue;
      auto text = read_text_file(req_.data_dir, path);
      if (!text) continue;
      auto problem = damaged_record_file(path, *text, "本地");
      if (!problem) continue;
      first_.unreadable.insert(path);
      report_.conflicts.push_back(
          {path, "", fmt::format("本机的 {} 已损坏（{}），没有同步；云端和其他设备上的版本保持原样", path, *problem)});
    }
  }

  // The files only the server changed replace the local ones. Up to a
  // window of them is written beside its target before the first is put in
  // place, so that the disk takes their writes together; while one batch is
  // flushed to the disk on a thread of its own, the next is fetched. Each is
  // still compared with the first scan, under its lock, just before its
  // rename, and the renames keep the plan's order.
  core::Status download() {
    for (const PlanEntry& d : plan_.downloads) prefetch(d.path, d.remote_id);
    std::vector<StagedDownload> staged;
    std::uint64_t staged_bytes = 0;
    bool before_pictures = true;
    for (const PlanEntry& d : plan_.downloads) {
      if (before_pictures && is_image_path(d.path)) {
        // The notes and record files come first: they are in place and
        // recorded before the pictures, which take longest, so that a run
        // ended among those has the next one know every note it brought.
        before_pictures = false;
        if (auto placed = place_flushed(); !placed) return placed;
        if (auto placed = put_in_place(staged); !placed) return placed;
        staged_bytes = 0;
        if (!downloaded_.empty()) {
          if (auto saved = save_progress(); !saved) return saved;
        }
      }
      step(SyncPhase::downloading, ++fetched_, fetch_total_, d.path, "下载 " + sync_path_label(d.path));
      auto content = fetch(d.path, d.remote_id, "云端缺少这份文件的内容（可能被网盘清理），已跳过");
      if (!content) {
        // What was fetched before the failure is in place, as it would be one by one.
        if (auto placed = place_flushed(); !placed) return placed;
        if (auto placed = put_in_place(staged); !placed) return placed;
        return std::unexpected(content.error());
      }
      if (!*content) continue;
      report_.bytes_down += (*content)->size();
      // A record file that another device sent damaged (a build that did not
      // hold it back) does not replace the copy here, which then stays off
      // the server this run; a change here is merged with it, and sent.
      if (is_mergeable_path(d.path)) {
        if (auto problem = damaged_record_file(d.path, **content, "云端")) {
          report_.conflicts.push_back(
              {d.path, "", fmt::format("云端的 {} 已损坏（{}），没有下载；本机的版本保持原样", d.path, *problem)});
          missing_.insert(d.path);
          continue;
        }
        if (auto problem = unreadable_here(d.path, core::utf8_lossy(**content), req_.readers.get())) {
          report_.conflicts.push_back({d.path, "", unreadable_remote_text(d.path, *problem, "下载")});
          missing_.insert(d.path);
          continue;
        }
      }
      const fs::path temp = synced_temp_path(req_.data_dir, d.path);
      auto same_temp = [&](const StagedDownload& s) { return s.temp == temp; };
      if (std::ranges::any_of(staged, same_temp) || std::ranges::any_of(flushing_, same_temp)) {
        // A path that shares its temporary file with an earlier one waits until that one is in place.
        if (auto placed = place_flushed(); !placed) return placed;
        if (auto placed = put_in_place(staged); !placed) return placed;
        staged_bytes = 0;
      } else if (staged.size() >= remote::kTransferWindow || staged_bytes >= kStagedBytes) {
        if (auto placed = place_flushed(); !placed) return placed;
        start_flush(std::move(staged));
        staged.clear();
        staged_bytes = 0;
      }
      staged_bytes += (*content)->size();
      StagedFile file(req_.data_dir, d.path, **content);
      staged.push_back(StagedDownload{&d, std::move(**content), temp, std::move(file)});
    }
    if (auto placed = place_flushed(); !placed) return placed;
    return put_in_place(staged);
  }

  // The most bytes of downloads staged in one batch (two batches are held at once).
  static constexpr std::uint64_t kStagedBytes = std::uint64_t{8} << 20;

  struct StagedDownload {
    const PlanEntry* entry;
    std::string content;
    fs::path temp;
    StagedFile file;
  };

  // The batch's bytes go to the disk on a thread of their own; without a
  // thread they are flushed when put in place.
  void start_flush(std::vector<StagedDownload> batch) {
    flushing_ = std::move(batch);
    try {
      flushed_ = std::async(std::launch::async, [this] {
        for (StagedDownload& s : flushing_) s.file.flush();
      });
    } catch (const std::system_error&) {
    }
  }

  // The batch handed to start_flush in place, once flushed.
  core::Status place_flushed() {
    if (flushed_.valid()) flushed_.get();
    return put_in_place(flushing_);
  }

  // The staged downloads in place, in plan order; the list is emptied.
  core::Status put_in_place(std::vector<StagedDownload>& staged) {
    std::vector<StagedDownload> batch = std::move(staged);
    staged.clear();
    for (StagedDownload& s : batch) {
      const PlanEntry& d = *s.entry;
      // Writers of this process wait until the file is replaced; an edit made
      // since the scan (an autosave, another program) makes both sides changed.
      core::TargetLock guard(local_lock_target(req_.data_dir, d.path));
      if (changed_since_scan(req_.data_dir, first_, keys_, d.path)) {
        if (auto r = both_changed(d.path, s.content, true); !r) return r;
        if (auto r = took_remote(d.path, d.remote_id, s.content); !r) return r;
        continue;
      }
      if (auto w = s.file.put_in_place(); !w) {
        // A folder or file of the same name here blocks only this path.
        if (w.error().code != kSyncPathBlocked) return w;
        report_.conflicts.push_back({d.path, "", w.error().message + "，已跳过"});
        missing_.insert(d.path);
        continue;
      }
      rewritten_.insert(d.path);
      ++report_.downloaded;
      // The time is left unknown, so that the next scan hashes the file again.
      downloaded_[d.path] = IndexEntry{d.remote_id, s.content.size(), 0};
      // The downloaded text is what both sides now agree on.
      if (is_mergeable_path(d.path) && core::is_valid_utf8(s.content)) {
        merge_base_[d.path] = s.content;
        downloaded_base_[d.path] = s.content;
        // Recorded at once, as a merged one is (took_remote).
        if (auto saved = save_progress(); !saved) return saved;
      }
    }
    return {};
  }

  // The remote version of a path that this run merged or kept both of: when
  // the run fails later, the index records it as the version both sides
  // agreed on, so that the next run sends the result instead of merging or
  // keeping both once more (which would add every copy a second time). That
  // of a record file is recorded at once: a run ended before its own end (a
  // kill, the power gone) would otherwise leave the merged file without the
  // base it was merged from, and the next merge would take an entry that
  // another device removed since for one added here.
  core::Status took_remote(const std::string& path, const std::string& remote_id, const std::string& content) {
    merged_or_kept_ = true;
    downloaded_[path] = IndexEntry{remote_id, content.size(), 0};
    if (!is_mergeable_path(path) || !core::is_valid_utf8(content)) return {};
    downloaded_base_[path] = content;
    return save_progress();
  }

  // The record files both sides changed are merged entry by entry.
  core::Status merge_both_changed() {
    for (const PlanEntry& m : plan_.merges) prefetch(m.path, m.remote_id);
    for (const PlanEntry& m : plan_.merges) {
      step(SyncPhase::merging, ++fetched_, fetch_total_, m.path, "合并 " + sync_path_label(m.path));
      auto content = fetch(m.path, m.remote_id, "云端缺少这份文件的内容，已跳过合并");
      if (!content) return std::unexpected(content.error());
      if (!*content) continue;
      report_.bytes_down += (*content)->size();
      core::TargetLock guard(local_lock_target(req_.data_dir, m.path));
      if (auto r = merge(m.path, **content); !r) return r;
      if (missing_.contains(m.path)) continue;
      if (auto r = took_remote(m.path, m.remote_id, **content); !r) return r;
    }
    return {};
  }

  // The other files both sides changed keep both versions.
  core::Status keep_conflicts() {
    for (const PlanConflict& c : plan_.conflicts) prefetch(c.path, c.remote_id);
    for (const PlanConflict& c : plan_.conflicts) {
      step(SyncPhase::merging, ++fetched_, fetch_total_, c.path, "保留两份 " + sync_path_label(c.path));
      // The change here is held back with the version it would replace
      // missing, which is told (sent, it would replace that version on the
      // device that still holds it).
      auto content =
          fetch(c.path, c.remote_id, "云端缺少这份文件另一台设备的版本（可能被网盘清理），本机的改动暂未上传");
      if (!content) return std::unexpected(content.error());
      if (!*content) continue;
      report_.bytes_down += (*content)->size();
      core::TargetLock guard(local_lock_target(req_.data_dir, c.path));
      if (auto k = keep_both(c.path, **content, c.local_newer); !k) return k;
      if (auto r = took_remote(c.path, c.remote_id, **content); !r) return r;
    }
    return {};
  }

  // The files another device deleted go to the sync trash. A note that the
  // index here still lists keeps its file and pictures, which are sent
  // again: another device deleted it while this one changed it (the change
  // beat the deletion), or it came back from the trash here after its
  // deletion was synced (with the older time it had when it was deleted).
  // So does a picture that a note here names, once the note files deleted
  // with it have gone: one copied from the deleted note into another keeps
  // the deleted note's path, and the other device deleted it with that note
  // before it knew of the copy.
  core::Status delete_local() {
    std::set<std::string> listed_notes;
    if (std::ranges::any_of(plan_.delete_local, [](const std::string& p) { return note_of_picture(p).has_value(); })) {
      // An index that cannot be read keeps no picture back, as before.
      if (auto notes = services::load_metadata_shared({{}, req_.data_dir})) {
        for (const services::NoteMetadata& m : **notes) listed_notes.insert(m.id);
      }
    }
    // The note files that metadata.json names (a missing or unreadable index
    // keeps no file back: nothing is rebuilt from the files for this).
    services::MetadataFile named;
    if (std::ranges::any_of(plan_.delete_local, [](const std::string& p) { return note_file_of(p).has_value(); })) {
      if (auto text = read_text_file(req_.data_dir, "metadata.json")) {
        if (auto parsed = services::parse_metadata_file(*text)) named = std::move(*parsed);
      }
    }
    std::vector<const std::string*> pictures;
    for (const std::string& path : plan_.delete_local) {
      if (auto note = note_of_picture(path)) {
        if (!listed_notes.contains(*note)) pictures.push_back(&path);
        continue;
      }
      if (auto file = note_file_of(path);
          file && services::note_naming_file(named.notes, file->category, file->file_name)) {
        continue;
      }
      if (auto gone = delete_local_file(path); !gone) return gone;
    }
    if (pictures.empty()) return {};
    const std::string shown = services::shown_picture_reference_text(req_.data_dir);
    for (const std::string* path : pictures) {
      if (shown.find(*path) != std::string::npos) continue;
      if (auto gone = delete_local_file(*path); !gone) return gone;
    }
    return {};
  }

  // One file another device deleted into the sync trash, unless it was
  // edited since the scan: a local edit beats the remote deletion, and the
  // file stays and is uploaded.
  core::Status delete_local_file(const std::string& path) {
    core::TargetLock guard(local_lock_target(req_.data_dir, path));
    if (changed_since_scan(req_.data_dir, first_, keys_, path)) return {};
    if (auto b = backup_local_file(req_.data_dir, path); !b) return b;
    rewritten_.insert(path);
    ++report_.deleted_local;
    return {};
  }

  // A picture deleted here that a note now names is taken back from the
  // server instead of being deleted there: a note that came from another
  // device in this run (or was edited there) shows a picture copied from a
  // note deleted here, under that note's path. It stays while a note names it.
  core::Status keep_named_pictures() {
    std::vector<std::string> pictures;
    for (const std::string& path : plan_.delete_remote) {
      if (note_of_picture(path)) pictures.push_back(path);
    }
    if (pictures.empty()) return {};
    const std::string shown = services::shown_picture_reference_text(req_.data_dir);
    std::set<std::string> kept;
    for (const std::string& path : pictures) {
      if (shown.find(path) == std::string::npos) continue;
      auto entry = manifest_.files.find(path);
      if (entry == manifest_.files.end() || !entry->second.is_live()) continue;
      const std::string id = entry->second.id;
      // Without its object nothing can be taken back, and the deletion goes ahead.
      auto content = fetch(path, id, std::nullopt);
      if (!content) return std::unexpected(content.error());
      if (!*content) continue;
      report_.bytes_down += (*content)->size();
      core::TargetLock guard(local_lock_target(req_.data_dir, path));
      // A file put there since the scan is sent as this device's own.
      if (!changed_since_scan(req_.data_dir, first_, keys_, path)) {
        if (auto w = write_synced_file(req_.data_dir, path, **content); !w) {
          if (w.error().code != kSyncPathBlocked) return w;
          report_.conflicts.push_back({path, "", w.error().message + "，已跳过"});
          continue;
        }
        rewritten_.insert(path);
        ++report_.downloaded;
        downloaded_[path] = IndexEntry{id, (*content)->size(), 0};
      }
      kept.insert(path);
    }
    std::erase_if(plan_.delete_remote, [&](const std::string& p) { return kept.contains(p); });
    return {};
  }

  // The index as the last completed run left it, with what this run took
  // from the server so far.
  core::Status save_progress() {
    LocalIndex progress = index_;
    for (auto& [path, entry] : downloaded_) progress.files[path] = entry;
    for (auto& [path, text] : downloaded_base_) progress.merge_base[path] = text;
    if (auto saved = save_local_index(req_.data_dir, progress); !saved) return saved;
    progress_saved_ = true;
    return {};
  }

  // What was downloaded, merged or kept both is recorded before the
  // uploads, as a run that fails records it: a run whose process ends before
  // its own end (a kill, a crash, the power gone) then leaves the next one to
  // send the result too, instead of merging or keeping both once more, and
  // to take another device's later deletion of a note it brought.
  core::Status record_what_was_taken() {
    if (!merged_or_kept_ && downloaded_.empty()) return {};
    return save_progress();
  }

  // The second scan (of what this run rewrote) and what it leaves to upload;
  // the objects are listed when the run needs them.
  core::Status gather_uploads() {
    step(SyncPhase::scanning, 0, 0, "", "正在整理要上传的内容…");
    const bool images = req_.config.sync_images;
    second_ = scan_local_files(req_.data_dir, images, keys_, index_, rewritten_, std::nullopt, &first_);
    upload_set_.insert(plan_.uploads.begin(), plan_.uploads.end());
    upload_set_.insert(merged_paths_.begin(), merged_paths_.end());
    for (const auto& [path, e] : second_.files) {
      auto it = manifest_.files.find(path);
      if (it == manifest_.files.end() || !it->second.is_live() || it->second.id != e.id) upload_set_.insert(path);
    }
    // Paths whose object was missing keep their older local version off the server this run.
    for (const std::string& path : missing_) upload_set_.erase(path);
    // Paths the plan leaves alone are not uploaded either.
    std::erase_if(upload_set_, [&](const std::string& p) {
      return !is_syncable_path(p, images) || first_.unreadable.contains(p) || second_.unreadable.contains(p);
    });

    // The objects are listed only for a run that uploads, deletes or looks
    // for orphans (once per grace period: an orphan waits that long anyway).
    now_ = core::now_utc();
    list_objects_ =
        !upload_set_.empty() || !plan_.delete_remote.empty() || !moved_away_.empty() || orphan_listing_due(now_);
    if (!list_objects_) objects_listing_.reset();  // started ahead and not needed: its answer is dropped
    if (list_objects_) {
      start_objects_listing();
      auto listed = take_remote_objects(*objects_listing_);
      objects_listing_.reset();
      if (!listed) return std::unexpected(listed.error());
      for (const RemoteObject& o : *listed) {
        remote_objects_[o.id] = o.modified;
        if (o.size) listed_sizes_[o.id] = *o.size;
      }
      for (const auto& [id, t] : remote_objects_) known_ids_.insert(id);
    }
    return {};
  }

  // Whether the object listed under the id is as long as one holding this
  // many plain bytes is. A server that does not write uploads atomically can
  // keep the part of a broken-off one under its full name, which no device
  // could decrypt: such an object counts as not there, and is sent again. A
  // listing that gave no size is taken at its word.
  bool listed_whole(const std::string& id, std::uint64_t plain_size) const {
    auto listed = listed_sizes_.find(id);
    return listed == listed_sizes_.end() || listed->second == plain_size + kObjectOverhead;
  }

  // Whether orphans are looked for: once per grace period, an orphan waits that long anyway.
  bool orphan_listing_due(core::Timestamp now) const {
    const auto listed_at = core::parse_rfc3339(index_.objects_listed_at);
    return !listed_at || now - *listed_at >= kOrphanGrace || *listed_at > now;
  }
  void start_objects_listing() {
    if (!objects_listing_) objects_listing_ = start_remote_objects_listing(store_);
  }

  // Each changed file is sent as an object (unless the server holds it whole) and
  // named in the manifest.
  core::Status upload() {
    const std::uint64_t total = upload_set_.size();
    std::uint64_t k = 0;
    for (const std::string& path : upload_set_) {
      auto scanned = second_.files.find(path);
      if (scanned == second_.files.end()) continue;
      step(SyncPhase::uploading, ++k, total, path, "上传 " + sync_path_label(path));
      // The bytes read here are the ones named, sized, sent and recorded.
      auto file = synced_path(req_.data_dir, path);
      if (!file) return std::unexpected(file.error());
      auto content = core::read_regular_file(*file);
      if (!content) return std::unexpected(content.error());
      ScanEntry& entry = scanned->second;
      entry.id = sync_object_id(keys_, *content);
      entry.size = content->size();
      if (known_ids_.contains(entry.id) && listed_whole(entry.id, entry.size)) {
        ++report_.skipped_objects;
      } else {
        auto object = encrypt_sync_object(keys_, *content);
        if (!object) return std::unexpected(object.error());
        const std::uint64_t object_size = object->size();
        // Sent while the next files are read; a failure ends the run all the same.
        if (auto up = store_.queue_upload(object_path(entry.id), std::move(*object)); !up) return up;
        report_.bytes_up += object_size;
        known_ids_.insert(entry.id);
        listed_sizes_.erase(entry.id);  // the server now holds what was sent
        remote_objects_.emplace(entry.id, std::nullopt);
        ++report_.uploaded;
      }
      set_live_entry(manifest_, path, entry.id, entry.size, entry.mtime_ms);
      own_changes_.insert(path);
      if (is_mergeable_path(path) && core::is_valid_utf8(*content)) merge_base_[path] = *content;
    }
    return store_.finish_uploads();
  }

  // The local deletions, and the old paths of notes kept as their own, become
  // deletion records.
  core::Status mark_remote_deletions() {
    for (const std::string& path : plan_.delete_remote) {
      set_deletion_record(manifest_, path, now_, req_.config.device_name);
      own_changes_.insert(path);
      ++report_.deleted_remote;
    }
    for (const std::string& path : moved_away_) {
      if (auto it = manifest_.files.find(path); it == manifest_.files.end() || !it->second.is_live()) continue;
      set_deletion_record(manifest_, path, now_, req_.config.device_name);
      own_changes_.insert(path);
      ++report_.deleted_remote;
    }
    return {};
  }

  // Old deletion records are pruned; objects no entry names are orphans,
  // removed once they stayed so for the grace period.
  core::Status collect_orphans() {
    step(SyncPhase::cleanup, 0, 0, "", "正在清理云端旧数据…");
    prune_deletion_records(manifest_.files, now_);
    std::set<std::string> referenced;
    for (const auto* files : {&manifest_.files, &manifest_.refused}) {
      for (const auto& [path, e] : *files) {
        if (e.is_live() && !e.id.empty()) referenced.insert(e.id);
      }
    }
    // Without a listing the orphans the last listing saw stay what is known.
    if (list_objects_) {
      for (const std::string& id : known_ids_) {
        if (!referenced.contains(id)) orphans_.insert(id);
      }
      remove_orphans(orphans_, index_, remote_objects_, now_);
    } else {
      orphans_.insert(index_.orphans_seen.begin(), index_.orphans_seen.end());
    }
    return {};
  }

  // A run that changed anything writes the manifest (above the floor).
  core::Status commit() {
    const bool changed = report_.uploaded || report_.skipped_objects || report_.downloaded || report_.deleted_local ||
                         report_.deleted_remote || report_.merged || !report_.conflicts.empty();
    revision_ = std::max(remote_.manifest.revision, floor_);
    // The manifest the server holds at the end of the run, and its tag.
    held_ = remote_;
    if (!changed) return {};
    manifest_.revision = std::max(manifest_.revision, floor_);
    set_manifest_header(manifest_, now_, req_.config.device_name);
    RemoteManifest written;
    auto committed = commit_manifest(store_, keys_, manifest_, remote_, own_changes_, &written, &index_, floor_);
    if (!committed) return std::unexpected(committed.error());
    revision_ = *committed;
    held_ = std::move(written);
    return {};
  }

  // The local index as this completed run leaves it, written when it differs.
  core::Status save_index() {
    LocalIndex next;
    next.device = req_.config.device_name;
    next.scanned_at_ns = first_.started_ns;
    for (const auto& [path, e] : second_.files) {
      next.files[path] = IndexEntry{e.id, e.size, e.mtime_ms, e.mtime_ns, e.inode};
    }
    // What could not be read keeps what the last run knew of it, to be read
    // when it can be: a file the plan left alone was not synced, even when
    // the second scan could read it.
    for (const LocalScan* scan : {&first_, &second_}) {
      for (const std::string& path : scan->unreadable) {
        next.files.erase(path);
        if (auto it = index_.files.find(path); it != index_.files.end()) {
          next.files[path] = IndexEntry{it->second.id, it->second.size, it->second.mtime_ms};
        }
      }
    }
    // Nor is a local file whose remote version could not be had (its object
    // missing or damaged): the two sides did not agree on it. A change here
    // then stays a change, to be merged with or kept beside the next remote
    // version instead of being replaced by it.
    for (const std::string& path : missing_) {
      auto here = next.files.find(path);
      if (here == next.files.end()) continue;
      if (auto it = index_.files.find(path); it != index_.files.end()) {
        here->second = IndexEntry{it->second.id, it->second.size, it->second.mtime_ms};
      } else {
        next.files.erase(here);
      }
    }
    agree_on_held_record_files();
    next.merge_base = merge_base_;
    for (const auto& [path, reason] : first_.skipped) next.skipped_names.push_back(path);
    for (const auto& [path, e] : manifest_.refused) {
      if (e.is_live()) next.skipped_names.push_back(path);
    }
    next.orphans_seen.assign(orphans_.begin(), orphans_.end());
    next.revision = revision_;
    next.kdf_salt = kdf_salt_;
    next.remote = remote_id_;
    next.rebuilt_seen = manifest_.rebuilt;
    next.rebuilt_before = index_.rebuilt_before;
    if (!index_.rebuilt_seen.empty() && index_.rebuilt_seen != manifest_.rebuilt &&
        std::ranges::find(next.rebuilt_before, index_.rebuilt_seen) == next.rebuilt_before.end()) {
      next.rebuilt_before.push_back(index_.rebuilt_seen);
    }
    // The copy is kept also without a tag: it tells this version apart from another of the same revision.
    if (held_.present) {
      next.manifest_etag = held_.etag.value_or("");
      if (held_.replaced_etag && !held_.etag) {
        next.manifest_etag_replaced = *held_.replaced_etag;
      } else if (tags_untracked_ && !held_.replaced_etag) {
        next.manifest_etag.clear();
        next.manifest_etag_replaced = index_.manifest_etag_replaced;
      }
      next.manifest_copy = held_.from_copy ? index_.manifest_copy : manifest_json(held_.manifest);
    }
    next.objects_listed_at = list_objects_ ? format_sync_time(now_) : index_.objects_listed_at;
    // A run that found everything as the last one left it keeps that index
    // (its older scan time only makes the next scan read more, never less).
    next.scanned_at_ns = index_.scanned_at_ns;
    if (next == index_ && !progress_saved_) return {};
    next.scanned_at_ns = first_.started_ns;
    return save_local_index(req_.data_dir, next);
  }

  // A record file that both sides hold alike, in another version than the
  // last completed run recorded, is what they now agree on: the base of the
  // next merge. So it is when both made the same change, and when a run's
  // commit landed but the run failed before its index was saved (the answer
  // lost, the process ended): the next run finds the merged file on both
  // sides, and an older base would count the changes it took in as changed
  // anew here, each a conflict copy once the other side changes that entry.
  void agree_on_held_record_files() {
    for (const auto& [path, e] : second_.files) {
      if (!is_mergeable_path(path)) continue;
      auto held = manifest_.files.find(path);
      if (held == manifest_.files.end() || !held->second.is_live() || held->second.id != e.id) continue;
      if (auto known = index_.files.find(path); known != index_.files.end() && known->second.id == e.id) continue;
      auto text = read_text_file(req_.data_dir, path);
      if (!text || !core::is_valid_utf8(*text) || sync_object_id(keys_, *text) != e.id) continue;
      merge_base_[path] = std::move(*text);
    }
  }

  // The server is told which objects hold images; a failure is only written.
  void report_image_objects() {
    std::vector<std::string> images_ids;
    for (const auto& [path, e] : manifest_.files) {
      if (images_ids.size() >= 5000) break;
      if (e.is_live() && is_image_object_path(path)) images_ids.push_back(e.id);
    }
    if (images_ids.empty()) return;
    if (auto r = store_.report_image_objects(images_ids); !r) {
      core::log_line(fmt::format("report image objects failed: {} {}", r.error().code, r.error().message));
    }
  }

  // The report, with the run's end and length, and the last progress event.
  SyncReport finish_report(std::chrono::steady_clock::time_point started) {
    report_.finished_at = format_sync_time(core::now_utc());
    report_.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    step(SyncPhase::done, 1, 1, "", "同步完成：" + sync_summary_text(report_));
    return report_;
  }

  // A record file changed on both sides, merged entry by entry with the
  // remote version; when the merge fails both versions are kept. The caller
  // holds the file's lock.
  core::Status merge(const std::string& path, const std::string& remote) {
    // A whole remote version this build cannot read is neither taken in nor
    // sent over: the local file stays as it is and off the server this run.
    // A damaged one goes on to the merge, which fails: both are kept and the
    // local version is sent, which mends the server.
    const std::string remote_text = core::utf8_lossy(remote);
    if (!record_file_problem(path, remote_text, "云端")) {
      if (auto problem = unreadable_here(path, remote_text, req_.readers.get())) {
        report_.conflicts.push_back({path, "", unreadable_remote_text(path, *problem, "合并")});
        missing_.insert(path);
        return {};
      }
    }
    const std::string local = core::utf8_lossy(read_text_file(req_.data_dir, path).value_or(""));
    if (path == "metadata.json") {
      meta_local_ = local;
      meta_remote_ = remote_text;
      local_formats_.reset();
      remote_formats_.reset();
    }
    // A manifest rebuilt without history may lack entries only because the
    // device that rebuilt it never had them: against it nothing the base
    // holds counts as removed, and the two sides are joined.
    std::optional<std::string> base;
    if (auto it = merge_base_.find(path); it != merge_base_.end() && !lost_history_) base = it->second;
    auto merged = merge_structured_file(path, base, local, remote_text);
    if (!merged) {
      return keep_both_versions(req_.data_dir, path, remote, true, merged.error(), report_.conflicts, rewritten_);
    }
    if (auto w = write_synced_file(req_.data_dir, path, merged->text); !w) return w;
    rewritten_.insert(path);
    merge_base_[path] = merged->text;
    merged_paths_.insert(path);
    ++report_.merged;
    for (const std::string& key : merged->undecided) {
      report_.conflicts.push_back({path, "", fmt::format("条目 {} 两边都改过且无法自动裁决，已保留本机版本", key)});
    }
    return {};
  }

  // A rename on one device and an edit on the other: the merged index names
  // the renamed file, and the edited one under the old name is named by no
  // entry. Every note file that the index named before the merge (here or on
  // the server) and that the merged index names no more goes to the sync
  // trash; when its text differs from what the last run agreed on for that
  // note (under the name the note had then), it first becomes a note of its
  // own, titled with the device that wrote the edit. A file that only a
  // rename made (a category renamed on both devices, or renamed on one while
  // the note was edited on the other) thus leaves no copy.
  core::Status keep_unnamed_edits() {
    if (!merged_paths_.contains("metadata.json")) return {};
    core::TargetLock guard(local_lock_target(req_.data_dir, "metadata.json"));
    const config::AppPaths paths{{}, req_.data_dir};
    auto merged = services::load_metadata_shared(paths);
    if (!merged) return std::unexpected(merged.error());
    std::map<std::string, services::NoteMetadata> named_before;  // path -> entry; the local one wins
    for (const std::string* text : {&meta_remote_, &meta_local_}) {
      auto parsed = services::parse_metadata_file(*text);
      if (!parsed) continue;
      for (services::NoteMetadata& m : parsed->notes)
        named_before[note_path_of(m.category, m.file_name)] = std::move(m);
    }
    // Where each note's file was when the last run agreed on the index.
    std::map<std::string, std::string> agreed_path;  // note id -> path
    if (auto it = index_.merge_base.find("metadata.json"); it != index_.merge_base.end()) {
      if (auto agreed = services::parse_metadata_file(it->second)) {
        for (const services::NoteMetadata& m : agreed->notes) agreed_path[m.id] = note_path_of(m.category, m.file_name);
      }
    }
    auto agreed_id = [&](const std::string& path) -> const std::string* {
      auto it = index_.files.find(path);
      return it == index_.files.end() ? nullptr : &it->second.id;
    };
    for (const auto& [path, entry] : named_before) {
      if (services::note_naming_file(**merged, entry.category, entry.file_name)) continue;
      auto file = synced_path(req_.data_dir, path);
      if (!file) continue;
      auto content = core::read_regular_file(*file);
      if (!content) continue;
      const std::string id = sync_object_id(keys_, *content);
      const std::string* base = agreed_id(path);
      const std::string* before_rename = nullptr;
      if (auto it = agreed_path.find(entry.id); it != agreed_path.end()) before_rename = agreed_id(it->second);
      const bool edited = (base == nullptr || *base != id) && (before_rename == nullptr || *before_rename != id);
      if (edited) {
        auto scanned = first_.files.find(path);
        const bool edited_here = scanned != first_.files.end() && (base == nullptr || scanned->second.id != *base);
        const std::string device = edited_here ? req_.config.device_name : remote_device_;
        auto added = services::add_note_version(
            paths, {fmt::format("{}（{}）", entry.title, device.empty() ? "另一版本" : device), entry.category,
                    entry.format, *content});
        if (!added) return std::unexpected(added.error());
        report_.conflicts.push_back({path, note_path_of(added->category, added->file_name),
                                     edited_here ? "这篇笔记在另一台设备上改了名或移动了，这里的改动已另存为一篇笔记"
                                                 : "这篇笔记在这里改了名或移动了，另一台设备的改动已另存为一篇笔记"});
      }
      if (auto b = backup_local_file(req_.data_dir, path); !b) return b;
      rewritten_.insert(path);
      moved_away_.insert(path);
    }
    return {};
  }

  // Any other file changed on both sides: both versions survive. The other
  // version of a note becomes a note of its own in the list (and so travels
  // to the other devices); that of any other file goes to the conflict
  // archive. The caller holds the file's lock.
  core::Status keep_both(const std::string& path, const std::string& remote, bool local_newer) {
    constexpr std::string_view reason = "云端与本地都改过这份文件";
    const auto note = note_file_of(path);
    if (!note)
      return keep_both_versions(req_.data_dir, path, remote, local_newer, reason, report_.conflicts, rewritten_);
    auto file = synced_path(req_.data_dir, path);
    if (!file) return std::unexpected(file.error());
    std::optional<std::string> local;
    if (auto read = core::read_regular_file(*file)) local = std::move(*read);
    // A local file that cannot be read stays; the remote version is the copy.
    if (!local) local_newer = true;
    const config::AppPaths paths{{}, req_.data_dir};
    auto notes = services::load_metadata_shared(paths);
    if (!notes) return std::unexpected(notes.error());
    const services::NoteMetadata* entry = services::note_naming_file(**notes, note->category, note->file_name);
    const std::string kept_format = entry ? entry->format : services::default_note_format();
    // One side turned the note into the other format (rich text, Markdown):
    // the file keeps the text of the side whose format the merged index gave
    // the note, and the copy holds the other text in the format that side
    // gave it, so that neither is shown as text of the other kind.
    const std::optional<std::string> local_format =
        entry ? side_format(meta_local_, local_formats_, entry->id) : std::nullopt;
    const std::optional<std::string> remote_format =
        entry ? side_format(meta_remote_, remote_formats_, entry->id) : std::nullopt;
    if (local && local_format && remote_format && *local_format != *remote_format) {
      local_newer = *local_format == services::normalize_note_format(kept_format);
    }
    const std::string copy_format = (local_newer ? remote_format : local_format).value_or(kept_format);
    const std::string device = local_newer ? remote_device_ : req_.config.device_name;
    services::NoteVersion copy{
        fmt::format("{}（{}）", entry ? entry->title : sync_path_label(path), device.empty() ? "另一版本" : device),
        note->category, copy_format, local_newer ? remote : *local};
    // The copy is in place before the file it may hold the text of is replaced.
    auto added = services::add_note_version(paths, copy);
    if (!added) return std::unexpected(added.error());
    if (!local_newer) {
      if (auto w = write_synced_file(req_.data_dir, path, remote); !w) return w;
      rewritten_.insert(path);
    }
    report_.conflicts.push_back({path, note_path_of(added->category, added->file_name), std::string(reason)});
    return {};
  }

  // The format that one side's index (`text`, one of the two versions of
  // metadata.json this run merged) gives note `id`; none when this run merged
  // no index or that side does not list the note. `formats` caches the side's
  // formats by note id.
  static std::optional<std::string> side_format(const std::string& text,
                                                std::optional<std::map<std::string, std::string>>& formats,
                                                const std::string& id) {
    if (!formats) {
      formats.emplace();
      if (!text.empty()) {
        if (auto parsed = services::parse_metadata_file(text)) {
          for (const services::NoteMetadata& m : parsed->notes)
            formats->emplace(m.id, services::normalize_note_format(m.format));
        }
      }
    }
    auto it = formats->find(id);
    if (it == formats->end()) return std::nullopt;
    return it->second;
  }

  // A path that turned out changed locally too, after the plan: merged or
  // kept both, as the plan would have had it.
  core::Status both_changed(const std::string& path, const std::string& remote, bool local_newer) {
    if (is_mergeable_path(path)) return merge(path, remote);
    return keep_both(path, remote, local_newer);
  }

  // kdf.json is made only for a folder that holds no manifest and no object:
  // otherwise new keys would shut every device out of the data already
  // there. A WebDAV folder emptied whole is set up again, also by a device
  // that synced there: its index is then of another key set, so the run
  // joins both sides as a first run does and reports the change of keys.
  // A cloud account's storage is set up (first, or again after it was
  // emptied on the service) only under the key the account holds in escrow,
  // which every other device of the account takes at its log-in:
  // - two devices logging in to a new account at once may each upload their
  //   own key and read it back before the other's lands, and only one stays;
  // - a log-in stores the new account's token before its key, and the
  //   settings name the account last, so a run in between would set up the
  //   new account's empty storage under the key of the account before.
  core::Status may_create_kdf(const LocalIndex& index, const std::string& remote_id) {
    auto refuse = [](std::string_view why) {
      return std::unexpected(core::new_app_error(
          "syncKdfMissing", fmt::format("云端缺少密钥参数文件 kdf.json，但{}：为免换成新的密钥，已停止同步。"
                                        "请把 kdf.json 放回云端文件夹；要重新开始，请换一个新的云端文件夹",
                                        why)));
    };
    constexpr std::string_view kHoldsData = "这个云端文件夹里还有同步数据";
    auto manifest = store_.download(kManifestFile, remote::kMaxManifestBytes);
    if (!manifest) return std::unexpected(manifest.error());
    if (*manifest) return refuse(kHoldsData);
    auto objects = list_remote_objects(store_);
    if (!objects) return std::unexpected(objects.error());
    if (!objects->empty()) return refuse(kHoldsData);
    if (req_.config.provider == SyncProvider::cloud) {
      auto held = store_.holds_sync_key(req_.passphrase);
      if (!held) return std::unexpected(held.error());
      if (!*held) {
        return std::unexpected(escrow_key_differs(!index.kdf_salt.empty() && index.remote == remote_id));
      }
    }
    return {};
  }

  // A cloud account's storage that this run has just set up is kept only
  // while the escrow still holds this device's key: the key of another first
  // device that lands between the check before the set-up and now would
  // otherwise stay the account's key while the storage holds data under this
  // one. Nothing is encrypted under the new kdf.json yet, so it is taken away
  // again and the run stops as when the check before found another key; the
  // other device then sets the storage up under the escrowed key, which a new
  // log-in gives this one.
  core::Status escrow_still_holds_key() {
    if (req_.config.provider != SyncProvider::cloud) return {};
    auto held = store_.holds_sync_key(req_.passphrase);
    if (held && *held) return {};
    if (auto removed = store_.remove("kdf.json"); !removed) {
      core::log_line(fmt::format("failed to take back kdf.json after the account's key changed: {}",
                                 core::to_string(removed.error())));
    }
    if (!held) return std::unexpected(held.error());
    return std::unexpected(escrow_key_differs(!index_.kdf_salt.empty() && index_.remote == remote_id_));
  }
  static core::AppError escrow_key_differs(bool synced_here) {
    return core::new_app_error("syncKdfMissing",
                               fmt::format("{}青禾云账号保存的同步密钥不是本机正在用的口令："
                                           "为免用另一把密钥建立云端数据，已停止同步。请重新登录青禾云账号",
                                           synced_here ? "云端缺少密钥参数文件 kdf.json，而" : ""));
  }

  // The object's content, or none when the path is to be skipped: the object
  // is missing (recorded with `missing_reason` when given) or damaged (always
  // recorded, naming the file). A skipped path keeps its older local version
  // off the server this run. Transport failures end the run.
  core::Result<std::optional<std::string>> fetch(const std::string& path, const std::string& id,
                                                 std::optional<std::string_view> missing_reason) {
    auto content = fetch_sync_object(store_, keys_, id, remote_size(path), req_.sink, path);
    if (!content && !is_damaged_object(content.error())) return content;
    if (content && *content) return content;
    if (!content) {
      report_.conflicts.push_back({path, "",
                                   fmt::format("云端保存的「{}」已损坏或被替换（{}），已跳过；其他文件照常同步",
                                               sync_path_label(path), object_path(id))});
    } else if (missing_reason) {
      report_.conflicts.push_back({path, "", std::string(*missing_reason)});
    }
    missing_.insert(path);
    return std::optional<std::string>{};
  }

  // Starts the transfer that fetch of the same path and id takes.
  void prefetch(const std::string& path, const std::string& id) { prefetch_sync_object(store_, id, remote_size(path)); }
  // The plain size the manifest as read gives the path.
  std::uint64_t remote_size(const std::string& path) const {
    auto entry = remote_.manifest.files.find(path);
    return entry == remote_.manifest.files.end() ? 0 : entry->second.size;
  }

  void step(SyncPhase phase, std::uint64_t current, std::uint64_t total, std::string_view name,
            std::string_view message) {
    if (req_.sink) report_sync_progress(req_.sink, phase, current, total, name, message);
  }

  // Removes an object only when the last completed run saw it unreferenced,
  // it has been on the server for the grace period, and the manifest read
  // again just before still does not name it.
  void remove_orphans(const std::set<std::string>& orphans, const LocalIndex& index,
                      const std::map<std::string, std::optional<core::Timestamp>>& times, core::Timestamp now) {
    const std::set<std::string> seen(index.orphans_seen.begin(), index.orphans_seen.end());
    std::vector<std::string> due;
    for (const std::string& id : orphans) {
      auto t = times.find(id);
      if (!seen.contains(id) || t == times.end() || !t->second || now - *t->second < kOrphanGrace) continue;
      due.push_back(id);
    }
    if (due.empty()) return;
    auto fresh = read_remote_manifest(store_, keys_);
    if (!fresh) return;  // without a fresh view nothing is removed this run
    std::set<std::string> named;
    for (const auto* files : {&fresh->manifest.files, &fresh->manifest.refused}) {
      for (const auto& [path, e] : *files) {
        if (e.is_live()) named.insert(e.id);
      }
    }
    for (const std::string& id : due) {
      if (named.contains(id)) continue;
      if (auto r = store_.remove(object_path(id)); !r) {
        core::log_line(fmt::format("failed to remove orphan object {}: {}", id, core::to_string(r.error())));
      }
    }
  }

  remote::RemoteStore& store_;
  const SyncRequest& req_;
  SyncKeys keys_;
  SyncReport report_;
  std::map<std::string, std::string> merge_base_;
  std::set<std::string> rewritten_;
  std::set<std::string> merged_paths_;
  std::set<std::string> missing_;
  std::string remote_device_;             // the device that committed the manifest read
  std::string meta_local_, meta_remote_;  // the two sides of a merged metadata.json
  std::optional<std::map<std::string, std::string>> local_formats_, remote_formats_;  // note id -> format in each
  std::set<std::string> moved_away_;  // old files of the notes kept as their own
  LocalIndex index_;                  // as the last completed run left it
  std::string remote_id_;
  std::string kdf_salt_;
  std::optional<std::string> kdf_tag_;  // the server's tag of kdf.json as read
  LocalScan first_;                     // before anything was changed
  LocalScan second_;                    // of what the run rewrote, before the uploads
  RemoteManifest remote_;               // the manifest as read
  Manifest manifest_;                   // the one this run writes
  std::uint64_t floor_ = 0;
  bool lost_history_ = false;  // the manifest was rebuilt without history, not yet taken in here
  SyncPlan plan_;
  std::uint64_t fetched_ = 0, fetch_total_ = 0;  // downloads, merges and conflicts
  core::Timestamp now_{};
  std::set<std::string> upload_set_;
  bool list_objects_ = false;
  std::map<std::string, std::optional<core::Timestamp>> remote_objects_;  // listed or uploaded, by id
  std::map<std::string, std::uint64_t> listed_sizes_;  // encrypted sizes the listing gave, of those not sent since
  std::set<std::string> known_ids_;
  std::set<std::string> own_changes_;
  std::set<std::string> orphans_;
  std::uint64_t revision_ = 0;
  RemoteManifest held_;          // what the server holds at the end of the run
  bool tags_untracked_ = false;  // the server's tag of the manifest stays the same across writes
  std::map<std::string, IndexEntry> downloaded_;
  bool merged_or_kept_ = false;  // took_remote was called
  bool progress_saved_ = false;  // the index file holds the run's progress, not index_
  std::map<std::string, std::string> downloaded_base_;
  std::vector<StagedDownload> flushing_;                  // the batch being flushed (start_flush)
  std::future<void> flushed_;                             // its flush; waited for before flushing_ goes
  std::unique_ptr<remote::PendingList> objects_listing_;  // the object listing, once started
};

}  // namespace

std::string sync_remote_root_url(const SyncConfig& config) {
  std::string server(core::trim_unicode_whitespace(config.server_url));
  std::string_view folder = core::trim_unicode_whitespace(config.remote_dir);
  while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  if (folder.empty()) return server;
  while (!server.empty() && server.back() == '/') server.pop_back();
  // The folder is a name, not a piece of address: a "#" or "?" in it would
  // end the path, and a "%" not followed by two hexadecimal digits start a
  // broken escape, so each of its segments is escaped as a path segment
  // (what one may hold stays as it is, an escape already written included).
  auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string root = server;
  for (std::size_t i = 0; i <= folder.size();) {
    const std::size_t slash = std::min(folder.find('/', i), folder.size());
    root.push_back('/');
    for (std::size_t k = i; k < slash; ++k) {
      const bool escape = folder[k] == '%' && k + 2 < slash && is_hex(folder[k + 1]) && is_hex(folder[k + 2]);
      root += escape ? std::string(1, '%') : core::percent_encode(folder.substr(k, 1), "-._~!$&'()*+,;=:@");
    }
    i = slash + 1;
  }
  return root;
}

core::Result<std::unique_ptr<remote::RemoteStore>> build_sync_store(const SyncConfig& config,
                                                                    const std::string& secret) {
  if (config.provider == SyncProvider::cloud) {
    auto store = remote::build_cloud_client(config.server_url, secret);
    if (!store) return std::unexpected(store.error());
    return std::unique_ptr<remote::RemoteStore>(std::move(*store));
  }
  auto store = remote::build_webdav_client(sync_remote_root_url(config), config.account, secret);
  if (!store) return std::unexpected(store.error());
  return std::unique_ptr<remote::RemoteStore>(std::move(*store));
}

core::Result<SyncReport> run_sync_with_store(remote::RemoteStore& store, const SyncRequest& request) {
  if (request.sink) report_sync_progress(request.sink, SyncPhase::connecting, 0, 0, "", "正在连接云端…");
  return Run(store, request).go();
}

core::Result<SyncReport> run_sync(const SyncRequest& request) {
  auto store = build_sync_store(request.config, request.secret);
  if (!store) return std::unexpected(store.error());
  return run_sync_with_store(**store, request);
}

}  // namespace zv::sync
