// The updater's start-up, run once by the set-up hook right after the
// UpdaterState is made and before any update command can arrive.
//
// init_updater, stopping at the first failing step with its error:
//  1. create updates/ with logs/, downloads/ and staging/;
//  2. load the update settings (creating or repairing settings.json);
//  3. recover an interrupted update (state/recovery.h);
//  4. remove every *.part file below downloads/, however deep;
//  5. empty staging/ of entries 30 minutes old or older (entries whose
//     last-write time lies in the future stay), and rollback/ the same way,
//     except that an open rollback plan (helper/rollback_plan.h), the copy
//     and the key export it names are never removed;
//  6. remove entries of downloads/ written 3 days ago or earlier, except the
//     entry that holds the recorded package (at any depth below it);
//  7. keep the 20 newest entries of logs/ (folders count but are never removed).
// Removal failures in steps 5 to 7 are ignored; a listing that fails is io.
// Links are removed as links, never followed.
#pragma once

#include <filesystem>

#include "core/app_error.h"
#include "updater/file_lock.h"
#include "updater/state/updater_state.h"

namespace zv::updater {

core::Status init_updater(const state::UpdaterState& state, const FileLockTiming& timing = {});

// Removes files whose extension is exactly "part" in the folder and its
// sub-folders; a missing folder is no error.
core::Status remove_partial_downloads(const std::filesystem::path& folder);

// The running copy's report that its main window shows, for a helper that
// waits for it after relaunching this version: renames the helper's
// start-awaited marker to the started marker (helper/report.h). Does nothing
// when no helper waits. Called by the application once its main window shows.
void report_application_started(const state::UpdaterState& state);

}  // namespace zv::updater
