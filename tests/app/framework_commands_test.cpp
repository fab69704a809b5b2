// The framework's command table against the documented one: the groups table
// and the list of known but refused commands in docs/ARCHITECTURE.md, read
// from the file, hold exactly the rows of framework_commands(); the permission
// check and the dispatcher follow the same rows.
#include "app/framework_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/permissions.h"
#include "support/recording_app.h"
#include "support/temp_dir.h"

namespace zv::app {
namespace {

// A file that cannot be opened gives an empty text, which the first assertion of the table test
// then reports.
std::string architecture_doc() {
  std::ifstream in(std::string(ZV_TEST_SOURCE_DIR) + "/docs/ARCHITECTURE.md");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Collects the names in backticks. Only lower-case letters, underscores and dots count, so quoted
// text with blanks, capitals or digits is passed over.
std::set<std::string> backticked(const std::string& text) {
  std::set<std::string> out;
  static const std::regex word("`([a-z_.]+)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
    out.insert((*it)[1].str());
  }
  return out;
}

// "| `group` ... | `action` (`argument`, ...), ... |" rows: GROUP.ACTION names.
std::set<std::string> documented_granted(const std::string& doc) {
  std::set<std::string> names;
  const std::size_t start = doc.find("| group | commands (arguments) |");
  // The table ends at the first blank line after its heading. Without the heading, start is npos
  // and substr throws.
  std::istringstream rows(doc.substr(start, doc.find("\n\n", start) - start));
  // The first cell must begin with a name in backticks, which leaves out the heading and the
  // separator line.
  static const std::regex row(R"(^\| `([a-z_]+)`[^|]*\| (.*) \|$)");
  static const std::regex arguments(R"(\([^)]*\))");
  std::string line;
  while (std::getline(rows, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    // Arguments are in backticks too, so the parenthesised lists are removed first; otherwise each
    // argument would be taken for an action.
    for (const std::string& action : backticked(std::regex_replace(m[2].str(), arguments, ""))) {
      names.insert(m[1].str() + "." + action);
    }
  }
  return names;
}

std::set<std::string> documented_refused(const std::string& doc) {
  const std::size_t start = doc.find("Known but not granted");
  // The list runs to the first full stop followed by a blank. The dots inside command names have
  // no blank after them and do not end it.
  return backticked(doc.substr(start, doc.find(". ", start) - start));
}

TEST(FrameworkCommands, TheTableIsTheDocumentedOneAndThePermissionCheckFollowsIt) {
  const std::string doc = architecture_doc();
  ASSERT_NE(doc.find("Known but not granted"), std::string::npos);
  std::set<std::string> granted, refused;
  for (const FrameworkCommand& row : framework_commands()) {
    const std::string name(row.name);
    // Looked up in both sets before inserting, since a set would silently swallow a repeated name.
    EXPECT_FALSE(granted.contains(name) || refused.contains(name)) << "twice: " << name;
    (row.granted ? granted : refused).insert(name);
    EXPECT_EQ(row.handler != nullptr, row.granted) << name;
    // Compares addresses, so the lookup must return the table's own row and not a copy; the loop
    // binds by reference for the same reason.
    EXPECT_EQ(find_framework_command(name), &row);
    EXPECT_EQ(framework_access("main", name), row.granted ? FrameworkAccess::granted : FrameworkAccess::refused);
    EXPECT_EQ(framework_access("tile-1", name), framework_access("main", name)) << name;
    // A window label other than main or a tile is refused even the granted commands.
    EXPECT_EQ(framework_access("settings", name), FrameworkAccess::refused) << name;
  }
  EXPECT_EQ(granted, documented_granted(doc));
  EXPECT_EQ(refused, documented_refused(doc));
  // A name without a row is reported as unknown, which is distinct from a known command that is
  // refused.
  EXPECT_EQ(framework_access("main", "window.nope"), FrameworkAccess::unknown);
}

// A notification service and a file manager that answer only when let go, as a
// hung peer on the session bus does.
class HeldPeers final : public platform::Notifier, public platform::Opener {
 public:
  core::Status notify(std::string_view, std::string_view) override { return wait(); }
  core::Status open_url(std::string_view) override { return {}; }
  core::Status reveal_item_in_dir(const std::filesystem::path&) override { return wait(); }
  void let_go() {
    std::lock_guard lock(mutex_);
    held_ = false;
    cv_.notify_all();
  }
  std::thread::id caller() {
    std::lock_guard lock(mutex_);
    return caller_;
  }

 private:
  // Notes the calling thread, then blocks until let_go. The limit of 30 seconds keeps a broken run
  // from hanging for good, and the predicate makes a let_go that came first count too.
  core::Status wait() {
    std::unique_lock lock(mutex_);
    caller_ = std::this_thread::get_id();
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_; });
    return {};
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = true;
  std::thread::id caller_;
};

// Both services are the same object, so one let_go and one recorded thread serve either command.
class HeldPeersApp final : public test_support::RecordingApp {
 public:
  platform::Notifier& notifier() override { return peers; }
  platform::Opener& opener() override { return peers; }
  HeldPeers peers;
};

TEST(FrameworkCommands, TheNotificationAndTheFileManagerAreAskedOffTheCallingThread) {
  test_support::TempDir tmp("held-peers");
  const std::filesystem::path file = tmp.path() / "shown.md";
  { std::ofstream(file) << "x"; }
  struct Row {
    const char* command;
    json::Value args;
  };
  for (Row row :
       {Row{"notification.notify", json::parse(R"({"title":"待办提醒","body":"买牛奶"})").value()},
        Row{"opener.reveal_item_in_dir", json::parse(fmt::format(R"({{"path":"{}"}})", file.string())).value()}}) {
    HeldPeersApp app;
    std::promise<bool> answered;
    auto answer = answered.get_future();
    // If the peer were asked on this thread, the call would return only after the 30 second limit
    // with the answer already set, and the timeout expected below would not occur.
    run_framework_command(Invocation{row.command, row.args, {}, "main", &app},
                          [&answered](Answer a) { answered.set_value(a.ok); });
    // The call has returned to the caller while the peer still holds its answer.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << row.command;
    app.peers.let_go();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << row.command;
    EXPECT_TRUE(answer.get()) << row.command;
    // Read after the answer has arrived, when the peer has surely recorded its thread.
    EXPECT_NE(app.peers.caller(), std::this_thread::get_id()) << row.command;
  }
}

}  // namespace
}  // namespace zv::app
