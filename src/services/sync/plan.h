// The decision step of a run: the local scan, the index of the last run
// (the base) and the remote manifest compared path by path. Pure: reads no
// file, reaches no server, cannot fail.
//
// Only paths that the syncable-path rule accepts now are planned (turning
// image sync off leaves remote images alone), and paths the scan could not
// read are left alone (never taken for local deletions).
#pragma once

#include <string>
#include <vector>

#include "services/sync/index.h"
#include "services/sync/manifest.h"

namespace zv::sync {

struct PlanEntry {
  std::string path;
  std::string remote_id;
  bool operator==(const PlanEntry&) const = default;
};

struct PlanConflict {
  std::string path;
  std::string remote_id;
  bool local_newer = false;
  bool operator==(const PlanConflict&) const = default;
};

struct SyncPlan {
  std::vector<PlanEntry> downloads;  // notes and record files first, images last
  std::vector<std::string> delete_local;
  std::vector<std::string> uploads;
  std::vector<std::string> delete_remote;
  std::vector<PlanEntry> merges;
  std::vector<PlanConflict> conflicts;
};

// `remote_lost_history`: the manifest was rebuilt by a device that found it
// gone, so it holds neither deletion records nor the other devices' newer
// versions. A path it lacks is then not taken for a deletion (a local file is
// uploaded), and a version of it that differs from one this device had
// synced is not taken for a newer one (both versions are kept or merged).
SyncPlan plan_sync(const LocalScan& local, const LocalIndex& base, const Manifest& remote, bool sync_images,
                   bool remote_lost_history = false);

}  // namespace zv::sync
