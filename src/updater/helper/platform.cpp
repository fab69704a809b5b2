/*
 * Tool paths and limits are gathered once in a process-wide HelperPlatform, and run_tool starts
 * the external programs and waits for their end. A tool's exit code is left to the caller to
 * judge: run_tool itself fails only when a process cannot be started or waited for.
 * read_file_versions builds on it, capturing a tool's output and parsing two version words from
 * it.
 */
#include "updater/helper/platform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/paths.h"
#include "platform/process.h"
#include "updater/helper/report.h"
#include "updater/test_seams.h"

namespace zv::updater::helper {

std::error_code HelperFiles::remove_all(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ec;
}

std::error_code HelperFiles::copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  return core::copy_regular_file(from, to);
}

HelperFiles& system_helper_files() {
  static HelperFiles files;
  return files;
}

namespace fs = std::filesystem;

namespace {

// SystemRoot is used only if reg.exe is found below it; otherwise the fixed path is returned
// without a look at the disk.
fs::path system_reg_path() {
  if (const char* root = std::getenv("SystemRoot"); root != nullptr) {
    std::error_code ec;
    fs::path p = fs::path(root) / "System32" / "reg.exe";
    if (fs::status(p, ec).type() != fs::file_type::not_found && !ec) return p;
  }
  return fs::path("C:\\Windows\\System32\\reg.exe");
}

HelperPlatform make_platform() {
  HelperPlatform p;
  std::error_code ec;
  p.temp_dir = fs::temp_directory_path(ec);
  if (ec) p.temp_dir = "/tmp";
  p.reg = system_reg_path();
  p.msiexec = "C:\\Windows\\System32\\msiexec.exe";
  p.ditto = "/usr/bin/ditto";
  p.hdiutil = "/usr/bin/hdiutil";
  p.spctl = "/usr/sbin/spctl";
  // This build has no reader of Windows version resources: without stand-in
  // tools every installed version is unreadable (a mismatch).
  if (const UpdateTestSeams* seams = update_test_seams(); seams && seams->adjust_helper_platform) {
    seams->adjust_helper_platform(p);
  }
  return p;
}

}  // namespace

const HelperPlatform& system_helper_platform() {
  // The adjustment in make_platform must not run a tool with captured output: run_tool would ask
  // for this platform while it is still being made.
  static const HelperPlatform platform = make_platform();
  return platform;
}

std::expected<ToolRun, std::string> run_tool(const fs::path& program, const std::vector<std::string>& args,
                                             bool capture_output) {
  platform::SpawnOptions o{program, args, true};
  fs::path out;
  // The capture file goes on every way out, a tool that could not be started included.
  struct RemoveCapture {
    // Held by reference because the path is filled in later; it stays empty, and nothing is
    // removed, when no output is captured.
    const fs::path& path;
    ~RemoveCapture() {
      std::error_code ignored;
      if (!path.empty()) fs::remove(path, ignored);
    }
  } remove_capture{out};
  if (capture_output) {
    out = helper_work_path(system_helper_platform().temp_dir, fmt::format("tool-output-{}", ::getpid()), "txt");
    o.stdout_file = out;
  }
  auto child = platform::Process::spawn(o);
  if (!child) return std::unexpected(child.error().message);
  std::optional<platform::ProcessEnd> end;
  while (!end) {
    // The hour is only the length of one wait: an empty result leads to another, so run_tool sets
    // no limit on a tool's running time.
    auto waited = child->wait_for(std::chrono::hours(1));
    if (!waited) return std::unexpected(waited.error().message);
    end = *waited;
  }
  ToolRun run;
  // A code from 128 up is reported as none, like an end by a signal: 127 stays 127, 130 becomes
  // none. A caller's test for "not 0" catches both.
  if (end->code && *end->code < 128) run.code = end->code;
  if (capture_output) {
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
  }
  return run;
}

std::string exit_code_text(const std::optional<int>& code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

std::optional<FileVersions> read_file_versions(const HelperPlatform& platform, const fs::path& path) {
  if (platform.file_version.empty()) return std::nullopt;
  auto run = run_tool(platform.file_version, {path.native()}, true);
  if (!run || run->code != 0) return std::nullopt;
  std::istringstream in(run->output);
  FileVersions v;
  for (auto* parts : {&v.product, &v.file}) {
    std::string word;
    if (!(in >> word)) return std::nullopt;
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(word.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return std::nullopt;
    // Tested before the narrowing casts, which would turn 65536 into 0.
    if (a > 0xffff || b > 0xffff || c > 0xffff || d > 0xffff) return std::nullopt;
    *parts = {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c),
              static_cast<std::uint16_t>(d)};
  }
  return v;
}

}  // namespace zv::updater::helper
