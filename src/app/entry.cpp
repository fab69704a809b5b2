/*
 * Decides from the arguments what the process does. app_main looks for the helper mode first and
 * hands it the remaining arguments, then lets handle_cli_flags print and end the process, and goes
 * on to run() only when neither applied.
 */
#include "app/entry.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/startup.h"
#include "core/build_info.h"
#include "updater/helper/run.h"

namespace zv::app {

std::string version_text() { return fmt::format("{} {}\n", build_info::kPackageName, build_info::kVersion); }

std::string help_text() {
  return version_text() +
         "Zindle Vellix - lightweight local note app\n"
         "\n"
         "USAGE:\n"
         "    zindle-vellix [OPTIONS]\n"
         "\n"
         "OPTIONS:\n"
         "    -V, --version\n"
         "            Print version\n"
         "    -h, --help\n"
         "            Print help\n";
}

namespace {

bool any_of(const std::vector<std::string>& args, const char* a, const char* b) {
  for (const std::string& arg : args) {
    if (arg == a || arg == b) return true;
  }
  return false;
}

}  // namespace

std::string cli_flags_text(const std::vector<std::string>& args) {
  if (any_of(args, "-V", "--version")) return version_text();
  if (any_of(args, "-h", "--help")) return help_text();
  return {};
}

void handle_cli_flags(const std::vector<std::string>& args) {
  std::string text = cli_flags_text(args);
  if (text.empty()) return;
  // Linux keeps the parent's terminal: nothing to attach. Failures are ignored,
  // a reader that has gone included: its SIGPIPE would end the process with
  // another status than 0.
  std::signal(SIGPIPE, SIG_IGN);
  std::size_t off = 0;
  while (off < text.size()) {
    // write may take only part of the text: if 20 of 50 bytes go out, `off` becomes 20 and the
    // next turn sends the other 30. Zero or an error ends the loop.
    ssize_t n = ::write(STDOUT_FILENO, text.data() + off, text.size() - off);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  std::fflush(stdout);
  // Ends the process without running atexit handlers or static destructors.
  std::_Exit(0);
}

int app_main(const std::vector<std::string>& args) {
  // Tested ahead of the flags, so a --version among the helper's own arguments is not taken for a
  // request to print.
  if (args.size() >= 2 && args[1] == "--update-helper") {
    // Drops the program path and the mode word; with exactly two arguments `rest` is empty.
    std::vector<std::string> rest(args.begin() + 2, args.end());
    return updater::helper::update_helper_main(rest);
  }
  handle_cli_flags(args);
  return run(args);
}

}  // namespace zv::app
