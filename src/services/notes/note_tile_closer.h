// What deleting a note asks of the desktop: that the note's tile stores what
// was typed in it, then closes.
//
// The desktop set-up registers its implementation as application state under
// this interface's type, app.manage<services::NoteTileCloser>(closer);
// notes_delete calls store_tile_text with the note's id before the deletion,
// so that text typed into the tile and not stored yet goes into the trash
// with the note, and close_tile after a successful deletion (the
// implementation closes the window "tile-" + id and drops the tile's
// records). While none is registered nothing is asked or closed. Both run on
// the command's thread, a worker thread, and must be safe on any thread.
#pragma once

#include <string_view>

namespace zv::services {

class NoteTileCloser {
 public:
  virtual ~NoteTileCloser() = default;
  // Asks the note's open tile to store the text it holds and waits for its
  // answer (or the end of the time the desktop gives it). True when nothing
  // is left unstored: no tile open, nothing typed, or stored; false when the
  // tile answered that it could not store its text.
  virtual bool store_tile_text(std::string_view note_id) = 0;
  // After the deletion: drops the tile's records and closes its window,
  // unless keep_window (a tile whose text could not be stored keeps it).
  virtual void close_tile(std::string_view note_id, bool keep_window) = 0;
};

}  // namespace zv::services
