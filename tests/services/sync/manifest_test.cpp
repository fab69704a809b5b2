/*
 * Checks how the encrypted manifest that devices share through a remote store is written as text,
 * read, aged and committed. Helpers seal a manifest under one set of keys and put it into an
 * in-memory store; the tests call the sync functions and open what the store holds. A race between
 * devices is played by a hook that runs just before an upload, so that the write meets another
 * manifest than the one first read. The request log shows which reads and writes a commit made.
 * The last test commits to an Apache WebDAV server, for the locks.
 */
#include "services/sync/manifest.h"

#include <gtest/gtest.h>

#include "services/sync/index.h"
#include "services/sync/remote/memory_remote_store.h"
#include "services/sync/remote/webdav_store.h"
#include "support/apache_dav.h"

namespace zv::sync {
namespace {

using namespace std::chrono_literals;

// The static is filled on the first call and reused, so the key is derived once per process. The
// helpers that seal and open manifests share it; a manifest sealed under other keys would fail to
// decrypt before the rule under test is reached.
const SyncKeys& keys() {
  static const SyncKeys k = *derive_sync_key("passphrase", KdfParams{"pbkdf2-hmac-sha256", 1, "c2FsdA=="});
  return k;
}

// The callers pass lower-case hex digits, such as 'a' or '5', so the result is a well-formed id of
// 32 characters. An upper-case id of the same length is set aside on reading, as a test below
// shows.
std::string id(char c) { return std::string(32, c); }

// The values are id, size, mtimeMs, deletedAt and deletedBy, in that order. A filled id with both
// deletion fields empty makes the entry live; a deletion record is the reverse, with an empty id
// and size 0.
ManifestEntry live_entry(char c, std::int64_t mtime = 1) { return ManifestEntry{id(c), 3, mtime, {}, {}}; }

// Plays a write that is not this device's own commit. It replaces the file without any condition
// and leaves no "put manifest" line in the log; the tests that count upload attempts rely on that.
void put_manifest(remote::test::MemoryRemoteStore& store, const Manifest& m) {
  store.put(std::string(kManifestFile), encrypt_sync_object(keys(), manifest_json(m)).value());
}
// Seals the text as it is, without going through manifest_json, so that broken or foreign JSON
// gets past decryption and is judged by the manifest parser.
void put_plain(remote::test::MemoryRemoteStore& store, std::string_view json) {
  store.put(std::string(kManifestFile), encrypt_sync_object(keys(), json).value());
}
// Opens the stored bytes directly instead of asking the store for them, so looking at a result
// adds no "get manifest.enc" to the log. A manifest has to be there, since at() throws otherwise.
Manifest remote_manifest(remote::test::MemoryRemoteStore& store) {
  return parse_manifest(decrypt_sync_object(keys(), store.files.at(std::string(kManifestFile)).content).value())
      .value();
}

TEST(ManifestText, IsCompactInByteOrderWithDeletionFieldsOnlyOnRecords) {
  Manifest m;
  m.revision = 4;
  m.device = "pc";
  m.updated_at = "2026-03-01T08:15:30+00:00";
  // This path is added first but must be written second. Its entry is live, so deletedAt and
  // deletedBy are left out altogether instead of being written empty. The negative time shows that
  // mtimeMs is signed, as a file dated before 1970 needs.
  m.files["notes/b.md"] = live_entry('b', -5);
  m.files["notes/a.md"] = ManifestEntry{"", 0, 9, "2026-03-01T08:15:30+00:00", "pc"};
  EXPECT_EQ(manifest_json(m),
            R"({"version":1,"revision":4,"device":"pc","updatedAt":"2026-03-01T08:15:30+00:00","files":{)"
            R"("notes/a.md":{"id":"","size":0,"mtimeMs":9,"deletedAt":"2026-03-01T08:15:30+00:00","deletedBy":"pc"},)"
            R"("notes/b.md":{"id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","size":3,"mtimeMs":-5}}})");
}

TEST(ReadRemoteManifest, ReadsAbsentAcceptedAndRefusedManifests) {
  remote::test::MemoryRemoteStore store;
  // A store without a manifest is no error. The result is an empty manifest of version 1 that a
  // first commit can build on, so a caller has to look at `present`, not at success, to tell the
  // two apart.
  auto empty = read_remote_manifest(store, keys());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->present);
  EXPECT_FALSE(empty->etag);
  EXPECT_EQ(empty->manifest.version, 1u);
  EXPECT_TRUE(empty->manifest.files.empty());

