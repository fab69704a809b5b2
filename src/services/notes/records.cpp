/*
 * Turns note records into JSON and back, and supplies lookups and errors for code that handles
 * notes. Reading goes from text through json::parse to a record spec, a table that ties each JSON
 * key to a struct member; the index text first gets a try with a quicker reader. Writing does not
 * use those tables: the write_json overloads spell out the same keys by hand. A key added or
 * renamed for a stored record therefore has to change in both its spec and its write_json, or what
 * is saved will not match what is read.
 */
#include "services/notes/records.h"

#include <fmt/format.h>

#include "services/notes/index_reader.h"

namespace zv::services {

using json::FieldSpec;
using json::RecordSpec;
using json::Value;

std::string default_note_format() { return "html"; }

// Values are given by position, so their order has to follow the members of NoteContent; two
// swapped strings would still compile. The text comes from the caller because the metadata holds
// only a preview, and it is moved in to spare a copy of a long note. The preview and the manual
// order are not carried over.
NoteContent note_content_of(const NoteMetadata& meta, std::string content) {
  return NoteContent{meta.id,         meta.title,      meta.file_name,  meta.category,
                     meta.created_at, meta.updated_at, meta.word_count, std::move(content),
                     meta.pinned,     meta.parent_id,  meta.format};
}

// Scans from the front and stops at the first match, so with ids a, b, b a search for b gives 1
// and the later duplicate is never reached. The result is a position, which holds only until the
// list is reordered or an entry before it is added or removed.
std::optional<std::size_t> find_note_index(const std::vector<NoteMetadata>& notes, std::string_view id) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].id == id) return i;
  }
  return std::nullopt;
}

namespace {

// The key has to go out before the value, since core::write_json writes the time alone.
void write_timestamp(json::Writer& w, std::string_view key, const core::Timestamp& t) {
  w.key(key);
  core::write_json(w, t);
}

const RecordSpec<NoteMetadata>& note_metadata_spec() {
  using M = NoteMetadata;
  // Built on the first call and shared by later ones; the language makes that first initialisation
  // safe when several threads arrive together.
  static const RecordSpec<M> spec{
      "NoteMetadata",
      {
          json::field_of<M, std::string>("id", &M::id, true, json::read_string),
          json::field_of<M, std::string>("title", &M::title, true, json::read_string),
          json::field_of<M, std::string>("fileName", &M::file_name, true, json::read_string),
          json::field_of<M, std::string>("category", &M::category, false, json::read_string),
          json::field_of<M, core::Timestamp>("createdAt", &M::created_at, true, core::read_timestamp),
          json::field_of<M, core::Timestamp>("updatedAt", &M::updated_at, true, core::read_timestamp),
          json::field_of<M, std::uint64_t>("wordCount", &M::word_count, true, json::read_u64),
          json::field_of<M, std::string>("preview", &M::preview, true, json::read_string),
          json::field_of<M, std::int64_t>("manualOrder", &M::manual_order, false, json::read_i64),
          json::field_of<M, bool>("pinned", &M::pinned, false, json::read_bool),
          json::optional_field_of<M, std::string>("parentId", &M::parent_id, json::read_string),
          json::field_of<M, std::string>("format", &M::format, false, json::read_string),
      },
      8,
  };
  return spec;
}

const RecordSpec<MetadataFile>& metadata_file_spec() {
  using F = MetadataFile;
  static const RecordSpec<F> spec{
      "MetadataFile",
      {
          FieldSpec<F>{"notes",
                       [](const Value& v, F& f) -> std::expected<void, json::Error> {
                         // The list is read into a local first, so an error is passed on with
                         // f.notes untouched. Entries go through note_metadata_spec, the same
                         // table that read_note_metadata uses.
                         auto list = json::read_list(v, note_metadata_spec());
                         if (!list) return std::unexpected(list.error());
                         f.notes = std::move(*list);
                         return {};
                       },
                       true},
      },
      1,
  };
  return spec;
}

// The note is nested whole and read by read_note_metadata, so a change to the rules for index
// entries also changes which trash entries can be read.
const RecordSpec<TrashEntry>& trash_entry_spec() {
  using E = TrashEntry;
  static const RecordSpec<E> spec{
      "TrashEntry",
      {
          json::field_of<E, NoteMetadata>("note", &E::note, true, read_note_metadata),
          json::field_of<E, core::Timestamp>("deletedAt", &E::deleted_at, true, core::read_timestamp),
          json::field_of<E, std::string>("trashFileName", &E::trash_file_name, true, json::read_string),
          json::field_of<E, bool>("hasImages", &E::has_images, false, json::read_bool),
      },
      3,
  };
  return spec;
}

// Describes input only: this record has a reader here but no write_json to keep in step.
const RecordSpec<SaveNoteRequest>& save_note_request_spec() {
  using R = SaveNoteRequest;
  static const RecordSpec<R> spec{
      "SaveNoteRequest",
      {
          json::field_of<R, std::string>("title", &R::title, true, json::read_string),
          json::field_of<R, std::string>("content", &R::content, true, json::read_string),
          json::field_of<R, std::string>("category", &R::category, false, json::read_string),
          json::optional_field_of<R, std::string>("format", &R::format, json::read_string),
      },
      2,
  };
  return spec;
}

}  // namespace

