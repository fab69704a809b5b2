/*
 * Turns the state of a sync run into shared status, sink updates, user text and JSON. Step updates
 * and throttled byte updates both go out as SyncProgress values through a ProgressSink;
 * store_sync_progress puts such a value into the shared status, and record_sync_result closes the
 * run there. Functions that touch the shared status hold its mutex, while the formatters and JSON
 * writers work on plain values and take no lock.
 */
#include "services/sync/status.h"

#include <fmt/format.h>

namespace zv::sync {

std::string_view sync_phase_name(SyncPhase phase) {
  switch (phase) {
    case SyncPhase::idle:
      return "idle";
    case SyncPhase::connecting:
      return "connecting";
    case SyncPhase::scanning:
      return "scanning";
    case SyncPhase::downloading:
      return "downloading";
    case SyncPhase::merging:
      return "merging";
    case SyncPhase::uploading:
      return "uploading";
    case SyncPhase::cleanup:
      return "cleanup";
    case SyncPhase::done:
      return "done";
    case SyncPhase::failed:
      return "failed";
  }
  // Reached only for a value outside the enumerators; without it the function would run off its
  // end.
  return "idle";
}

// A report wins over an error and clears the previous one. A failure keeps the last report, so
// both can be set afterwards. With neither, only the running flag changes; run_gate is not touched
// here.
void record_sync_result(const SyncState& state, std::optional<SyncReport> report, std::optional<std::string> error) {
  std::lock_guard guard(state.status->mutex);
  SyncStatus& s = state.status->status;
  s.running = false;
  if (report) {
    s.last_report = std::move(report);
    s.last_error.reset();
  } else if (error) {
    s.last_error = std::move(error);
  }
}

// The copy is complete before the guard unlocks, so the caller can use it without the mutex.
SyncStatus read_sync_status(const SyncState& state) {
  std::lock_guard guard(state.status->mutex);
  return state.status->status;
}

void store_sync_progress(const SyncState& state, const SyncProgress& progress) {
  std::lock_guard guard(state.status->mutex);
  state.status->status.progress = progress;
}

void report_sync_progress(const ProgressSink& sink, SyncPhase phase, std::uint64_t current, std::uint64_t total,
                          std::string_view name, std::string_view message) {
  sink(SyncProgress{phase, current, total, std::string(name), std::string(message), 0, 0});
}

// last_ reads the member clock_, as the parameter has been moved from; clock_ must therefore stay
// declared before last_.
ThrottleProgress::ThrottleProgress(ProgressSink sink, std::string path, Clock clock)
    : sink_(std::move(sink)), path_(std::move(path)), clock_(std::move(clock)), last_(clock_()) {}

void ThrottleProgress::operator()(std::uint64_t received, std::optional<std::uint64_t> total) {
  const std::uint64_t whole = total.value_or(0);
  const auto now = clock_();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
  // With a total of 1000, 400 bytes at 50 ms are dropped, 700 at 130 ms pass, and 1000 at 140 ms
  // pass because the total is reached. An unknown total counts as 0, so no call is held back.
  if (!sink_ || (elapsed < 120 && received < whole)) return;
  // Dropped calls leave last_ alone; otherwise rapid calls would keep postponing the next update.
  last_ = now;
  sink_(SyncProgress{SyncPhase::downloading, 0, 0, path_, "", received, whole});
}

std::string sync_summary_text(const SyncReport& r) {
  std::vector<std::string> parts{fmt::format("上传 {}", r.uploaded), fmt::format("下载 {}", r.downloaded)};
  if (r.merged > 0) parts.push_back(fmt::format("合并 {}", r.merged));
  if (r.deleted_local > 0) parts.push_back(fmt::format("本地删除 {}", r.deleted_local));
  if (r.deleted_remote > 0) parts.push_back(fmt::format("远端删除 {}", r.deleted_remote));
  // Conflicts are tested first, so a run with conflicts but no transfers still lists them.
  if (!r.conflicts.empty()) {
    parts.push_back(fmt::format("冲突 {}（已保留两份）", r.conflicts.size()));
  } else if (r.uploaded == 0 && r.downloaded == 0) {
    return "已是最新";
  }
  return fmt::format("{}", fmt::join(parts, " · "));
}

std::string format_sync_time(core::Timestamp t) {
  std::string text = core::format_rfc3339(t);
  // Only the suffix changes: 12:30:05Z becomes 12:30:05+00:00.
  if (!text.empty() && text.back() == 'Z') {
    text.pop_back();
    text += "+00:00";
  }
  return text;
}

void write_json(json::Writer& w, const SyncProgress& p) {
  w.begin_object();
  w.field("phase", sync_phase_name(p.phase));
  w.field("current", p.current);
  w.field("total", p.total);
  w.field("name", p.name);
  w.field("message", p.message);
  w.field("bytesDone", p.bytes_done);
  w.field("bytesTotal", p.bytes_total);
  w.end_object();
}

void write_json(json::Writer& w, const SyncConflict& c) {
  w.begin_object();
  w.field("path", c.path);
  w.field("copyPath", c.copy_path);
  w.field("reason", c.reason);
  w.end_object();
}

void write_json(json::Writer& w, const SyncReport& r) {
  w.begin_object();
  w.field("uploaded", r.uploaded);
  w.field("downloaded", r.downloaded);
  w.field("deletedLocal", r.deleted_local);
  w.field("deletedRemote", r.deleted_remote);
  w.field("merged", r.merged);
  w.field("conflicts", r.conflicts);
  w.field("bytesUp", r.bytes_up);
  w.field("bytesDown", r.bytes_down);
  w.field("skippedObjects", r.skipped_objects);
  w.field("finishedAt", r.finished_at);
  w.field("durationMs", r.duration_ms);
  w.end_object();
}

void write_json(json::Writer& w, const SyncStatus& s) {
  w.begin_object();
  w.field("running", s.running);
  w.field("progress", s.progress);
  w.field("lastReport", s.last_report);
  w.field("lastError", s.last_error);
  w.end_object();
}

}  // namespace zv::sync
