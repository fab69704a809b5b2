// The freedesktop.org trash through GIO's g_file_trash: a file or folder on
// the home file system goes to $XDG_DATA_HOME/Trash, one on another mount to
// that mount's .Trash-<uid>, each with its .trashinfo record, so that the
// desktop's trash tools can restore it.
//
// The record is named "<name>.trashinfo" (with " 2", " 3", ... before the
// extension when the name is taken), so GIO refuses an item whose own name is
// within about 20 bytes of the 255 a name may hold. Such an item is first
// renamed beside itself to its name cut to kShortNameBytes (never replacing
// anything there) and trashed under that name; if the trash still refuses it,
// it gets its own name back.
#include <fcntl.h>
#include <gio/gio.h>
#include <stdio.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/recycle_bin.h"

namespace zv::platform {

namespace fs = std::filesystem;

namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

constexpr std::size_t kShortNameBytes = 200;

ErrorPtr trash(const fs::path& absolute) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(absolute.c_str()));
  GError* raw = nullptr;
  if (g_file_trash(file.get(), nullptr, &raw)) return nullptr;
  return ErrorPtr(raw ? raw : g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "trash failed"));
}

// The name cut to at most kShortNameBytes, not inside a UTF-8 sequence.
std::string cut_name(const std::string& name) {
  std::size_t n = std::min(name.size(), kShortNameBytes);
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

// Renames the item to a shorter free name in its folder; the new path, or none
// when no such rename was possible.
std::optional<fs::path> rename_shorter(const fs::path& absolute) {
  const std::string name = absolute.filename().string();
  if (name.size() <= kShortNameBytes) return std::nullopt;
  const std::string cut = cut_name(name);
  if (cut.empty()) return std::nullopt;
  for (int i = 1; i < 100; ++i) {
    const fs::path to = absolute.parent_path() / (i == 1 ? cut : fmt::format("{}~{}", cut, i));
    if (::renameat2(AT_FDCWD, absolute.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

class GioRecycleBin final : public RecycleBin {
 public:
  core::Status move_to_recycle_bin(const fs::path& path) override {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    ErrorPtr error = trash(absolute);
    if (!error) return {};
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_FILENAME_TOO_LONG)) {
      if (auto shorter = rename_shorter(absolute)) {
        ErrorPtr again = trash(*shorter);
        if (!again) return {};
        ::renameat2(AT_FDCWD, shorter->c_str(), AT_FDCWD, absolute.c_str(), RENAME_NOREPLACE);
        error = std::move(again);
      }
    }
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      return std::unexpected(recycle_bin_cancelled_error(absolute));
    }
    const auto code = static_cast<std::uint32_t>(error->code);
    return std::unexpected(recycle_bin_error(absolute, code, error->message ? error->message : ""));
  }
};

}  // namespace

std::unique_ptr<RecycleBin> make_system_recycle_bin() { return std::make_unique<GioRecycleBin>(); }

}  // namespace zv::platform
