// Whole sync runs of two and three data directories through a real Apache
// mod_dav server.
#include "services/sync/run.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/data_dir_layout.h"
#include "config/data_dir_move.h"
#include "config/settings_file.h"
#include "core/text/percent.h"
#include "services/images/image_store.h"
#include "services/notes/categories.h"
#include "services/notes/ops.h"
#include "services/notes/trash.h"
#include "services/sync/index.h"
#include "services/sync/manifest.h"
#include "services/sync/remote/webdav_store.h"
#include "services/todos/todo_store.h"
#include "support/apache_dav.h"
#include "support/file_text.h"
#include "support/hostile_front.h"
#include "support/keeping_recycle_bin.h"
#include "support/pipe_reads.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/write_limit.h"

namespace zv::sync {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

// Forwards to a store and lets a test act just before the manifest is written.
class InterleavingStore : public remote::RemoteStore {
 public:
  explicit InterleavingStore(remote::RemoteStore& inner) : inner_(inner) {}
  core::Status check() override { return inner_.check(); }
  core::Result<std::vector<remote::Entry>> list(std::string_view f) override { return inner_.list(f); }
  core::Result<std::optional<remote::RemoteFile>> download_with_progress(std::string_view p,
                                                                         const remote::DownloadProgress& cb,
                                                                         std::uint64_t max_bytes) override {
    if (p == create_check_passes && !std::exchange(absent_told, true)) {
      return std::optional<remote::RemoteFile>{};
    }
    if (before_get) before_get(p);
    auto r = inner_.download_with_progress(p, cb, max_bytes);
    if (p == "kdf.json" && after_kdf_read) std::exchange(after_kdf_read, nullptr)();
    if (p == kManifestFile && after_manifest_read) std::exchange(after_manifest_read, nullptr)();
    return r;
  }
  core::Result<std::optional<std::string>> upload(std::string_view p, std::string c,
                                                  std::optional<std::string> e) override {
    if (p.starts_with("objects/") && break_object_puts) {
      break_object_puts(c);
      if (auto kept = inner_.upload(p, std::move(c), e); !kept) return kept;
      return std::unexpected(core::new_app_error("syncNetwork", "网络请求失败：connection reset"));
    }
    if (p == kManifestFile && before_manifest) std::exchange(before_manifest, nullptr)();
    if (p == kManifestFile && refuse_manifest) return std::unexpected(*refuse_manifest);
    if (p == kManifestFile && lose_manifest_answer) {
      if (auto kept = inner_.upload(p, std::move(c), e); !kept) return kept;
      return std::unexpected(*std::exchange(lose_manifest_answer, std::nullopt));
    }
    auto r = inner_.upload(p, std::move(c), ignore_conditions ? std::nullopt : e);
    if (p == kManifestFile) manifest_results.push_back(r ? "ok" : r.error().code);
    return r;
  }
  core::Result<bool> upload_new(std::string_view p, std::string c) override {
    if (p == create_check_passes) {
      auto r = inner_.upload(p, std::move(c), std::nullopt);
      if (!r) return std::unexpected(r.error());
      return true;
    }
    auto r = inner_.upload_new(p, std::move(c));
    if (p == after_created.first && after_created.second) std::exchange(after_created.second, nullptr)();
    return r;
  }
  core::Status remove(std::string_view p) override { return inner_.remove(p); }
  core::Status create_dir(std::string_view p) override { return inner_.create_dir(p); }
  std::string root_url() const override { return inner_.root_url(); }
  core::Status report_image_objects(const std::vector<std::string>& ids) override {
    return inner_.report_image_objects(ids);
  }

  // Every object's upload breaks off: the server keeps the body as this
  // leaves it (a server that does not write uploads atomically), and the
  // upload fails as a dropped connection does.
  std::function<void(std::string&)> break_object_puts;
  std::function<void(std::string_view path)> before_get;  // before every read
  std::function<void()> after_kdf_read;                   // the first read, which comes before the run's scan
  std::function<void()> after_manifest_read;              // the first read, which comes right after the run's scan
  std::function<void()> before_manifest;
  // Once, after this device's create-only write of the path.
  std::pair<std::string, std::function<void()>> after_created;
  // As when this device's create-only write of the path passed the server's
  // check while another device's write was under way: the first read finds
  // no file, and the write goes through whatever is there by then.
  std::string create_check_passes;
  bool absent_told = false;
  std::optional<core::AppError> refuse_manifest;  // the commit fails with this
  // Once: the manifest is written, and then its answer is lost as this error.
  std::optional<core::AppError> lose_manifest_answer;
  // As a server that neither locks nor keeps to a write's condition: every write goes through.
  bool ignore_conditions = false;
  std::vector<std::string> manifest_results;

 private:
  remote::RemoteStore& inner_;
};

// A server whose version tag never changes, one tag for every version of
// every file (a tag made of something the writes do not touch): a read
// conditional on that tag always finds the file unchanged, and a write
// conditional on it always goes through.
class ConstantTagStore : public remote::RemoteStore {
 public:
  static constexpr std::string_view kTag = "the-same-tag";
  // `tag_on_write`: a write is answered with the tag (else with none, as
  // Apache and nginx answer a PUT).
  ConstantTagStore(remote::RemoteStore& inner, bool tag_on_write) : inner_(inner), tag_on_write_(tag_on_write) {}
  core::Status check() override { return inner_.check(); }
  core::Result<std::vector<remote::Entry>> list(std::string_view f) override {
    auto entries = inner_.list(f);
    if (entries) {
      for (remote::Entry& e : *entries) e.etag = std::string(kTag);
    }
    return entries;
  }
  core::Result<std::optional<remote::RemoteFile>> download_with_progress(std::string_view p,
                                                                         const remote::DownloadProgress& cb,
                                                                         std::uint64_t max_bytes) override {
    auto r = inner_.download_with_progress(p, cb, max_bytes);
    if (r && *r) (*r)->etag = std::string(kTag);
    return r;
  }
  core::Result<remote::ConditionalFile> download_if_changed(std::string_view p, const std::string& etag,
                                                            std::uint64_t max_bytes) override {
    if (etag == kTag) return remote::ConditionalFile{true, std::nullopt};
    auto file = download(p, max_bytes);
    if (!file) return std::unexpected(file.error());
    return remote::ConditionalFile{false, std::move(*file)};
  }
  core::Result<std::optional<std::string>> upload(std::string_view p, std::string c,
                                                  std::optional<std::string> e) override {
    if (e && *e != kTag) {
      return std::unexpected(core::new_app_error("syncRemoteChanged", "云端在本机同步期间被其他设备改过"));
    }
    auto r = inner_.upload(p, std::move(c), std::nullopt);
    if (!r || !tag_on_write_) return r;
    return std::optional<std::string>(std::string(kTag));
  }
  core::Result<bool> upload_new(std::string_view p, std::string c) override {
    return inner_.upload_new(p, std::move(c));
  }
  core::Status remove(std::string_view p) override { return inner_.remove(p); }
  core::Status create_dir(std::string_view p) override { return inner_.create_dir(p); }
  std::string root_url() const override { return inner_.root_url(); }
  core::Status report_image_objects(const std::vector<std::string>& ids) override {
    return inner_.report_image_objects(ids);
  }

 private:
  remote::RemoteStore& inner_;
  bool tag_on_write_;
};

class SyncOnApache : public ::testing::Test {
 protected:
  struct Device {
    explicit Device(std::string name) : dir("sync-" + name) {
      config = default_sync_config();
      config.device_name = std::move(name);
      config.account = test_support::ApacheDav::kUser;
      config.kdf_iterations = 2;  // the derivation's cost is not under test here
    }
    test_support::TempDir dir;
    SyncConfig config;
    std::string passphrase = "correct horse battery";
    fs::path path(const std::string& rel) const { return dir.path() / rel; }
    config::AppPaths paths() const { return {dir.path() / "config", dir.path()}; }
    // Title -> text of every note the list shows.
    std::map<std::string, std::string> listed() const {
      std::map<std::string, std::string> out;
      const std::vector<services::NoteMetadata> notes = services::list_notes(paths()).value();
      for (const services::NoteMetadata& m : notes) {
        out[m.title] = services::get_note(paths(), m.id).value().content;
      }
      return out;
    }
    // The text of every todo, and "title: text" of every note, alike ones counted.
    std::multiset<std::string> todo_texts() const {
      std::multiset<std::string> out;
      const std::vector<services::TodoItem> todos = services::list_todos(paths()).value();
      for (const services::TodoItem& t : todos) out.insert(t.text);
      return out;
    }
    std::multiset<std::string> note_lines() const {
      std::multiset<std::string> out;
      const std::vector<services::NoteMetadata> notes = services::list_notes(paths()).value();
      for (const services::NoteMetadata& m : notes)
        out.insert(m.title + ": " + services::get_note(paths(), m.id).value().content);
      return out;
    }
  };

  static void SetUpTestSuite() { server = new test_support::ApacheDav(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server->ok()) << server->why_not();
    folder = "素舟-" + std::to_string(++counter);
    for (Device* d : {&a, &b, &c}) {
      d->config.server_url = server->url();
      d->config.remote_dir = folder;
    }
  }
  SyncRequest request(const Device& d) {
    return SyncRequest{d.dir.path(), d.config, test_support::ApacheDav::kPassword, d.passphrase,
                       [this](const SyncProgress& p) { progress.push_back(p); }};
  }
  // Runs `d`'s sync in a child process whose store `arm` sets up to kill it
  // part way (SIGKILL: none of the run's own failure handling runs), and
  // answers whether the child was killed so.
  bool killed_part_way(const Device& d, const std::function<void(InterleavingStore&)>& arm) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      auto store = build_sync_store(d.config, test_support::ApacheDav::kPassword);
      if (!store) ::_exit(2);
      InterleavingStore killed(**store);
      arm(killed);
      (void)run_sync_with_store(killed, request(d));
      ::_exit(3);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  SyncReport sync(const Device& d) {
    auto r = run_sync(request(d));
    EXPECT_TRUE(r) << d.config.device_name << ": " << (r ? "" : r.error().code + " " + r.error().message);
    return r.value_or(SyncReport{});
  }
  // A todo and a note both devices hold, then changed on each: the desk's
  // versions synced, the laptop's later ones not yet.
  void edit_a_todo_and_a_note_on_both() {
    test_support::KeepingRecycleBin bin_a(a.dir.path() / "bin"), bin_b(b.dir.path() / "bin");
    const auto t0 = core::now_utc();
    const auto todo = services::add_todo(a.paths(), "base", std::nullopt, std::nullopt, t0).value();
    const auto note = services::create_note(a.paths(), {"Plan", "base", "", std::nullopt}, t0).value();
    sync(a);
    sync(b);
    services::UpdateTodoRequest edit;
    edit.text = "desk";
    ASSERT_TRUE(services::update_todo(a.paths(), todo.id, edit, t0 + std::chrono::seconds(1)));
    ASSERT_TRUE(services::update_note(a.paths(), note.id, {"Plan", "desk", "", std::nullopt}, bin_a,
                                      t0 + std::chrono::seconds(1)));
    sync(a);
    edit.text = "laptop";
    ASSERT_TRUE(services::update_todo(b.paths(), todo.id, edit, t0 + std::chrono::seconds(2)));
    ASSERT_TRUE(services::update_note(b.paths(), note.id, {"Plan", "laptop", "", std::nullopt}, bin_b,
                                      t0 + std::chrono::seconds(2)));
  }
  fs::path remote(const std::string& rel) const { return server->folder() / folder / rel; }
  // The remote folder's path as the server writes it in hrefs.
  std::string folder_href() const { return "/" + core::percent_encode(folder); }
  std::vector<std::string> remote_objects() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(remote("objects"))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // One member of a 207 listing, with no size; a folder when `dir`.
  static std::string listed_member(const std::string& href, bool dir) {
    return fmt::format(
        "<D:response><D:href>{}</D:href><D:propstat><D:prop><D:resourcetype>{}</D:resourcetype></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>",
        href, dir ? "<D:collection/>" : "");
  }
  // A listing of objects/ naming what the server holds there, without sizes, and then `more`.
  std::string objects_listing(const std::string& more = "") const {
    std::string listing = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)";
    listing += listed_member(folder_href() + "/objects/", true);
    for (const std::string& name : remote_objects()) {
      listing += listed_member(folder_href() + "/objects/" + name, false);
    }
    return listing + more + "</D:multistatus>";
  }
  // A front to the server that answers the first PROPFIND of objects/ with `listing`.
  static std::unique_ptr<test_support::HostileFront> objects_listed_as(std::string listing) {
    return std::make_unique<test_support::HostileFront>(
        static_cast<std::uint16_t>(server->port()),
        [listing = std::move(listing)](const std::string& method, const std::string& target) {
          std::optional<test_support::HostileFront::Answer> out;
          if (method == "PROPFIND" && target.ends_with("/objects")) {
            out = test_support::HostileFront::Answer{207, "application/xml", listing, 1};
          }
          return out;
        });
  }

  // The keys every device derives for the folder (after its first run).
  SyncKeys remote_keys() const {
    return derive_sync_key(a.passphrase, parse_remote_kdf(read_text(remote("kdf.json")))->params).value();
  }
  fs::path object_of(std::string_view content) const {
    return remote("objects/" + sync_object_id(remote_keys(), content) + ".enc");
  }
  // The paths a run reported conflicts for, in its order.
  static std::vector<std::string> conflict_paths(const SyncReport& r) {
    std::vector<std::string> paths;
    for (const SyncConflict& c : r.conflicts) paths.push_back(c.path);
    return paths;
  }
  // Another device's commit, made by hand: `text` stored once and named by
  // every path of `paths`, the rest of the manifest as the server holds it.
  // Gives the entry each path got.
  ManifestEntry commit_as_a_peer(const std::vector<std::string>& paths, const std::string& text) {
    const SyncKeys keys = remote_keys();
    auto store = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
    const ManifestEntry entry{sync_object_id(keys, text), text.size(), 1, {}, {}};
    EXPECT_TRUE(store->upload("objects/" + entry.id + ".enc", encrypt_sync_object(keys, text).value(), std::nullopt));
    auto read = read_remote_manifest(*store, keys).value();
    Manifest peer = read.manifest;
    for (const std::string& path : paths) peer.files[path] = entry;
    peer.revision += 1;
    EXPECT_TRUE(
        store->upload(std::string(kManifestFile), encrypt_sync_object(keys, manifest_json(peer)).value(), read.etag));
    return entry;
  }

  static inline test_support::ApacheDav* server = nullptr;
  static inline int counter = 0;
  std::string folder;
  Device a{"desk"}, b{"laptop"}, c{"tablet"};
  std::vector<SyncProgress> progress;
};

