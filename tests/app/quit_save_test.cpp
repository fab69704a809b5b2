// Quitting asks the open editors to save first, over the update installer's
// save hand-off, on the headless backend: the application ends once the main
// window saved or the time limit passed, and stays when it could not save.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "app/save_hand_off_fixture.h"
#include "desktop/shell/quit.h"
#include "desktop/shell/shell_state.h"
#include "updater/commands.h"
#include "updater/state/updater_state.h"

namespace zv::app {
namespace {

using namespace std::chrono_literals;

// Answers are sent from the test thread but delivered on the application's main thread through
// call(), which returns once the lambda has run. That is why the lambdas may capture locals such
// as the request id by reference.
class QuitSaveTest : public test_support::SaveHandOffFixture {
 protected:
  // Hides the base begin() to add the main window, so every request made after it has at least
  // "main" to wait for.
  void begin(std::chrono::milliseconds limit) {
    SaveHandOffFixture::begin(limit);
    open("main");
  }
  // The request the windows were asked to answer, once it was emitted.
  std::optional<json::Value> request() {
    // The quit runs on another thread, so its event appears some time after the post. 500 rounds
    // with a 5 ms pause give it at least 2.5 s.
    for (int i = 0; i < 500; ++i) {
      for (const auto& e : backend->emitted()) {
        if (e.event == "update://prepare-install") return e.payload;
      }
      std::this_thread::sleep_for(5ms);
    }
    // Giving up with no value lets the caller's ASSERT_TRUE fail the test instead of hanging it.
    return std::nullopt;
  }
  // wait_for leaves the result in the future, so a test may ask repeatedly, first that the
  // application still runs and later that it ended.
  bool exited(std::chrono::milliseconds wait) { return exit_status.wait_for(wait) == std::future_status::ready; }
};

TEST_F(QuitSaveTest, QuitWaitsForTheEditorsThenEnds) {
  struct Case {
    const char* name;
    // No value means that no window answers and the time limit has to decide.
    std::optional<updater::InstallPrepareReportStatus> answer;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"saved", updater::InstallPrepareReportStatus::ready, true},
      {"could not save", updater::InstallPrepareReportStatus::failed, false},
      {"no answer in time", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An answered case gets 10 s, longer than the 100 ms and 5 s waits below together, so an end
    // seen there comes from the answer. The unanswered case gets 300 ms, which runs out well
    // within the 5 s wait.
    begin(c.answer ? 10s : 300ms);
    app().main_thread().post([this] { desktop::shell::quit_application(app()); });
    auto asked = request();
    ASSERT_TRUE(asked);
    EXPECT_EQ(json::to_string(*asked->find("pendingWindows")), R"(["main"])");
    if (c.answer) {
      EXPECT_FALSE(exited(100ms)) << "ended before the editor answered";
      std::string id = asked->find("requestId")->as_string();
      app().main_thread().call(
          [&] { updater::update_install_prepare_report(*state, id, "main", *c.answer, "disk full"); });
    }
    // A refused quit is watched for 300 ms and must not end in that time. The other two cases
    // return as soon as the application ends.
    EXPECT_EQ(exited(c.ends ? 5s : 300ms), c.ends);
    if (!c.ends) {
      drain();
      EXPECT_TRUE(record("main")->visible) << "the main window is shown to deal with the note";
      EXPECT_FALSE(desktop::shell::quit_in_progress(app()));
    }
    // A case may have ended the application, so the next one needs a new one. begin() then
    // registers fresh updater and shell state and opens "main" again.
    stop();
    start();
  }
}

// A quit that an editor could not save for tells the main window's page why,
// which offers to try again or to end anyway.
TEST_F(QuitSaveTest, AQuitRefusedByAnEditorTellsTheMainWindowAndMayEndAnyway) {
  begin(10s);
  app().main_thread().post([this] { desktop::shell::quit_application(app()); });
  auto asked = request();
  ASSERT_TRUE(asked);
  std::string id = asked->find("requestId")->as_string();
  app().main_thread().call([&] {
    updater::update_install_prepare_report(*state, id, "main", updater::InstallPrepareReportStatus::failed,
                                           "disk full");
  });
  std::optional<platform::headless::EmittedEvent> told;
  // The refusal reaches the page as a separate event that may follow the answer with a delay,
  // hence the polling. The loop stops at the first match.
  for (int i = 0; i < 500 && !told; ++i) {
    for (const auto& e : backend->emitted()) {
      if (e.event == "quit-save-failed") told = e;
    }
    if (!told) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(told) << "the main window was not told";
  EXPECT_EQ(told->target, "main");
  // The payload is an array with one text per window that failed, here just the one from "main".
  ASSERT_EQ(told->payload.as_array().size(), 1u);
  EXPECT_NE(told->payload.as_array()[0].as_string().find("disk full"), std::string::npos);
  EXPECT_FALSE(exited(100ms));
  EXPECT_TRUE(record("main")->visible);

  // The refused quit has left the application running, so this second request has to end it
  // without another round of answers.
  app().main_thread().post([this] { desktop::shell::quit_without_saving(app()); });
  EXPECT_TRUE(exited(5s));
}

// Each window that cannot save keeps its own draft and names it in its answer;
// the main window is told every one, also those that answer after the first.
TEST_F(QuitSaveTest, AQuitRefusedBySeveralWindowsTellsTheMainWindowEveryFailure) {
  begin(10s);
  open("notepad-1");
  open("tile-n1");
  app().main_thread().post([this] { desktop::shell::quit_application(app()); });
  auto asked = request();
  ASSERT_TRUE(asked);
  std::string id = asked->find("requestId")->as_string();
  // All windows answer under the same request id; the label tells the answers apart.
  auto answer = [&](const char* label, updater::InstallPrepareReportStatus status, const char* message) {
    app().main_thread().call([&] { updater::update_install_prepare_report(*state, id, label, status, message); });
  };
  answer("tile-n1", updater::InstallPrepareReportStatus::failed, "disk full\nDraft kept at: /d/tile.html");
  std::this_thread::sleep_for(200ms);  // several polls see the first failure alone
  // A window that saved adds nothing to the list of failures, so "main" is absent from the payload
  // expected below.
  answer("main", updater::InstallPrepareReportStatus::ready, "");
  answer("notepad-1", updater::InstallPrepareReportStatus::failed, "disk full\nDraft kept at: /d/pad.html");
  std::optional<platform::headless::EmittedEvent> told;
  for (int i = 0; i < 1000 && !told; ++i) {
    for (const auto& e : backend->emitted()) {
      if (e.event == "quit-save-failed") told = e;
    }
    if (!told) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(told) << "the main window was not told";
  // notepad-1 comes first although tile-n1 answered before it, so the list does not follow the
  // order of the answers. In the raw strings \n is the two-character JSON escape of the line break
  // in the message.
  EXPECT_EQ(json::to_string(told->payload),
            R"(["window notepad-1 could not save: disk full\nDraft kept at: /d/pad.html",)"
            R"("window tile-n1 could not save: disk full\nDraft kept at: /d/tile.html"])");
  EXPECT_FALSE(exited(100ms));
}

TEST_F(QuitSaveTest, NotepadsNoteTilesAndTheTodoTileAreAskedTooButNotTheCalendar) {
  begin(10s);
  for (const char* label : {"notepad-1", "tile-n1", "tile-todo", "tile-calendar", "reminder-popup"}) {
    platform::WindowSpec spec;
    spec.label = label;
    ASSERT_TRUE(app().windows().create(spec));
  }
  app().main_thread().post([this] { desktop::shell::quit_application(app()); });
  auto asked = request();
  ASSERT_TRUE(asked);
  const json::Value* pending = asked->find("pendingWindows");
  ASSERT_TRUE(pending);
  // A set makes the comparison independent of the order in which the windows are listed.
  std::set<std::string> labels;
  for (const json::Value& v : pending->as_array()) labels.insert(v.as_string());
  EXPECT_EQ(labels, (std::set<std::string>{"main", "notepad-1", "tile-n1", "tile-todo"}));
  std::string id = asked->find("requestId")->as_string();
  // Three of the four pending windows answer. notepad-1 is held back to show that one open answer
  // is enough to keep the application running.
  for (const char* label : {"main", "tile-n1", "tile-todo"}) {
    app().main_thread().call([&] {
      updater::update_install_prepare_report(*state, id, label, updater::InstallPrepareReportStatus::ready, "");
    });
  }
  EXPECT_FALSE(exited(300ms)) << "ended while a notepad had not saved yet";
  app().main_thread().call([&] {
    updater::update_install_prepare_report(*state, id, "notepad-1", updater::InstallPrepareReportStatus::ready, "");
  });
  EXPECT_TRUE(exited(5s));
}

}  // namespace
}  // namespace zv::app