// Serves both the index and the note nested in a trash entry, so a change here alters both stored
// forms. Keys appear in the order of these calls.
void write_json(json::Writer& w, const NoteMetadata& m) {
  w.begin_object();
  w.field("id", m.id).field("title", m.title).field("fileName", m.file_name).field("category", m.category);
  write_timestamp(w, "createdAt", m.created_at);
  write_timestamp(w, "updatedAt", m.updated_at);
  w.field("wordCount", m.word_count).field("preview", m.preview).field("manualOrder", m.manual_order);
  w.field("pinned", m.pinned).field("parentId", m.parent_id).field("format", m.format);
  w.end_object();
}

void write_json(json::Writer& w, const MetadataFile& f) {
  w.begin_object();
  w.key("notes");
  w.begin_array();
  for (const NoteMetadata& m : f.notes) write_json(w, m);
  w.end_array();
  w.end_object();
}

// Unlike the metadata form, this one carries the full content and leaves out preview and
// manualOrder, so its output cannot stand in for an index entry.
void write_json(json::Writer& w, const NoteContent& c) {
  w.begin_object();
  w.field("id", c.id).field("title", c.title).field("fileName", c.file_name).field("category", c.category);
  write_timestamp(w, "createdAt", c.created_at);
  write_timestamp(w, "updatedAt", c.updated_at);
  w.field("wordCount", c.word_count).field("content", c.content).field("pinned", c.pinned);
  w.field("parentId", c.parent_id).field("format", c.format);
  w.end_object();
}

void write_json(json::Writer& w, const TrashEntry& e) {
  w.begin_object();
  // The key is written by itself because the value is a whole object, which the NoteMetadata
  // overload opens and closes.
  w.key("note");
  write_json(w, e.note);
  write_timestamp(w, "deletedAt", e.deleted_at);
  w.field("trashFileName", e.trash_file_name).field("hasImages", e.has_images);
  w.end_object();
}

json::Result<NoteMetadata> read_note_metadata(const Value& v) { return json::read_record(v, note_metadata_spec()); }

json::Result<MetadataFile> read_metadata_file(const Value& v) { return json::read_record(v, metadata_file_spec()); }

json::Result<TrashEntry> read_trash_entry(const Value& v) { return json::read_record(v, trash_entry_spec()); }

json::Result<SaveNoteRequest> read_save_note_request(const Value& v) {
  return json::read_record(v, save_note_request_spec());
}

json::Result<MetadataFile> parse_metadata_file(std::string_view text) {
  // An empty result from the quick reader is not an error: the text is parsed again by the general
  // route, and any error the caller sees comes from there. A result it does give is returned as it
  // is, without a pass through metadata_file_spec, so both routes need to agree on what a text
  // means.
  if (auto quick = read_index_quickly(text)) return MetadataFile{std::move(quick->notes)};
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  return read_metadata_file(*v);
}

json::Result<std::vector<TrashEntry>> parse_trash_index(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  // The top level is the list itself, not an object with a key as in the notes index;
  // serialize_trash_index hands over the bare vector to match.
  return json::read_list(*v, trash_entry_spec());
}

std::string serialize_trash_index(const std::vector<TrashEntry>& entries) {
  return json::to_string(entries, json::Style::pretty);
}

// The id goes into the message and also into the "noteId" detail, so a caller can get at it
// without taking the message apart. The two category errors below do the same under "category".
core::AppError note_not_found_error(std::string_view id) {
  return core::app_error_with_detail(core::new_app_error("noteNotFound", fmt::format("Note {} was not found", id)),
                                     "noteId", id);
}

core::AppError category_not_found_error(std::string_view name) {
  return core::app_error_with_detail(core::new_app_error("categoryNotFound", fmt::format("分类「{}」不存在", name)),
                                     "category", name);
}

core::AppError category_exists_error(std::string_view name) {
  return core::app_error_with_detail(
      core::new_app_error("categoryAlreadyExists", fmt::format("分类「{}」已存在", name)), "category", name);
}

}  // namespace zv::services
