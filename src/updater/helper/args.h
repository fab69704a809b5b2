// The update helper's command line: the record it carries, its strict reader
// and its writer.
//
// parse_helper_args reads the arguments that followed --update-helper: twelve
// flags, each exactly once, each followed by its value, nothing else. The
// first failure ends the reading with one English message (the texts of the
// helper's argument errors). build_helper_command writes the 24 arguments of a
// record in the fixed flag order; reading them back gives the record again
// whenever its versions are trimmed and not empty and its checksum is 64
// lower-case hexadecimal digits. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "updater/records.h"

namespace zv::updater::helper {

enum class HelperMode { apply, test, watchdog };

std::string_view helper_mode_word(HelperMode mode);
// The command-line form of an install kind: "windows-nsis", ..., "unknown".
std::string_view install_kind_flag_word(InstallKind kind);

struct HelperArgs {
  HelperMode mode = HelperMode::test;
  InstallKind install_kind = InstallKind::unknown;
  std::uint32_t wait_pid = 0;
  std::filesystem::path state_path;
  std::filesystem::path asset_path;
  std::string asset_sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t asset_size = 0;
  std::filesystem::path target_path;
  std::filesystem::path log_path;
  std::filesystem::path ready_path;
  std::string current_version;
  std::string target_version;

  bool operator==(const HelperArgs&) const = default;
};

// The arguments are bytes as the process received them (not always UTF-8).
std::expected<HelperArgs, std::string> parse_helper_args(const std::vector<std::string>& args);

std::vector<std::string> build_helper_command(const HelperArgs& args);

}  // namespace zv::updater::helper
