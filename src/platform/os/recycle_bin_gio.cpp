// The freedesktop.org trash through GIO's g_file_trash: a file or folder on
// the home file system goes to $XDG_DATA_HOME/Trash, one on another mount to
// that mount's .Trash-<uid>, each with its .trashinfo record, so that the
// desktop's trash tools can restore it.
#include <gio/gio.h>

#include <memory>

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

class GioRecycleBin final : public RecycleBin {
 public:
  core::Status move_to_recycle_bin(const fs::path& path) override {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::unexpected(core::app_error_from_io(ec));
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(absolute.c_str()));
    GError* raw = nullptr;
    const gboolean ok = g_file_trash(file.get(), nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (ok) return {};
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      return std::unexpected(recycle_bin_cancelled_error(absolute));
    }
    const auto code = static_cast<std::uint32_t>(error ? error->code : G_IO_ERROR_FAILED);
    return std::unexpected(recycle_bin_error(absolute, code));
  }
};

}  // namespace

std::unique_ptr<RecycleBin> make_system_recycle_bin() { return std::make_unique<GioRecycleBin>(); }

}  // namespace zv::platform
