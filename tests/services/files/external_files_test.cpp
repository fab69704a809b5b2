/*
 * Exercises reading, saving and modified-time lookup of files named by a path string, against a
 * real file system. Each test builds its own temporary folder, puts files, links or pipes in it,
 * calls the function under test, then checks what is on disk through core::read_file, stat or a
 * folder listing. Refusals come back as results whose error carries a code and a message, so tests
 * check the result before they look at its value or error. Some steps change state of the whole
 * process, such as the current folder or the effective user, and are undone before the final
 * checks.
 */
#include "services/files/external_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/atomic_file.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"
#include "support/write_limit.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("extfile") {}
  // Binary mode keeps bytes such as "\r\n" exactly as given. The stream is a temporary, so it is
  // flushed and closed at the end of its statement, before the path is handed out. A file already
  // there under that name is truncated.
  std::string file(std::string_view name, std::string_view bytes) const {
    const fs::path p = path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

struct ReadCase {
  const char* label;
  // Filled from string literals, which end at the first zero byte; a case with a zero inside would
  // need an explicit length.
  std::string bytes;
  bool ok;
};

class ExternalFileReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ExternalFileReading, ReturnsTheBytesUnchangedOrRefusesInvalidUtf8) {
  TempDir dir;
  const ReadCase& c = GetParam();
  auto r = read_external_file(dir.file("f.md", c.bytes));
  if (c.ok) {
    ASSERT_TRUE(r) << c.label;
    EXPECT_EQ(*r, c.bytes);
  } else {
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().code, "io");
    // The message is compared whole, so a change of wording in the reader has to be made here too.
    EXPECT_EQ(r.error().message, "stream did not contain valid UTF-8");
    EXPECT_TRUE(r.error().details.empty());
  }
}

// Each refused case breaks UTF-8 in its own way. C4 opens a two-byte sequence but E3 cannot
// continue one; E4 BD lacks its third byte; C0 AF spells 2F, the slash, in two bytes where one is
// enough; ED A0 80 would decode to U+D800, a surrogate half.
INSTANTIATE_TEST_SUITE_P(Cases, ExternalFileReading,
                         ::testing::Values(ReadCase{"byte order mark stays", "\xEF\xBB\xBF# title\r\n", true},
                                           ReadCase{"empty file", "", true},
                                           ReadCase{"chinese text", "素舟 笔记\n", true},
                                           ReadCase{"legacy code page", "\xC4\xE3\xBA\xC3", false},
                                           ReadCase{"truncated sequence", "ok \xE4\xBD", false},
                                           ReadCase{"overlong slash", "\xC0\xAF", false},
                                           ReadCase{"surrogate", "\xED\xA0\x80", false}));

TEST(ExternalFiles, ReadOfAMissingFileIsAnIoError) {
  TempDir dir;
  auto r = read_external_file((dir.path() / "missing.md").string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
}

TEST(ExternalFiles, SaveCreatesTheMissingParentAndWritesBytesExactly) {
  TempDir dir;
  const fs::path target = dir.path() / "new" / "n.md";
  ASSERT_TRUE(save_external_file(target.string(), "a\r\nb 素"));
  EXPECT_EQ(core::read_file(target), std::string("a\r\nb 素"));
  // Saving empty text over existing content must leave an empty file: the comparison below fails
  // both for old bytes and for a file that is gone.
  ASSERT_TRUE(save_external_file(target.string(), ""));
  EXPECT_EQ(core::read_file(target), std::string());
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(target.parent_path())) entries += e.exists();
  EXPECT_EQ(entries, 1u) << "no temporary file stays behind";
}

TEST(ExternalFiles, SaveKeepsThePermissionBitsOfTheReplacedFile) {
  TempDir dir;
  const std::string target = dir.file("keep.txt", "old");
  // chmod ignores the umask, so the starting mode is exactly 0640 wherever the test runs.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(save_external_file(target, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(core::read_file(target), std::string("new"));
}

