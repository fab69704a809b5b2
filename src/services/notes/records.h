// The note records: NoteMetadata, MetadataFile, NoteContent, TrashEntry and
// SaveNoteRequest, with their JSON readers and writers and the error builders
// that the notes store shares.
//
// Writers put every key in the record's fixed order, whatever its value (a
// parentId of none is written as null); compact for command results, pretty
// for metadata.json and the trash index. Readers take a record as a JSON
// object (keys in any order, unknown keys skipped, a repeated key refused) or
// as an array of its values in key order; keys with a default may be left
// out, null is accepted only for the optional values. Timestamps are read with
// any offset and held in UTC.
//
// Plain values and pure functions: any thread may use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.h"
#include "core/json/json.h"
#include "core/time.h"

namespace zv::services {

// "html": the format of a note that names none.
std::string default_note_format();

// One note's entry of metadata.json.
struct NoteMetadata {
  std::string id;
  std::string title;
  std::string file_name;
  std::string category;  // empty: no category
  core::Timestamp created_at{};
  core::Timestamp updated_at{};
  std::uint64_t word_count = 0;
  std::string preview;
  std::int64_t manual_order = 0;
  bool pinned = false;
  std::optional<std::string> parent_id;
  std::string format = default_note_format();

  bool operator==(const NoteMetadata&) const = default;
};

// The root of metadata.json.
struct MetadataFile {
  std::vector<NoteMetadata> notes;
};

// One note with its text: the answer of notes_get, notes_create, notes_update
// and notes_import_markdown. Only written.
struct NoteContent {
  std::string id;
  std::string title;
  std::string file_name;
  std::string category;
  core::Timestamp created_at{};
  core::Timestamp updated_at{};
  std::uint64_t word_count = 0;
  std::string content;
  bool pinned = false;
  std::optional<std::string> parent_id;
  std::string format;
};

NoteContent note_content_of(const NoteMetadata& meta, std::string content);

// The position of the first entry whose id is `id`, or none.
std::optional<std::size_t> find_note_index(const std::vector<NoteMetadata>& notes, std::string_view id);

// One note held in the application trash.
struct TrashEntry {
  NoteMetadata note;
  core::Timestamp deleted_at{};
  std::string trash_file_name;
  bool has_images = false;

  bool operator==(const TrashEntry&) const = default;
};

// The request argument of notes_create and notes_update.
struct SaveNoteRequest {
  std::string title;
  std::string content;
  std::string category;
  std::optional<std::string> format;
};

void write_json(json::Writer& w, const NoteMetadata& m);
void write_json(json::Writer& w, const MetadataFile& f);
void write_json(json::Writer& w, const NoteContent& c);
void write_json(json::Writer& w, const TrashEntry& e);

json::Result<NoteMetadata> read_note_metadata(const json::Value& v);
json::Result<MetadataFile> read_metadata_file(const json::Value& v);
json::Result<TrashEntry> read_trash_entry(const json::Value& v);
json::Result<SaveNoteRequest> read_save_note_request(const json::Value& v);

// From whole JSON texts (only white space may follow the value).
json::Result<MetadataFile> parse_metadata_file(std::string_view text);
json::Result<std::vector<TrashEntry>> parse_trash_index(std::string_view text);

// Pretty JSON of the trash index, without the final line feed.
std::string serialize_trash_index(const std::vector<TrashEntry>& entries);

// "noteNotFound", "Note {id} was not found", details noteId.
core::AppError note_not_found_error(std::string_view id);
// "categoryNotFound", "分类「{name}」不存在", details category.
core::AppError category_not_found_error(std::string_view name);
// "categoryAlreadyExists", "分类「{name}」已存在", details category.
core::AppError category_exists_error(std::string_view name);

}  // namespace zv::services
