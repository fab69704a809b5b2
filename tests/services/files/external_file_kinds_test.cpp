// What read_external_file does with a path that is not a plain text file of a
// sensible size: a file named on the command line or picked in a dialog may be
// a folder, a pipe, a device or a huge log, and the read runs on the main
// thread, so it must neither wait for a writer nor read without end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "services/files/external_files.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

struct KindCase {
  const char* label;
  // Makes the path to read inside the folder.
  std::string (*make)(const fs::path& dir);
  const char* os_error;  // the "(os error N)" the refusal ends with
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.label; }

std::string a_folder(const fs::path& dir) {
  fs::create_directory(dir / "notes.md");
  return (dir / "notes.md").string();
}

std::string a_pipe_without_writer(const fs::path& dir) {
  const fs::path p = dir / "pipe.md";
  if (::mkfifo(p.c_str(), 0600) != 0) return {};
  return p.string();
}

std::string a_link_to_a_device(const fs::path& dir) {
  const fs::path p = dir / "null.md";
  fs::create_symlink("/dev/null", p);
  return p.string();
}

// Sparse: one byte over the limit costs no disk.
std::string a_file_over_the_limit(const fs::path& dir) {
  const fs::path p = dir / "huge.txt";
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  const bool sized = ::ftruncate(fd, static_cast<off_t>(kMaxExternalFileBytes + 1)) == 0;
  ::close(fd);
  return sized ? p.string() : std::string();
}

class ExternalFileKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ExternalFileKinds, AreRefusedAtOnceWithTheSystemsReason) {
  test_support::TempDir dir("extkind");
  const KindCase& c = GetParam();
  const std::string path = c.make(dir.path());
  ASSERT_FALSE(path.empty()) << c.label;

  const auto answered = test_support::unless_held_by_pipe(path, [&] { return read_external_file(path); });
  ASSERT_TRUE(answered.has_value()) << c.label << ": the read still waited after 20 s";
  const auto& result = *answered;
  ASSERT_FALSE(result.has_value()) << c.label << ": read " << result->size() << " bytes";
  EXPECT_EQ(result.error().code, "io") << c.label;
  EXPECT_TRUE(result.error().message.ends_with(c.os_error)) << c.label << ": " << result.error().message;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExternalFileKinds,
                         ::testing::Values(KindCase{"a folder", &a_folder, "(os error 21)"},
                                           KindCase{"a pipe with no writer", &a_pipe_without_writer, "(os error 95)"},
                                           KindCase{"a link to a device", &a_link_to_a_device, "(os error 95)"},
                                           KindCase{"a file one byte over the limit", &a_file_over_the_limit,
                                                    "(os error 27)"}),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                           std::string name;
                           for (const char ch : std::string(info.param.label)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name.push_back(ch);
                           }
                           return name;
                         });

}  // namespace
}  // namespace zv::services
