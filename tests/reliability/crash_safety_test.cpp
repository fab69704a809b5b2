// A child process saves notes, todos and settings in a loop and is killed with
// SIGKILL at random points. After every kill each record file of the data and
// configuration folders parses, every save the child reported as done is there,
// and the temporary files a kill leaves behind change nothing for the next start.
//
// ZV_CRASH_KILLS sets the number of kills (default 220, a few seconds); the soak
// is `ZV_CRASH_KILLS=5000 ctest --test-dir build -R CrashSafety`.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "config/app_paths.h"
#include "config/settings_file.h"
#include "core/atomic_file.h"
#include "core/json/json.h"
#include "services/notes/ops.h"
#include "services/todos/todo_store.h"
#include "support/kills.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

std::string note_content(const std::string& title) { return "<p>正文 " + title + "</p>"; }

void tell(int fd, const std::string& line) {
  const std::string out = line + "\n";
  // Lines are shorter than PIPE_BUF, so each write arrives whole or not at all.
  if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) ::_exit(4);
}

// The child: saves one record after another and reports each one done.
// "c N" announces a settings save of font size N before it starts, "C N"
// reports it done; "N id title" and "T id" report a saved note and todo.
[[noreturn]] void save_forever(const config::AppPaths& paths, int round, int fd) {
  for (int i = 0;; ++i) {
    const std::string tag = std::to_string(round) + "-" + std::to_string(i);
    switch (i % 3) {
      case 0: {
        const std::string title = "笔记 " + tag;
        auto note = services::create_note(paths, {title, note_content(title), "", std::nullopt});
        if (!note) ::_exit(3);
        tell(fd, "N " + note->id + " " + title);
        break;
      }
      case 1: {
        auto todo = services::add_todo(paths, "待办 " + tag, std::nullopt, std::nullopt);
        if (!todo) ::_exit(3);
        tell(fd, "T " + todo->id);
        break;
      }
      default: {
        auto config = config::load_app_config(paths);
        if (!config) ::_exit(3);
        config->font_size = 12 + static_cast<std::uint32_t>((round * 7 + i) % 9);
        tell(fd, "c " + std::to_string(config->font_size));
        if (!config::save_app_config(paths, *config)) ::_exit(3);
        tell(fd, "C " + std::to_string(config->font_size));
      }
    }
  }
}

std::string drain(int fd) {
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  return all;
}

struct Acknowledged {
  std::map<std::string, std::string> notes;  // id -> title
  std::set<std::string> todos;
  std::set<std::uint32_t> font_sizes_allowed;  // the last done save and the one in flight
};

void take_reports(const std::string& text, Acknowledged& ack) {
  std::istringstream in(text);
  std::string kind;
  std::uint32_t last_done = 0;
  std::uint32_t in_flight = 0;
  bool any_config = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    l >> kind;
    if (kind == "N") {
      std::string id;
      l >> id;
      std::string title;
      std::getline(l >> std::ws, title);
      ack.notes[id] = title;
    } else if (kind == "T") {
      std::string id;
      l >> id;
      ack.todos.insert(id);
    } else if (kind == "c") {
      l >> in_flight;
      any_config = true;
    } else if (kind == "C") {
      l >> last_done;
      in_flight = 0;
    }
  }
  if (!any_config) return;
  if (last_done != 0 || in_flight == 0) ack.font_sizes_allowed = {last_done};
  if (in_flight != 0) ack.font_sizes_allowed.insert(in_flight);
}

// Every record file parses; temporary files are counted, not read.
int check_record_files(const fs::path& folder) {
  int temps = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const fs::path& p = entry.path();
    if (p.extension() == ".tmp") {
      ++temps;
      continue;
    }
    if (p.extension() != ".json") continue;
    auto text = core::read_file(p);
    EXPECT_TRUE(text) << p;
    if (text) {
      EXPECT_TRUE(json::parse(*text)) << p << " does not parse";
    }
  }
  return temps;
}

TEST(CrashSafety, SavesSurviveSigkillAtRandomPoints) {
  test_support::TempDir tmp("crash");
  const config::AppPaths paths{tmp.path() / "config", tmp.path() / "data"};
  fs::create_directories(paths.config_dir);
  fs::create_directories(paths.data_dir);
  ASSERT_TRUE(config::save_app_config(paths, config::AppConfig{}));

  const int kills = test_support::kills_wanted(220);
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  // Kills land from before the first save up to a few saves in.
  std::uniform_int_distribution<int> delay_us(0, 20000);
  Acknowledged ack;
  ack.font_sizes_allowed = {config::AppConfig{}.font_size};
  int temps = 0;
  int killed = 0;

  for (int round = 0; round < kills; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fds[0]);
      save_forever(paths, round, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped by itself (a save failed) in round " << round << ", seed " << seed;
    ++killed;
    take_reports(drain(pipe_fds[0]), ack);
    ::close(pipe_fds[0]);

    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
    temps = check_record_files(tmp.path());
    auto notes = services::list_notes(paths);
    ASSERT_TRUE(notes) << notes.error().message;
    std::set<std::string> listed;
    for (const auto& n : *notes) listed.insert(n.id);
    for (const auto& [id, title] : ack.notes) {
      ASSERT_TRUE(listed.count(id)) << "acknowledged note " << title << " is lost";
    }
    auto todos = services::load_todos(paths.data_dir);
    ASSERT_TRUE(todos) << todos.error().message;
    std::set<std::string> stored;
    for (const auto& t : *todos) stored.insert(t.id);
    for (const auto& id : ack.todos) ASSERT_TRUE(stored.count(id)) << "acknowledged todo " << id << " is lost";
    auto config = config::load_app_config(paths);
    ASSERT_TRUE(config) << config.error().message;
    ASSERT_TRUE(ack.font_sizes_allowed.count(config->font_size)) << "settings hold font size " << config->font_size;
  }

  // Every acknowledged note reads back whole; the stores keep working beside the left-over files.
  for (const auto& [id, title] : ack.notes) {
    auto note = services::get_note(paths, id);
    ASSERT_TRUE(note) << title;
    EXPECT_EQ(note->content, note_content(title));
  }
  // A note cut short while it was first written leaves a temporary file that
  // no later write of it removes: the next new note clears them.
  ASSERT_TRUE(services::create_note(paths, {"重启之后", note_content("重启之后"), "", std::nullopt}));
  int note_temps = 0;
  for (const auto& entry : fs::directory_iterator(paths.data_dir / "notes")) {
    note_temps += entry.path().extension() == ".tmp";
  }
  EXPECT_EQ(note_temps, 0);
  auto after = services::add_todo(paths, "重启之后", std::nullopt, std::nullopt);
  ASSERT_TRUE(after);
  auto listed = services::list_todos(paths);
  ASSERT_TRUE(listed);
  EXPECT_GE(listed->size(), ack.todos.size() + 1);

  std::printf(
      "crash safety: %d kills survived, %zu notes and %zu todos acknowledged, none lost, %d temporary files left (seed "
      "%u)\n",
      killed, ack.notes.size(), ack.todos.size(), temps, seed);
  RecordProperty("kills", killed);
}

}  // namespace
}  // namespace zv