  // An empty code marks text that must be accepted. Unknown members and version 0 pass, and so
  // does an entry that gives little more than its id. The second case writes the structs as
  // arrays, read by position: version, revision, device, updatedAt, files. Version 2 has a code of
  // its own, so the user is told to update the program, not that the manifest is damaged. Messages
  // are compared by their start, because the parser's own words follow.
  struct Case {
    std::string json, code, message_start;
  } cases[] = {
      {R"({"version":0,"unknown":1,"files":{"notes/a.md":{"deletedBy":"x","id":")" + id('a') + R"("}}})", "", ""},
      {R"([1,2,"pc","t",{"notes/a.md":[")" + id('a') + R"("]}])", "", ""},
      {R"({"version":2})", "syncManifestVersionUnsupported", "云端清单来自更新版本的青禾笔记，请先升级本机版本"},
      {R"({"files":{}})", "syncManifestInvalid", "云端清单无法解析（可能被其他程序改过）：missing field `version`"},
      {R"([])", "syncManifestInvalid", "云端清单无法解析（可能被其他程序改过）："},
      {R"({"version":1,"version":1})", "syncManifestInvalid", "云端清单无法解析（可能被其他程序改过）：duplicate"},
      {R"({"version":1} x)", "syncManifestInvalid", "云端清单无法解析（可能被其他程序改过）："},
      {R"({"version":1,"files":{"notes/a.md":{"size":"3"}}})", "syncManifestInvalid", "云端清单无法解析"},
  };
  for (const auto& c : cases) {
    put_plain(store, c.json);
    auto r = read_remote_manifest(store, keys());
    if (c.code.empty()) {
      ASSERT_TRUE(r) << c.json << ": " << r.error().message;
      EXPECT_TRUE(r->present);
      EXPECT_EQ(r->etag, store.files.at("manifest.enc").etag);
      EXPECT_TRUE(r->manifest.files.at("notes/a.md").is_live()) << "deletedBy alone is no deletion record";
      continue;
    }
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().code, c.code) << c.json;
    EXPECT_TRUE(r.error().message.starts_with(c.message_start)) << r.error().message;
  }
}

TEST(ReadRemoteManifest, SetsAsideEntriesWithUnsafePathsOrMalformedIdsAndKeepsThemAsTheyAre) {
  remote::test::MemoryRemoteStore store;
  // Each refused entry is left out of the files the run uses, next to one it can use.
  auto refused_alone = [&](const std::string& path, const ManifestEntry& entry) {
    Manifest m;
    m.files[path] = entry;
    m.files["notes/ok.md"] = live_entry('b');
    put_manifest(store, m);
    auto r = read_remote_manifest(store, keys());
    ASSERT_TRUE(r) << path << ": " << r.error().message;
    EXPECT_EQ(r->manifest.files.size(), 1u) << path;
    EXPECT_TRUE(r->manifest.files.contains("notes/ok.md")) << path;
    // An entry set aside is moved to `refused` unchanged, not dropped, and manifest_json puts it
    // back among the others. Otherwise the next commit from this device would delete an entry from
    // the shared manifest just because this device cannot use it.
    ASSERT_TRUE(r->manifest.refused.contains(path)) << path;
    EXPECT_EQ(r->manifest.refused.at(path), entry) << path;
    EXPECT_EQ(manifest_json(r->manifest), manifest_json(m)) << "written back as it was read";
  };
  // These paths are absolute, hold a ".", ".." or empty segment, end in a slash, contain a
  // backslash or a colon, are empty, or have a segment of 256 bytes.
  for (const std::string& path :
       std::vector<std::string>{"/etc/passwd", "notes/../../x.md", "notes/./a.md", "notes//a.md", "notes/a.md/",
                                "notes\\a.md", "C:/x.md", "..", "", "notes/a:b.md", "notes/" + std::string(256, 'n')}) {
    refused_alone(path, live_entry('a'));
  }
  // The first id is empty on an entry without a deletion time, so it is not a deletion record,
  // where an empty id is normal. The others are of the right length but upper-case, too short,
  // shaped like a path, and one character too long.
  for (std::string bad : {std::string(), std::string("ABCDEFABCDEFABCDEFABCDEFABCDEFAB"), std::string("abc"),
                          std::string("../../../../objects/xxxxxxxxxxxxxxx"), std::string(33, 'a')}) {
    refused_alone("notes/a.md", ManifestEntry{bad, 1, 1, {}, {}});
  }
  Manifest fine;
  fine.files["notes/子/a b.md"] = live_entry('c');
  fine.files["notes/gone.md"] = ManifestEntry{"", 0, 1, "2026-01-01T00:00:00Z", "pc"};
  put_manifest(store, fine);
  EXPECT_TRUE(read_remote_manifest(store, keys()));
}

