// A notepad or note tile closed from outside its page (the window manager, a
// toggle) first asks its page to save over the editors' save hand-off, on the
// headless backend with the test answering as the page would: saved, could
// not save, or no answer in time.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <variant>

#include "app/save_hand_off_fixture.h"
#include "desktop/desktop_state.h"
#include "desktop/shell/quit.h"
#include "desktop/shell/shell_state.h"
#include "desktop/tiles/tile_windows.h"
#include "desktop/windows/note_window_close.h"
#include "desktop/windows/notepad_windows.h"
#include "updater/commands.h"
#include "updater/state/updater_state.h"

namespace zv::app {
namespace {

using namespace std::chrono_literals;
using updater::InstallPrepareReportStatus;

class NoteWindowCloseTest : public test_support::SaveHandOffFixture {
 protected:
  // Asks the window to close as the window manager does.
  void request_close(const std::string& label) {
    app().main_thread().call([&] {
      if (auto w = app().windows().get(label)) {
        ASSERT_TRUE(w->close());
      }
    });
  }
  std::vector<platform::headless::EmittedEvent> requests() {
    std::vector<platform::headless::EmittedEvent> out;
    for (auto& e : backend->emitted()) {
      if (e.event == "update://prepare-install") out.push_back(e);
    }
    return out;
  }
  // The n-th save request (from 1), once it was sent.
  std::optional<platform::headless::EmittedEvent> request(std::size_t n) {
    for (int i = 0; i < 2000; ++i) {
      if (auto all = requests(); all.size() >= n) return all[n - 1];
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }
  void answer(const platform::headless::EmittedEvent& asked, const std::string& label,
              InstallPrepareReportStatus status) {
    std::string id = asked.payload.find("requestId")->as_string();
    app().main_thread().call([&] { updater::update_install_prepare_report(*state, id, label, status, "disk full"); });
  }
  // Waits until the host has stopped waiting for the request (answered or timed out) and acted on it.
  void wait_ended(const platform::headless::EmittedEvent& asked) {
    std::string id = asked.payload.find("requestId")->as_string();
    EXPECT_TRUE(eventually(
        [&] { return std::holds_alternative<updater::state::InstallPrepareStale>(state->poll_install_prepare(id)); }));
    drain();
  }
  bool is_open(const std::string& label) {
    bool open = false;
    app().main_thread().call([&] { open = app().windows().get(label) != nullptr; });
    return open;
  }
  bool visible(const std::string& label) {
    auto r = record(label);
    return r && !r->destroyed && r->visible;
  }
  template <class F>
  bool eventually(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
  }
  bool tile_closed_event(const std::string& payload) {
    for (auto& e : backend->emitted()) {
      if (e.event == "tile-window-closed" && e.payload.as_string() == payload) return true;
    }
    return false;
  }
};

TEST_F(NoteWindowCloseTest, AClosedNoteWindowSavesFirstThenGoesAway) {
  struct Case {
    const char* name;
    const char* label;
    std::optional<InstallPrepareReportStatus> answer;
    bool goes_away;
  };
  const std::vector<Case> cases = {
      {"notepad saved", "notepad-n1", InstallPrepareReportStatus::ready, true},
      {"notepad could not save", "notepad-n1", InstallPrepareReportStatus::failed, false},
      {"notepad without an answer in time", "notepad-n1", std::nullopt, true},
      {"tile saved", "tile-n1", InstallPrepareReportStatus::ready, true},
      {"tile could not save", "tile-n1", InstallPrepareReportStatus::failed, false},
      {"tile without an answer in time", "tile-n1", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    begin(c.answer ? 10s : 300ms);
    open("main");
    open(c.label);
    request_close(c.label);
    auto asked = request(1);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->target, c.label) << "only the closing window's page is asked";
    EXPECT_EQ(json::to_string(*asked->payload.find("pendingWindows")), fmt::format(R"(["{}"])", c.label));
    if (c.answer) {
      drain();
      EXPECT_TRUE(visible(c.label)) << "went away before its page answered";
      answer(*asked, c.label, *c.answer);
    }
    wait_ended(*asked);
    const bool notepad = std::string_view(c.label).starts_with("notepad-");
    if (c.goes_away && notepad) {
      // Put away into the pool, ready for the next empty notepad.
      EXPECT_TRUE(eventually([&] { return !visible(c.label); }));
      EXPECT_TRUE(is_open(c.label));
      core::Result<std::string> reused = std::string();
      app().main_thread().call([&] { reused = desktop::windows::open_notepad_window(app(), std::nullopt, {}); });
      ASSERT_TRUE(reused);
      EXPECT_EQ(*reused, c.label);
    } else if (c.goes_away) {
      EXPECT_TRUE(eventually([&] { return !is_open(c.label); }));
      EXPECT_TRUE(eventually([&] { return tile_closed_event("n1"); }));
    } else {
      EXPECT_TRUE(visible(c.label)) << "closed although its page could not save";
      // Asked again, it closes once the page saved.
      request_close(c.label);
      auto again = request(2);
      ASSERT_TRUE(again);
      answer(*again, c.label, InstallPrepareReportStatus::ready);
      EXPECT_TRUE(eventually([&] { return !visible(c.label); }));
    }
    EXPECT_EQ(requests().size(), c.goes_away ? 1u : 2u) << "the page was asked to save more than once";
    stop();
    start();
  }
}

TEST_F(NoteWindowCloseTest, ClosesThatHaveNothingToSaveDoNotWaitForThePage) {
  begin(30s);
  // The tile of a deleted note closes at once: its page stored its text before the deletion.
  open("tile-gone");
  app().main_thread().call([&] { desktop::tiles::close_note_tile_on_delete(app(), "gone"); });
  EXPECT_TRUE(eventually([&] { return !is_open("tile-gone"); }));
  // The pool keeps two notepads; the third one recycled closes without asking again.
  for (const char* label : {"notepad-a", "notepad-b", "notepad-c"}) {
    open(label);
    core::Status recycled;
    app().main_thread().call([&] { recycled = desktop::windows::recycle_notepad_window(app(), label); });
    ASSERT_TRUE(recycled) << label;
  }
  EXPECT_TRUE(eventually([&] { return !is_open("notepad-c"); }));
  EXPECT_TRUE(is_open("notepad-a"));
  // The todo tile and the calendar hold no note text: they close at once.
  for (const char* label : {"tile-todo", "tile-calendar"}) {
    open(label);
    request_close(label);
    EXPECT_TRUE(eventually([&] { return !is_open(label); })) << label;
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(NoteWindowCloseTest, ATileAskedToStoreItsTextWaitsForItsPageAndTellsWhetherItCould) {
  struct Case {
    const char* name;
    bool open;
    std::optional<InstallPrepareReportStatus> answer;
    bool nothing_left;
  };
  const std::vector<Case> cases = {
      {"stored", true, InstallPrepareReportStatus::ready, true},
      {"could not store", true, InstallPrepareReportStatus::failed, false},
      {"no answer in time", true, std::nullopt, true},
      {"no tile open", false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    begin(c.answer ? 10s : 300ms);
    open("main");
    if (c.open) open("tile-n1");
    auto stored =
        std::async(std::launch::async, [this] { return desktop::windows::store_window_text(app(), "tile-n1"); });
    if (c.open) {
      auto asked = request(1);
      ASSERT_TRUE(asked);
      EXPECT_EQ(asked->target, "tile-n1");
      if (c.answer) {
        EXPECT_EQ(stored.wait_for(200ms), std::future_status::timeout) << "did not wait for the page";
        answer(*asked, "tile-n1", *c.answer);
      }
    }
    ASSERT_EQ(stored.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(stored.get(), c.nothing_left);
    drain();
    EXPECT_EQ(requests().size(), c.open ? 1u : 0u);
    // Storing the text closes nothing.
    if (c.open) {
      EXPECT_TRUE(visible("tile-n1"));
    }
    stop();
    start();
  }
}

TEST_F(NoteWindowCloseTest, RepeatedClosesAndAQuitMeanwhileAskOnceAndEnd) {
  begin(30s);
  open("main");
  open("tile-n1");
  open("notepad-n2");
  request_close("tile-n1");
  request_close("tile-n1");
  auto asked = request(1);
  ASSERT_TRUE(asked);
  // Another window's close waits for the first request to end, then asks its own page.
  request_close("notepad-n2");
  drain();
  EXPECT_EQ(requests().size(), 1u) << "a second close of the same window asked again";
  answer(*asked, "tile-n1", InstallPrepareReportStatus::ready);
  EXPECT_TRUE(eventually([&] { return !is_open("tile-n1"); }));
  auto second = request(2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->target, "notepad-n2");

  // A quit while the notepad's close waits asks every editing window and ends once they answered.
  app().main_thread().post([this] { desktop::shell::quit_application(app()); });
  auto quit = request(3);
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->target, "");
  for (const char* label : {"main", "notepad-n2"}) answer(*quit, label, InstallPrepareReportStatus::ready);
  EXPECT_EQ(exit_status.wait_for(10s), std::future_status::ready) << "the quit hung on the pending close";
}

}  // namespace
}  // namespace zv::app
