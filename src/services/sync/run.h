// One complete synchronisation of the data directory with a remote store:
// key set-up, scan, manifest, plan, downloads, merges, keep-both conflicts,
// local deletions, second scan, uploads, deletion records, orphan clean-up,
// commit, local index, image report. Runs on one thread from start to end
// and starts no threads; returns the report or the error that ended it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app_error.h"
#include "services/sync/config.h"
#include "services/sync/record_reader.h"
#include "services/sync/remote/remote_store.h"
#include "services/sync/status.h"

namespace zv::sync {

struct SyncRequest {
  std::filesystem::path data_dir;
  SyncConfig config;
  std::string secret;      // WebDAV password or cloud token
  std::string passphrase;  // end-to-end passphrase, trimmed
  ProgressSink sink;
  // The readers of record files that other parts own; none: no file is held back for them.
  std::shared_ptr<const RecordFileReader> readers = nullptr;
};

// How long an unreferenced object must have been on the server before it is removed.
inline constexpr std::chrono::hours kOrphanGrace{24};

// Builds the store the settings name and runs.
core::Result<SyncReport> run_sync(const SyncRequest& request);
// The run over a store the caller built.
core::Result<SyncReport> run_sync_with_store(remote::RemoteStore& store, const SyncRequest& request);

// serverUrl joined with remoteDir (both trimmed, the folder without outer "/"
// and each of its segments percent-escaped, so that it names that folder).
std::string sync_remote_root_url(const SyncConfig& config);

// The store a run or a connection test uses for these settings and secret.
core::Result<std::unique_ptr<remote::RemoteStore>> build_sync_store(const SyncConfig& config,
                                                                    const std::string& secret);

}  // namespace zv::sync
