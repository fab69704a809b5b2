// Rows of the notes and categories commands: each resolves the directories,
// calls one store operation and, after a change, emits notes-changed (null
// payload) to every window.
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/file_access.h"
#include "config/app_paths.h"
#include "platform/app_handle.h"
#include "platform/recycle_bin.h"
#include "services/notes/categories.h"
#include "services/notes/import.h"
#include "services/notes/note_drafts.h"
#include "services/notes/note_tile_closer.h"
#include "services/notes/ops.h"
#include "services/notes/records.h"
#include "services/notes/trash.h"

namespace zv::app {

namespace {

using config::AppPaths;
using core::Status;
using services::NoteContent;
using services::NoteMetadata;
using services::SaveNoteRequest;
using services::TrashEntry;

// The system recycle bin and the desktop's tile closer, as application state.
const auto kRecycleBin = managed<platform::RecycleBin>{"recycleBin"};
const auto kTileCloser = optional_managed<services::NoteTileCloser>{};
using RecycleBinRef = std::shared_ptr<platform::RecycleBin>;

void notes_changed(platform::AppHandle* app) {
  if (app != nullptr) app->emit_all("notes-changed", json::Value());
}

// Resolves the directories, runs the body and emits notes-changed after a
// success.
template <class F>
auto changing(platform::AppHandle* app, F&& body) -> decltype(body(std::declval<const AppPaths&>())) {
  auto paths = config::resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  auto result = body(*paths);
  if (result) notes_changed(app);
  return result;
}

template <class F>
auto reading(F&& body) -> decltype(body(std::declval<const AppPaths&>())) {
  auto paths = config::resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  return body(*paths);
}

const auto kRequest = record<SaveNoteRequest>{"request", &services::read_save_note_request};

}  // namespace

void register_notes_commands(CommandTable& table) {
  // Answered from each entry's kept compact text: the same bytes as writing the list.
  table.add_sync("notes_list", params(), []() -> Result<JsonText> {
    return reading([](const AppPaths& p) -> Result<JsonText> {
      auto text = services::list_notes_json(p);
      if (!text) return std::unexpected(text.error());
      return JsonText{std::move(*text)};
    });
  });

  table.add_sync("notes_get", params(text{"id"}), [](const std::string& id) -> Result<NoteContent> {
    return reading([&](const AppPaths& p) { return services::get_note(p, id); });
  });

  table.add_sync("notes_create", params(app_handle{}, kRequest),
                 [](platform::AppHandle* app, const SaveNoteRequest& request) -> Result<NoteContent> {
                   return changing(app, [&](const AppPaths& p) { return services::create_note(p, request); });
                 });

  table.add_sync("notes_update", params(app_handle{}, kRecycleBin, text{"id"}, kRequest),
                 [](platform::AppHandle* app, const RecycleBinRef& bin, const std::string& id,
                    const SaveNoteRequest& request) -> Result<NoteContent> {
                   return changing(app, [&](const AppPaths& p) { return services::update_note(p, id, request, *bin); });
                 });

  // On a worker thread: the note's tile stores what was typed in it first, so
  // that the note goes into the trash whole; a tile that could not store its
  // text stays open with it.
  table.add_async("notes_delete", params(app_handle{}, kRecycleBin, kTileCloser, text{"id"}),
                  [](platform::AppHandle* app, const RecycleBinRef& bin,
                     const std::shared_ptr<services::NoteTileCloser>& tiles, const std::string& id) -> Status {
                    auto paths = config::resolve_data_dir();
                    if (!paths) return std::unexpected(paths.error());
                    const bool stored = !tiles || tiles->store_tile_text(id);
                    if (auto s = services::delete_note(*paths, id, *bin); !s) return s;
                    if (tiles) tiles->close_tile(id, !stored);
                    notes_changed(app);
                    return {};
                  });

  table.add_sync("notes_reorder", params(app_handle{}, text_list{"ids"}),
                 [](platform::AppHandle* app, const std::vector<std::string>& ids) -> Status {
                   return changing(app, [&](const AppPaths& p) { return services::reorder_notes(p, ids); });
                 });

  table.add_sync(
      "notes_set_parent", params(app_handle{}, text{"id"}, opt_text{"parentId"}),
      [](platform::AppHandle* app, const std::string& id, const std::optional<std::string>& parent) -> Status {
        return changing(app, [&](const AppPaths& p) { return services::set_note_parent(p, id, parent); });
      });

  table.add_sync("notes_set_pinned", params(app_handle{}, text{"id"}, flag{"pinned"}),
                 [](platform::AppHandle* app, const std::string& id, bool pinned) -> Status {
                   return changing(app, [&](const AppPaths& p) { return services::set_note_pinned(p, id, pinned); });
                 });

  table.add_sync(
      "notes_move_category", params(app_handle{}, text{"id"}, path_text{"category"}),
      [](platform::AppHandle* app, const std::string& id, const std::string& category) -> Result<NoteMetadata> {
        return changing(app, [&](const AppPaths& p) { return services::move_note_to_category(p, id, category); });
      });

  table.add_sync("notes_trash_list", params(), []() -> Result<std::vector<TrashEntry>> {
    return reading([](const AppPaths& p) -> Result<std::vector<TrashEntry>> { return services::list_trash(p); });
  });

  table.add_sync("notes_trash_restore", params(app_handle{}, text{"id"}),
                 [](platform::AppHandle* app, const std::string& id) -> Result<NoteMetadata> {
                   return changing(app, [&](const AppPaths& p) { return services::restore_note_from_trash(p, id); });
                 });

  // Import and export take a file the user handed over (file scope) only.
  table.add_sync("notes_export_markdown", params(app_handle{}, text{"id"}, path_text{"path"}),
                 [](platform::AppHandle* app, const std::string& id, const std::string& path) -> Status {
                   if (auto allowed = check_file_access(app, path); !allowed) return allowed;
                   return reading([&](const AppPaths& p) { return services::export_note_markdown(p, id, path); });
                 });

  table.add_sync("notes_import_markdown", params(app_handle{}, path_text{"path"}, opt_path_text{"category"}),
                 [](platform::AppHandle* app, const std::string& path,
                    const std::optional<std::string>& category) -> Result<NoteContent> {
                   if (auto allowed = check_file_access(app, path); !allowed) return std::unexpected(allowed.error());
                   return changing(app, [&](const AppPaths& p) {
                     return services::import_note_file(p, path, category.value_or(""));
                   });
                 });

  table.add_sync(
      "notes_backup_original", params(path_text{"noteId"}, text{"content"}),
      [](const std::string& note_id, const std::string& content) -> Result<std::string> {
        return reading([&](const AppPaths& p) { return services::backup_note_original(p, note_id, content); });
      });

  table.add_sync(
      "keep_note_draft", params(text{"title"}, text{"content"}, text{"format"}),
      [](const std::string& title, const std::string& content, const std::string& format) -> Result<std::string> {
        auto config = config::resolve_config_dir();
        if (!config) return std::unexpected(config.error());
        auto kept = services::keep_note_draft(*config / "drafts", title, content, format);
        if (!kept) return std::unexpected(kept.error());
        return kept->string();
      });

  table.add_sync("categories_list", params(), []() -> Result<std::vector<std::string>> {
    return reading([](const AppPaths& p) { return services::list_categories(p); });
  });

  table.add_sync("categories_create", params(app_handle{}, path_text{"name"}),
                 [](platform::AppHandle* app, const std::string& name) -> Status {
                   return changing(app, [&](const AppPaths& p) { return services::create_category(p, name); });
                 });

  table.add_sync("categories_rename", params(app_handle{}, path_text{"oldName"}, path_text{"newName"}),
                 [](platform::AppHandle* app, const std::string& old_name, const std::string& new_name) -> Status {
                   return changing(app,
                                   [&](const AppPaths& p) { return services::rename_category(p, old_name, new_name); });
                 });

  table.add_sync("categories_delete", params(app_handle{}, kRecycleBin, path_text{"name"}),
                 [](platform::AppHandle* app, const RecycleBinRef& bin, const std::string& name) -> Status {
                   return changing(app, [&](const AppPaths& p) { return services::delete_category(p, name, *bin); });
                 });
}

}  // namespace zv::app
