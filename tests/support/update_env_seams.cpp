/*
 * Hands the updater callbacks that take the helper's path, a manifest path, and the helper's tools
 * and time limits from environment variables. Installing them reads no variable yet: each lookup
 * happens when its callback runs.
 */
#include "support/update_env_seams.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/text/utf8.h"
#include "updater/check/check.h"
#include "updater/helper/platform.h"
#include "updater/test_seams.h"

namespace zv::test_support {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> helper_path_from_env() {
  const char* raw = std::getenv("ZINDLE_VELLIX_UPDATE_HELPER_PATH");
  if (raw == nullptr || !core::is_valid_utf8(raw)) return std::nullopt;
  const std::string_view value = core::trim_unicode_whitespace(raw);
  // A value of nothing but whitespace counts as unset.
  if (value.empty()) return std::nullopt;
  return fs::path(std::string(value));
}

std::optional<std::chrono::milliseconds> env_millis(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  char* end = nullptr;
  const long long n = std::strtoll(v, &end, 10);
  // The number must reach the end of the text: "250" gives 250 ms, "250ms" stops at the m and
  // gives nothing, "0" passes as zero.
  if (*end != '\0' || n < 0) return std::nullopt;
  return std::chrono::milliseconds(n);
}

void tools_from_env(updater::helper::HelperPlatform& p) {
  const char* tools = std::getenv("ZV_UPDATE_HELPER_TOOLS");
  // An unset, empty or relative folder leaves `p` untouched, its limits too, as they are read only
  // past this point.
  if (tools == nullptr || !fs::path(tools).is_absolute()) return;
  const fs::path dir(tools);
  p.reg = dir / "reg";
  p.msiexec = dir / "msiexec";
  p.ditto = dir / "ditto";
  p.hdiutil = dir / "hdiutil";
  p.spctl = dir / "spctl";
  p.file_version = dir / "file-version";
  // An unset or malformed limit keeps the value `p` came with.
  if (auto l = env_millis("ZV_UPDATE_HELPER_INSTALLER_LIMIT_MS")) p.installer_limit = *l;
  if (auto l = env_millis("ZV_UPDATE_HELPER_TARGET_LIMIT_MS")) p.target_limit = *l;
  if (auto l = env_millis("ZV_UPDATE_HELPER_START_LIMIT_MS")) p.start_limit = *l;
}

}  // namespace

void install_update_env_seams() {
  updater::install_update_test_seams(updater::UpdateTestSeams{
      helper_path_from_env,
      [] { return updater::check::env_var_string("ZINDLE_VELLIX_UPDATE_GITHUB_MANIFEST_PATH"); },
      tools_from_env,
  });
}

}  // namespace zv::test_support
