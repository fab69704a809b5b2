// The entry-by-entry three-way merge of the four record files (todos,
// note metadata, tile layers, interface preferences) against the text last
// agreed with the server. Pure: reads no file and keeps no state (only the
// local time zone, for the day of a repeating todo dated by its reminder alone).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::sync {

struct MergeResult {
  std::string text;                    // the merged file, pretty JSON with a final line feed
  std::vector<std::string> undecided;  // keys changed on both sides that kept the local version
};

// Why the merge could not take the text as one side's version of the record
// file (the sentence it would fail with; `side` is "本地" or "云端"), or none
// when it can.
std::optional<std::string> record_file_problem(std::string_view path, std::string_view text, std::string_view side);

// A failure is a sentence for the user, shown as the reason of a kept-both conflict.
std::expected<MergeResult, std::string> merge_structured_file(std::string_view path,
                                                              const std::optional<std::string>& base,
                                                              std::string_view local, std::string_view remote);

}  // namespace zv::sync