TEST_F(SyncOnApache, AFirstDeviceFillsTheFolderAndAJoiningDeviceGetsEverything) {
  write_text(a.path("notes/n1_First.md"), "# first");
  write_text(
      a.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"buy milk","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  write_text(a.path("images/n1/p.png"), std::string(3000, '\x89'));
  write_text(a.path("config.json"), "{}");
  SyncReport first = sync(a);
  EXPECT_EQ(first.uploaded, 3u);
  EXPECT_TRUE(fs::exists(remote("kdf.json")));
  EXPECT_TRUE(fs::exists(remote("manifest.enc"))) << "the remote folder keeps its non-ASCII name";
  EXPECT_EQ(remote_objects().size(), 3u);
  EXPECT_EQ(read_text(remote("manifest.enc")).substr(0, 12), "ZINDLE-SYNC1");
  EXPECT_EQ(progress.front().message, "正在连接云端…");
  EXPECT_EQ(progress.back().message, "同步完成：上传 3 · 下载 0");

  SyncReport joined = sync(b);
  EXPECT_EQ(joined.downloaded, 3u);
  EXPECT_EQ(joined.uploaded, 0u);
  EXPECT_EQ(read_text(b.path("notes/n1_First.md")), "# first");
  EXPECT_EQ(read_text(b.path("images/n1/p.png")), std::string(3000, '\x89'));
  EXPECT_FALSE(fs::exists(b.path("config.json")));
  EXPECT_EQ(load_local_index(b.dir.path()).merge_base.at("todos.json"), read_text(a.path("todos.json")))
      << "a plain download is the merge base of a record file";

  SyncReport again = sync(b);
  EXPECT_EQ(sync_summary_text(again), "已是最新");
}

TEST_F(SyncOnApache, EditsAndDeletesTravelBothWays) {
  write_text(a.path("notes/n1_One.md"), "one");
  write_text(a.path("notes/n2_Two.md"), "two");
  sync(a);
  sync(b);
  write_text(a.path("notes/n1_One.md"), "one, edited on the desk");
  fs::remove(b.path("notes/n2_Two.md"));
  EXPECT_EQ(sync(b).deleted_remote, 1u);
  SyncReport on_a = sync(a);
  EXPECT_EQ(on_a.deleted_local, 1u);
  EXPECT_EQ(on_a.uploaded, 1u);
  EXPECT_FALSE(fs::exists(a.path("notes/n2_Two.md")));
  bool in_trash = false;
  for (const auto& e : fs::recursive_directory_iterator(a.path(".zindle-sync/trash"))) {
    in_trash |= e.path().filename() == "notes\\n2_Two.md";
  }
  EXPECT_TRUE(in_trash);
  sync(b);
  EXPECT_EQ(read_text(b.path("notes/n1_One.md")), "one, edited on the desk");
}

// A daily todo with a subtask, ticked done on both devices before either
// syncs; each adds the next instance as the todo panel does. After the syncs
// both hold the done todo and its subtask once and one next instance.
TEST_F(SyncOnApache, ARepeatingTodoTickedOnBothDevicesBeforeTheySyncHasOneNextInstance) {
  const auto t0 = core::now_utc();
  const auto plants = services::add_todo(a.paths(), "water the plants", std::nullopt, "2026-03-01", t0).value();
  ASSERT_TRUE(services::add_todo(a.paths(), "the ferns too", plants.id, std::nullopt, t0));
  services::UpdateTodoRequest repeat;
  repeat.remind_repeat = "daily";
  repeat.remind_at = "2026-03-01T07:00:00.000Z";
  ASSERT_TRUE(services::update_todo(a.paths(), plants.id, repeat, t0));
  sync(a);
  sync(b);
  auto tick = [&](const Device& d, core::Timestamp at) {
    services::UpdateTodoRequest done;
    done.done = true;
    ASSERT_TRUE(services::update_todo(d.paths(), plants.id, done, at));
    const auto next = services::add_todo(d.paths(), "water the plants", std::nullopt, "2026-03-02", at).value();
    repeat.remind_at = "2026-03-02T07:00:00.000Z";
    ASSERT_TRUE(services::update_todo(d.paths(), next.id, repeat, at));
  };
  tick(a, t0 + std::chrono::seconds(1));
  tick(b, t0 + std::chrono::seconds(2));
  sync(a);
  EXPECT_EQ(sync(b).merged, 1u);
  sync(a);
  for (const Device* d : {&a, &b}) {
    const auto todos = services::list_todos(d->paths()).value();
    std::multiset<std::string> open, done;
    for (const auto& t : todos) (t.done ? done : open).insert(t.text + (t.date ? " " + *t.date : ""));
    EXPECT_EQ(open, std::multiset<std::string>{"water the plants 2026-03-02"}) << d->config.device_name;
    EXPECT_EQ(done, (std::multiset<std::string>{"water the plants 2026-03-01", "the ferns too"}))
        << d->config.device_name;
  }
  EXPECT_EQ(read_text(a.path("todos.json")), read_text(b.path("todos.json")));
}

// A run that started before the data directory moved elsewhere finds the
// old folder emptied by the move: no note it held is a deletion to send.
TEST_F(SyncOnApache, ARunThatTheDataDirectoryMoveOvertookDeletesNothing) {
  write_text(a.path("notes/n1_One.md"), "one");
  write_text(a.path("notes/n2_Two.md"), "two");
  test_support::ScopedEnv env;
  env.set("HOME", a.path("home").string());
  env.set("ZINDLE_VELLIX_DATA_DIR", std::nullopt);
  env.set("ZINDLE_VELLIX_CONFIG_DIR", a.paths().config_dir.string());
  ASSERT_TRUE(config::save_app_config(a.paths(), config::AppConfig{}));
  sync(a);

  test_support::TempDir elsewhere("sync-moved");
  auto store = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore interleaved(*store);
  interleaved.after_kdf_read = [&] {
    auto moved = config::config_migrate_data_dir(nullptr, elsewhere.path().string());
    ASSERT_TRUE(moved) << core::to_string(moved.error());
  };
  auto overtaken = run_sync_with_store(interleaved, request(a));
  ASSERT_FALSE(overtaken) << overtaken->deleted_remote << " deletions sent";
  EXPECT_EQ(overtaken.error().code, "dataDirMoved");

  sync(b);
  EXPECT_EQ(read_text(b.path("notes/n1_One.md")), "one") << "the notes are still on the server";
  EXPECT_EQ(read_text(b.path("notes/n2_Two.md")), "two");
  SyncRequest moved = request(a);
  moved.data_dir = elsewhere.path() / "zindle";
  ASSERT_TRUE(run_sync(moved));
  EXPECT_EQ(read_text(moved.data_dir / "notes/n1_One.md"), "one") << "the moved library keeps its notes";
  EXPECT_EQ(read_text(moved.data_dir / "notes/n2_Two.md"), "two");
}

// A run that the move overtook after its scan writes nothing more: the notes,
// todos and preferences it would have downloaded into the emptied old folder
// (and its index) come with the moved library's next run.
TEST_F(SyncOnApache, ARunThatTheDataDirectoryMoveOvertookWritesNothingIntoTheOldFolder) {
  write_text(b.path("notes/n1_One.md"), "one from the laptop");
  write_text(
      b.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"from the laptop","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  write_text(b.path("ui-prefs.json"), R"({"prefs":{"theme":"dark"}})");
  sync(b);
  write_text(a.path("notes/n2_Two.md"), "two from the desk");
  test_support::ScopedEnv env;
  env.set("HOME", a.path("home").string());
  env.set("ZINDLE_VELLIX_DATA_DIR", std::nullopt);
  env.set("ZINDLE_VELLIX_CONFIG_DIR", a.paths().config_dir.string());
  ASSERT_TRUE(config::save_app_config(a.paths(), config::AppConfig{}));

  test_support::TempDir elsewhere("sync-moved");
  auto store = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore interleaved(*store);
  interleaved.after_manifest_read = [&] {
    auto moved = config::config_migrate_data_dir(nullptr, elsewhere.path().string());
    ASSERT_TRUE(moved) << core::to_string(moved.error());
  };
  auto overtaken = run_sync_with_store(interleaved, request(a));
  ASSERT_FALSE(overtaken) << overtaken->downloaded << " files downloaded into the old folder";
  EXPECT_EQ(overtaken.error().code, "dataDirMoved");
  for (std::string_view item : config::kDataDirItems) {
    EXPECT_FALSE(fs::exists(a.path(std::string(item)))) << item << " written into the old folder";
  }

  SyncRequest moved = request(a);
  moved.data_dir = elsewhere.path() / "zindle";
  ASSERT_TRUE(run_sync(moved));
  EXPECT_EQ(read_text(moved.data_dir / "notes/n1_One.md"), "one from the laptop");
  EXPECT_EQ(read_text(moved.data_dir / "notes/n2_Two.md"), "two from the desk");
  EXPECT_NE(read_text(moved.data_dir / "todos.json").find("from the laptop"), std::string::npos);
  EXPECT_NE(read_text(moved.data_dir / "ui-prefs.json").find("dark"), std::string::npos);
  sync(b);
  EXPECT_EQ(read_text(b.path("notes/n2_Two.md")), "two from the desk");
}

TEST_F(SyncOnApache, RecordFilesMergeAndNotesKeepBoth) {
  write_text(
      a.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"base","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  write_text(a.path("notes/n_N.md"), "base");
  sync(a);
  sync(b);
  write_text(
      a.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"base","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"},{"id":"ta","text":"from desk","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  write_text(
      b.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"base","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"},{"id":"tb","text":"from laptop","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  write_text(a.path("notes/n_N.md"), "desk version");
  write_text(b.path("notes/n_N.md"), "laptop version");
  sync(a);
  SyncReport on_b = sync(b);
  EXPECT_EQ(on_b.merged, 1u);
  ASSERT_EQ(on_b.conflicts.size(), 1u);
  EXPECT_EQ(on_b.conflicts[0].path, "notes/n_N.md");
  const std::string merged = read_text(b.path("todos.json"));
  EXPECT_NE(merged.find("from desk"), std::string::npos);
  EXPECT_NE(merged.find("from laptop"), std::string::npos);
  // Both versions of the note survive on the laptop: one at the path, one archived.
  const std::string here = read_text(b.path("notes/n_N.md"));
  const std::string archived = read_text(b.dir.path() / on_b.conflicts[0].copy_path);
  EXPECT_EQ(std::set<std::string>({here, archived}), (std::set<std::string>{"desk version", "laptop version"}));
  sync(a);
  EXPECT_EQ(read_text(a.path("todos.json")), merged);
  EXPECT_EQ(read_text(a.path("notes/n_N.md")), here);
}

TEST_F(SyncOnApache, ThreeDevicesConvergeAndAWrongPassphraseIsRefused) {
  write_text(a.path("notes/a_A.md"), "a");
  write_text(b.path("notes/b_B.md"), "b");
  write_text(c.path("notes/c_C.md"), "c");
  write_text(c.path("ui-prefs.json"), R"({"prefs":{"theme":"dark"}})");
  for (Device* d : {&a, &b, &c, &a, &b}) sync(*d);
  for (Device* d : {&a, &b, &c}) {
    EXPECT_EQ(read_text(d->path("notes/a_A.md")), "a") << d->config.device_name;
    EXPECT_EQ(read_text(d->path("notes/b_B.md")), "b") << d->config.device_name;
    EXPECT_EQ(read_text(d->path("notes/c_C.md")), "c") << d->config.device_name;
    EXPECT_TRUE(fs::exists(d->path("ui-prefs.json")));
  }
  Device stranger("stranger");
  stranger.config = a.config;
  stranger.passphrase = "another passphrase";
  write_text(stranger.path("notes/s_S.md"), "s");
  auto refused = run_sync(request(stranger));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "syncPassphraseMismatch");
  EXPECT_FALSE(fs::exists(stranger.path("notes/a_A.md")));
  EXPECT_FALSE(fs::exists(stranger.path(".zindle-sync/index.json")));
}

TEST_F(SyncOnApache, AConcurrentCommitGetsARealRefusalAndBothChangesLand) {
  write_text(a.path("notes/base_B.md"), "base");
  sync(a);
  sync(b);
  write_text(a.path("notes/desk_D.md"), "desk");
  write_text(b.path("notes/laptop_L.md"), "laptop");
  auto store = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore interleaved(*store);
  interleaved.before_manifest = [&] { sync(b); };  // the laptop commits between the desk's read and write
  auto r = run_sync_with_store(interleaved, request(a));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(interleaved.manifest_results.size(), 2u);
  EXPECT_EQ(interleaved.manifest_results[0], "syncRemoteChanged") << "Apache refused the stale tag with 412";
  EXPECT_EQ(interleaved.manifest_results[1], "ok");
  sync(a);
  sync(b);
  for (Device* d : {&a, &b}) {
    EXPECT_TRUE(fs::exists(d->path("notes/desk_D.md"))) << d->config.device_name;
    EXPECT_TRUE(fs::exists(d->path("notes/laptop_L.md"))) << d->config.device_name;
  }
}

// On a server that neither locks nor keeps to a write's condition, two
// devices commit the same revision at once and the later write replaces the
// earlier. The device whose commit was replaced finds another version of the
// revision it wrote: its files that version lacks are kept and sent again,
// not taken for deletions.
TEST_F(SyncOnApache, ACommitReplacedByAnotherOfTheSameRevisionLosesNoNote) {
  write_text(a.path("notes/base_B.md"), "base");
  sync(a);
  sync(b);
  write_text(a.path("notes/desk_D.md"), "desk");
  write_text(b.path("notes/laptop_L.md"), "laptop");
  auto store_a = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore desk(*store_a);
  desk.ignore_conditions = true;
  desk.before_manifest = [&] { sync(b); };  // the laptop commits between the desk's read and its write
  auto r = run_sync_with_store(desk, request(a));
  ASSERT_TRUE(r) << r.error().code << " " << r.error().message;

  SyncReport on_b = sync(b);
  EXPECT_EQ(on_b.deleted_local, 0u);
  ASSERT_FALSE(on_b.conflicts.empty());
  EXPECT_EQ(on_b.conflicts[0].path, "manifest.enc") << "the replaced commit is reported";
  EXPECT_EQ(read_text(b.path("notes/laptop_L.md")), "laptop");
  EXPECT_EQ(read_text(b.path("notes/desk_D.md")), "desk");
  sync(a);
  EXPECT_EQ(read_text(a.path("notes/laptop_L.md")), "laptop");
  EXPECT_EQ(sync_summary_text(sync(b)), "已是最新");
}

TEST_F(SyncOnApache, WhatAFailedRunDownloadedIsNoLocalEditOnTheNextRun) {
  write_text(a.path("notes/x_X.md"), "v1");
  write_text(
      a.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"one","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  sync(a);
  sync(b);
  write_text(a.path("notes/x_X.md"), "v2");
  write_text(
      a.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"one, edited","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  sync(a);
  // The laptop downloads v2, then its commit is lost on the way.
  auto store = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore failing(*store);
  failing.refuse_manifest = core::AppError{"syncNetwork", "the connection dropped"};
  write_text(b.path("notes/mine_M.md"), "laptop's own");
  ASSERT_FALSE(run_sync_with_store(failing, request(b)));
  ASSERT_EQ(read_text(b.path("notes/x_X.md")), "v2");
  write_text(a.path("notes/x_X.md"), "v3");
  sync(a);
  SyncReport on_b = sync(b);
  EXPECT_TRUE(on_b.conflicts.empty()) << on_b.conflicts.front().path;
  EXPECT_EQ(read_text(b.path("notes/x_X.md")), "v3");
  EXPECT_NE(read_text(b.path("todos.json")).find("one, edited"), std::string::npos);
  sync(a);
  EXPECT_EQ(read_text(a.path("notes/x_X.md")), "v3");
  EXPECT_EQ(read_text(a.path("notes/mine_M.md")), "laptop's own") << "the failed run's own edit still travels";
}

// The laptop merges the todos and keeps both versions of a note that the
// desk changed too, then its commit is lost on the way: the next run sends
// what the failed one made, with one copy of each of the desk's versions.
TEST_F(SyncOnApache, AFailedRunThatMergedAndKeptBothMakesNoSecondCopy) {
  ASSERT_NO_FATAL_FAILURE(edit_a_todo_and_a_note_on_both());
  auto store = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore failing(*store);
  failing.refuse_manifest = core::AppError{"syncNetwork", "the connection dropped"};
  ASSERT_FALSE(run_sync_with_store(failing, request(b)));

  for (Device* d : {&b, &a, &b}) sync(*d);
  for (const Device* d : {&a, &b}) {
    EXPECT_EQ(d->todo_texts(), (std::multiset<std::string>{"laptop", "desk（冲突副本）"})) << d->config.device_name;
    EXPECT_EQ(d->note_lines(), (std::multiset<std::string>{"Plan: laptop", "Plan（desk）: desk"}))
        << d->config.device_name;
  }
  EXPECT_EQ(read_text(a.path("todos.json")), read_text(b.path("todos.json")));
  EXPECT_EQ(read_text(a.path("metadata.json")), read_text(b.path("metadata.json")));
}

// The laptop merges the todos and its commit lands, but the answer is lost
// on the way. The next run finds both sides holding the merged file: that is
// what they agree on, so a later change of the desk's to a todo the laptop
// changed before the merge makes no copy of the laptop's old version.
TEST_F(SyncOnApache, AMergeWhoseCommitAnswerWasLostIsTheBaseOnceBothSidesHoldIt) {
  const auto t0 = core::now_utc();
  auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
  const auto todo = services::add_todo(a.paths(), "base", std::nullopt, std::nullopt, at(0)).value();
  sync(a);
  sync(b);
  ASSERT_TRUE(services::add_todo(a.paths(), "desk's", std::nullopt, std::nullopt, at(1)));
  sync(a);
  services::UpdateTodoRequest edit;
  edit.text = "laptop";
  ASSERT_TRUE(services::update_todo(b.paths(), todo.id, edit, at(2)));
  auto store = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore losing(*store);
  losing.lose_manifest_answer = core::AppError{"syncNetwork", "the connection dropped"};
  ASSERT_FALSE(run_sync_with_store(losing, request(b)));
  sync(b);  // both sides hold the merged file
  sync(a);
  edit.text = "desk, later";
  ASSERT_TRUE(services::update_todo(a.paths(), todo.id, edit, at(3)));
  sync(a);
  ASSERT_TRUE(services::add_todo(b.paths(), "laptop's", std::nullopt, std::nullopt, at(4)));
  sync(b);
  sync(a);
  for (const Device* d : {&a, &b}) {
    EXPECT_EQ(d->todo_texts(), (std::multiset<std::string>{"desk, later", "desk's", "laptop's"}))
        << d->config.device_name;
  }
}

// How a todos.json ends up damaged.
struct Damage {
  const char* name;
  std::string (*apply)(const std::string& good);
  const char* merged_text;  // what a merge takes in of the damaged todo "buy milk"
  friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }
};

class DamagedRecordFileOnApache : public SyncOnApache, public ::testing::WithParamInterface<Damage> {};

// The desk's todos.json is damaged: it is not sent, so the laptop keeps its
// todos, and the desk is told. Once mended it syncs on, merged with what the
// laptop changed meanwhile.
TEST_P(DamagedRecordFileOnApache, IsNotSentAndSyncsOnOnceMended) {
  const auto t0 = core::now_utc();
  auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
  ASSERT_TRUE(services::add_todo(a.paths(), "buy milk", std::nullopt, std::nullopt, at(0)));
  sync(a);
  sync(b);
  const std::string good = read_text(a.path("todos.json"));
  write_text(a.path("todos.json"), GetParam().apply(good));
  SyncReport on_a = sync(a);
  EXPECT_EQ(on_a.uploaded, 0u);
  ASSERT_EQ(on_a.conflicts.size(), 1u);
  EXPECT_EQ(on_a.conflicts[0].path, "todos.json");
  ASSERT_TRUE(services::add_todo(b.paths(), "laptop's", std::nullopt, std::nullopt, at(1)));
  sync(b);
  EXPECT_NE(read_text(b.path("todos.json")).find("buy milk"), std::string::npos) << "the laptop keeps its todos";
  EXPECT_EQ(sync(a).conflicts.size(), 1u) << "told again while it stays damaged";

  write_text(a.path("todos.json"), good);  // mended
  ASSERT_TRUE(services::add_todo(a.paths(), "desk's", std::nullopt, std::nullopt, at(2)));
  sync(a);
  sync(b);
  for (const Device* d : {&a, &b}) {
    EXPECT_EQ(d->todo_texts(), (std::multiset<std::string>{"buy milk", "laptop's", "desk's"})) << d->config.device_name;
  }
}

// The desk's notes index holds an entry in a form this build does not read
// (a newer build's fractional manualOrder). The laptop neither downloads nor
// merges it in: its notes store would set the index aside and rebuild it
// from the note files, and that rebuilt index (every title, pin, parent and
// format gone, its times newer than the desk's) would replace the desk's.
TEST_F(SyncOnApache, ANotesIndexEntryThisBuildCannotReadIsNotTakenInAndTheDeskKeepsItsIndex) {
  write_text(a.path("notes/n1_One.md"), "one");
  write_text(a.path("notes/Work/n2_Two.md"), "two");
  const std::string index = R"({"notes":[
  {"id":"n1","title":"Plan for May","fileName":"n1_One.md","category":"","createdAt":"2026-01-01T00:00:00Z",
   "updatedAt":"2026-01-01T00:00:00Z","wordCount":3,"preview":"one","manualOrder":2,"pinned":true,"parentId":null,
   "format":"markdown"},
  {"id":"n2","title":"Minutes","fileName":"n2_Two.md","category":"Work","createdAt":"2026-01-01T00:00:00Z",
   "updatedAt":"2026-01-01T00:00:00Z","wordCount":3,"preview":"two","manualOrder":1.5,"pinned":false,
   "parentId":"n1","format":"html"}
]}
)";
  write_text(a.path("metadata.json"), index);
  sync(a);

  EXPECT_EQ(conflict_paths(sync(b)), std::vector<std::string>{"metadata.json"}) << "not downloaded";
  EXPECT_EQ(read_text(b.path("notes/Work/n2_Two.md")), "two");
  EXPECT_FALSE(fs::exists(b.path("metadata.json")));
  // The laptop goes on with an index of its own, rebuilt from the files.
  ASSERT_EQ(services::list_notes(b.paths()).value().size(), 2u);
  EXPECT_EQ(conflict_paths(sync(b)), std::vector<std::string>{"metadata.json"}) << "not merged in";

  sync(a);
  EXPECT_EQ(read_text(a.path("metadata.json")), index) << "the desk keeps its titles, pin, parent and formats";
}

// The desk, on a newer build, writes a todo list this build's todo store
// refuses (an order between two others, a field of its own): the laptop
// neither downloads nor merges it in, or no todo command would work there
// until the desk's build wrote a form it reads. The laptop goes on with its
// own list, and the desk keeps its file as written.
TEST_F(SyncOnApache, ATodoListThisBuildCannotReadIsNotTakenInAndTheDeskKeepsIt) {
  const auto t0 = core::now_utc();
  ASSERT_TRUE(services::add_todo(a.paths(), "buy milk", std::nullopt, std::nullopt, t0));
  sync(a);
  sync(b);
  const std::string newer = R"({
  "todos": [
    {"id":"t1","text":"buy milk","done":false,"pinned":false,"parentId":null,"completedAt":null,"manualOrder":0,
     "remindAt":null,"date":null,"endDate":null,"todayDismissed":false,"color":null,"remindRepeat":"none",
     "group":"","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T00:00:00Z","priority":"high"},
    {"id":"t2","text":"call Ann","done":false,"pinned":false,"parentId":null,"completedAt":null,"manualOrder":0.5,
     "remindAt":null,"date":null,"endDate":null,"todayDismissed":false,"color":null,"remindRepeat":"none",
     "group":"","createdAt":"2026-01-02T00:00:00Z","updatedAt":"2026-01-02T00:00:00Z"}
  ]
}
)";
  write_text(a.path("todos.json"), newer);
  sync(a);

  EXPECT_EQ(conflict_paths(sync(b)), std::vector<std::string>{"todos.json"}) << "not downloaded";
  ASSERT_TRUE(services::list_todos(b.paths())) << "the laptop's todos still open";
  ASSERT_TRUE(services::add_todo(b.paths(), "laptop's", std::nullopt, std::nullopt, t0 + std::chrono::seconds(1)));
  EXPECT_EQ(conflict_paths(sync(b)), std::vector<std::string>{"todos.json"}) << "not merged in";
  ASSERT_TRUE(services::list_todos(b.paths()));
  EXPECT_EQ(b.todo_texts(), (std::multiset<std::string>{"buy milk", "laptop's"}));

  sync(a);
  EXPECT_EQ(read_text(a.path("todos.json")), newer) << "the desk keeps its order and its field";
}

