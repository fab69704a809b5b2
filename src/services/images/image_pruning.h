// Orphan image pruning: pictures under images/<note>/ that no note, no note in
// the application trash and no sync backup mentions any more, and that have
// not been modified for the retention, are moved (never deleted) into the
// batch .zindle-trash/orphan-images/<UTC %Y%m%d-%H%M%S>/images/<note>/<file>.
//
// prune_orphan_images never fails: every failure inside is skipped and the
// count reflects only the files actually moved. It takes no lock; any thread
// may call it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "config/app_paths.h"
#include "core/app_error.h"

namespace zv::platform {
class AppHandle;
}

namespace zv::services {

// Retention of both the start-up pass and images_prune_orphans.
inline constexpr std::uint32_t kOrphanImageRetentionDays = 7;
inline constexpr std::chrono::seconds kStartupPruneDelay{25};

// `days` 0 counts as 1. `now` sets both the cutoff and the batch folder name.
std::uint32_t prune_orphan_images(const config::AppPaths& paths, std::uint32_t days,
                                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Body of the image pruning thread that the set-up hook starts once: waits
// `delay`, resolves the directories (a failure ends it silently), prunes with
// the 7-day retention and, when it moved something, emits `images-pruned`
// with the count to every window. Blocks its thread for the whole wait.
// An empty `resolve` stands for config::resolve_data_dir.
void prune_images_task(platform::AppHandle& app, std::chrono::milliseconds delay = kStartupPruneDelay,
                       const std::function<core::Result<config::AppPaths>()>& resolve = {});

}  // namespace zv::services
