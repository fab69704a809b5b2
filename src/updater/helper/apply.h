// The helper's apply mode after its checks: wait a grace period for the
// application to end (then end it through its process handle), install by
// install kind, and on a failure record it in state.json, start the installed
// copy again and leave the markers the watchdog reads.
//
// A windows-nsis install that worked is recorded as awaiting the relaunch's
// verification, relaunched, marked, and its rollback copy deleted; a failed
// relaunch puts the previous installation back first. A macos-app-bundle run
// always ends with the bundle road's status. Single-threaded; the caller has
// written the ready marker.
#pragma once

#include "updater/helper/args.h"
#include "updater/helper/report.h"

namespace zv::updater::helper {

HelperStep apply_update(const HelperArgs& args, HelperLog& log);

}  // namespace zv::updater::helper
