// File bridges between notes and the outside world: importing a Markdown or
// plain-text file as a new note, exporting a note's text to a chosen path, and
// keeping the first earlier text of a note in notes-backup/ before the
// interface converts it. Paths that the user chose are used as given. Any
// thread may call these functions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "config/app_paths.h"
#include "core/app_error.h"
#include "services/notes/records.h"

namespace zv::services {

// ".md" and ".markdown" (any letter case) become a Markdown note with the
// text as read; ".txt" an HTML note, one <p> per non-blank line; anything else
// is "unsupportedFile". The title is the first line's "# " heading, else the
// file's stem, else "导入笔记".
core::Result<NoteContent> import_note_file(const config::AppPaths& paths, const std::filesystem::path& path,
                                           std::string_view category);

// The HTML paragraphs of a plain text.
std::string plain_text_to_html(std::string_view text);

// Writes the note's stored text to `path`, creating its folder.
core::Status export_note_markdown(const config::AppPaths& paths, std::string_view id,
                                  const std::filesystem::path& path);

// notes-backup/<noteId>.md holding `content`, written only when it does not
// exist yet; returns its path. The file appears only whole (synced under a
// temporary name, then linked to its name without replacing anything), so a
// write cut short leaves no shortened first backup. A note id that is not a
// plain name is "noteNotFound" and nothing is written.
core::Result<std::string> backup_note_original(const config::AppPaths& paths, std::string_view note_id,
                                               std::string_view content);

}  // namespace zv::services
