/*
 * Keeps a running count of synced bytes in one JSON file. record_sync_usage does the whole round:
 * it loads the old record, adds the run through add_sync_usage and writes the result back.
 * usage_spec and write_json name the same keys and must change together, or a figure is lost on
 * the next load. A failed load gives a fresh record and a failed write is logged, so neither
 * reaches the caller as an error.
 */
#include "services/sync/usage.h"

#include <cstdio>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "config/app_paths.h"
#include "core/atomic_file.h"
#include "core/log.h"

namespace zv::sync {

namespace {

// Compares with the room left below the maximum before adding, since the sum itself could already
// have wrapped. With a at the maximum less 2 and b = 5, a is greater than the maximum less 5, so
// the maximum comes back.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

json::Result<std::optional<std::string>> read_optional_text(const json::Value& v) {
  return json::read_optional<std::string>(v, &json::read_string);
}

const json::RecordSpec<SyncUsage>& usage_spec() {
  static const json::RecordSpec<SyncUsage> spec{
      "SyncUsage",
      {
          json::field_of<SyncUsage, std::uint32_t>("version", &SyncUsage::version, true, &json::read_u32),
          json::field_of<SyncUsage, std::string>("month", &SyncUsage::month, false, &json::read_string),
          json::field_of<SyncUsage, std::uint64_t>("monthUp", &SyncUsage::month_up, false, &json::read_u64),
          json::field_of<SyncUsage, std::uint64_t>("monthDown", &SyncUsage::month_down, false, &json::read_u64),
          json::field_of<SyncUsage, std::uint64_t>("totalUp", &SyncUsage::total_up, false, &json::read_u64),
          json::field_of<SyncUsage, std::uint64_t>("totalDown", &SyncUsage::total_down, false, &json::read_u64),
          json::field_of<SyncUsage, std::optional<std::string>>("lastAt", &SyncUsage::last_at, false,
                                                                &read_optional_text),
          json::field_of<SyncUsage, std::uint64_t>("syncCount", &SyncUsage::sync_count, false, &json::read_u64),
      },
      1,
  };
  return spec;
}

// tm_year counts from 1900 and tm_mon from 0, hence the two offsets. The padding keeps the month
// at two digits, as add_sync_usage compares the text as a plain string.
std::string local_month_text(core::Timestamp t) {
  const std::time_t secs = static_cast<std::time_t>(t.seconds().time_since_epoch().count());
  std::tm local{};
  localtime_r(&secs, &local);
  return fmt::format("{:04}-{:02}", local.tm_year + 1900, local.tm_mon + 1);
}

}  // namespace

core::Result<std::filesystem::path> sync_usage_path() {
  auto paths = config::resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  return paths->config_dir / "sync-usage.json";
}

json::Result<SyncUsage> parse_sync_usage(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return json::read_record(*value, usage_spec());
}

// Each failure ends in the default record, so record_sync_usage then counts from zero and writes
// over a file that could not be parsed.
SyncUsage load_sync_usage() {
  auto path = sync_usage_path();
  if (!path) return SyncUsage{};
  // A pipe or a device in its place is no usage at once.
  auto bytes = core::read_regular_file(*path);
  if (!bytes) return SyncUsage{};
  auto usage = parse_sync_usage(*bytes);
  return usage ? std::move(*usage) : SyncUsage{};
}

void add_sync_usage(SyncUsage& u, std::uint64_t up, std::uint64_t down, core::Timestamp now) {
  const std::string month = local_month_text(now);
  // Any different month restarts the monthly pair, also when the clock has gone back; a fresh
  // record has an empty month and comes here too. With 900 bytes up in May, a June run of 100
  // leaves month_up at 100, while total_up grows by 100.
  if (month != u.month) {
    u.month = month;
    u.month_up = up;
    u.month_down = down;
  } else {
    u.month_up = saturating_add(u.month_up, up);
    u.month_down = saturating_add(u.month_down, down);
  }
  u.total_up = saturating_add(u.total_up, up);
  u.total_down = saturating_add(u.total_down, down);
  u.last_at = format_sync_time(now);
  u.sync_count = saturating_add(u.sync_count, 1);
  u.version = 1;
}

void record_sync_usage(const SyncReport& report) {
  SyncUsage usage = load_sync_usage();
  add_sync_usage(usage, report.bytes_up, report.bytes_down, core::now_utc());
  // Gathers the path, directory and write errors into one status, so that one log line covers
  // them. The path is looked up again because load_sync_usage drops its error.
  auto written = [&]() -> core::Status {
    auto path = sync_usage_path();
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    return core::write_json_atomic(*path, usage);
  }();
  if (!written) {
    core::log_line(fmt::format("failed to persist sync usage: {}", core::to_string(written.error())));
  }
}

void write_json(json::Writer& w, const SyncUsage& u) {
  w.begin_object();
  w.field("version", u.version);
  w.field("month", u.month);
  w.field("monthUp", u.month_up);
  w.field("monthDown", u.month_down);
  w.field("totalUp", u.total_up);
  w.field("totalDown", u.total_down);
  w.field("lastAt", u.last_at);
  w.field("syncCount", u.sync_count);
  w.end_object();
}

}  // namespace zv::sync