// As the AFailedRun case above, but the laptop's process is killed while
// its commit is under way, so that nothing of the run's own failure handling
// runs: the next run still makes no second copy of the desk's versions.
TEST_F(SyncOnApache, ARunKilledAtItsCommitAfterItMergedAndKeptBothMakesNoSecondCopy) {
  // The laptop's versions are the later ones: both of its own stay in place, the desk's become the copies.
  ASSERT_NO_FATAL_FAILURE(edit_a_todo_and_a_note_on_both());
  ASSERT_TRUE(killed_part_way(b, [](InterleavingStore& killed) { killed.before_manifest = [] { ::raise(SIGKILL); }; }))
      << "the run reached its commit";

  for (Device* d : {&b, &a, &b}) sync(*d);
  for (const Device* d : {&a, &b}) {
    EXPECT_EQ(d->todo_texts(), (std::multiset<std::string>{"laptop", "desk（冲突副本）"})) << d->config.device_name;
    EXPECT_EQ(d->note_lines(), (std::multiset<std::string>{"Plan: laptop", "Plan（desk）: desk"}))
        << d->config.device_name;
  }
}

// A peer that did not hold its damaged todos.json back sent it: the laptop
// keeps its own copy and says so. Its next change is merged with the damaged
// version (kept in the conflict archive) and sent, which mends the server.
TEST_P(DamagedRecordFileOnApache, FromAPeerDoesNotReplaceTheCopyHere) {
  const auto t0 = core::now_utc();
  ASSERT_TRUE(services::add_todo(a.paths(), "buy milk", std::nullopt, std::nullopt, t0));
  sync(a);
  sync(b);
  const std::string good = read_text(b.path("todos.json"));
  commit_as_a_peer({"todos.json"}, GetParam().apply(good));

  SyncReport on_b = sync(b);
  EXPECT_EQ(read_text(b.path("todos.json")), good);
  ASSERT_EQ(on_b.conflicts.size(), 1u);
  EXPECT_EQ(on_b.conflicts[0].path, "todos.json");
  EXPECT_EQ(on_b.uploaded + on_b.skipped_objects, 0u) << "the older copy is not sent over it";

  ASSERT_TRUE(services::add_todo(b.paths(), "laptop's", std::nullopt, std::nullopt, t0 + std::chrono::seconds(1)));
  sync(b);
  sync(a);
  EXPECT_EQ(a.todo_texts(), (std::multiset<std::string>{GetParam().merged_text, "laptop's"}));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedRecordFileOnApache,
    ::testing::Values(
        // A crash or a disk error left it so.
        Damage{"CutShort", [](const std::string& good) { return good.substr(0, good.size() / 2); }, "buy milk"},
        // Edited by hand and saved in a legacy encoding: the text of the todo, 买牛奶, in GBK.
        Damage{"InALegacyEncoding",
               [](const std::string& good) {
                 std::string damaged = good;
                 const std::size_t at = damaged.find("buy milk");
                 return at == std::string::npos ? damaged : damaged.replace(at, 8, "\xC2\xF2\xC5\xA3\xC4\xCC");
               },
               // Read as a merge reads it, each invalid sequence one U+FFFD.
               "\uFFFD\uFFFD\u0163\uFFFD\uFFFD"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// The same for the notes index: the laptop keeps its index, and its next
// change of the index is merged with the damaged version (which fails, so
// both are kept) and sent, which mends the server for the desk.
TEST_F(SyncOnApache, ADamagedNotesIndexFromAPeerIsMendedByTheNextChangeHere) {
  services::create_note(a.paths(), {"Plan", "plan", "", std::nullopt}).value();
  sync(a);
  sync(b);
  const std::string good = read_text(b.path("metadata.json"));
  commit_as_a_peer({"metadata.json"}, good.substr(0, good.size() / 2));

  SyncReport on_b = sync(b);
  EXPECT_EQ(read_text(b.path("metadata.json")), good);
  ASSERT_EQ(on_b.conflicts.size(), 1u);
  EXPECT_EQ(on_b.conflicts[0].path, "metadata.json");

  services::create_note(b.paths(), {"Minutes", "minutes", "", std::nullopt}).value();
  sync(b);
  sync(a);
  EXPECT_EQ(a.listed(), (std::map<std::string, std::string>{{"Plan", "plan"}, {"Minutes", "minutes"}}));
  EXPECT_EQ(read_text(a.path("metadata.json")), read_text(b.path("metadata.json")));
}

// A device whose disk fills up while it downloads (the process's file size
// limit stands in for a full disk): the run fails with the disk's error, the
// local index names no file that did not reach the disk whole, no temporary
// file is left, and the next run, with space back, brings the rest.
TEST_F(SyncOnApache, ADiskThatFillsUpWhileDownloadingFailsTheRunAndTheNextBringsTheRest) {
  const std::string big(300 * 1024, 'b');
  write_text(a.path("notes/s1_Small.md"), "small one");
  write_text(a.path("notes/s2_Small.md"), "small two");
  write_text(a.path("notes/big_Big.md"), big);
  write_text(a.path("images/big/p.png"), std::string(200 * 1024, '\x89'));
  sync(a);
  core::Result<SyncReport> cut;
  {
    const test_support::WriteLimit full(100 * 1024);
    cut = run_sync(request(b));
  }
  ASSERT_FALSE(cut) << "a run whose downloads did not fit did not succeed";
  EXPECT_EQ(cut.error().code, "io") << cut.error().message;
  const LocalIndex index = load_local_index(b.dir.path());
  for (const auto& [rel, entry] : index.files) {
    std::error_code ec;
    EXPECT_EQ(fs::file_size(b.path(rel), ec), entry.size) << rel << " is named by the index but not on disk whole";
  }
  for (const auto& e : fs::recursive_directory_iterator(b.dir.path())) {
    EXPECT_EQ(e.path().string().find("zindle-sync-tmp"), std::string::npos) << e.path();
  }
  SyncReport after = sync(b);
  EXPECT_EQ(after.uploaded, 0u) << "nothing the failed run left is taken for an edit of this device";
  EXPECT_TRUE(read_text(b.path("notes/big_Big.md")) == big);
  EXPECT_EQ(read_text(b.path("notes/s1_Small.md")), "small one");
  EXPECT_EQ(read_text(b.path("notes/s2_Small.md")), "small two");
  EXPECT_EQ(fs::file_size(b.path("images/big/p.png")), 200u * 1024);
  EXPECT_EQ(sync_summary_text(sync(b)), "已是最新");
}

TEST_F(SyncOnApache, AMissingObjectIsReportedAndItsOldVersionNotUploaded) {
  write_text(a.path("notes/x_X.md"), "v1");
  sync(a);
  sync(b);
  write_text(a.path("notes/x_X.md"), "v2");
  sync(a);
  const std::string id = sync_object_id(
      derive_sync_key(a.passphrase, parse_remote_kdf(read_text(remote("kdf.json")))->params).value(), "v2");
  fs::remove(remote("objects/" + id + ".enc"));
  SyncReport on_b = sync(b);
  ASSERT_EQ(on_b.conflicts.size(), 1u);
  EXPECT_EQ(on_b.conflicts[0].reason, "云端缺少这份文件的内容（可能被网盘清理），已跳过");
  EXPECT_EQ(on_b.uploaded, 0u) << "the stale v1 is not sent over the newer version";
  EXPECT_EQ(read_text(b.path("notes/x_X.md")), "v1");
}

// The server lost the objects of the desk's versions of a todo and a note
// that the laptop changed too. The laptop's changes, which it could neither
// merge nor keep both of, are not what the two sides agreed on: when the
// desk's next versions come, they meet them as changes, and both survive.
TEST_F(SyncOnApache, AnEditWhoseRemoteVersionWentMissingStaysAnEditForTheNextRemoteVersion) {
  ASSERT_NO_FATAL_FAILURE(edit_a_todo_and_a_note_on_both());
  const services::NoteMetadata note = services::list_notes(a.paths()).value().at(0);
  const fs::path note_file = a.dir.path() / "notes" / note.category / note.file_name;
  fs::remove(object_of(read_text(a.path("todos.json"))));
  fs::remove(object_of(read_text(note_file)));
  SyncReport on_b = sync(b);
  EXPECT_TRUE(std::ranges::any_of(on_b.conflicts, [](const SyncConflict& c) {
    return c.path == "todos.json" && c.reason == "云端缺少这份文件的内容，已跳过合并";
  }));
  const std::string note_path = "notes/" + note.file_name;
  EXPECT_TRUE(std::ranges::any_of(on_b.conflicts, [&](const SyncConflict& c) {
    return c.path == note_path && c.reason == "云端缺少这份文件另一台设备的版本（可能被网盘清理），本机的改动暂未上传";
  })) << "the laptop's edit held back is told";
  EXPECT_EQ(b.todo_texts(), std::multiset<std::string>{"laptop"});

  test_support::KeepingRecycleBin bin(a.dir.path() / "bin");
  const auto later = core::now_utc() + std::chrono::seconds(30);
  services::UpdateTodoRequest edit;
  edit.text = "desk again";
  const std::string todo_id = services::list_todos(a.paths()).value().at(0).id;
  ASSERT_TRUE(services::update_todo(a.paths(), todo_id, edit, later));
  ASSERT_TRUE(services::update_note(a.paths(), note.id, {"Plan", "desk again", "", std::nullopt}, bin, later));
  for (Device* d : {&a, &b, &a}) sync(*d);
  for (const Device* d : {&a, &b}) {
    EXPECT_EQ(d->todo_texts(), (std::multiset<std::string>{"desk again", "laptop（冲突副本）"}))
        << d->config.device_name;
    EXPECT_EQ(d->note_lines(), (std::multiset<std::string>{"Plan: desk again", "Plan（laptop）: laptop"}))
        << d->config.device_name;
  }
}

TEST_F(SyncOnApache, OrphansGoOnlyAfterTheGracePeriodOnALaterRun) {
  write_text(a.path("notes/o_O.md"), "old content");
  sync(a);
  const auto before = remote_objects();
  write_text(a.path("notes/o_O.md"), "new content");
  sync(a);  // the old object is now seen unreferenced
  ASSERT_EQ(remote_objects().size(), 2u);
  sync(a);  // seen again, but younger than the grace period
  EXPECT_EQ(remote_objects().size(), 2u);
  // Two days pass: the object is older than the grace period, and the last
  // look for orphans is a day old.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(remote("objects/" + before[0]), old_time);
  LocalIndex index = load_local_index(a.dir.path());
  ASSERT_FALSE(index.objects_listed_at.empty());
  index.objects_listed_at = format_sync_time(core::now_utc() - std::chrono::hours(25));
  ASSERT_TRUE(save_local_index(a.dir.path(), index));
  sync(a);
  EXPECT_EQ(remote_objects().size(), 1u);
  EXPECT_NE(remote_objects()[0], before[0]);
}

// A server whose clock is days behind: the objects that another device is
// still uploading look days old by this device's clock, but are seconds old
// by the server's own, and stay until that device's manifest names them.
TEST_F(SyncOnApache, AnUploadUnderWayOutlivesTwoRunsOfAnotherDeviceOnAServerWhoseClockIsBehind) {
  constexpr auto kBehind = std::chrono::hours(72);
  auto http_date = [](std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return std::string(text);
  };
  // The objects as such a server lists them: every time, its Date included, 72 hours behind.
  test_support::HostileFront front(
      static_cast<std::uint16_t>(server->port()),
      [&](const std::string& method, const std::string& target) -> std::optional<test_support::HostileFront::Answer> {
        if (method != "PROPFIND" || !target.ends_with("/objects")) return std::nullopt;
        std::string listing = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)";
        listing += listed_member(folder_href() + "/objects/", true);
        for (const auto& e : fs::directory_iterator(remote("objects"))) {
          struct stat st {};
          if (::stat(e.path().c_str(), &st) != 0) continue;
          listing += fmt::format(
              "<D:response><D:href>{}/objects/{}</D:href><D:propstat><D:prop><D:resourcetype/>"
              "<D:getcontentlength>{}</D:getcontentlength><D:getlastmodified>{}</D:getlastmodified></D:prop>"
              "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>",
              folder_href(), e.path().filename().string(), st.st_size,
              http_date(std::chrono::system_clock::from_time_t(st.st_mtime) - kBehind));
        }
        listing += "</D:multistatus>";
        return test_support::HostileFront::Answer{
            207, "application/xml", listing, 1,
            "Date: " + http_date(std::chrono::system_clock::now() - kBehind) + "\r\n"};
      });
  ASSERT_TRUE(front.ok());
  a.config.server_url = front.url();
  write_text(a.path("notes/a_A.md"), "desk");
  sync(a);
  sync(b);
  write_text(b.path("notes/b_B.md"), "the laptop's note, still on its way");
  auto store_b = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore laptop(*store_b);
  // The desk syncs twice, each time with an edit, while the laptop's object waits for its manifest.
  laptop.before_manifest = [&] {
    for (const char* text : {"desk, edited", "desk, edited again"}) {
      write_text(a.path("notes/a_A.md"), text);
      sync(a);
    }
  };
  auto r = run_sync_with_store(laptop, request(b));
  ASSERT_TRUE(r) << r.error().code << " " << r.error().message;
  EXPECT_TRUE(fs::exists(object_of("the laptop's note, still on its way")));
  SyncReport on_c = sync(c);
  EXPECT_TRUE(on_c.conflicts.empty()) << on_c.conflicts[0].reason;
  EXPECT_EQ(read_text(c.path("notes/b_B.md")), "the laptop's note, still on its way");
}

// The requests Apache answered since `from` bytes of its access log, once
// the log shows one of `last` (logged after the answer went out).
std::vector<std::string> answered_since(const fs::path& log, std::size_t from, std::string_view last) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) {
    const std::string text = read_text(log).substr(std::min(from, read_text(log).size()));
    lines.clear();
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      lines.push_back(text.substr(at, nl - at));
    }
    if (std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(last) != l.npos; })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

