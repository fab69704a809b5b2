#include "app/entry.h"
#include "core/build_info.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace zv::app {
namespace {

struct ProcessRun {
  std::string out;
  int status = -1;
};

// Runs the built executable with the given argument text, capturing standard output.
ProcessRun run_binary(const std::string& args) {
  std::string cmd = std::string(ZV_TEST_BINARY_DIR) + "/src/zindle-vellix " + args + " 2>/dev/null";
  ProcessRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

const std::string kVersion = std::string("zindle-vellix ") + build_info::kVersion + "\n";
const std::string kHelp =
    kVersion +
    "Zindle Vellix - lightweight local note app\n\nUSAGE:\n    zindle-vellix [OPTIONS]\n\n"
    "OPTIONS:\n    -V, --version\n            Print version\n    -h, --help\n            Print help\n";

TEST(Entry, InformationFlagsPrintTheirTextAndExitZero) {
  struct {
    const char* args;
    const std::string& out;
  } cases[] = {
      {"--version", kVersion},
      {"-V", kVersion},
      {"-h", kHelp},
      {"--help", kHelp},
      {"--help --version", kVersion},
      {"-V -h", kVersion},
      {"notes.md -V", kVersion},
      {"--silent --help", kHelp},
  };
  for (const auto& c : cases) {
    ProcessRun r = run_binary(c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

// A reader that has gone (`zindle-vellix --version | true`) fails the write;
// the status stays 0, as for any other failed write.
TEST(Entry, InformationFlagsExitZeroWhenNobodyReadsTheText) {
  for (const char* flag : {"--version", "--help"}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGPIPE, SIG_DFL);  // as a shell starts its commands
      ::dup2(fds[1], STDOUT_FILENO);
      const std::string program = std::string(ZV_TEST_BINARY_DIR) + "/src/zindle-vellix";
      ::execl(program.c_str(), program.c_str(), flag, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st)) << flag << " ended by signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, 0) << flag;
  }
}

TEST(Entry, OnlyWholeExactFlagsCount) {
  for (std::string arg : {"-v", "--VERSION", "-Vh", "--version=1", "/?", "-H", "--help ", "version"}) {
    EXPECT_EQ(cli_flags_text({"zindle-vellix", arg}), "") << arg;
  }
  EXPECT_EQ(cli_flags_text({"zindle-vellix", "a.md", "--version"}), kVersion);
}

TEST(Entry, UpdateHelperModeOnlyAsTheFirstArgument) {
  // The helper mode takes everything after it, --version included, and
  // returns the helper's own status.
  ProcessRun helper = run_binary("--update-helper --version");
  EXPECT_EQ(helper.status, 2);
  EXPECT_EQ(helper.out, "");
  // Elsewhere, or in another letter case, it is an ordinary argument.
  ProcessRun later = run_binary("-V --update-helper");
  EXPECT_EQ(later.status, 0);
  EXPECT_EQ(later.out, kVersion);
  ProcessRun cased = run_binary("--Update-Helper -V");
  EXPECT_EQ(cased.status, 0);
  EXPECT_EQ(cased.out, kVersion);
}

}  // namespace
}  // namespace zv::app
