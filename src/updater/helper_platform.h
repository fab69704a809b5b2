// What the update helper's install roads need of the system: the paths of the
// tools they run, the reader of an executable's version, the temporary
// folder and the time limits of the waits.
//
// system_helper_platform() gives the system's tools at their fixed absolute
// paths. When ZV_UPDATE_HELPER_TOOLS names an absolute folder, every tool is
// taken from that folder instead (reg, msiexec, ditto, hdiutil, spctl,
// file-version), and ZV_UPDATE_HELPER_INSTALLER_LIMIT_MS and
// ZV_UPDATE_HELPER_TARGET_LIMIT_MS shorten the installer and target waits:
// this is how a build without the Windows or macOS tools runs the roads over
// stand-ins. Read once per process; the helper is single-threaded.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv::updater {

struct HelperPlatform {
  std::filesystem::path reg;           // the registry tool
  std::filesystem::path msiexec;       // the Windows Installer
  std::filesystem::path ditto;         // macOS copy and extraction tool
  std::filesystem::path hdiutil;       // macOS disk image tool
  std::filesystem::path spctl;         // macOS security assessment
  std::filesystem::path file_version;  // prints an executable's product and file version
  std::filesystem::path temp_dir;
  std::chrono::milliseconds installer_limit{std::chrono::seconds(900)};
  std::chrono::milliseconds target_limit{std::chrono::seconds(30)};
};

const HelperPlatform& system_helper_platform();

// How a tool run ended: its exit code (none when a signal ended it), and its
// standard output when that was asked for. Error: it could not be started.
struct ToolRun {
  std::optional<int> code;
  std::string output;
};
std::expected<ToolRun, std::string> run_tool(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             bool capture_output = false);
// "Some(N)" or "None".
std::string exit_code_text(const std::optional<int>& code);

// The fixed version information of an executable: product and file version,
// each four 16-bit numbers; none when it has none or cannot be read.
struct FileVersions {
  std::array<std::uint16_t, 4> product{};
  std::array<std::uint16_t, 4> file{};
};
std::optional<FileVersions> read_file_versions(const HelperPlatform& platform, const std::filesystem::path& path);

}  // namespace zv::updater
