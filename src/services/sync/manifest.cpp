#include "services/sync/manifest.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "services/sync/index.h"
#include "services/sync/remote/remote_store.h"
#include "services/sync/status.h"

namespace zv::sync {

namespace {

core::AppError invalid(std::string message) { return core::new_app_error("syncManifestInvalid", message); }

core::AppError version_unsupported() {
  return core::new_app_error("syncManifestVersionUnsupported", "云端清单来自更新版本的青禾笔记，请先升级本机版本");
}

json::Result<std::optional<std::string>> read_optional_text(const json::Value& v) {
  return json::read_optional<std::string>(v, &json::read_string);
}

const json::RecordSpec<ManifestEntry>& entry_spec() {
  static const json::RecordSpec<ManifestEntry> spec{
      "ManifestEntry",
      {
          json::field_of<ManifestEntry, std::string>("id", &ManifestEntry::id, false, &json::read_string),
          json::field_of<ManifestEntry, std::uint64_t>("size", &ManifestEntry::size, false, &json::read_u64),
          json::field_of<ManifestEntry, std::int64_t>("mtimeMs", &ManifestEntry::mtime_ms, false, &json::read_i64),
          json::field_of<ManifestEntry, std::optional<std::string>>("deletedAt", &ManifestEntry::deleted_at, false,
                                                                    &read_optional_text),
          json::field_of<ManifestEntry, std::optional<std::string>>("deletedBy", &ManifestEntry::deleted_by, false,
                                                                    &read_optional_text),
      },
      0,
  };
  return spec;
}

json::Result<std::map<std::string, ManifestEntry>> read_files(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  std::map<std::string, ManifestEntry> out;
  for (const json::Member& m : v.as_object()) {
    auto e = json::read_record(m.value, entry_spec());
    if (!e) return std::unexpected(e.error());
    if (!out.emplace(m.key, std::move(*e)).second) {
      return std::unexpected(json::detail::duplicate_field(m.key_line, m.key_column, m.key));
    }
  }
  return out;
}

const json::RecordSpec<Manifest>& manifest_spec() {
  static const json::RecordSpec<Manifest> spec{
      "Manifest",
      {
          json::field_of<Manifest, std::uint32_t>("version", &Manifest::version, true, &json::read_u32),
          json::field_of<Manifest, std::uint64_t>("revision", &Manifest::revision, false, &json::read_u64),
          json::field_of<Manifest, std::string>("device", &Manifest::device, false, &json::read_string),
          json::field_of<Manifest, std::string>("updatedAt", &Manifest::updated_at, false, &json::read_string),
          json::field_of<Manifest, std::map<std::string, ManifestEntry>>("files", &Manifest::files, false, &read_files),
          json::field_of<Manifest, std::string>("rebuilt", &Manifest::rebuilt, false, &json::read_string),
      },
      1,
  };
  return spec;
}

// Paths and ids are outside input: an entry with one this build cannot use
// is set aside, the others stay.
void set_aside_refused_entries(Manifest& m) {
  for (auto it = m.files.begin(); it != m.files.end();) {
    const ManifestEntry& e = it->second;
    const bool id_ok = e.is_live() ? is_object_id(e.id) : (e.id.empty() || is_object_id(e.id));
    if (is_usable_path(it->first) && id_ok) {
      ++it;
      continue;
    }
    m.refused.insert(m.files.extract(it++));
  }
}

void write_entry(json::Writer& w, const std::string& path, const ManifestEntry& e) {
  w.key(path).begin_object();
  w.field("id", e.id);
  w.field("size", e.size);
  w.field("mtimeMs", e.mtime_ms);
  if (e.deleted_at) w.field("deletedAt", *e.deleted_at);
  if (e.deleted_by) w.field("deletedBy", *e.deleted_by);
  w.end_object();
}

// Decrypts and reads a downloaded manifest; `prefix` opens the parse message.
core::Result<Manifest> open_manifest(const SyncKeys& keys, std::string_view object, std::string_view prefix) {
  auto plain = decrypt_sync_object(keys, object);
  if (!plain) return std::unexpected(plain.error());
  auto m = parse_manifest(*plain);
  if (!m) return std::unexpected(invalid(fmt::format("{}{}", prefix, m.error().to_string())));
  if (m->version >= 2) return std::unexpected(version_unsupported());
  set_aside_refused_entries(*m);
  return std::move(*m);
}

std::int64_t epoch_ms(core::Timestamp t) { return t.epoch_milliseconds(); }

const ManifestEntry* entry_of(const Manifest& m, const std::string& path) {
  auto it = m.files.find(path);
  return it == m.files.end() ? nullptr : &it->second;
}

bool same_entry(const ManifestEntry* a, const ManifestEntry* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

// Whether the server still holds these bytes as the manifest (read back
// after a create; a failed read counts as no).
bool still_there(remote::RemoteStore& store, const std::string& bytes) {
  auto back = store.download(kManifestFile, remote::kMaxManifestBytes);
  return back && *back && (*back)->content == bytes;
}

}  // namespace

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t i = 0;
  while (true) {
    const std::size_t slash = path.find('/', i);
    const std::string_view segment =
        path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    i = slash + 1;
  }
}

bool is_usable_path(std::string_view path) {
  if (!is_safe_relative_path(path)) return false;
  for (std::size_t i = 0; i <= path.size();) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash - i > 255) return false;
    i = slash + 1;
  }
  return true;
}