TEST(ManifestRevision, AnOlderManifestOfTheSameKeySetIsAReplay) {
  LocalIndex index;
  // The index holds what this device last saw: revision 5 under salt-1. Under the same salt 4 is
  // refused, while 5 passes, because an unchanged remote is the normal case. Under salt-2 even 1
  // passes, so the salt has to be compared along with the revision; otherwise a remote set up
  // again with new keys would stay refused until its count caught up.
  index.revision = 5;
  index.kdf_salt = "salt-1";
  RemoteManifest remote{Manifest{}, "\"e\"", true};
  remote.manifest.revision = 4;
  auto refused = check_manifest_revision(index, remote, "salt-1");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "syncManifestStale");
  remote.manifest.revision = 5;
  EXPECT_TRUE(check_manifest_revision(index, remote, "salt-1"));
  remote.manifest.revision = 1;
  EXPECT_TRUE(check_manifest_revision(index, remote, "salt-2")) << "a new key set starts a new history";
  EXPECT_TRUE(check_manifest_revision(index, RemoteManifest{}, "salt-1")) << "an emptied remote is refilled";
}

TEST(ManifestRules, PruneDeletionRecordsAfter91Days) {
  const core::Timestamp now = core::parse_rfc3339("2026-06-01T00:00:00Z").value();
  auto record_at = [](core::Timestamp t) { return ManifestEntry{"", 0, 0, core::format_rfc3339(t), "pc"}; };
  // 91 days are 91 * 86400 = 7862400 seconds: a record exactly that old goes, and one a second
  // younger stays. A time that cannot be parsed counts as expired. The years 2300 and 1600 lie
  // outside what a signed 64-bit count of nanoseconds from 1970 can hold (about 1677 to 2262); an
  // overflow there could swap their fates, yet the future record must stay and the past one must
  // go.
  std::map<std::string, ManifestEntry> files{
      {"notes/stays.md", record_at(now - 7862399s)},
      {"notes/goes.md", record_at(now - 7862400s)},
      {"notes/bad-time.md", ManifestEntry{"", 0, 0, "yesterday", "pc"}},
      {"notes/far-future.md", ManifestEntry{"", 0, 0, "2300-01-01T00:00:00+00:00", "pc"}},
      {"notes/far-past.md", ManifestEntry{"", 0, 0, "1600-01-01T00:00:00+00:00", "pc"}},
      {"notes/live.md", live_entry('a', 0)},
  };
  prune_deletion_records(files, now);
  std::vector<std::string> left;
  for (const auto& [p, e] : files) left.push_back(p);
  EXPECT_EQ(left, (std::vector<std::string>{"notes/far-future.md", "notes/live.md", "notes/stays.md"}));

  Manifest m;
  m.revision = 2;
  // The deletion time is stored twice in the record, as text with its milliseconds and as mtimeMs:
  // 1780272000000 + 250. set_manifest_header then raises the revision from 2 to 3, and writes its
  // time without a fraction because `now` has none.
  set_deletion_record(m, "notes/x.md", now + 250ms, "pc");
  set_manifest_header(m, now, "pc");
  EXPECT_EQ(m.files["notes/x.md"], (ManifestEntry{"", 0, 1780272000250, "2026-06-01T00:00:00.250+00:00", "pc"}));
  EXPECT_EQ(m.revision, 3u);
  EXPECT_EQ(m.updated_at, "2026-06-01T00:00:00+00:00");
}

