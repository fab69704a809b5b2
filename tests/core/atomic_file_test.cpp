#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/json/json.h"
#include "support/temp_dir.h"

namespace zv::core {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// A record whose text grows with its version, so a torn write cannot parse
// as a version whose payload matches.
struct Versioned {
  std::uint64_t version = 0;
  std::string payload;
};
void write_json(json::Writer& w, const Versioned& v) {
  w.begin_object().field("version", v.version).field("payload", v.payload).end_object();
}
Versioned make_version(std::uint64_t n) { return Versioned{n, std::string(1000 + (n % 7) * 30000, 'a' + n % 26)}; }

// The target holds exactly one complete version.
void expect_complete(const fs::path& target) {
  auto text = read_file(target);
  ASSERT_TRUE(text) << to_string(text.error());
  ASSERT_TRUE(text->ends_with("}\n"));
  auto v = json::parse(*text);
  ASSERT_TRUE(v) << v.error().to_string();
  std::uint64_t n = v->find("version")->as_u64();
  EXPECT_EQ(v->find("payload")->as_string(), make_version(n).payload);
}

std::size_t leftover_temp_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".tmp";
  return n;
}

TEST(AtomicWriter, CreatesFoldersWritesPrettyJsonAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path target = dir.path() / "a" / "b" / "config.json";
  ASSERT_TRUE(write_json_atomic(target, Versioned{1, "x\ny"}));
  auto text = read_file(target);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "{\n  \"version\": 1,\n  \"payload\": \"x\\ny\"\n}\n");
  EXPECT_EQ(leftover_temp_files(target.parent_path()), 0u);
}

TEST(AtomicWriter, ReplacesAnOpenTargetAndKeepsItsMode) {
  TempDir dir;
  fs::path target = dir.path() / "state.json";
  ASSERT_TRUE(write_json_atomic(target, make_version(1)));
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  FILE* reader = std::fopen(target.c_str(), "r");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(write_json_atomic(target, make_version(2)));
  std::fclose(reader);
  expect_complete(target);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWriter, FailureLeavesTheTargetAsItWas) {
  TempDir dir;
  fs::path target = dir.path() / "locked" / "x.json";
  ASSERT_TRUE(write_json_atomic(target, make_version(3)));
  auto before = read_file(target);
  ASSERT_EQ(::chmod((dir.path() / "locked").c_str(), 0500), 0);
  if (::geteuid() == 0) {
    // root ignores folder permissions; replace the folder's entry with a folder
    // of the temporary file's kind is not possible, so use a target that is a folder.
    ::chmod((dir.path() / "locked").c_str(), 0700);
    fs::create_directory(dir.path() / "dir.json");
    auto r = write_json_atomic(dir.path() / "dir.json", make_version(4));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "io");
    EXPECT_TRUE(fs::is_directory(dir.path() / "dir.json"));
    EXPECT_EQ(leftover_temp_files(dir.path()), 0u);
  } else {
    auto r = write_json_atomic(target, make_version(4));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "io");
    ::chmod((dir.path() / "locked").c_str(), 0700);
  }
  EXPECT_EQ(read_file(target), before);
}

// Forwards every file operation but one, which fails with EIO.
class FailingStep : public ForwardingFileOps {
 public:
  enum Step { write_step, sync_step, rename_step, sync_folder_step };
  explicit FailingStep(Step step) : ForwardingFileOps(system_file_ops()), step_(step) {}

  Status write(int fd, std::string_view bytes) override {
    // A failed write may still have put some bytes into the temporary file.
    if (step_ == write_step) return fail(ForwardingFileOps::write(fd, bytes.substr(0, bytes.size() / 2)));
    return ForwardingFileOps::write(fd, bytes);
  }
  Status sync(int fd) override { return step_ == sync_step ? fail() : ForwardingFileOps::sync(fd); }
  Status rename(const fs::path& from, const fs::path& to) override {
    return step_ == rename_step ? fail() : ForwardingFileOps::rename(from, to);
  }
  Status sync_folder(const fs::path& folder) override {
    return step_ == sync_folder_step ? fail() : ForwardingFileOps::sync_folder(folder);
  }

 private:
  static Status fail(Status = {}) { return std::unexpected(app_error_from_errno(EIO)); }
  Step step_;
};