json::Result<Manifest> parse_manifest(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  if (value->is_array() && value->as_array().empty()) {
    return std::unexpected(json::invalid_length(*value, 0, "struct Manifest with 5 elements"));
  }
  return json::read_record(*value, manifest_spec());
}

void write_json(json::Writer& w, const Manifest& m) {
  w.begin_object();
  w.field("version", m.version);
  w.field("revision", m.revision);
  w.field("device", m.device);
  w.field("updatedAt", m.updated_at);
  // Both maps in one byte order of the paths (a path is in one of them only).
  w.key("files").begin_object();
  auto used = m.files.begin();
  auto refused = m.refused.begin();
  while (used != m.files.end() || refused != m.refused.end()) {
    const bool take_used = refused == m.refused.end() || (used != m.files.end() && used->first < refused->first);
    auto& it = take_used ? used : refused;
    write_entry(w, it->first, it->second);
    ++it;
  }
  w.end_object();
  if (!m.rebuilt.empty()) w.field("rebuilt", m.rebuilt);
  w.end_object();
}

std::string manifest_json(const Manifest& manifest) { return json::to_string(manifest); }

core::Result<RemoteManifest> read_remote_manifest(remote::RemoteStore& store, const SyncKeys& keys) {
  auto file = store.download(kManifestFile, remote::kMaxManifestBytes);
  if (!file) return std::unexpected(file.error());
  if (!*file) return RemoteManifest{};
  auto m = open_manifest(keys, (*file)->content, "云端清单无法解析（可能被其他程序改过）：");
  if (!m) return std::unexpected(m.error());
  return RemoteManifest{std::move(*m), (*file)->etag, true};
}

core::Result<RemoteManifest> read_remote_manifest_since(remote::RemoteStore& store, const SyncKeys& keys,
                                                        const LocalIndex* index) {
  if (!index || index->manifest_etag.empty() || index->manifest_copy.empty()) return read_remote_manifest(store, keys);
  auto copy = parse_manifest(index->manifest_copy);
  if (!copy || copy->version >= 2) return read_remote_manifest(store, keys);
  auto file = store.download_if_changed(kManifestFile, index->manifest_etag, remote::kMaxManifestBytes);
  if (!file) return std::unexpected(file.error());
  if (file->unchanged) {
    set_aside_refused_entries(*copy);
    return RemoteManifest{std::move(*copy), index->manifest_etag, true, true};
  }
  if (!file->file) return RemoteManifest{};
  auto m = open_manifest(keys, file->file->content, "云端清单无法解析（可能被其他程序改过）：");
  if (!m) return std::unexpected(m.error());
  return RemoteManifest{std::move(*m), file->file->etag, true};
}