TEST_F(SyncOnApache, ARunWithNothingChangedDownloadsNoManifestAndListsNoObjects) {
  write_text(a.path("notes/n1_One.md"), "one");
  write_text(a.path("todos.json"), R"({"todos":[]})");
  sync(a);
  sync(b);
  // Apache answers a PUT without a tag: a run after a commit reads the
  // manifest once more to learn it.
  sync(a);
  sync(b);
  for (Device* d : {&a, &b}) {
    const std::size_t mark = read_text(server->access_log()).size();
    EXPECT_EQ(sync_summary_text(sync(*d)), "已是最新");
    const auto lines = answered_since(server->access_log(), mark, "/manifest.enc");
    int manifest_reads = 0;
    for (const std::string& line : lines) {
      if (line.find("/manifest.enc") != line.npos) {
        ++manifest_reads;
        EXPECT_NE(line.find(" 304 "), line.npos) << d->config.device_name << ": " << line;
      }
      EXPECT_FALSE(line.starts_with("PROPFIND") && line.find("/objects") != line.npos)
          << d->config.device_name << ": " << line;
    }
    EXPECT_EQ(manifest_reads, 1) << d->config.device_name;
  }
  // A change on the other side is still seen, and its manifest taken in.
  write_text(b.path("notes/n1_One.md"), "one, edited on the laptop");
  EXPECT_EQ(sync(b).uploaded, 1u);
  EXPECT_EQ(sync(a).downloaded, 1u);
  EXPECT_EQ(read_text(a.path("notes/n1_One.md")), "one, edited on the laptop");
  EXPECT_EQ(sync_summary_text(sync(a)), "已是最新");
}

// The server's tag says nothing when it stays the same across a write: each
// device still reads the manifest whole, takes in the other's notes and keeps
// its own in the manifest, instead of reporting every run as done while the
// two drift apart.
class ConstantTagOnApache : public SyncOnApache, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SyncOnApache::SetUp();
    if (HasFatalFailure()) return;
    inner_a = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
    inner_b = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
    on_a.emplace(*inner_a, GetParam());
    on_b.emplace(*inner_b, GetParam());
  }
  // One run of the desk or the laptop, through its store that gives every answer the same tag.
  void run(Device& d) {
    auto r = run_sync_with_store(&d == &a ? *on_a : *on_b, request(d));
    ASSERT_TRUE(r) << d.config.device_name << ": " << r.error().code << " " << r.error().message;
  }
  std::unique_ptr<remote::RemoteStore> inner_a, inner_b;
  std::optional<ConstantTagStore> on_a, on_b;
};

TEST_P(ConstantTagOnApache, StillBringsEachDeviceTheOthersNotes) {
  write_text(a.path("notes/n0_First.md"), "first");
  run(a);
  run(b);
  // Each device also runs once more with nothing changed here, which reads
  // the manifest and keeps its tag.
  for (int i = 0; i < 3; ++i) {
    write_text(a.path(fmt::format("notes/a{0}_Desk{0}.md", i)), fmt::format("desk {}", i));
    run(a);
    run(a);
    write_text(b.path(fmt::format("notes/b{0}_Laptop{0}.md", i)), fmt::format("laptop {}", i));
    run(b);
    run(b);
  }
  run(a);
  run(b);
  for (int i = 0; i < 3; ++i) {
    for (Device* d : {&a, &b}) {
      EXPECT_EQ(read_text(d->path(fmt::format("notes/a{0}_Desk{0}.md", i))), fmt::format("desk {}", i))
          << d->config.device_name;
      EXPECT_EQ(read_text(d->path(fmt::format("notes/b{0}_Laptop{0}.md", i))), fmt::format("laptop {}", i))
          << d->config.device_name;
    }
  }
}

// A device that joined holding the same files (its data folder copied over)
// has nothing to send or fetch, so it never commits and never meets a write
// of its own answered with the tag: it still sees the others' commits, and
// its first change lands beside them instead of over them.
TEST_P(ConstantTagOnApache, StillBringsADeviceThatOnlyReadsTheOthersNotes) {
  for (Device* d : {&a, &b}) write_text(d->path("notes/n0_First.md"), "first");
  run(a);
  run(b);
  run(b);
  write_text(a.path("notes/a0_Desk.md"), "desk");
  run(a);
  run(b);
  EXPECT_EQ(read_text(b.path("notes/a0_Desk.md")), "desk");
  write_text(b.path("notes/b0_Laptop.md"), "laptop");
  run(b);
  run(a);
  for (Device* d : {&a, &b}) {
    EXPECT_EQ(read_text(d->path("notes/a0_Desk.md")), "desk") << d->config.device_name;
    EXPECT_EQ(read_text(d->path("notes/b0_Laptop.md")), "laptop") << d->config.device_name;
  }
}

INSTANTIATE_TEST_SUITE_P(WriteAnswers, ConstantTagOnApache, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithTheTag" : "WithoutATag");
                         });

// A write the server sends on to another origin (307) reaches it without the
// credentials, so only a server that takes anyone's writes can take it, and
// that server is not the sync folder: the run fails instead of counting the
// write as done, which left the manifest or an object elsewhere (the next run
// then refused the folder's own manifest as older than the one written, or
// the other devices missed the object), and the next run sends it here.
struct RedirectedWrite {
  const char* name;
  const char* target_end;  // of the PUT sent elsewhere
  friend void PrintTo(const RedirectedWrite& c, std::ostream* os) { *os << c.name; }
};

class RedirectedWriteOnApache : public SyncOnApache, public ::testing::WithParamInterface<RedirectedWrite> {};

TEST_P(RedirectedWriteOnApache, FailsTheRunAndTheNextSendsItToTheFolder) {
  write_text(a.path("notes/n0_First.md"), "first");
  sync(a);
  write_text(a.path("notes/n1_Second.md"), "second");
  // Another origin that takes every request as done.
  test_support::HostileFront elsewhere(
      static_cast<std::uint16_t>(server->port()), [](const std::string&, const std::string&) {
        return std::optional<test_support::HostileFront::Answer>(
            test_support::HostileFront::Answer{201, "text/plain", "", 1, "ETag: \"elsewhere\"\r\n"});
      });
  const std::string target_end = GetParam().target_end;
  test_support::HostileFront front(static_cast<std::uint16_t>(server->port()),
                                   [&](const std::string& method, const std::string& target) {
                                     std::optional<test_support::HostileFront::Answer> out;
                                     if (method == "PUT" && target.find(target_end) != std::string::npos) {
                                       out = test_support::HostileFront::Answer{
                                           307, "text/plain", "", 1, "Location: " + elsewhere.url() + target + "\r\n"};
                                     }
                                     return out;
                                   });
  ASSERT_TRUE(elsewhere.ok() && front.ok());
  a.config.server_url = front.url();
  auto redirected = run_sync(request(a));
  EXPECT_GE(front.answered(), 1);
  EXPECT_EQ(elsewhere.answered(), 0) << "nothing is sent to the other origin";
  ASSERT_FALSE(redirected) << "the write elsewhere was counted as done";
  EXPECT_EQ(redirected.error().code, "syncNetwork") << redirected.error().message;

  a.config.server_url = server->url();
  sync(a);
  sync(b);
  EXPECT_EQ(read_text(b.path("notes/n1_Second.md")), "second");
  EXPECT_TRUE(sync(b).conflicts.empty());
}

INSTANTIATE_TEST_SUITE_P(Writes, RedirectedWriteOnApache,
                         ::testing::Values(RedirectedWrite{"Manifest", "/manifest.enc"},
                                           RedirectedWrite{"Object", "/objects/"}),
                         [](const ::testing::TestParamInfo<RedirectedWrite>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SyncOnApache, AKdfJsonAskingForEndlessRoundsIsRefusedBeforeAnyRound) {
  write_text(a.path("notes/x_X.md"), "x");
  sync(a);
  std::string kdf = read_text(remote("kdf.json"));
  const std::string rounds = "\"iterations\": 2,";
  ASSERT_NE(kdf.find(rounds), std::string::npos) << kdf;
  kdf.replace(kdf.find(rounds), rounds.size(), "\"iterations\": 10000001,");
  write_text(remote("kdf.json"), kdf);
  auto r = run_sync(request(b));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "syncKdfParamsInvalid");
  EXPECT_EQ(r.error().message, "远端保存的密钥参数不可用（迭代次数 10000001 超过上限 10000000）");
  EXPECT_FALSE(fs::exists(b.path("notes/x_X.md")));
}

