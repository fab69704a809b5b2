/*
 * Takes the union of the paths in the scan, the index and the manifest and puts each into at most
 * one list of the plan, by comparing the content ids of the two sides with the base. The early
 * exits carry the later branches: past them at least one side exists, and when both do, their ids
 * differ.
 */
#include "services/sync/plan.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/time.h"

namespace zv::sync {

namespace {

template <class M>
const typename M::mapped_type* find_in(const M& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> deletion_time_ms(const ManifestEntry& e) {
  if (!e.deleted_at) return std::nullopt;
  auto at = core::parse_rfc3339(*e.deleted_at);
  if (!at) return std::nullopt;
  return at->epoch_milliseconds();
}

}  // namespace

SyncPlan plan_sync(const LocalScan& local, const LocalIndex& base, const Manifest& remote, bool sync_images,
                   bool remote_lost_history) {
  std::set<std::string> paths;
  for (const auto& [p, e] : local.files) paths.insert(p);
  for (const auto& [p, e] : base.files) paths.insert(p);
  for (const auto& [p, e] : remote.files) paths.insert(p);
  // An empty manifest against a non-empty base is not read as a mass deletion: local files are
  // uploaded, and paths without one are skipped.
  const bool remote_empty = remote.files.empty() && !base.files.empty();

  SyncPlan plan;
  for (const std::string& path : paths) {
    if (!is_syncable_path(path, sync_images) || local.unreadable.contains(path) || is_below_unlisted(local, path)) {
      continue;
    }
    const ScanEntry* L = find_in(local.files, path);
    const IndexEntry* B = find_in(base.files, path);
    const ManifestEntry* R = find_in(remote.files, path);
    const bool live = R != nullptr && R->is_live();

    if (L && live && L->id == R->id) continue;
    if (!L && !live) continue;
    if (remote_empty) {
      if (L) plan.uploads.push_back(path);
      continue;
    }
    // Dereferences both L and R, so it may be called only where the file exists locally and is
    // live remotely.
    auto both_changed = [&] {
      if (is_mergeable_path(path)) {
        plan.merges.push_back({path, R->id});
      } else {
        // Equal modification times count as local newer.
        plan.conflicts.push_back({path, R->id, L->mtime_ms >= R->mtime_ms});
      }
    };
    if (B) {
      if (L && L->id == B->id && remote_lost_history && R == nullptr) {
        plan.uploads.push_back(path);
      } else if (L && L->id == B->id && remote_lost_history && live) {
        both_changed();
      } else if (L && L->id == B->id) {
        if (live) {
          plan.downloads.push_back({path, R->id});  // R differs from L, hence from B
        } else {
          plan.delete_local.push_back(path);
        }
      } else if (L) {
        // A local edit wins over a remote deletion, so the file is uploaded again.
        if (!live || R->id == B->id) {
          plan.uploads.push_back(path);
        } else {
          both_changed();
        }
      } else if (R->id == B->id) {  // L missing, R live
        plan.delete_remote.push_back(path);
      } else {
        plan.downloads.push_back({path, R->id});
      }
    } else if (L) {
      if (live) {
        both_changed();
      } else if (!R) {
        plan.uploads.push_back(path);
      } else {
        auto deleted = deletion_time_ms(*R);
        // Without a base the deletion must be strictly later than the local change: deleted at
        // 2000 against modified at 2000 uploads, as does a missing or unparsable deletion time.
        if (deleted && *deleted > L->mtime_ms) {
          plan.delete_local.push_back(path);
        } else {
          plan.uploads.push_back(path);
        }
      }
    } else {
      plan.downloads.push_back({path, R->id});
    }
  }
  // Stable, so both groups keep the sorted path order of the set.
  std::stable_partition(plan.downloads.begin(), plan.downloads.end(),
                        [](const PlanEntry& e) { return !is_image_path(e.path); });
  return plan;
}

}  // namespace zv::sync