// Gives each test a remote at revision 3 with one shared file, and `mine`, the manifest to write,
// at revision 4 with notes/mine.md added. The tests pass that one path as the run's changes:
// commit_manifest carries only the listed paths over to a fresh manifest and leaves the rest as
// other devices wrote it.
class CommitManifest : public ::testing::Test {
 protected:
  // The run read `read_m` and changes notes/mine.md.
  void SetUp() override {
    read_m.revision = 3;
    read_m.files["notes/shared.md"] = live_entry('5');
    put_manifest(store, read_m);
    read = read_remote_manifest(store, keys()).value();
    // Lets the tests count only the requests of the commit itself. One test calls SetUp again for
    // each of its cases, and relies on this line and on the put above to start afresh;
    // before_upload is not reset here.
    store.log.clear();
    mine = read_m;
    set_live_entry(mine, "notes/mine.md", id('e'), 3, 7);
    mine.revision = 4;
  }
  // Another device commits `theirs` just before this device's next `times` uploads of the manifest.
  void other_device_commits(std::function<void(Manifest&)> change, int times = 1) {
    // The hook runs once the commit has chosen its condition, so replacing the manifest here makes
    // the tag outdated and the write is refused. The path test keeps other uploads from using up
    // `times`. `change` runs before the increment, so a revision it sets is raised by one too. It
    // runs only during the commit, so whatever it captures by reference must live until then.
    store.before_upload = [this, change, times, n = 0](const std::string& path) mutable {
      if (path != "manifest.enc" || n++ >= times) return;
      Manifest theirs = remote_manifest(store);
      change(theirs);
      theirs.revision += 1;
      put_manifest(store, theirs);
    };
  }

  remote::test::MemoryRemoteStore store;
  Manifest read_m, mine;
  RemoteManifest read;
};