// How the server spoils the object of the newest version of a note.
struct Spoil {
  const char* name;
  void (*apply)(const fs::path& object, const fs::path& other_object);
  friend void PrintTo(const Spoil& s, std::ostream* os) { *os << s.name; }
};

class SpoiledObjectOnApache : public SyncOnApache, public ::testing::WithParamInterface<Spoil> {};

TEST_P(SpoiledObjectOnApache, SkipsThatNoteNamesItAndSyncsTheRest) {
  write_text(a.path("notes/x_X.md"), "desk x");
  write_text(a.path("notes/y_Y.md"), "desk y");
  sync(a);
  sync(b);
  write_text(a.path("notes/x_X.md"), "desk x, edited");
  sync(a);
  GetParam().apply(object_of("desk x, edited"), object_of("desk y"));

  write_text(b.path("notes/mine_M.md"), "laptop's own");
  SyncReport on_b = sync(b);
  ASSERT_EQ(on_b.conflicts.size(), 1u);
  EXPECT_EQ(on_b.conflicts[0].path, "notes/x_X.md");
  const std::string& reason = on_b.conflicts[0].reason;
  EXPECT_NE(reason.find("「X」"), std::string::npos) << reason;
  EXPECT_NE(reason.find(object_of("desk x, edited").filename().string()), std::string::npos) << reason;
  EXPECT_EQ(reason.find("口令"), std::string::npos) << "one object does not make the passphrase wrong: " << reason;
  EXPECT_EQ(read_text(b.path("notes/x_X.md")), "desk x") << "nothing of the spoiled object is written";
  EXPECT_EQ(on_b.uploaded, 1u) << "only the laptop's own note goes up";

  sync(a);
  EXPECT_EQ(read_text(a.path("notes/x_X.md")), "desk x, edited");
  EXPECT_EQ(read_text(a.path("notes/mine_M.md")), "laptop's own");
}

INSTANTIATE_TEST_SUITE_P(
    Spoils, SpoiledObjectOnApache,
    ::testing::Values(
        // Another note's object copied over it: it decrypts, but is not the content its name promises.
        Spoil{"SwappedForAnotherNotesObject",
              [](const fs::path& object, const fs::path& other) {
                fs::copy_file(other, object, fs::copy_options::overwrite_existing);
              }},
        Spoil{"OneByteFlipped",
              [](const fs::path& object, const fs::path&) {
                std::string bytes = read_text(object);
                bytes[30] = static_cast<char>(bytes[30] ^ 0x01);
                write_text(object, bytes);
              }},
        // What a server that does not write uploads atomically can keep under the full name.
        Spoil{"CutShort", [](const fs::path& object, const fs::path&) { fs::resize_file(object, 30); }},
        Spoil{"Lengthened",
              [](const fs::path& object, const fs::path&) { write_text(object, read_text(object) + "stray"); }},
        Spoil{"Emptied", [](const fs::path& object, const fs::path&) { write_text(object, ""); }}),
    [](const ::testing::TestParamInfo<Spoil>& info) { return std::string(info.param.name); });

// How an upload broken off midway leaves the object on the server.
struct BrokenOff {
  const char* name;
  void (*leave)(std::string& object);
  friend void PrintTo(const BrokenOff& b, std::ostream* os) { *os << b.name; }
};

class BrokenOffUploadOnApache : public SyncOnApache, public ::testing::WithParamInterface<BrokenOff> {};

// The run whose upload broke off failed; the object kept under its name is
// no copy of the note, so the next run sends it again instead of naming it,
// and the other device then gets the edit whole.
TEST_P(BrokenOffUploadOnApache, IsSentAgainByTheNextRunAndReachesTheOtherDevice) {
  write_text(a.path("notes/x_X.md"), "desk x");
  sync(a);
  sync(b);
  const std::string edited = "desk x, edited on the desk";
  write_text(a.path("notes/x_X.md"), edited);
  {
    auto store = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
    InterleavingStore breaking(*store);
    breaking.break_object_puts = GetParam().leave;
    auto failed = run_sync_with_store(breaking, request(a));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "syncNetwork");
  }
  const fs::path object = object_of(edited);
  ASSERT_TRUE(fs::exists(object)) << "the server keeps what arrived";
  ASSERT_NE(fs::file_size(object), edited.size() + kObjectOverhead);

  SyncReport again = sync(a);
  EXPECT_EQ(again.uploaded, 1u);
  EXPECT_EQ(again.skipped_objects, 0u);
  EXPECT_EQ(decrypt_sync_object(remote_keys(), read_text(object)).value_or("<not whole>"), edited);

  SyncReport on_b = sync(b);
  EXPECT_TRUE(on_b.conflicts.empty()) << on_b.conflicts.front().reason;
  EXPECT_EQ(on_b.downloaded, 1u);
  EXPECT_EQ(read_text(b.path("notes/x_X.md")), edited);
}

INSTANTIATE_TEST_SUITE_P(Leftovers, BrokenOffUploadOnApache,
                         ::testing::Values(BrokenOff{"Shorter", [](std::string& o) { o.resize(o.size() / 2); }},
                                           // An older, longer file written over in place and not cut to the new length.
                                           BrokenOff{"Longer", [](std::string& o) { o += std::string(64, 'x'); }},
                                           BrokenOff{"Empty", [](std::string& o) { o.clear(); }}),
                         [](const ::testing::TestParamInfo<BrokenOff>& info) { return std::string(info.param.name); });

// The other device's change to a note meets an autosave of this device made
// after the run's scan, before the run replaces or trashes the file.
struct LateEdit {
  const char* name;
  void (*on_desk)(const fs::path& note);  // the change the desk synced
  const char* desk_copy;                  // the desk's version kept beside the autosave, if any
};

class LateEditOnApache : public SyncOnApache, public ::testing::WithParamInterface<LateEdit> {};

TEST_P(LateEditOnApache, TheAutosaveIsKeptAndSyncedOn) {
  write_text(a.path("notes/x_X.md"), "v1");
  sync(a);
  sync(b);
  GetParam().on_desk(a.path("notes/x_X.md"));
  sync(a);

  auto store = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore interleaved(*store);
  interleaved.after_manifest_read = [&] { write_text(b.path("notes/x_X.md"), "laptop autosave"); };
  auto on_b = run_sync_with_store(interleaved, request(b));
  ASSERT_TRUE(on_b) << on_b.error().message;
  EXPECT_EQ(read_text(b.path("notes/x_X.md")), "laptop autosave");
  if (GetParam().desk_copy) {
    ASSERT_EQ(on_b->conflicts.size(), 1u);
    EXPECT_EQ(on_b->conflicts[0].path, "notes/x_X.md");
    EXPECT_EQ(read_text(b.dir.path() / on_b->conflicts[0].copy_path), GetParam().desk_copy);
  } else {
    EXPECT_TRUE(on_b->conflicts.empty());
    EXPECT_EQ(on_b->deleted_local, 0u);
  }
  sync(a);
  EXPECT_EQ(read_text(a.path("notes/x_X.md")), "laptop autosave") << "the autosave reaches the other device";
}

// The same when another program put a pipe in the note's place after the scan:
// the run reads it as an unreadable file at once, and leaves it.
TEST_P(LateEditOnApache, APipeInTheNotesPlaceIsNotWaitedFor) {
  write_text(a.path("notes/x_X.md"), "v1");
  sync(a);
  sync(b);
  GetParam().on_desk(a.path("notes/x_X.md"));
  sync(a);

  const fs::path note = b.path("notes/x_X.md");
  auto store = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore interleaved(*store);
  interleaved.after_manifest_read = [&] {
    fs::remove(note);
    ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
  };
  const auto on_b =
      test_support::unless_held_by_pipe(note, [&] { return run_sync_with_store(interleaved, request(b)); });
  ASSERT_TRUE(on_b.has_value()) << "the run still waited for the pipe after 20 s";
  ASSERT_TRUE(*on_b) << on_b->error().message;
  EXPECT_EQ(fs::symlink_status(note).type(), fs::file_type::fifo) << "the pipe is left as it is";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LateEditOnApache,
    ::testing::Values(LateEdit{"Edited", [](const fs::path& note) { write_text(note, "desk v2"); }, "desk v2"},
                      LateEdit{"Deleted", [](const fs::path& note) { fs::remove(note); }, nullptr}),
    [](const ::testing::TestParamInfo<LateEdit>& info) { return std::string(info.param.name); });

// A record file the laptop changes after its scan, while the desk's version
// comes down: the two are merged, not replaced.
TEST_F(SyncOnApache, ALateChangeOfARecordFileIsMergedWithTheDownload) {
  write_text(
      a.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"base","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  sync(a);
  sync(b);
  write_text(
      a.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"base","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"},{"id":"ta","text":"from desk","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  sync(a);
  auto store = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore interleaved(*store);
  interleaved.after_manifest_read = [&] {
    write_text(
        b.path("todos.json"),
        R"({"todos":[{"id":"t1","text":"base","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"},{"id":"tb","text":"from laptop","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  };
  auto on_b = run_sync_with_store(interleaved, request(b));
  ASSERT_TRUE(on_b) << on_b.error().message;
  EXPECT_EQ(on_b->merged, 1u);
  sync(a);
  for (const Device* d : {&a, &b}) {
    const std::string todos = read_text(d->path("todos.json"));
    EXPECT_NE(todos.find("from desk"), std::string::npos) << d->config.device_name;
    EXPECT_NE(todos.find("from laptop"), std::string::npos) << d->config.device_name;
  }
}

// Both devices edit one note: the other version is a note in the list, its
// title followed by the name of the device that wrote it, on the device that
// met the conflict and, synced on, on the other.
TEST_F(SyncOnApache, ANoteEditedOnBothSidesKeepsTheOtherVersionAsANoteInTheList) {
  const auto note = services::create_note(a.paths(), {"Plan", "base", "", std::nullopt}).value();
  sync(a);
  sync(b);
  write_text(a.path("notes/" + note.file_name), "desk version");
  sync(a);
  write_text(b.path("notes/" + note.file_name), "laptop version");
  SyncReport on_b = sync(b);
  ASSERT_EQ(on_b.conflicts.size(), 1u);
  EXPECT_EQ(on_b.conflicts[0].path, "notes/" + note.file_name);
  EXPECT_TRUE(on_b.conflicts[0].copy_path.starts_with("notes/")) << on_b.conflicts[0].copy_path;
  const std::map<std::string, std::string> both{{"Plan", "laptop version"}, {"Plan（desk）", "desk version"}};
  EXPECT_EQ(b.listed(), both);
  sync(a);
  EXPECT_EQ(a.listed(), both) << "the copy syncs on to the device whose version lost";
  EXPECT_EQ(sync(b).conflicts.size(), 0u);
}

// The desk turns a rich-text note into Markdown while the laptop edits it as
// rich text: each of the two versions is kept with the format of its own
// text, whichever of them wins the note.
class ANoteTurnedIntoMarkdownOnOneDeviceOnApache : public SyncOnApache, public ::testing::WithParamInterface<bool> {};

TEST_P(ANoteTurnedIntoMarkdownOnOneDeviceOnApache, KeepsEachVersionInItsOwnFormat) {
  const bool laptop_later = GetParam();
  test_support::KeepingRecycleBin bin_a(a.dir.path() / "bin"), bin_b(b.dir.path() / "bin");
  const auto t0 = core::now_utc();
  const auto note = services::create_note(a.paths(), {"Plan", "<p>base</p>", "", std::nullopt}, t0).value();
  sync(a);
  sync(b);
  const auto desk_at = t0 + std::chrono::seconds(laptop_later ? 1 : 2);
  const auto laptop_at = t0 + std::chrono::seconds(laptop_later ? 2 : 1);
  ASSERT_TRUE(services::update_note(a.paths(), note.id, {"Plan", "## base", "", "markdown"}, bin_a, desk_at));
  ASSERT_TRUE(services::update_note(b.paths(), note.id, {"Plan", "<p>laptop</p>", "", std::nullopt}, bin_b, laptop_at));
  sync(a);
  ASSERT_EQ(sync(b).conflicts.size(), 1u);
  sync(a);
  for (const Device* d : {&a, &b}) {
    std::map<std::string, std::string> formats;  // text -> format
    const std::vector<services::NoteMetadata> notes = services::list_notes(d->paths()).value();
    for (const services::NoteMetadata& m : notes) {
      formats[services::get_note(d->paths(), m.id).value().content] = m.format;
    }
    const std::map<std::string, std::string> expected{{"## base", "markdown"}, {"<p>laptop</p>", "html"}};
    EXPECT_EQ(formats, expected) << d->config.device_name;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ANoteTurnedIntoMarkdownOnOneDeviceOnApache, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "EditedLaterThanTurned" : "TurnedLaterThanEdited");
                         });

// The laptop deletes a note and the desk keeps it listed: the note was
// restored from the trash on the laptop after the deletion was synced (its
// file comes back with the time it had when it was deleted), or the desk
// pinned it while the laptop deleted it. The index keeps the note on both
// devices, and so does the folder: its text is listed and reaches the other
// device.
class KeptNoteAgainstADeletionOnApache : public SyncOnApache, public ::testing::WithParamInterface<bool> {};

TEST_P(KeptNoteAgainstADeletionOnApache, KeepsItsFileOnBothDevices) {
  const bool restored = GetParam();
  const auto note = services::create_note(a.paths(), {"Keep", "kept text", "", std::nullopt}).value();
  sync(a);
  sync(b);
  test_support::KeepingRecycleBin bin_b(b.dir.path() / "bin");
  ASSERT_TRUE(services::delete_note(b.paths(), note.id, bin_b));
  sync(b);
  Device& keeper = restored ? b : a;
  if (restored) {
    sync(a);
    ASSERT_TRUE(services::restore_note_from_trash(b.paths(), note.id));
  } else {
    ASSERT_TRUE(services::set_note_pinned(a.paths(), note.id, true));
  }
  Device& other = restored ? a : b;
  for (Device* d : {&keeper, &other, &keeper}) sync(*d);
  const std::map<std::string, std::string> kept{{"Keep", "kept text"}};
  EXPECT_EQ(keeper.listed(), kept);
  EXPECT_EQ(other.listed(), kept);
  EXPECT_EQ(read_text(a.path("metadata.json")), read_text(b.path("metadata.json")));
}

INSTANTIATE_TEST_SUITE_P(Ways, KeptNoteAgainstADeletionOnApache, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "RestoredAfterTheDeletionSynced" : "PinnedWhileDeleted");
                         });

