// How a sync run shows itself: the progress updates, the report of a
// successful run, the shared status that sync_status answers, and the one
// registered holder SyncState (run gate plus status).
//
// The status has one lock, held only while copying; the run gate is an
// atomic flag used apart from it. Records are plain values written as compact
// JSON in a fixed key order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/time.h"

namespace zv::sync {

enum class SyncPhase { idle, connecting, scanning, downloading, merging, uploading, cleanup, done, failed };
std::string_view sync_phase_name(SyncPhase phase);

struct SyncProgress {
  SyncPhase phase = SyncPhase::idle;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::string name;
  std::string message;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;

  bool operator==(const SyncProgress&) const = default;
};

struct SyncConflict {
  std::string path;
  std::string copy_path;  // empty when no copy was written
  std::string reason;

  bool operator==(const SyncConflict&) const = default;
};

struct SyncReport {
  std::uint64_t uploaded = 0;
  std::uint64_t downloaded = 0;
  std::uint64_t deleted_local = 0;
  std::uint64_t deleted_remote = 0;
  std::uint64_t merged = 0;
  std::vector<SyncConflict> conflicts;
  std::uint64_t bytes_up = 0;
  std::uint64_t bytes_down = 0;
  std::uint64_t skipped_objects = 0;
  std::string finished_at;
  std::uint64_t duration_ms = 0;
};

struct SyncStatus {
  bool running = false;
  SyncProgress progress;
  std::optional<SyncReport> last_report;
  std::optional<std::string> last_error;
};

// The registered sync state, shared by every task that holds a copy.
struct SyncState {
  std::shared_ptr<std::atomic<bool>> run_gate = std::make_shared<std::atomic<bool>>(false);
  struct Guarded {
    std::mutex mutex;
    SyncStatus status;
  };
  std::shared_ptr<Guarded> status = std::make_shared<Guarded>();
};

// Receives every progress update of a run, on the run's thread.
using ProgressSink = std::function<void(const SyncProgress&)>;

void record_sync_result(const SyncState& state, std::optional<SyncReport> report, std::optional<std::string> error);
SyncStatus read_sync_status(const SyncState& state);
// Replaces the status's progress (the store half of emitting an update).
void store_sync_progress(const SyncState& state, const SyncProgress& progress);

// One step update through the sink.
void report_sync_progress(const ProgressSink& sink, SyncPhase phase, std::uint64_t current, std::uint64_t total,
                          std::string_view name, std::string_view message);

// The byte-progress callback of one object's download: passes at most one
// update per 120 ms, and always the one that reaches the total (or every one
// when no total is known).
class ThrottleProgress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  ThrottleProgress(ProgressSink sink, std::string path, Clock clock = &std::chrono::steady_clock::now);
  void operator()(std::uint64_t received, std::optional<std::uint64_t> total);

 private:
  ProgressSink sink_;
  std::string path_;
  Clock clock_;
  std::chrono::steady_clock::time_point last_;
};

// "上传 3 · 下载 0 · 合并 1", or "已是最新".
std::string sync_summary_text(const SyncReport& report);

// RFC 3339 in UTC with the offset "+00:00" and 0, 3, 6 or 9 fraction digits.
std::string format_sync_time(core::Timestamp t);

void write_json(json::Writer& w, const SyncProgress& p);
void write_json(json::Writer& w, const SyncConflict& c);
void write_json(json::Writer& w, const SyncReport& r);
void write_json(json::Writer& w, const SyncStatus& s);

}  // namespace zv::sync