std::uint64_t revision_floor(const LocalIndex& index, std::string_view kdf_salt) {
  return index.kdf_salt == kdf_salt ? index.revision : 0;
}

bool is_new_rebuild(const LocalIndex& index, const Manifest& manifest) {
  return !manifest.rebuilt.empty() && manifest.rebuilt != index.rebuilt_seen &&
         std::ranges::find(index.rebuilt_before, manifest.rebuilt) == index.rebuilt_before.end();
}

core::Status check_manifest_revision(const LocalIndex& index, const RemoteManifest& remote, std::string_view kdf_salt) {
  if (!remote.present || index.kdf_salt != kdf_salt) return {};
  // A rebuilt manifest restarts below the other devices' revisions; its mark
  // is under the key set, so the server cannot make one up (but can serve an
  // older one again: a mark taken in before is no new rebuild).
  if (is_new_rebuild(index, remote.manifest)) return {};
  if (remote.manifest.revision < index.revision) {
    return std::unexpected(core::new_app_error(
        "syncManifestStale",
        fmt::format("云端清单的版本（{}）比本机上次同步时的版本（{}）更旧，已拒绝：它可能被回滚或替换",
                    remote.manifest.revision, index.revision)));
  }
  return {};
}

void set_live_entry(Manifest& m, const std::string& path, const std::string& id, std::uint64_t size,
                    std::int64_t mtime_ms) {
  m.files[path] = ManifestEntry{id, size, mtime_ms, std::nullopt, std::nullopt};
}

void set_deletion_record(Manifest& m, const std::string& path, core::Timestamp now, std::string_view device) {
  m.files[path] = ManifestEntry{"", 0, epoch_ms(now), format_sync_time(now), std::string(device)};
}

void prune_deletion_records(std::map<std::string, ManifestEntry>& files, core::Timestamp now) {
  std::erase_if(files, [now](const auto& item) {
    const ManifestEntry& e = item.second;
    if (e.is_live()) return false;
    auto at = core::parse_rfc3339(*e.deleted_at);
    if (!at) return true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *at).count();
    return seconds > 7862399;
  });
}

void set_manifest_header(Manifest& m, core::Timestamp now, std::string_view device) {
  m.version = 1;
  m.revision += 1;
  m.device = std::string(device);
  m.updated_at = format_sync_time(now);
}