// Linux takes names that other devices cannot: such files are left out,
// reported once, and the rest syncs.
TEST_F(SyncOnApache, LocalFilesWithNamesNoDeviceCanTakeAreSkippedAndReportedOnce) {
  write_text(a.path("notes/ok_O.md"), "fine");
  write_text(a.path("notes/10:30 meeting.md"), "colon");
  write_text(a.path("notes/back\\slash.md"), "backslash");
  write_text(a.path("notes/latin1 \xE9t\xE9.md"), "not UTF-8");
  write_text(a.path("notes/bad\xFF folder/inside_I.md"), "below a name that is not UTF-8");
  SyncReport first = sync(a);
  std::set<std::string> skipped;
  for (const SyncConflict& c : first.conflicts) {
    skipped.insert(c.path);
    EXPECT_NE(c.reason.find("已跳过"), std::string::npos) << c.reason;
  }
  EXPECT_EQ(skipped, (std::set<std::string>{"notes/10:30 meeting.md", "notes/back\\slash.md",
                                            "notes/latin1 \xEF\xBF\xBDt\xEF\xBF\xBD.md",
                                            "notes/bad\xEF\xBF\xBD folder/inside_I.md"}));
  EXPECT_EQ(first.uploaded, 1u);
  EXPECT_TRUE(sync(a).conflicts.empty()) << "reported once";
  sync(b);
  EXPECT_EQ(read_text(b.path("notes/ok_O.md")), "fine");
  fs::remove(a.path("notes/10:30 meeting.md"));
  sync(a);
  write_text(a.path("notes/10:30 meeting.md"), "back again");
  EXPECT_EQ(sync(a).conflicts.size(), 1u) << "a name that comes back is reported again";
}

// A peer (another build, another system) committed entries this build
// cannot take: only those are refused, kept as they are, and reported once.
TEST_F(SyncOnApache, ManifestEntriesThisBuildCannotTakeAreRefusedAloneAndKeptAsTheyAre) {
  write_text(a.path("notes/ok_O.md"), "fine");
  sync(a);
  sync(b);
  const std::string colon = "notes/10:30 meeting.md";
  const std::string too_long = "notes/" + std::string(300, 'n') + ".md";
  const ManifestEntry entry = commit_as_a_peer({colon, too_long}, "written by a peer");

  write_text(b.path("notes/mine_M.md"), "laptop's own");
  SyncReport on_b = sync(b);
  const std::vector<std::string> reported = conflict_paths(on_b);
  EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()), (std::set<std::string>{colon, too_long}));
  EXPECT_EQ(on_b.uploaded, 1u);
  EXPECT_TRUE(sync(b).conflicts.empty()) << "reported once";
  sync(a);
  EXPECT_EQ(read_text(a.path("notes/mine_M.md")), "laptop's own") << "the rest syncs";

  auto store = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
  const Manifest after = read_remote_manifest(*store, remote_keys()).value().manifest;
  for (const std::string& path : {colon, too_long}) {
    ASSERT_TRUE(after.refused.contains(path)) << path;
    EXPECT_EQ(after.refused.at(path), entry) << "kept as the peer wrote it";
  }
  for (const Device* d : {&a, &b}) {
    const auto seen = load_local_index(d->dir.path()).orphans_seen;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), entry.id), 0) << "their object is no orphan";
  }
}

// The laptop edits a note, then the desk renames it: the merged index names
// the renamed file, and the edit is kept as a note of its own on both
// devices, whichever syncs first.
class RenameAndEditOnApache : public SyncOnApache, public ::testing::WithParamInterface<bool> {};

TEST_P(RenameAndEditOnApache, TheEditIsANoteOfItsOwnAndTheRenameStands) {
  const bool desk_first = GetParam();
  const auto t0 = core::now_utc();
  const auto note = services::create_note(a.paths(), {"Old", "base", "", std::nullopt}, t0).value();
  sync(a);
  sync(b);
  test_support::KeepingRecycleBin bin_a(a.dir.path() / "bin"), bin_b(b.dir.path() / "bin");
  ASSERT_TRUE(services::update_note(b.paths(), note.id, {"Old", "laptop edit", "", std::nullopt}, bin_b,
                                    t0 + std::chrono::seconds(1)));
  ASSERT_TRUE(services::update_note(a.paths(), note.id, {"New", "base", "", std::nullopt}, bin_a,
                                    t0 + std::chrono::seconds(2)));
  std::vector<SyncReport> reports;
  for (Device* d : desk_first ? std::vector<Device*>{&a, &b, &a} : std::vector<Device*>{&b, &a, &b}) {
    reports.push_back(sync(*d));
  }
  ASSERT_EQ(reports[1].conflicts.size(), 1u) << "the second device met the conflict";
  EXPECT_EQ(reports[1].conflicts[0].path, "notes/" + note.file_name);
  // Told as it happened there: the laptop's own edit, or the desk's own rename.
  EXPECT_EQ(reports[1].conflicts[0].reason, desk_first
                                                ? "这篇笔记在另一台设备上改了名或移动了，这里的改动已另存为一篇笔记"
                                                : "这篇笔记在这里改了名或移动了，另一台设备的改动已另存为一篇笔记");
  const std::map<std::string, std::string> both{{"New", "base"}, {"Old（laptop）", "laptop edit"}};
  EXPECT_EQ(a.listed(), both);
  EXPECT_EQ(b.listed(), both);
  EXPECT_TRUE(sync(a).conflicts.empty());
  EXPECT_TRUE(sync(b).conflicts.empty());
  EXPECT_EQ(a.listed(), both);
}

INSTANTIATE_TEST_SUITE_P(Orders, RenameAndEditOnApache, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "RenamerSyncsFirst" : "EditorSyncsFirst");
                         });

// A remote file where this device has a folder of the same name (a
// category) blocks that one path: no temporary file is left with the
// server's bytes, the rest syncs, and the other way round alike.
TEST_F(SyncOnApache, AFileWhereTheOtherDeviceHasAFolderBlocksOnlyThatPath) {
  write_text(a.path("notes/Work"), "a stray file");
  sync(a);
  write_text(b.path("notes/Work/w_W.md"), "in the category");
  write_text(b.path("notes/other_O.md"), "other");
  SyncReport on_b = sync(b);
  EXPECT_FALSE(fs::exists(b.path("notes/Work.zindle-sync-tmp")));
  ASSERT_EQ(on_b.conflicts.size(), 1u);
  EXPECT_EQ(on_b.conflicts[0].path, "notes/Work");
  EXPECT_EQ(on_b.conflicts[0].copy_path, "");
  EXPECT_EQ(read_text(b.path("notes/Work/w_W.md")), "in the category");
  SyncReport on_a = sync(a);
  ASSERT_EQ(on_a.conflicts.size(), 1u);
  EXPECT_EQ(on_a.conflicts[0].path, "notes/Work/w_W.md");
  EXPECT_EQ(read_text(a.path("notes/other_O.md")), "other");
  EXPECT_EQ(read_text(a.path("notes/Work")), "a stray file");
  for (const auto& e : fs::recursive_directory_iterator(a.path("notes"))) {
    EXPECT_EQ(e.path().string().find("zindle-sync-tmp"), std::string::npos) << e.path();
  }
}

// A server that answers one kind of request with far more than it may hold.
struct HugeAnswer {
  const char* name;
  const char* method;
  const char* target_part;  // a part of the request's target
  int status;
  std::uint64_t mebibytes;
  const char* code;  // the run's error; empty: the run goes on and names the note
  friend void PrintTo(const HugeAnswer& c, std::ostream* os) { *os << c.name; }
};

class HugeAnswerOnApache : public SyncOnApache, public ::testing::WithParamInterface<HugeAnswer> {};

TEST_P(HugeAnswerOnApache, IsCutOffAtItsKindsCap) {
  const HugeAnswer& c = GetParam();
  write_text(a.path("notes/x_X.md"), "desk x");
  sync(a);
  const std::string piece(64 << 10, '<');
  const std::uint64_t total = c.mebibytes << 20;
  test_support::HostileFront front(
      static_cast<std::uint16_t>(server->port()), [&](const std::string& method, const std::string& target) {
        std::optional<test_support::HostileFront::Answer> out;
        if (method == c.method && target.find(c.target_part) != std::string::npos) {
          out = test_support::HostileFront::Answer{c.status, "application/xml", piece, total / piece.size()};
        }
        return out;
      });
  ASSERT_TRUE(front.ok());
  b.config.server_url = front.url();
  auto r = run_sync(request(b));
  EXPECT_GE(front.answered(), 1);
  EXPECT_LT(front.body_bytes_taken(), total) << "the answer was read to its end";
  if (std::string_view(c.code).empty()) {
    ASSERT_TRUE(r) << r.error().code << " " << r.error().message;
    ASSERT_EQ(r->conflicts.size(), 1u);
    EXPECT_EQ(r->conflicts[0].path, "notes/x_X.md");
    EXPECT_FALSE(fs::exists(b.path("notes/x_X.md")));
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code) << r.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HugeAnswerOnApache,
    ::testing::Values(HugeAnswer{"KdfJson", "GET", "/kdf.json", 200, 48, "syncResponseInvalid"},
                      HugeAnswer{"ObjectListing", "PROPFIND", "/objects", 207, 96, "syncResponseInvalid"},
                      HugeAnswer{"Object", "GET", "/objects/", 200, 16, ""},
                      HugeAnswer{"RefusalBody", "MKCOL", "/objects", 507, 48, "syncQuotaExceeded"}),
    [](const ::testing::TestParamInfo<HugeAnswer>& info) { return std::string(info.param.name); });

// Objects go up several at once: one refused among them ends the run as a
// refused upload always did, with nothing committed, and the next run sends
// everything.
TEST_F(SyncOnApache, AnObjectUploadRefusedAmongOthersUnderWayEndsTheRunAndTheNextSendsAll) {
  for (int i = 0; i < 20; ++i) write_text(a.path(fmt::format("notes/n{0}_N{0}.md", i)), fmt::format("note {}", i));
  std::atomic<int> object_puts{0};
  test_support::HostileFront front(
      static_cast<std::uint16_t>(server->port()), [&](const std::string& method, const std::string& target) {
        std::optional<test_support::HostileFront::Answer> out;
        if (method == "PUT" && target.find("/objects/") != std::string::npos && ++object_puts == 5) {
          out = test_support::HostileFront::Answer{507, "text/plain", "full"};
        }
        return out;
      });
  ASSERT_TRUE(front.ok());
  a.config.server_url = front.url();
  auto failed = run_sync(request(a));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "syncQuotaExceeded") << failed.error().message;
  EXPECT_FALSE(fs::exists(remote("manifest.enc"))) << "nothing is committed";

  a.config.server_url = server->url();
  const SyncReport next = sync(a);
  EXPECT_EQ(next.uploaded + next.skipped_objects, 20u) << "what arrived before is named, the rest sent";
  sync(b);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(read_text(b.path(fmt::format("notes/n{0}_N{0}.md", i))), fmt::format("note {}", i));
}

// A field of /proc/self/status in KiB.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

// No whole-tree buffers: a first sync of a thousand notes and a hundred
// pictures (about 8 MB) holds little more than the objects under way.
TEST_F(SyncOnApache, AFirstSyncOfAThousandNotesAndAHundredPicturesStaysWithin64MiBOfItsStart) {
  std::mt19937 rng(7);
  for (int i = 0; i < 1000; ++i) {
    std::string text(1024 + rng() % 4096, 'a');
    for (char& ch : text) ch = static_cast<char>('a' + rng() % 26);
    write_text(a.path(fmt::format("notes/{0}_note-{0}.md", i)), text);
  }
  for (int i = 0; i < 100; ++i) {
    std::string bytes(50 * 1024, '\0');
    for (char& ch : bytes) ch = static_cast<char>(rng());
    write_text(a.path(fmt::format("images/{}/p.png", i)), bytes);
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long start = status_kib("VmRSS");
  EXPECT_EQ(sync(a).uploaded, 1100u);
  const long peak = status_kib("VmHWM");
  EXPECT_LT(peak - start, 64 * 1024) << "start " << start << " KiB, peak " << peak << " KiB";
}

TEST_F(SyncOnApache, ListedObjectsOutsideTheFolderDoNotStandInForUploads) {
  write_text(a.path("notes/first_F.md"), "first");
  sync(a);
  const std::vector<std::string> notes = {"on another origin", "in a sibling folder", "elsewhere on the server"};
  for (std::size_t i = 0; i < notes.size(); ++i) write_text(a.path(fmt::format("notes/n{}_N.md", i)), notes[i]);
  const SyncKeys keys = remote_keys();
  // The folder's real objects, and three hrefs naming the new notes' objects outside it.
  const std::string objects = "/objects/";
  const auto front = objects_listed_as(objects_listing(
      listed_member("http://127.0.0.1:1" + folder_href() + objects + sync_object_id(keys, notes[0]) + ".enc", false) +
      listed_member(folder_href() + "-old" + objects + sync_object_id(keys, notes[1]) + ".enc", false) +
      listed_member("/elsewhere" + objects + sync_object_id(keys, notes[2]) + ".enc", false)));
  ASSERT_TRUE(front->ok());
  a.config.server_url = front->url();
  SyncReport on_a = sync(a);
  EXPECT_EQ(front->answered(), 1);
  EXPECT_EQ(on_a.uploaded, 3u);
  EXPECT_EQ(on_a.skipped_objects, 0u) << "an object outside the folder is not this folder's";

  SyncReport on_b = sync(b);
  EXPECT_TRUE(on_b.conflicts.empty()) << on_b.conflicts.front().reason;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(read_text(b.path(fmt::format("notes/n{}_N.md", i))), notes[i]);
  }
}

// A server that gives no getcontentlength: what its listing names stands in
// for an upload as before, since no size tells it apart from a whole object.
TEST_F(SyncOnApache, AListingWithoutSizesStillSparesTheUploadOfWhatIsThere) {
  write_text(a.path("notes/x_X.md"), "the same text");
  sync(a);
  write_text(a.path("notes/y_Y.md"), "the same text");
  const auto front = objects_listed_as(objects_listing());
  ASSERT_TRUE(front->ok());
  a.config.server_url = front->url();
  SyncReport on_a = sync(a);
  EXPECT_EQ(front->answered(), 1);
  EXPECT_EQ(on_a.uploaded, 0u);
  EXPECT_EQ(on_a.skipped_objects, 1u);
}

TEST_F(SyncOnApache, AManifestPutBackAfterOneWentMissingIsStillAReplay) {
  write_text(a.path("notes/x_X.md"), "v1");
  sync(a);
  write_text(a.path("notes/x_X.md"), "v2");
  sync(a);
  const std::string older = read_text(remote("manifest.enc"));
  write_text(a.path("notes/x_X.md"), "v3");
  sync(a);
  fs::remove(remote("manifest.enc"));

  SyncReport rebuilt = sync(a);
  ASSERT_EQ(rebuilt.conflicts.size(), 1u) << "the missing manifest is reported";
  EXPECT_EQ(rebuilt.conflicts[0].path, "manifest.enc");
  EXPECT_NE(rebuilt.conflicts[0].reason.find("第 3 版"), std::string::npos) << rebuilt.conflicts[0].reason;
  EXPECT_EQ(load_local_index(a.dir.path()).revision, 4u) << "the floor is never lowered under the same key set";

  write_text(remote("manifest.enc"), older);
  auto replayed = run_sync(request(a));
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error().code, "syncManifestStale");
  EXPECT_EQ(read_text(a.path("notes/x_X.md")), "v3");
}

