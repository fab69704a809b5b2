// The helper's apply mode after its checks: wait a grace period for the
// application to end (then end it through its process handle), install by
// install kind, and on a failure record it in state.json, start the installed
// copy again and leave the markers the watchdog reads.
//
// This build has no installer road: windows-nsis and macos-app-bundle end like
// the kinds that are refused (UnsupportedInstallKind), after the application
// has gone. Single-threaded; the caller has written the ready marker.
#pragma once

#include "updater/helper_args.h"
#include "updater/helper_report.h"

namespace zv::updater {

HelperStep apply_update(const HelperArgs& args, HelperLog& log);

}  // namespace zv::updater