// A file that a replacement would not keep as it is: the save writes into it.
TEST(ExternalFiles, SaveWritesIntoAFileWithOtherNamesOrAnotherOwner) {
  TempDir dir;
  const std::string target = dir.file("shared.md", "old");
  const fs::path other = dir.path() / "other-name.md";
  // Both names now lead to one file. A save that renamed a new file over the target would leave
  // the other name with "old" and bring the link count down to 1.
  fs::create_hard_link(target, other);
  ASSERT_TRUE(save_external_file(target, "new"));
  EXPECT_EQ(core::read_file(other), std::string("new")) << "the other name shows the saved text";
  EXPECT_EQ(fs::hard_link_count(target), 2u);

  const std::string theirs = dir.file("theirs.md", "old");
  // Without the right to give files away the test ends here; the hard link checks above have run
  // by then.
  if (::chown(theirs.c_str(), ::geteuid() + 1000, ::getegid() + 1000) != 0) {
    GTEST_SKIP() << "giving the file another owner needs root";
  }
  ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
  ASSERT_TRUE(save_external_file(theirs, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid() + 1000) << "the file keeps its owner";
  EXPECT_EQ(st.st_gid, ::getegid() + 1000);
  EXPECT_EQ(core::read_file(theirs), std::string("new"));
}

struct LinkCase {
  const char* label;
  bool linked_file_exists;
};

class SaveThroughALink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SaveThroughALink, WritesTheLinkedFileAndKeepsTheLink) {
  TempDir dir;
  const fs::path real = dir.path() / "real.md";
  if (GetParam().linked_file_exists) dir.file("real.md", "old");
  const fs::path link = dir.path() / "link.md";
  // In the second case real.md does not exist yet, so the link dangles and the save has to create
  // the file it points to.
  fs::create_symlink(real, link);
  ASSERT_TRUE(save_external_file(link.string(), "new")) << GetParam().label;
  EXPECT_TRUE(fs::is_symlink(link)) << GetParam().label;
  EXPECT_EQ(core::read_file(real), std::string("new")) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveThroughALink,
                         ::testing::Values(LinkCase{"linked file exists", true},
                                           LinkCase{"linked file not created yet", false}),
                         [](const auto& info) { return info.param.linked_file_exists ? "Exists" : "NotYet"; });

TEST(ExternalFiles, AFailedSaveLeavesTheOldContentWhole) {
  TempDir dir;
  const std::string target = dir.file("doc.md", "precious");
  // The parent is a file: creating the folder fails before anything is written.
  auto r = save_external_file(target + "/child.md", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "io");
  // A target that is a folder cannot be replaced; the folder's content stays.
  const fs::path folder = dir.path() / "folder";
  fs::create_directories(folder / "inner");
  auto over_folder = save_external_file(folder.string(), "x");
  ASSERT_FALSE(over_folder);
  EXPECT_EQ(over_folder.error().code, "io");
  EXPECT_TRUE(fs::is_directory(folder / "inner"));
  EXPECT_EQ(core::read_file(target), std::string("precious"));
  // Counts leftovers by extension, for the two refused saves together.
  std::size_t temps = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) temps += e.path().extension() == ".tmp";
  EXPECT_EQ(temps, 0u);
}

