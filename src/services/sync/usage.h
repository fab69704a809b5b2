// Bytes sent and received by successful sync runs, per local calendar month
// and in total: sync-usage.json in the configuration directory, replaced
// whole after every successful run. Counters saturate instead of wrapping.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/json/json.h"
#include "core/time.h"
#include "services/sync/status.h"

namespace zv::sync {

struct SyncUsage {
  std::uint32_t version = 1;
  std::string month;  // "%Y-%m", local time
  std::uint64_t month_up = 0;
  std::uint64_t month_down = 0;
  std::uint64_t total_up = 0;
  std::uint64_t total_down = 0;
  std::optional<std::string> last_at;
  std::uint64_t sync_count = 0;
  bool operator==(const SyncUsage&) const = default;
};

core::Result<std::filesystem::path> sync_usage_path();
// The file's figures, or the default record when it cannot be used.
SyncUsage load_sync_usage();
json::Result<SyncUsage> parse_sync_usage(std::string_view text);
void add_sync_usage(SyncUsage& usage, std::uint64_t up, std::uint64_t down, core::Timestamp now);
// Adds a successful run's bytes; a write failure is one line on standard error.
void record_sync_usage(const SyncReport& report);
void write_json(json::Writer& w, const SyncUsage& u);

}  // namespace zv::sync
