// Drafts: the text of an open note that could not be saved into the store
// (a full disk, a data folder gone), kept as a file of its own so that it
// stays recoverable when the application ends anyway.
//
// keep_note_draft writes the content whole into `folder` (created when
// missing) as "<local time YYYYMMDD-HHMMSS>_<title>.md", or ".html" for a
// rich-text note, never replacing a file there (a taken name gets "-2",
// "-3", ...), and answers the file's path. The title is cut and cleaned as a
// note file name is. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.h"
#include "core/time.h"

namespace zv::services {

core::Result<std::filesystem::path> keep_note_draft(const std::filesystem::path& folder, std::string_view title,
                                                    std::string_view content, std::string_view format,
                                                    core::Timestamp now = core::now_utc());

}  // namespace zv::services