// A step that fails before the rename fails the write and leaves the old
// content; once the rename is done the new content is in place, so a failed
// folder sync is only logged and the write succeeds.
TEST(AtomicWriter, EachFailedStepIsReportedAndLeavesNoTemporaryFileNorAMix) {
  struct Case {
    FailingStep::Step step;
    bool replaced;  // whether the write succeeded and the target holds the new bytes
  } cases[] = {
      {FailingStep::write_step, false},
      {FailingStep::sync_step, false},
      {FailingStep::rename_step, false},
      {FailingStep::sync_folder_step, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    TempDir dir;
    const fs::path target = dir.path() / "notes" / "metadata.json";
    ASSERT_TRUE(write_file_atomic(target, "old\n"));
    FailingStep ops(c.step);
    ::testing::internal::CaptureStderr();
    auto r = write_file_atomic(target, "the new and longer text\n", ops);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.has_value(), c.replaced);
    if (!r) {
      EXPECT_EQ(r.error().code, "io");
    }
    if (c.replaced) {
      EXPECT_NE(err.find("wrote " + target.string() + " but failed to sync its folder"), std::string::npos) << err;
    }
    EXPECT_EQ(read_file(target), c.replaced ? "the new and longer text\n" : "old\n");
    EXPECT_EQ(leftover_temp_files(target.parent_path()), 0u);
    EXPECT_TRUE(write_file_atomic(target, "after\n"));
    EXPECT_EQ(read_file(target), "after\n");
  }
}

// Forwards every file operation and notes its name.
class RecordingOps : public ForwardingFileOps {
 public:
  RecordingOps() : ForwardingFileOps(system_file_ops()) {}
  Status write(int fd, std::string_view bytes) override { return note("write", ForwardingFileOps::write(fd, bytes)); }
  Status sync(int fd) override { return note("sync", ForwardingFileOps::sync(fd)); }
  Status rename(const fs::path& from, const fs::path& to) override {
    return note("rename", ForwardingFileOps::rename(from, to));
  }
  Status sync_folder(const fs::path& folder) override {
    return note("sync_folder", ForwardingFileOps::sync_folder(folder));
  }
  std::vector<std::string> steps;

 private:
  Status note(const char* step, Status s) {
    steps.emplace_back(step);
    return s;
  }
};

// The step before the rename runs once the new bytes are synced, while the
// target still holds the old ones; when it fails the write fails with its
// error and the target stays as it was.
TEST(AtomicWriter, AStepBeforeTheRenameRunsAfterTheSyncAndItsFailureKeepsTheOldBytes) {
  for (const bool step_fails : {false, true}) {
    SCOPED_TRACE(step_fails);
    TempDir dir;
    const fs::path target = dir.path() / "metadata.json";
    ASSERT_TRUE(write_file_atomic(target, "old\n"));
    RecordingOps ops;
    std::vector<std::string> seen;
    std::string target_then;
    auto r = write_file_atomic(target, "new\n", ops, [&]() -> Status {
      seen = ops.steps;
      target_then = read_file(target).value_or("");
      if (step_fails) return std::unexpected(new_app_error("noteWrite", "the other file failed"));
      return {};
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"write", "sync"}));
    EXPECT_EQ(target_then, "old\n");
    EXPECT_EQ(r.has_value(), !step_fails);
    if (step_fails) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, "noteWrite");
    }
    EXPECT_EQ(read_file(target), step_fails ? "old\n" : "new\n");
    EXPECT_EQ(leftover_temp_files(dir.path()), 0u);
  }
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A large file that is replaced is let go of after the write (its blocks are
// freed when the last descriptor closes): no descriptor stays open, and the
// target holds each new version, whether the write succeeded or not.
TEST(AtomicWriter, ReplacedLargeFilesLeaveNoDescriptorOpen) {
  TempDir dir;
  const fs::path target = dir.path() / "metadata.json";
  const std::size_t before = open_descriptors();
  for (char c : {'a', 'b', 'c', 'd'}) {
    ASSERT_TRUE(write_file_atomic(target, std::string(3u << 20, c)));
    EXPECT_EQ(read_file(target), std::string(3u << 20, c));
  }
  FailingStep failing(FailingStep::rename_step);
  EXPECT_FALSE(write_file_atomic(target, std::string(3u << 20, 'e'), failing));
  EXPECT_EQ(read_file(target), std::string(3u << 20, 'd'));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (open_descriptors() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(AtomicWriter, ManyThreadsWritingOneTargetNeverTearIt) {
  TempDir dir;
  fs::path target = dir.path() / "metadata.json";
  ASSERT_TRUE(write_json_atomic(target, make_version(0)));
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    while (!done) {
      auto text = read_file(target);
      if (!text || !json::parse(*text)) ++failures;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if (!write_json_atomic(target, make_version(static_cast<std::uint64_t>(t * 1000 + i)))) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  expect_complete(target);
  EXPECT_EQ(leftover_temp_files(dir.path()), 0u);
}

TEST(AtomicWriter, ChildKilledMidWriteLeavesOneCompleteVersion) {
  TempDir dir;
  fs::path target = dir.path() / "todos.json";
  ASSERT_TRUE(write_json_atomic(target, make_version(0)));
  for (int round = 0; round < 12; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (std::uint64_t n = 1;; ++n) (void)write_json_atomic(target, make_version(n));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 3));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    expect_complete(target);
  }
}

// What a killed writer leaves beside the target goes with the target's next
// write; a live process's temporary file and other targets' files stay.
TEST(AtomicWriter, TheNextWriteSweepsTemporaryFilesOfWritersThatDied) {
  TempDir dir;
  const fs::path target = dir.path() / "todos.json";
  ASSERT_TRUE(write_file_atomic(target, "old\n"));
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const pid_t live = ::getppid();
  auto put = [&](const std::string& name) {
    std::ofstream(dir.path() / name) << "half";
    return dir.path() / name;
  };
  const fs::path stale = put(fmt::format("todos.json.{}.3.tmp", dead));
  const fs::path own = put(fmt::format("todos.json.{}.999999.tmp", ::getpid()));
  const fs::path in_use = put(fmt::format("todos.json.{}.0.tmp", live));
  const fs::path other_target = put(fmt::format("metadata.json.{}.0.tmp", dead));
  const fs::path not_ours = put("todos.json.backup.tmp");

  ASSERT_TRUE(write_file_atomic(target, "new\n"));
  EXPECT_EQ(read_file(target), "new\n");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(in_use));
  EXPECT_TRUE(fs::exists(other_target));
  EXPECT_TRUE(fs::exists(not_ours));
}

// A new file's write that was cut short leaves a temporary file that no later
// write of its target sweeps: the folder's sweep of one kind takes those of
// writers that died, whatever their target.
TEST(AtomicWriter, AFolderSweepTakesTheKindsTemporaryFilesOfWritersThatDied) {
  TempDir dir;
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {fmt::format("甲_新笔记.md.{}.0.tmp", dead), true},
      {fmt::format("a.b.md.{}.12.tmp", dead), true},
      {fmt::format("a.md.{}.0.tmp", ::getppid()), false},    // its writer runs
      {fmt::format("a.md.{}.0.tmp", ::getpid()), false},     // may be in flight here
      {fmt::format("metadata.json.{}.0.tmp", dead), false},  // another kind
      {fmt::format(".md.{}.0.tmp", dead), false},            // no name before the kind
      {"a.md.backup.tmp", false},
      {fmt::format("a.md.{}.tmp", dead), false},
      {"a.md", false},
  };
  for (const auto& c : cases) std::ofstream(dir.path() / c.name) << "half";
  remove_stale_temp_files(dir.path(), ".md");
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.name), !c.removed) << c.name;
}