TEST_F(SyncOnApache, ADeviceKeepsAndSendsItsOwnNotesWhenTheManifestWasRebuiltWithoutThem) {
  write_text(a.path("notes/s_S.md"), "shared v1");
  sync(a);
  sync(c);
  write_text(c.path("notes/c_C.md"), "tablet's own");
  write_text(c.path("notes/s_S.md"), "shared v2 from the tablet");
  sync(c);
  write_text(c.path("notes/later_L.md"), "later");
  sync(c);  // the tablet's revision is now above the desk's
  fs::remove(remote("manifest.enc"));
  sync(a);  // rebuilt from the desk's files: no c_C, no later_L, the older shared text

  SyncReport on_c = sync(c);
  EXPECT_EQ(on_c.deleted_local, 0u);
  EXPECT_EQ(read_text(c.path("notes/c_C.md")), "tablet's own");
  EXPECT_EQ(read_text(c.path("notes/later_L.md")), "later");
  EXPECT_FALSE(fs::exists(c.path(".zindle-sync/trash")));
  EXPECT_EQ(read_text(c.path("notes/s_S.md")), "shared v2 from the tablet");

  sync(a);
  EXPECT_EQ(read_text(a.path("notes/c_C.md")), "tablet's own");
  EXPECT_EQ(read_text(a.path("notes/later_L.md")), "later");
  EXPECT_EQ(read_text(a.path("notes/s_S.md")), "shared v2 from the tablet");
  EXPECT_EQ(sync_summary_text(sync(c)), "已是最新") << "the rebuilt manifest is taken in once";
}

// The desk rebuilds the lost manifest at the very revision the laptop last
// saw: the laptop takes it in as a rebuild, and does not report it as
// another device's write that replaced its own.
TEST_F(SyncOnApache, ARebuiltManifestAtTheRevisionSeenHereIsNoReplacedWrite) {
  write_text(a.path("notes/s_S.md"), "shared");
  sync(a);  // revision 1
  sync(b);  // downloads it: revision 2
  fs::remove(remote("manifest.enc"));
  sync(a);  // rebuilt from the desk's files, above the desk's 1: revision 2 again
  write_text(b.path("notes/l_L.md"), "laptop's");
  SyncReport on_b = sync(b);
  for (const SyncConflict& c : on_b.conflicts) {
    EXPECT_EQ(c.reason.find("同时写入"), std::string::npos) << c.path << ": " << c.reason;
  }
  EXPECT_EQ(on_b.deleted_local, 0u);
  sync(a);
  EXPECT_EQ(read_text(a.path("notes/l_L.md")), "laptop's");
}

TEST_F(SyncOnApache, NotesListedOnlyHereStayListedWhenTheManifestWasRebuiltWithoutThem) {
  services::create_note(a.paths(), {"Shared", "shared", "", std::nullopt}).value();
  sync(a);
  sync(c);
  services::create_note(c.paths(), {"Tablet's own", "only on the tablet", "", std::nullopt}).value();
  sync(c);
  fs::remove(remote("manifest.enc"));
  sync(a);  // rebuilt from the desk's files, whose list lacks the tablet's note

  SyncReport on_c = sync(c);
  EXPECT_EQ(on_c.deleted_local, 0u);
  EXPECT_EQ(c.listed(),
            (std::map<std::string, std::string>{{"Shared", "shared"}, {"Tablet's own", "only on the tablet"}}));
  sync(a);
  EXPECT_EQ(a.listed(), c.listed());
}

// A manifest from before the last rebuild carries an older rebuild mark,
// which this device took in long ago: served again, it is a replay like any
// other older manifest, and brings back nothing deleted since.
TEST_F(SyncOnApache, AManifestOfAnEarlierRebuildServedAgainIsStillAReplay) {
  write_text(a.path("notes/x_X.md"), "x");
  sync(a);
  sync(c);
  fs::remove(remote("manifest.enc"));
  sync(a);  // the first rebuild
  write_text(c.path("notes/later_L.md"), "later");
  sync(c);
  const std::string first_epoch = read_text(remote("manifest.enc"));
  fs::remove(remote("manifest.enc"));
  sync(a);  // the second rebuild, without later_L
  sync(c);
  fs::remove(c.path("notes/later_L.md"));
  EXPECT_EQ(sync(c).deleted_remote, 1u);

  write_text(remote("manifest.enc"), first_epoch);
  auto replayed = run_sync(request(c));
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error().code, "syncManifestStale");
  EXPECT_FALSE(fs::exists(c.path("notes/later_L.md")));
}

TEST_F(SyncOnApache, AMissingKdfJsonIsReportedWhileTheFolderHoldsData) {
  write_text(a.path("notes/x_X.md"), "x");
  sync(a);
  sync(b);
  const std::string kdf = read_text(remote("kdf.json"));
  fs::remove(remote("kdf.json"));
  for (Device* d : {&a, &b}) {
    auto r = run_sync(request(*d));
    ASSERT_FALSE(r) << d->config.device_name;
    EXPECT_EQ(r.error().code, "syncKdfMissing") << r.error().message;
    EXPECT_FALSE(fs::exists(remote("kdf.json"))) << "no new key set takes the lost one's place";
  }
  // Only the manifest left: still data under the lost keys.
  for (const auto& e : fs::directory_iterator(remote("objects"))) fs::rename(e.path(), remote(e.path().filename()));
  auto manifest_only = run_sync(request(a));
  ASSERT_FALSE(manifest_only);
  EXPECT_EQ(manifest_only.error().code, "syncKdfMissing");
  for (const auto& e : fs::directory_iterator(remote(""))) {
    if (e.path().extension() == ".enc" && e.path().filename() != kManifestFile) {
      fs::rename(e.path(), remote("objects") / e.path().filename());
    }
  }

  write_text(remote("kdf.json"), kdf);
  sync(a);
  sync(b);
  EXPECT_EQ(read_text(b.path("notes/x_X.md")), "x");
  // A new folder of its own: made there as on a first run.
  a.config.remote_dir = folder + "-new";
  EXPECT_TRUE(sync(a).conflicts.empty()) << "a folder chosen anew is expected to hold other keys";
  EXPECT_TRUE(fs::exists(server->folder() / (folder + "-new") / "kdf.json"));
}

// Someone emptied the folder whole. The first device to sync sets it up
// again, with its own files and under new keys; the other one joins that as
// on a first run. Neither deletes anything, and each says what happened.
TEST_F(SyncOnApache, AFolderEmptiedWholeIsSetUpAgainByADeviceThatSyncedThere) {
  write_text(a.path("notes/x_X.md"), "desk's");
  sync(a);
  sync(b);
  write_text(b.path("notes/y_Y.md"), "laptop's, not sent yet");
  const std::string kdf = read_text(remote("kdf.json"));
  for (const auto& e : fs::directory_iterator(remote(""))) fs::remove_all(e.path());

  for (Device* d : {&a, &b}) {
    auto r = run_sync(request(*d));
    ASSERT_TRUE(r) << d->config.device_name << ": " << r.error().code << " " << r.error().message;
    EXPECT_EQ(r->deleted_local, 0u) << d->config.device_name;
    ASSERT_FALSE(r->conflicts.empty()) << d->config.device_name;
    EXPECT_EQ(r->conflicts[0].path, "kdf.json") << d->config.device_name << ": the change of keys is reported";
  }
  EXPECT_NE(read_text(remote("kdf.json")), kdf);
  sync(a);
  for (Device* d : {&a, &b}) {
    EXPECT_EQ(read_text(d->path("notes/x_X.md")), "desk's") << d->config.device_name;
    EXPECT_EQ(read_text(d->path("notes/y_Y.md")), "laptop's, not sent yet") << d->config.device_name;
  }
}

TEST_F(SyncOnApache, TwoFirstCommitsWhoseCreateOnlyWritesBothPassKeepBothDevicesNotes) {
  sync(a);  // kdf.json, nothing to commit yet
  sync(b);
  write_text(a.path("notes/desk_D.md"), "desk");
  write_text(b.path("notes/laptop_L.md"), "laptop");
  auto store_a = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
  auto store_b = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore desk(*store_a), laptop(*store_b);
  // The laptop's first manifest passed the same "absent" check and lands just after the desk's.
  laptop.create_check_passes = std::string(kManifestFile);
  desk.after_created = {std::string(kManifestFile), [&] {
                          auto r = run_sync_with_store(laptop, request(b));
                          EXPECT_TRUE(r) << r.error().code << " " << r.error().message;
                        }};
  auto r = run_sync_with_store(desk, request(a));
  ASSERT_TRUE(r) << r.error().code << " " << r.error().message;
  for (Device* d : {&b, &a, &b}) sync(*d);
  for (Device* d : {&a, &b}) {
    EXPECT_EQ(read_text(d->path("notes/desk_D.md")), "desk") << d->config.device_name;
    EXPECT_EQ(read_text(d->path("notes/laptop_L.md")), "laptop") << d->config.device_name;
  }
}

TEST_F(SyncOnApache, TwoFirstDevicesWhoseCreateOnlyWritesBothPassEndWithOneKeySet) {
  write_text(a.path("notes/desk_D.md"), "desk");
  write_text(b.path("notes/laptop_L.md"), "laptop");
  auto store_a = build_sync_store(a.config, test_support::ApacheDav::kPassword).value();
  auto store_b = build_sync_store(b.config, test_support::ApacheDav::kPassword).value();
  InterleavingStore desk(*store_a), laptop(*store_b);
  // The laptop passed the same "absent" check; its kdf.json lands just after the desk's.
  laptop.create_check_passes = "kdf.json";
  desk.after_created = {"kdf.json", [&] {
                          auto r = run_sync_with_store(laptop, request(b));
                          EXPECT_TRUE(r) << r.error().code << " " << r.error().message;
                        }};
  auto r = run_sync_with_store(desk, request(a));
  ASSERT_TRUE(r) << r.error().code << " " << r.error().message;
  sync(b);
  for (Device* d : {&a, &b}) {
    EXPECT_EQ(read_text(d->path("notes/desk_D.md")), "desk") << d->config.device_name;
    EXPECT_EQ(read_text(d->path("notes/laptop_L.md")), "laptop") << d->config.device_name;
  }
}

// A note file that is a link to a file outside the data folder is read
// through and, when the other device's version arrives, replaced by a file
// of its own: the run goes on, and nothing is written through the link.
TEST_F(SyncOnApache, ANoteThatLinksOutsideIsReadThroughAndReplacedNotWrittenThrough) {
  test_support::TempDir outside("sync-outside");
  write_text(outside.path() / "kept.md", "kept elsewhere");
  write_text(a.path("notes/x_X.md"), "v1");
  sync(a);
  sync(b);
  fs::remove(b.path("notes/x_X.md"));
  fs::create_symlink(outside.path() / "kept.md", b.path("notes/x_X.md"));
  EXPECT_EQ(sync(b).uploaded, 1u);
  sync(a);
  EXPECT_EQ(read_text(a.path("notes/x_X.md")), "kept elsewhere");
  write_text(a.path("notes/x_X.md"), "v2 from the desk");
  sync(a);
  EXPECT_EQ(sync(b).downloaded, 1u);
  EXPECT_FALSE(fs::is_symlink(b.path("notes/x_X.md")));
  EXPECT_EQ(read_text(b.path("notes/x_X.md")), "v2 from the desk");
  EXPECT_EQ(read_text(outside.path() / "kept.md"), "kept elsewhere");
}

// A category folder that became a link to a folder elsewhere is not listed:
// its notes are no local deletion, and what another device adds below it is
// not written there; the rest syncs.
TEST_F(SyncOnApache, ACategoryThatLinksToAFolderElsewhereIsLeftAloneOnBothSides) {
  test_support::TempDir outside("sync-outside");
  write_text(a.path("notes/Cat/x_X.md"), "x");
  write_text(a.path("notes/Cat/y_Y.md"), "y");
  sync(a);
  sync(b);
  fs::rename(b.path("notes/Cat"), outside.path() / "Cat");
  fs::create_directory_symlink(outside.path() / "Cat", b.path("notes/Cat"));
  EXPECT_EQ(sync(b).deleted_remote, 0u);
  EXPECT_EQ(sync(a).deleted_local, 0u);
  EXPECT_EQ(read_text(a.path("notes/Cat/x_X.md")), "x");
  write_text(a.path("notes/Cat/z_Z.md"), "z, new on the desk");
  write_text(a.path("notes/top_T.md"), "top");
  sync(a);
  sync(b);
  EXPECT_EQ(read_text(b.path("notes/top_T.md")), "top");
  EXPECT_FALSE(fs::exists(outside.path() / "Cat" / "z_Z.md"));
  EXPECT_EQ(read_text(b.path("notes/Cat/y_Y.md")), "y");
}

// A category renamed on one device while a note in it is edited on the other,
// then renamed again on both devices to different names: the notes keep their
// texts, the files that only a rename made leave no copies, and both devices
// end with the same notes in the same categories, each in one file.
TEST_F(SyncOnApache, CategoryRenamesAgainstEditsAndEachOtherLeaveNoCopies) {
  const auto t0 = core::now_utc();
  const auto x = services::create_note(a.paths(), {"X", "x base", "Work", std::nullopt}, t0).value();
  services::create_note(a.paths(), {"Y", "y base", "Work", std::nullopt}, t0).value();
  sync(a);
  sync(b);
  test_support::KeepingRecycleBin bin_b(b.dir.path() / "bin");
  auto note_files = [](const Device& d) {
    std::multiset<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(d.path("notes"))) {
      if (e.is_regular_file()) out.insert(e.path().filename().string());
    }
    return out;
  };
  auto categories = [](const Device& d) {
    std::map<std::string, std::string> out;
    const std::vector<services::NoteMetadata> notes = services::list_notes(d.paths()).value();
    for (const services::NoteMetadata& m : notes) out[m.title] = m.category;
    return out;
  };
  const std::map<std::string, std::string> texts{{"X", "x edited on the laptop"}, {"Y", "y base"}};

  ASSERT_TRUE(services::rename_category(a.paths(), "Work", "Job"));
  ASSERT_TRUE(services::update_note(b.paths(), x.id, {"X", "x edited on the laptop", "Work", std::nullopt}, bin_b,
                                    t0 + std::chrono::seconds(5)));
  sync(a);
  EXPECT_TRUE(sync(b).conflicts.empty());
  sync(a);
  for (const Device* d : {&a, &b}) {
    EXPECT_EQ(d->listed(), texts) << d->config.device_name;
    EXPECT_EQ(note_files(*d).size(), 2u) << d->config.device_name;
  }

  ASSERT_TRUE(services::rename_category(a.paths(), "Job", "Desk name"));
  ASSERT_TRUE(services::rename_category(b.paths(), "Job", "Laptop name"));
  sync(a);
  EXPECT_TRUE(sync(b).conflicts.empty());
  sync(a);
  for (const Device* d : {&a, &b}) {
    EXPECT_EQ(d->listed(), texts) << d->config.device_name;
    EXPECT_EQ(note_files(*d), note_files(a)) << d->config.device_name;
    EXPECT_EQ(categories(*d), categories(a)) << d->config.device_name;
  }
  EXPECT_EQ(note_files(a).size(), 2u);
}

