// What the update helper's install roads need of the system: the paths of the
// tools they run, the reader of an executable's version, the temporary
// folder and the time limits of the waits.
//
// system_helper_platform() gives the system's tools at their fixed absolute
// paths. A test host's seams (test_seams.h) may replace them with stand-ins
// and shorten the installer and target waits: this is how the tests run the
// Windows and macOS roads here. Made once per process; the helper is
// single-threaded.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zv::updater::helper {

// The file operations of the install roads whose failures a test cannot
// provoke on a real disk (a folder that will not go away, a disk that fills
// up while the rollback copy is made or put back). The system's
// implementation lives for the whole process; tests wrap it to fail one call.
class HelperFiles {
 public:
  virtual ~HelperFiles() = default;
  // Removes the path and everything below it; 0 when nothing was there.
  virtual std::error_code remove_all(const std::filesystem::path& path);
  // Copies one file, replacing the destination.
  virtual std::error_code copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
};
HelperFiles& system_helper_files();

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
  // How long a relaunched new version has to report that it started.
  std::chrono::milliseconds start_limit{std::chrono::seconds(60)};
  HelperFiles* files = &system_helper_files();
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

}  // namespace zv::updater::helper
