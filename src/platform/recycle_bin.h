// The system recycle bin: where discarded note files and category folders go
// so that the user can take them back with the desktop's own tools.
//
// move_to_recycle_bin takes a file or a folder (a relative path is taken from
// the current working directory) and moves it into the user's trash. Failures
// are AppError code "trash" with the message "移入回收站失败: {the system's text}
// (0x{:08X})" (with the system's error number; details `path` and `windowsCode`,
// the detail's name kept from the Windows build for the callers that read it) or,
// when the operation was cancelled, "移入回收站失败: 操作已取消" (detail `path`);
// a current directory that cannot be read for a relative path is "io". The
// path is not checked first: a missing path is the system's error.
// Implementations may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "core/app_error.h"

namespace zv::platform {

class RecycleBin {
 public:
  virtual ~RecycleBin() = default;
  virtual core::Status move_to_recycle_bin(const std::filesystem::path& path) = 0;
};

// The freedesktop.org trash of the user, through GIO.
std::unique_ptr<RecycleBin> make_system_recycle_bin();

// The error records of a failed move, shared by every implementation and by
// test fakes.
inline core::AppError recycle_bin_error(const std::filesystem::path& absolute, std::uint32_t code,
                                        std::string_view system_text) {
  const std::string hex = fmt::format("0x{:08X}", code);
  core::AppError e = core::new_app_error("trash", fmt::format("移入回收站失败: {} ({})", system_text, hex));
  e = core::app_error_with_detail(std::move(e), "path", absolute.string());
  return core::app_error_with_detail(std::move(e), "windowsCode", hex);
}
inline core::AppError recycle_bin_cancelled_error(const std::filesystem::path& absolute) {
  return core::app_error_with_detail(core::new_app_error("trash", "移入回收站失败: 操作已取消"), "path",
                                     absolute.string());
}

}  // namespace zv::platform