core::Result<std::uint64_t> commit_manifest(remote::RemoteStore& store, const SyncKeys& keys, const Manifest& manifest,
                                            const RemoteManifest& read, const std::set<std::string>& own_changes,
                                            RemoteManifest* written_out, const LocalIndex* index,
                                            std::uint64_t floor_revision) {
  Manifest working = manifest;
  Manifest base = read.manifest;
  std::optional<std::string> etag = read.etag;
  // No manifest was there when the run read it: create it only if it is still absent.
  bool create_only = !read.present;
  // One device commits at a time: a server's check of the tag and its write
  // are not always one step, so two devices could pass the same tag.
  std::optional<std::string> lock_token;
  bool relocked = false;
  auto take_lock = [&]() -> core::Status {
    for (int wait = 0;; ++wait) {
      auto locked = store.lock(kManifestFile);
      if (locked) {
        lock_token = std::move(*locked);
        return {};
      }
      if (locked.error().code != "syncRemoteChanged" || wait == kManifestLockWaits) {
        return std::unexpected(locked.error());
      }
      std::this_thread::sleep_for(kManifestLockPause);
    }
  };
  if (!create_only) {
    if (auto locked = take_lock(); !locked) return std::unexpected(locked.error());
  }
  struct Unlock {
    remote::RemoteStore& store;
    const std::optional<std::string>& token;
    ~Unlock() {
      if (token) store.unlock(kManifestFile, *token);
    }
  } unlock{store, lock_token};
  for (int attempt = 1;; ++attempt) {
    auto object = encrypt_sync_object(keys, manifest_json(working));
    if (!object) return std::unexpected(object.error());
    core::Status written;
    std::optional<std::string> new_etag;
    if (create_only) {
      const std::string mine = *object;
      auto created = store.upload_new(kManifestFile, std::move(*object));
      if (!created) {
        written = std::unexpected(created.error());
      } else if (!*created || !still_there(store, mine)) {
        // Refused, or let through beside another device's create that then
        // replaced this one (the server's check and write are not one step).
        written = std::unexpected(core::new_app_error("syncRemoteChanged", "云端清单已被其他设备创建"));
      }
    } else {
      auto uploaded = store.upload(kManifestFile, std::move(*object), etag);
      if (!uploaded) {
        written = std::unexpected(uploaded.error());
      } else {
        new_etag = std::move(*uploaded);
        // The same tag for other content: the server's tags do not follow it.
        if (new_etag && etag && *new_etag == *etag) new_etag.reset();
      }
    }
    if (written) {
      if (written_out) *written_out = RemoteManifest{working, std::move(new_etag), true, false, etag};
      return working.revision;
    }
    if (written.error().code != "syncRemoteChanged" || attempt == 3) return std::unexpected(written.error());

    auto fresh = store.download(kManifestFile, remote::kMaxManifestBytes);
    if (!fresh) return std::unexpected(fresh.error());
    if (!*fresh) {
      // The manifest is gone: its etag is stale; create it anew, keeping this run's view.
      etag.reset();
      create_only = true;
      continue;
    }
    auto remote = open_manifest(keys, (*fresh)->content, "云端清单无法解析：");
    if (!remote) return std::unexpected(remote.error());
    // The count only rises, so a lower one is an older manifest served again
    // (which the run would write back, dropping every later commit), unless
    // another device rebuilt the manifest meanwhile under a mark of its own
    // (not one the index took in before: that is an older one served again).
    const bool rebuilt_meanwhile = !remote->rebuilt.empty() && remote->rebuilt != base.rebuilt &&
                                   (index == nullptr || is_new_rebuild(*index, *remote));
    if (remote->revision < base.revision && !rebuilt_meanwhile) {
      return std::unexpected(core::new_app_error(
          "syncManifestStale",
          fmt::format("云端清单的版本（{}）比本次同步读到的版本（{}）更旧，已拒绝：它可能被回滚或替换",
                      remote->revision, base.revision)));
    }
    // Nor below what this device saw before (a rebuild's create refused).
    if (remote->revision < floor_revision && !rebuilt_meanwhile) {
      return std::unexpected(core::new_app_error(
          "syncManifestStale",
          fmt::format("云端清单的版本（{}）比本机上次同步时的版本（{}）更旧，已拒绝：它可能被回滚或替换",
                      remote->revision, floor_revision)));
    }
    for (const std::string& path : own_changes) {
      if (!same_entry(entry_of(base, path), entry_of(*remote, path))) {
        return std::unexpected(
            core::new_app_error("syncRemoteChanged", fmt::format("其他设备同时改动了 {}，请重新同步", path)));
      }
    }
    Manifest rebased = *remote;
    for (const std::string& path : own_changes) {
      if (const ManifestEntry* mine = entry_of(working, path)) {
        rebased.files[path] = *mine;
      } else {
        rebased.files.erase(path);
      }
    }
    rebased.version = working.version;
    rebased.device = working.device;
    rebased.updated_at = working.updated_at;
    rebased.revision = std::max(working.revision, remote->revision) + 1;
    working = std::move(rebased);
    base = std::move(*remote);
    const bool unchanged = etag && (*fresh)->etag == etag;
    etag = (*fresh)->etag;
    create_only = false;
    // A lock that ran out before the write came (a slow server, a computer
    // asleep) refuses every write that names it: the next write goes under a
    // lock taken anew. Lost once more while nobody wrote, the lock does not
    // outlive this server's answers: the write goes under the tag alone.
    if (lock_token) {
      store.unlock(kManifestFile, *std::exchange(lock_token, std::nullopt));
      if (!(unchanged && relocked)) {
        if (auto locked = take_lock(); !locked) return std::unexpected(locked.error());
        relocked = true;
      }
    }
  }
}

}  // namespace zv::sync