// The error that app_error_from_errno makes of `errnum`.
AppError errno_error(int errnum) { return app_error_from_errno(errnum); }

// A text that differs at every position from a shifted copy of itself.
std::string counting_text(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// Both readers give every byte of a file, whatever its size and the room the
// first read leaves for it; a pipe (whose size the folder does not tell) is
// read to its end by the reader of any file.
TEST(FileReaders, ReadWholeFilesOfAnySizeAndAPipeToItsEnd) {
  TempDir dir;
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, (3u << 20) + 7u}) {
    SCOPED_TRACE(size);
    const fs::path file = dir.path() / "file.bin";
    const std::string text = counting_text(size);
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_EQ(read_file(file), text);
    EXPECT_EQ(read_regular_file(file), text);
    EXPECT_EQ(read_regular_file(file, size), text);
  }

  const fs::path pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string fed = counting_text(300'000);
  std::thread writer([&] { std::ofstream(pipe, std::ios::binary) << fed; });
  const auto text = read_file(pipe);
  writer.join();
  EXPECT_EQ(text, fed);
}

// The reader of a file that a user named takes only a regular file of at
// most its limit.
TEST(FileReaders, TheRegularFileReaderRefusesAFolderAPipeAndALongerFile) {
  TempDir dir;
  const fs::path file = dir.path() / "file.txt";
  std::ofstream(file) << "twelve bytes";
  const fs::path pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(read_regular_file(dir.path()), std::unexpected(errno_error(EISDIR)));
  EXPECT_EQ(read_regular_file(pipe), std::unexpected(errno_error(EOPNOTSUPP)));
  EXPECT_EQ(read_regular_file(file, 11), std::unexpected(errno_error(EFBIG)));
  EXPECT_EQ(read_regular_file(file, 0), std::unexpected(errno_error(EFBIG)));
  EXPECT_EQ(read_regular_file(file, 12), "twelve bytes");
}

}  // namespace
}  // namespace zv::core