TEST_F(CommitManifest, AnUnchangedRemoteTakesTheWriteConditionally) {
  auto r = commit_manifest(store, keys(), mine, read, {"notes/mine.md"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, 4u);
  // The tag from the first read is the condition of the write. The put is also the last request: a
  // tagged write that succeeds is not read back, unlike a newly created manifest.
  EXPECT_EQ(store.log.back(), "put manifest.enc if " + *read.etag);
  EXPECT_EQ(remote_manifest(store).files.size(), 2u);
}

TEST_F(CommitManifest, ARefusalRebasesOnlyThisRunsChangesOnTheFreshManifest) {
  // Twice another device commits a path of its own and deletes notes/shared.md.
  int round = 0;
  other_device_commits(
      [&](Manifest& theirs) {
        theirs.files["notes/theirs-" + std::to_string(++round) + ".md"] = live_entry('7');
        theirs.files["notes/shared.md"] = ManifestEntry{"", 0, 1, "2026-01-01T00:00:00+00:00", "other"};
        // The helper adds one, so both rounds leave the remote at 10. In the first round that is
        // more than the working revision 4, in the second it is less than 11, so both sides of the
        // maximum are used.
        theirs.revision = 9;
      },
      2);
  auto r = commit_manifest(store, keys(), mine, read, {"notes/mine.md"});
  ASSERT_TRUE(r) << r.error().message;
  Manifest final_m = remote_manifest(store);
  // 4 -> max(4, 10) + 1 = 11 -> max(11, 10) + 1 = 12.
  EXPECT_EQ(final_m.revision, 12u) << "one more than the larger of the working and the last fresh revision";
  EXPECT_EQ(*r, 12u);
  EXPECT_TRUE(final_m.files.contains("notes/theirs-1.md"));
  EXPECT_TRUE(final_m.files.contains("notes/theirs-2.md"));
  EXPECT_EQ(final_m.files.at("notes/mine.md").id, id('e'));
  EXPECT_FALSE(final_m.files.at("notes/shared.md").is_live())
      << "the other device's deletion is not undone by the stale first read";
}

TEST_F(CommitManifest, AnotherDevicesChangeToAPathOfThisRunAbortsForAReplan) {
  // The first read had no notes/mine.md, and the fresh manifest has it with another id. The commit
  // cannot choose between two contents for one path, so it stops and leaves the other device's
  // entry in place.
  other_device_commits([](Manifest& theirs) { theirs.files["notes/mine.md"] = live_entry('d'); });
  auto r = commit_manifest(store, keys(), mine, read, {"notes/mine.md"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "syncRemoteChanged");
  EXPECT_EQ(remote_manifest(store).files.at("notes/mine.md").id, id('d'));
}

TEST_F(CommitManifest, ThreeRefusalsReturnTheThirdErrorWithoutAThirdRead) {
  // The empty change still raises the revision and renews the tag, so the writes are refused with
  // no path in conflict. The requests run put, get, put, get, put: a read after the third refusal
  // would serve no further attempt.
  other_device_commits([](Manifest&) {}, 3);
  auto r = commit_manifest(store, keys(), mine, read, {"notes/mine.md"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "syncRemoteChanged");
  EXPECT_EQ(std::count(store.log.begin(), store.log.end(), "get manifest.enc"), 2);
  EXPECT_EQ(std::count_if(store.log.begin(), store.log.end(), [](auto& l) { return l.starts_with("put manifest"); }),
            3);
}

TEST_F(CommitManifest, OtherFailuresReturnAtOnceAndSecondReadsAreChecked) {
  // A network error does not say that the remote changed, so the commit must not treat it as a
  // refusal: there is no second read and no rebase.
  store.fail("put", "manifest.enc", core::new_app_error("syncNetwork", "上传失败：断开"));
  auto net = commit_manifest(store, keys(), mine, read, {"notes/mine.md"});
  ASSERT_FALSE(net);
  EXPECT_EQ(net.error().code, "syncNetwork");
  EXPECT_EQ(std::count(store.log.begin(), store.log.end(), "get manifest.enc"), 0);

  // The write is refused, and the manifest read next has version 2. It has to pass the same checks
  // as the first read, or this device could write a version 1 manifest over a newer format.
  other_device_commits([](Manifest& theirs) { theirs.version = 2; });
  auto newer = commit_manifest(store, keys(), mine, read, {"notes/mine.md"});
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error().code, "syncManifestVersionUnsupported");
}

TEST_F(CommitManifest, AManifestGoneMeanwhileIsCreatedAnewWithoutTheStaleTag) {
  // The file vanishes before the first write, so the condition on its tag fails and the next read
  // finds nothing. Sending the old tag again could not succeed, so the retry has to create the
  // file.
  store.before_upload = [this, n = 0](const std::string& path) mutable {
    if (path == "manifest.enc" && n++ == 0) store.files.erase("manifest.enc");
  };
  auto r = commit_manifest(store, keys(), mine, read, {"notes/mine.md"});
  ASSERT_TRUE(r) << r.error().message;
  // Guards the size() - 2 below, which would wrap round on a shorter log.
  ASSERT_GE(store.log.size(), 2u);
  EXPECT_EQ(store.log[store.log.size() - 2], "put-new manifest.enc");
  EXPECT_EQ(store.log.back(), "get manifest.enc") << "a created manifest is read back";
  EXPECT_EQ(remote_manifest(store).files.at("notes/mine.md").id, id('e'));
}

TEST_F(CommitManifest, ASecondReadOlderThanTheFirstIsRefusedUnlessAnotherDeviceRebuiltIt) {
  // The write is refused, and the manifest then read is an older one that
  // lacks notes/shared.md: served again (a rollback, also of a rebuild this
  // device took in before), or written anew by a device that rebuilt it
  // meanwhile (a mark of its own, a new count).
  struct Case {
    const char* what;
    std::string rebuilt;
    bool taken;
  };
  LocalIndex index;
  index.rebuilt_before = {"earlier-rebuild"};
  // The first read had revision 3 and the read after the refusal finds 2. With no mark, or with
  // one listed in rebuilt_before, that is a rollback. An unknown mark means that another device
  // started a new count, and then 2 against 3 says nothing about age.
  for (const Case& c :
       {Case{"served again", "", false}, Case{"an earlier rebuild served again", "earlier-rebuild", false},
        Case{"rebuilt meanwhile", "other-rebuild", true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    Manifest older;
    older.revision = 2;
    older.rebuilt = c.rebuilt;
    store.before_upload = [&, n = 0](const std::string& path) mutable {
      if (path == "manifest.enc" && n++ == 0) put_manifest(store, older);
    };
    auto r = commit_manifest(store, keys(), mine, read, {"notes/mine.md"}, nullptr, &index);
    Manifest now = remote_manifest(store);
    if (c.taken) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_TRUE(now.files.contains("notes/mine.md"));
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "syncManifestStale");
    EXPECT_EQ(r.error().message, "云端清单的版本（2）比本次同步读到的版本（3）更旧，已拒绝：它可能被回滚或替换");
    EXPECT_FALSE(now.files.contains("notes/mine.md")) << "nothing is built on the older manifest";
    EXPECT_EQ(std::count_if(store.log.begin(), store.log.end(), [](auto& l) { return l.starts_with("put manifest"); }),
              1);
  }
}

TEST(CommitManifestFirst, TwoFirstDevicesDoNotOverwriteEachOther) {
  remote::test::MemoryRemoteStore store;
  // A default RemoteManifest is absent and has no tag, so the commit creates the file instead of
  // replacing it. The other device's file appears just before, the create is refused, and
  // notes/mine.md is added to the fresh manifest at revision max(1, 1) + 1 = 2.
  RemoteManifest nothing;
  Manifest mine;
  set_live_entry(mine, "notes/mine.md", id('e'), 3, 7);
  mine.revision = 1;
  store.before_upload = [&store, n = 0](const std::string& path) mutable {
    if (path != "manifest.enc" || n++ > 0) return;
    Manifest theirs;
    theirs.revision = 1;
    theirs.files["notes/theirs.md"] = live_entry('7');
    put_manifest(store, theirs);
  };
  auto r = commit_manifest(store, keys(), mine, nothing, {"notes/mine.md"});
  ASSERT_TRUE(r) << r.error().message;
  Manifest final_m = remote_manifest(store);
  EXPECT_TRUE(final_m.files.contains("notes/theirs.md"));
  EXPECT_TRUE(final_m.files.contains("notes/mine.md"));
  EXPECT_EQ(final_m.revision, 2u);
}

TEST(CommitManifestFirst, ARebuildWhoseCreateIsRefusedTakesNoManifestOlderThanTheIndexKnew) {
  // The manifest was gone, so this device (at revision 5 last time) rebuilt
  // it; its create is refused, and the manifest then read is one from
  // before that revision, served again, or another device's rebuild.
  LocalIndex index;
  index.revision = 5;
  for (const auto& [theirs_mark, taken] : {std::pair{"", false}, std::pair{"their-rebuild", true}}) {
    SCOPED_TRACE(theirs_mark);
    remote::test::MemoryRemoteStore store;
    Manifest mine;
    set_live_entry(mine, "notes/mine.md", id('e'), 3, 7);
    mine.revision = 6;
    mine.rebuilt = "my-rebuild";
    Manifest theirs;
    theirs.revision = 4;
    theirs.rebuilt = theirs_mark;
    theirs.files["notes/old.md"] = live_entry('7');
    store.before_upload = [&store, &theirs, n = 0](const std::string& path) mutable {
      if (path == "manifest.enc" && n++ == 0) put_manifest(store, theirs);
    };
    // This run read no manifest, so there is no first revision to measure a later read against.
    // The last argument supplies one, the index's 5, and a manifest at 4 is then refused unless it
    // carries a rebuild mark that the index does not know.
    auto r = commit_manifest(store, keys(), mine, RemoteManifest{}, {"notes/mine.md"}, nullptr, &index, index.revision);
    EXPECT_EQ(remote_manifest(store).files.contains("notes/mine.md"), taken);
    if (taken) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, "syncManifestStale");
    }
  }
}

// Forwards to a WebDAV store, locks included, and acts just before each write
// of the manifest.
class LockingStore : public remote::RemoteStore {
 public:
  // Only a reference is kept, so the wrapped store must outlive this one.
  explicit LockingStore(remote::RemoteStore& inner) : inner_(inner) {}
  core::Status check() override { return inner_.check(); }
  core::Result<std::vector<remote::Entry>> list(std::string_view f) override { return inner_.list(f); }
  core::Result<std::optional<remote::RemoteFile>> download_with_progress(std::string_view p,
                                                                         const remote::DownloadProgress& cb,
                                                                         std::uint64_t max_bytes) override {
    return inner_.download_with_progress(p, cb, max_bytes);
  }
  core::Result<std::optional<std::string>> upload(std::string_view p, std::string c,
                                                  std::optional<std::string> e) override {
    // The commit takes its lock before it uploads, so the hook finds that lock's token at the end
    // of `tokens`. The hook may be left unset.
    if (p == kManifestFile && before_manifest) before_manifest();
    return inner_.upload(p, std::move(c), std::move(e));
  }
  core::Result<bool> upload_new(std::string_view p, std::string c) override {
    return inner_.upload_new(p, std::move(c));
  }
  core::Result<std::optional<std::string>> lock(std::string_view p) override {
    auto token = inner_.lock(p);
    // A failed call, or a success without a token, is passed on but not recorded, so the size of
    // `tokens` counts locks obtained, not requests made.
    if (token && *token) tokens.push_back(**token);
    return token;
  }
  void unlock(std::string_view p, const std::string& token) override { inner_.unlock(p, token); }
  core::Status remove(std::string_view p) override { return inner_.remove(p); }
  core::Status create_dir(std::string_view p) override { return inner_.create_dir(p); }
  std::string root_url() const override { return inner_.root_url(); }
  core::Status report_image_objects(const std::vector<std::string>& ids) override {
    return inner_.report_image_objects(ids);
  }

  std::function<void()> before_manifest;
  std::vector<std::string> tokens;  // every lock taken, in order

 private:
  remote::RemoteStore& inner_;
};

// The manifest's lock lives 15 s. On a slow server (answers that take that
// long, a computer asleep between the two requests) it is gone by the time the
// write comes, and the server refuses the write that names it. Nobody else
// changed anything: the commit takes the lock again and writes, instead of
// failing three times with "changed by another device"; when the lock is lost
// again with the manifest still unchanged, the write goes under the tag alone.
TEST(CommitManifestOnApache, AWriteRefusedForALockThatRanOutTakesTheLockAgainThenGoesUnderTheTag) {
  test_support::ApacheDav server;
  ASSERT_TRUE(server.ok()) << server.why_not();
  auto dav = remote::build_webdav_client(server.url() + "lock-lost", test_support::ApacheDav::kUser,
                                         test_support::ApacheDav::kPassword);
  ASSERT_TRUE(dav) << dav.error().message;
  ASSERT_TRUE((*dav)->create_dir(""));
  // A second client for the same collection. It drops the first client's lock in the middle of a
  // commit, and afterwards reads and locks the manifest as another device would.
  auto other = remote::build_webdav_client((*dav)->root_url(), test_support::ApacheDav::kUser,
                                           test_support::ApacheDav::kPassword)
                   .value();
  Manifest first;
  first.revision = 1;
  first.files["notes/shared.md"] = live_entry('5');
  ASSERT_TRUE(commit_manifest(**dav, keys(), first, RemoteManifest{}, {"notes/shared.md"}));

  // The server forgets the lock before the first write, as when it ran out
  // once; or before every write, as a server whose every answer takes longer
  // than the lock lives: then the write goes under the version's tag alone.
  struct Case {
    const char* name;
    int lost;
    std::size_t locks;
  } cases[] = {{"once", 1, 2}, {"every time", 3, 2}};
  // With "once", the first lock is lost, and the write under the second succeeds: two locks. With
  // "every time", both locks are lost and the third write takes none, so the count is still two
  // although the hook runs three times.
  for (const Case& c : cases) {
    LockingStore store(**dav);
    store.before_manifest = [&, n = 0]() mutable {
      if (n++ < c.lost && !store.tokens.empty()) other->unlock(kManifestFile, store.tokens.back());
    };
    // Each round needs its own read, because the round before changed the tag and the revision of
    // the manifest.
    const RemoteManifest read = read_remote_manifest(**dav, keys()).value();
    Manifest mine = read.manifest;
    set_live_entry(mine, std::string("notes/") + c.name + ".md", id('e'), 3, 7);
    mine.revision = read.manifest.revision + 1;
    auto r = commit_manifest(store, keys(), mine, read, {std::string("notes/") + c.name + ".md"});
    ASSERT_TRUE(r) << c.name << ": " << r.error().code << " " << r.error().message;
    EXPECT_EQ(store.tokens.size(), c.locks) << c.name;
    const Manifest written = read_remote_manifest(*other, keys()).value().manifest;
    EXPECT_EQ(written.files.at(std::string("notes/") + c.name + ".md").id, id('e')) << c.name;
    EXPECT_TRUE(written.files.contains("notes/shared.md")) << c.name;
    // A lock still held by the commit would make this request fail. The lock taken here is
    // released at once, or it would stand in the way of the next round.
    auto free = other->lock(kManifestFile);
    ASSERT_TRUE(free && *free) << c.name << ": no lock is left behind";
    other->unlock(kManifestFile, **free);
  }
}

}  // namespace
}  // namespace zv::sync
