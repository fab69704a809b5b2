// What a sync run asks of a part of the application that owns a record file
// the engine does not read itself (the desktop, tile-layers.json): whether
// this build can read a whole file from another device.
//
// The desktop set-up registers its implementation as application state under
// this interface's type, app.manage<sync::RecordFileReader>(reader); a run
// started by sync_now or the automatic task carries it in its request and
// asks it about every record file from another device that the merge could
// take, before the file replaces or joins the local one. A file it cannot
// read is held back as a notes index or todo list that this build's stores
// cannot read is. While none is registered no file is held back for it.
// Called on the run's thread; must be safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zv::sync {

class RecordFileReader {
 public:
  virtual ~RecordFileReader() = default;
  // Why this build cannot read the text of the record file at `path` (a
  // relative path such as "tile-layers.json"), or none.
  virtual std::optional<std::string> unreadable(std::string_view path, std::string_view text) const = 0;
};

}  // namespace zv::sync
