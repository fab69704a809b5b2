// What deleting a note asks of the desktop: close the note's tile window.
//
// The desktop set-up registers its implementation as application state under
// this interface's type, app.manage<services::NoteTileCloser>(closer);
// notes_delete calls close_tile with the note's id after a successful
// deletion (the implementation closes the window "tile-" + id and drops the
// tile's records). While none is registered nothing is closed. close_tile
// reports nothing back; it runs on the command's thread and must be safe on
// any thread.
#pragma once

#include <string_view>

namespace zv::services {

class NoteTileCloser {
 public:
  virtual ~NoteTileCloser() = default;
  virtual void close_tile(std::string_view note_id) = 0;
};

}  // namespace zv::services