// A save cut short by the process ending (a kill or a power cut mid-write)
// leaves the old text whole; the next save of the file in a later run takes
// away the partial copy that the ended one left beside it, and only that.
TEST(ExternalFiles, ASaveCutShortLeavesTheOldTextAndTheNextSaveTakesItsLeftoverAway) {
  TempDir dir;
  const std::string target = dir.file("doc.md", "precious");
  // A near match on purpose: it starts with a dot and the target's full name, so a cleanup that
  // went by that prefix alone would delete it.
  const std::string others = dir.file(".doc.md.swp", "another program's");
  // The text is 256 KiB, four times the 64 KiB limit, so the save is stopped with part of it
  // written.
  const int status = test_support::run_until_write_past(
      64 * 1024, [&] { (void)save_external_file(target, std::string(256 * 1024, 'n')); });
  ASSERT_TRUE(test_support::killed_by_write_limit(status)) << "the save ended before its write";
  EXPECT_EQ(core::read_file(target), std::string("precious"));
  ASSERT_TRUE(save_external_file(target, "saved again"));
  EXPECT_EQ(core::read_file(target), std::string("saved again"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // Folder listings come in no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".doc.md.swp", "doc.md"}));
  EXPECT_EQ(core::read_file(others), std::string("another program's"));
}

// Runs the scope as an unprivileged user when the tests run as root, so that
// file permissions count.
struct UnprivilegedScope {
  bool switched = false;
  UnprivilegedScope() {
    // Only the effective user changes; the real one stays root, which is what lets the destructor
    // switch back. If the switch fails, the flag stays false and nothing is undone.
    if (::geteuid() == 0) switched = ::seteuid(65534) == 0;
  }
  ~UnprivilegedScope() {
    if (switched) (void)::seteuid(0);
  }
};

TEST(ExternalFiles, AFileThatMayNotBeWrittenIsRefusedAndKeepsItsContent) {
  TempDir dir;
  // With the folder open to everyone, a refusal can only come from the mode of the file itself,
  // even though a replacement beside it would be possible.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0) << "the folder itself allows new files";
  const std::string target = dir.file("read-only.md", "precious");
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  // Declared outside the block so that the result outlives the scope and the checks run as the
  // original user again.
  core::Status saved;
  {
    UnprivilegedScope scope;
    ASSERT_TRUE(::geteuid() != 0) << "needs a user that file permissions apply to";
    saved = save_external_file(target, "new");
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "io");
  EXPECT_EQ(core::read_file(target), std::string("precious"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "the file is not replaced";
}

TEST(ExternalFiles, SaveToAPipeWritesIntoThePipe) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened before the save so that the pipe has a reader; O_NONBLOCK lets this open return
  // although no writer exists yet.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(save_external_file(fifo.string(), "through"));
  // Zero-filled and longer than the 7 bytes expected, so the text is terminated when it is turned
  // into a string.
  char buf[16] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 7);
  ::close(reader);
  EXPECT_EQ(std::string(buf), "through");
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is not replaced by a file";
}

// The save runs on the main thread: waiting there for a reader that never
// comes, or for one that takes nothing, would hold every window.
TEST(ExternalFiles, SaveToAPipeThatNobodyReadsIsRefusedAtOnce) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto unread = test_support::unless_held_by_pipe(fifo, [&] { return save_external_file(fifo.string(), "x"); });
  // The outer value tells whether the call came back in time, the inner one whether the save
  // succeeded.
  ASSERT_TRUE(unread.has_value()) << "the save still waited for a reader after 20 s";
  ASSERT_FALSE(unread->has_value());
  // On Linux error 6 is ENXIO, the answer to a non-blocking open for writing when no reader has
  // the pipe open.
  EXPECT_TRUE(unread->error().message.ends_with("(os error 6)")) << unread->error().message;

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // 4 MiB is far above the usual 64 KiB capacity of a Linux pipe. The reader is open but takes
  // nothing, so the pipe fills and a non-blocking write gets EAGAIN, error 11.
  const std::string more_than_a_pipe_holds(4 << 20, 'x');
  const auto full = test_support::unless_held_by_pipe(
      fifo, [&] { return save_external_file(fifo.string(), more_than_a_pipe_holds); });
  ::close(reader);
  ASSERT_TRUE(full.has_value()) << "the save still waited for the reader to take more after 20 s";
  ASSERT_FALSE(full->has_value());
  EXPECT_TRUE(full->error().message.ends_with("(os error 11)")) << full->error().message;
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The longest name a folder takes leaves no room to add to it for a temporary file.
TEST(ExternalFiles, AFileWithTheLongestNameIsSavedLikeAnyOther) {
  TempDir dir;
  // 252 letters plus ".md" make 255 bytes, the usual limit for one name on Linux file systems.
  const std::string f = dir.file(std::string(252, 'n') + ".md", "old");
  ASSERT_EQ(read_external_file(f), std::string("old"));
  ASSERT_TRUE(save_external_file(f, "new")) << save_external_file(f, "new").error().message;
  EXPECT_EQ(core::read_file(f), std::string("new"));
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

TEST(ExternalFiles, SaveABareNameWritesIntoTheCurrentFolder) {
  TempDir dir;
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process. It is restored before the first assertion,
  // because a failing ASSERT returns at once and would leave later tests in a deleted folder. A
  // bare name also has an empty parent path, so there is no folder to create.
  fs::current_path(dir.path());
  auto r = save_external_file("bare.txt", "x");
  fs::current_path(before);
  ASSERT_TRUE(r);
  EXPECT_EQ(core::read_file(dir.path() / "bare.txt"), std::string("x"));
}

TEST(ExternalFiles, ModifiedTimeIsMillisecondsWithTheFractionAndStable) {
  TempDir dir;
  const std::string f = dir.file("t.md", "x");
  // Entry 0 is the access time and entry 1 the modified time: 1 s plus 500,000,000 ns is 1500 ms.
  struct timespec times[2] = {{1, 500'000'000}, {1, 500'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  EXPECT_EQ(get_file_modified_time(f), 1500.0);

  // 123,456,700 ns is 123.4567 ms, so the digits below a millisecond must survive the conversion.
  times[1] = {1'700'000'000, 123'456'700};
  times[0] = times[1];
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  auto first = get_file_modified_time(f);
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(*first, (1'700'000'000 + 0.1234567) * 1000.0);
  EXPECT_EQ(get_file_modified_time(f), first);

  // Five seconds before the epoch is reported as 0, not as -5000.
  times[0] = times[1] = {-5, 0};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  EXPECT_EQ(get_file_modified_time(f), 0.0);

  ASSERT_TRUE(save_external_file(f, "y"));
  auto after_write = get_file_modified_time(f);
  ASSERT_TRUE(after_write);
  // 1.7e12 ms is the 1,700,000,000 s set earlier, so the clock of the machine must be past that
  // moment.
  EXPECT_GT(*after_write, 1.7e12) << "a write changes the time";
  EXPECT_EQ(get_file_modified_time((dir.path() / "missing").string()).error().code, "io");
}

}  // namespace
}  // namespace zv::services