// A note deleted on one device while the other edits it: the edit wins, and
// the note's pictures stay with it on both devices instead of going to the
// trash with the deletion.
TEST_F(SyncOnApache, ANoteEditedWhileDeletedElsewhereKeepsItsPictures) {
  const auto t0 = core::now_utc();
  const auto x = services::create_note(a.paths(), {"X", "x base", "", std::nullopt}, t0).value();
  const std::string picture = services::save_note_image(a.paths(), x.id, std::string("picture bytes"), "png").value();
  sync(a);
  sync(b);
  ASSERT_TRUE(fs::exists(b.path(picture)));
  test_support::KeepingRecycleBin bin_a(a.dir.path() / "bin"), bin_b(b.dir.path() / "bin");
  ASSERT_TRUE(services::delete_note(a.paths(), x.id, bin_a, t0 + std::chrono::seconds(1)));
  const std::string edited = "x edited <img src=\"" + picture + "\">";
  ASSERT_TRUE(
      services::update_note(b.paths(), x.id, {"X", edited, "", std::nullopt}, bin_b, t0 + std::chrono::seconds(3)));
  sync(a);
  EXPECT_EQ(sync(b).deleted_local, 0u);
  sync(a);
  for (const Device* d : {&a, &b}) {
    EXPECT_EQ(d->listed(), (std::map<std::string, std::string>{{"X", edited}})) << d->config.device_name;
    EXPECT_EQ(read_text(d->path(picture)), std::string("picture bytes")) << d->config.device_name;
  }
}

// Where the laptop's first run is killed, and what the laptop holds of its own then.
struct KilledFirstRun {
  const char* name;
  bool at_the_picture;  // at the download of the desk's picture, else at the commit
  bool own_note;        // a note of its own, else only a todo
  friend void PrintTo(const KilledFirstRun& k, std::ostream* os) { *os << k.name; }
};

class KilledFirstRunOnApache : public SyncOnApache, public ::testing::WithParamInterface<KilledFirstRun> {};

// The laptop's first run is killed part way, the desk then deletes a note
// the laptop got in that run, and both sync on: the note stays deleted on
// both, while no note the laptop made (before or after the kill) is lost.
TEST_P(KilledFirstRunOnApache, ANoteDeletedElsewhereAfterwardsStaysDeletedAndNoNoteOfTheLaptopsIsLost) {
  const KilledFirstRun& kill = GetParam();
  const auto t0 = core::now_utc();
  std::set<std::string> titles;
  // Enough notes that the downloads before the picture fill more than one batch.
  for (int i = 0; i < 20; ++i) {
    const std::string title = fmt::format("Desk {}", i);
    ASSERT_TRUE(services::create_note(a.paths(), {title, "desk text", "", std::nullopt}, t0));
    titles.insert(title);
  }
  const auto x = services::create_note(a.paths(), {"X", "x text", "", std::nullopt}, t0).value();
  const std::string picture = services::save_note_image(a.paths(), x.id, std::string(5000, 'p'), "png").value();
  sync(a);
  if (kill.own_note) {
    ASSERT_TRUE(services::create_note(b.paths(), {"Mine", "the laptop's", "", std::nullopt}, t0));
    titles.insert("Mine");
  } else {
    ASSERT_TRUE(services::add_todo(b.paths(), "the laptop's", std::nullopt, std::nullopt, t0));
  }
  const std::string picture_object = "objects/" + sync_object_id(remote_keys(), std::string(5000, 'p')) + ".enc";
  ASSERT_TRUE(killed_part_way(b, [&](InterleavingStore& killed) {
    if (kill.at_the_picture) {
      killed.before_get = [&](std::string_view path) {
        if (path == picture_object) ::raise(SIGKILL);
      };
    } else {
      killed.before_manifest = [] { ::raise(SIGKILL); };
    }
  })) << "the run did not get that far";
  // The laptop's clock runs ahead: what it got is newer than the desk's deletion to come.
  for (const auto& e : fs::recursive_directory_iterator(b.dir.path())) {
    if (e.is_regular_file()) fs::last_write_time(e.path(), fs::file_time_type::clock::now() + std::chrono::hours(1));
  }

  test_support::KeepingRecycleBin bin_a(a.dir.path() / "bin");
  ASSERT_TRUE(services::delete_note(a.paths(), x.id, bin_a, t0 + std::chrono::seconds(1)));
  sync(a);
  ASSERT_TRUE(services::create_note(b.paths(), {"Later", "made after the kill", "", std::nullopt}, t0));
  titles.insert("Later");
  for (Device* d : {&b, &a, &b}) sync(*d);
  for (const Device* d : {&a, &b}) {
    std::set<std::string> listed;
    for (const auto& [title, text] : d->listed()) listed.insert(title);
    EXPECT_EQ(listed, titles) << d->config.device_name;
    EXPECT_FALSE(fs::exists(d->path(picture))) << d->config.device_name;
  }
  if (!kill.own_note) {
    EXPECT_EQ(a.todo_texts(), (std::multiset<std::string>{"the laptop's"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, KilledFirstRunOnApache,
                         ::testing::Values(KilledFirstRun{"AtTheCommitOfAFreshDevice", false, false},
                                           KilledFirstRun{"AtAPictureOfAFreshDevice", true, false},
                                           KilledFirstRun{"AtAPictureBeforeItsOwnNotesWereMerged", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Who knew of a picture copied from note X into note Y (it keeps X's path)
// when the laptop deleted X, and which device syncs first afterwards.
struct CopiedPicture {
  const char* name;
  bool laptop_knew;  // the laptop had Y when it deleted X
  bool desk_first;   // the desk syncs first after the deletion
  friend void PrintTo(const CopiedPicture& c, std::ostream* os) { *os << c.name; }
};

class CopiedPictureOnApache : public SyncOnApache, public ::testing::WithParamInterface<CopiedPicture> {};

TEST_P(CopiedPictureOnApache, StaysOnBothDevicesWhileANoteNamesIt) {
  const CopiedPicture& c = GetParam();
  const auto t0 = core::now_utc();
  const auto x = services::create_note(a.paths(), {"X", "x", "", std::nullopt}, t0).value();
  const std::string picture = services::save_note_image(a.paths(), x.id, std::string("picture bytes"), "png").value();
  sync(a);
  sync(b);
  const std::string y_text = "y <img src=\"" + picture + "\">";
  ASSERT_TRUE(services::create_note(a.paths(), {"Y", y_text, "", std::nullopt}, t0 + std::chrono::seconds(1)));
  if (c.laptop_knew) {
    sync(a);
    sync(b);
  }
  test_support::KeepingRecycleBin bin_b(b.dir.path() / "bin");
  ASSERT_TRUE(services::delete_note(b.paths(), x.id, bin_b, t0 + std::chrono::seconds(2)));
  Device& first = c.desk_first ? a : b;
  Device& second = c.desk_first ? b : a;
  for (Device* d : {&first, &second, &first}) sync(*d);
  for (const Device* d : {&a, &b}) {
    EXPECT_EQ(d->listed(), (std::map<std::string, std::string>{{"Y", y_text}})) << d->config.device_name;
    EXPECT_EQ(read_text(d->path(picture)), "picture bytes") << d->config.device_name;
  }
  EXPECT_EQ(sync_summary_text(sync(second)), "已是最新");
}

INSTANTIATE_TEST_SUITE_P(Deletions, CopiedPictureOnApache,
                         ::testing::Values(CopiedPicture{"UnknownToTheDeleterWhichSyncsFirst", false, false},
                                           CopiedPicture{"UnknownToTheDeleterWhichSyncsSecond", false, true},
                                           CopiedPicture{"KnownToTheDeleter", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The remote folder is a name: one with "#", "?" or "%" in it is that folder
// on the server, not a fragment or query cut off the address (which would
// send every file to the parent folder's own address).
TEST(SyncRemoteRoot, TheFolderIsEscapedSegmentBySegment) {
  struct Case {
    const char* server;
    const char* folder;
    const char* root;
  } cases[] = {
      {" https://h/dav/ ", " /a/b/ ", "https://h/dav/a/b"},
      {"https://h/dav/", "", "https://h/dav/"},
      {"https://h/dav", "笔记 #2", "https://h/dav/%E7%AC%94%E8%AE%B0%20%232"},
      {"https://h/dav/", "what?/100%", "https://h/dav/what%3F/100%25"},
      {"https://h/dav/", "a+b(1)@x", "https://h/dav/a+b(1)@x"},
      {"https://h/dav/", "%E7%AC%94 as pasted", "https://h/dav/%E7%AC%94%20as%20pasted"},
  };
  for (const Case& c : cases) {
    SyncConfig config = default_sync_config();
    config.server_url = c.server;
    config.remote_dir = c.folder;
    EXPECT_EQ(sync_remote_root_url(config), c.root) << c.folder;
  }
}

TEST_F(SyncOnApache, AFolderNamedWithANumberSignSyncsIntoThatFolder) {
  for (Device* d : {&a, &b}) d->config.remote_dir = folder + " #2";
  write_text(a.path("notes/x_X.md"), "in folder #2");
  sync(a);
  EXPECT_TRUE(fs::is_regular_file(server->folder() / (folder + " #2") / "kdf.json"));
  EXPECT_TRUE(fs::is_regular_file(server->folder() / (folder + " #2") / "manifest.enc"));
  sync(b);
  EXPECT_EQ(read_text(b.path("notes/x_X.md")), "in folder #2");
}

// A file name of the most a file system takes (255 bytes), such as a hand-made
// note file's, is written through a temporary file whose name is cut to fit:
// it syncs both ways like any other.
TEST_F(SyncOnApache, ANameOfTheMostAFileSystemTakesSyncs) {
  std::string name;
  for (int i = 0; i < 84; ++i) name += "长";
  const std::string long_path = "notes/" + name + ".md";  // 255 bytes in its folder
  write_text(a.path(long_path), "long");
  write_text(a.path("notes/short_S.md"), "short");
  sync(a);
  write_text(b.path("notes/laptop_L.md"), "laptop's own");
  const SyncReport on_b = sync(b);
  EXPECT_TRUE(on_b.conflicts.empty()) << on_b.conflicts[0].reason;
  EXPECT_EQ(read_text(b.path(long_path)), "long");
  EXPECT_EQ(read_text(b.path("notes/short_S.md")), "short");
  write_text(b.path(long_path), "changed on b");
  sync(b);
  sync(a);
  EXPECT_EQ(read_text(a.path("notes/laptop_L.md")), "laptop's own");
  EXPECT_EQ(read_text(a.path(long_path)), "changed on b");
}

// A run killed while it wrote its downloads leaves their temporary files;
// those of files that no later run downloads again would stay for good. The
// next run takes them away and leaves everything else as it was.
TEST_F(SyncOnApache, TemporaryFilesAKilledRunLeftGoWithTheNextRun) {
  write_text(a.path("notes/n_N.md"), "note");
  const fs::path parts[] = {a.path("notes/gone_G.zindle-sync-tmp"), a.path("notes/plans/w.zindle-sync-tmp"),
                            a.path("images/n/p.zindle-sync-tmp"), a.path("todos.zindle-sync-tmp")};
  for (const fs::path& part : parts) write_text(part, "half");
  write_text(a.path("notes/mine.zindle-sync-tmp.md"), "a note of the user's");
  const SyncReport report = sync(a);
  EXPECT_TRUE(report.conflicts.empty());
  for (const fs::path& part : parts) EXPECT_FALSE(fs::exists(part)) << part;
  EXPECT_EQ(read_text(a.path("notes/n_N.md")), "note");
  EXPECT_EQ(read_text(a.path("notes/mine.zindle-sync-tmp.md")), "a note of the user's");
  sync(b);
  EXPECT_EQ(read_text(b.path("notes/n_N.md")), "note");
  EXPECT_FALSE(fs::exists(b.path("notes/gone_G.zindle-sync-tmp")));
}

// A note in a category, both named at length, deleted on the other device:
// its folders and name joined in one name would not fit in the sync trash,
// so it goes there with its folders kept, and the run completes.
TEST_F(SyncOnApache, ANoteTooLongToFlattenGoesToTheSyncTrashWithItsFolders) {
  std::string category, title;
  for (int i = 0; i < 25; ++i) category += "类";
  for (int i = 0; i < 48; ++i) title += "题";
  const auto x = services::create_note(a.paths(), {title, "text", category, std::nullopt}).value();
  const std::string path = "notes/" + category + "/" + x.file_name;
  sync(a);
  sync(b);
  test_support::KeepingRecycleBin bin_a(a.dir.path() / "bin");
  ASSERT_TRUE(services::delete_note(a.paths(), x.id, bin_a));
  sync(a);
  EXPECT_EQ(sync(b).deleted_local, 1u);
  EXPECT_FALSE(fs::exists(b.path(path)));
  std::vector<std::string> trashed;
  for (const auto& e : fs::recursive_directory_iterator(b.path(".zindle-sync/trash"))) {
    if (e.is_regular_file()) trashed.push_back(fs::relative(e.path(), b.path(".zindle-sync/trash")).string());
  }
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_TRUE(trashed[0].ends_with("/" + path)) << trashed[0];
  EXPECT_EQ(read_text(b.path(".zindle-sync/trash") / trashed[0]), "text");
}

// The folder holds another key set than the one this device synced with:
// emptied and set up again by a device that never synced there, or another
// folder's data (same passphrase) served in its place. What this device
// synced before says nothing about that data, so its files are no deletions
// and its record files no merge base: everything is kept and joined, as on a
// device's first run.
class AnotherKeySetOnApache : public SyncOnApache, public ::testing::WithParamInterface<bool> {};

TEST_P(AnotherKeySetOnApache, DeletesNothingHereAndJoinsBothSides) {
  const bool served_from_elsewhere = GetParam();
  write_text(a.path("notes/x_X.md"), "desk's note");
  write_text(
      a.path("todos.json"),
      R"({"todos":[{"id":"t1","text":"desk's todo","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  // Written long before the run, so that later scans take their ids from the index.
  for (const char* rel : {"notes/x_X.md", "todos.json"}) {
    fs::last_write_time(a.path(rel), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  sync(a);
  write_text(c.path("notes/z_Z.md"), "tablet's note");
  write_text(
      c.path("todos.json"),
      R"({"todos":[{"id":"t9","text":"tablet's todo","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"}]})");
  fs::remove_all(remote(""));
  if (served_from_elsewhere) {
    c.config.remote_dir = folder + "-elsewhere";
    sync(c);
    fs::copy(server->folder() / c.config.remote_dir, remote(""), fs::copy_options::recursive);
    // Handed to the server's own user, as the files it wrote are.
    struct stat owner {};
    ASSERT_EQ(::stat(server->folder().c_str(), &owner), 0);
    ASSERT_EQ(::chown(remote("").c_str(), owner.st_uid, owner.st_gid), 0);
    for (const auto& e : fs::recursive_directory_iterator(remote(""))) {
      ASSERT_EQ(::chown(e.path().c_str(), owner.st_uid, owner.st_gid), 0);
    }
  } else {
    sync(c);  // a device that never synced here finds the folder empty and sets it up anew
  }

  SyncReport on_a = sync(a);
  EXPECT_EQ(on_a.deleted_local, 0u);
  ASSERT_FALSE(on_a.conflicts.empty());
  EXPECT_EQ(on_a.conflicts[0].path, "kdf.json") << "the change of keys is reported";
  EXPECT_EQ(read_text(a.path("notes/x_X.md")), "desk's note");
  EXPECT_EQ(read_text(a.path("notes/z_Z.md")), "tablet's note");
  const std::string todos = read_text(a.path("todos.json"));
  EXPECT_NE(todos.find("desk's todo"), std::string::npos) << todos;
  EXPECT_NE(todos.find("tablet's todo"), std::string::npos) << todos;
  c.config.remote_dir = folder;
  sync(c);
  EXPECT_EQ(read_text(c.path("notes/x_X.md")), "desk's note") << "the desk's note was sent under the new keys";
}

INSTANTIATE_TEST_SUITE_P(EmptiedOrServedFromElsewhere, AnotherKeySetOnApache, ::testing::Bool());

}  // namespace
}  // namespace zv::sync
