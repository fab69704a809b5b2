// The updater's test seams (updater/test_seams.h) read from the environment,
// for the test suites and the test host (the application built with them):
//
// - ZINDLE_VELLIX_UPDATE_HELPER_PATH: the program a hand-off starts as the
//   helper (trimmed; blank or not UTF-8 counts as unset);
// - ZINDLE_VELLIX_UPDATE_GITHUB_MANIFEST_PATH: a manifest file answering for
//   the GitHub releases feed (trimmed; blank counts as unset);
// - ZV_UPDATE_HELPER_TOOLS: an absolute folder of stand-ins for the helper's
//   tools (reg, msiexec, ditto, hdiutil, spctl, file-version), with
//   ZV_UPDATE_HELPER_INSTALLER_LIMIT_MS, ZV_UPDATE_HELPER_TARGET_LIMIT_MS and
//   ZV_UPDATE_HELPER_START_LIMIT_MS shortening the installer, target and
//   start waits.
//
// Each is read when the updater asks (the tools once per process). Call
// install_update_env_seams once, before the updater runs.
#pragma once

namespace zv::test_support {

void install_update_env_seams();

}  // namespace zv::test_support
