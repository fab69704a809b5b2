// A later start's arguments in the running instance.
#include "app/second_instance.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop/shell/shell_state.h"
#include "desktop/shell/startup_file.h"
#include "platform/headless/backend.h"

namespace zv::app {
namespace {

TEST(SecondInstance, FindsTheFirstOpenableFileAsTyped) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<std::string> found;
  } cases[] = {
      {{"/usr/bin/zindle-vellix", "Notes/A.MD"}, "Notes/A.MD"},
      {{"zv", "x.Markdown", "y.md"}, "x.Markdown"},
      {{"zv", "list.TXT"}, "list.TXT"},
      {{"zv", ".md"}, ".md"},
      {{"zv", "md"}, std::nullopt},
      {{"zv", "photo.png", "--silent"}, std::nullopt},
      {{"zv", "notes.md.bak"}, std::nullopt},
      {{"/opt/tool.md/zv"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_openable_file_arg(c.args), c.found) << c.args.back();
}

TEST(SecondInstance, RelativePathsAreTakenFromTheLaterInstancesFolder) {
  EXPECT_EQ(resolve_against("notes/a.md", "/home/u/docs"), "/home/u/docs/notes/a.md");
  EXPECT_EQ(resolve_against("../a.md", "/home/u/docs"), "/home/u/a.md");
  EXPECT_EQ(resolve_against("/abs/a.md", "/home/u/docs"), "/abs/a.md");
  EXPECT_EQ(resolve_against("a.md", ""), "a.md");
}

// No JSON payload can carry a path that is not UTF-8: such a file is not
// handed to the pages at all, whichever part of its path is at fault.
TEST(SecondInstance, OnlyAUtf8PathIsHandedToThePages) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::string cwd;
    std::optional<std::string> path;
  } cases[] = {
      {{"zv", "日记.md"}, "/home/u", "/home/u/日记.md"},   {{"zv", "caf\xe9.md"}, "/home/u", std::nullopt},
      {{"zv", "a.md"}, "/home/caf\xe9", std::nullopt},     {{"zv", "/notes/a.md"}, "/home/caf\xe9", "/notes/a.md"},
      {{"zv", "--silent"}, "/home/caf\xe9", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(openable_file_path(c.args, c.cwd), c.path) << c.args.back() << " in " << c.cwd;
}

class RunningInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    std::promise<void> started;
    auto ready = started.get_future();
    loop = std::thread([this, &started] {
      backend.run([&started](platform::AppHandle&) -> core::Status {
        started.set_value();
        return {};
      });
    });
    ready.wait();
    main.label = "main";
    main.visible = false;
    main.width = 1180;
    main.height = 760;
  }
  void TearDown() override {
    backend.app().exit(0);
    loop.join();
  }
  void deliver(platform::InstanceArgs later) {
    backend.app().main_thread().call([&] { on_second_instance(backend.app(), later, main); });
  }
  platform::headless::HeadlessBackend backend{platform::BackendOptions{}, false};
  std::thread loop;
  platform::WindowSpec main;
};

TEST_F(RunningInstance, EmitsTheFileThenShowsTheMainWindow) {
  ASSERT_TRUE(backend.app().windows().create(main));
  ASSERT_TRUE(backend.app().windows().get("main")->minimize());
  deliver({{"zv", "--silent", "todo.MD", "other.md"}, "/home/u"});
  auto emitted = backend.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "open-external-file");
  EXPECT_EQ(emitted[0].target, "");
  EXPECT_EQ(emitted[0].payload, json::Value("/home/u/todo.MD"));
  EXPECT_TRUE(backend.app().file_scope().is_allowed("/home/u/todo.MD")) << "handed over for the file commands";
  EXPECT_FALSE(backend.app().file_scope().is_allowed("/home/u/other.md"));
  auto rec = backend.record("main");
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"create", "minimize", "unminimize", "show", "set_focus"}));
  EXPECT_TRUE(rec->visible && rec->focused && !rec->minimized);
}

TEST_F(RunningInstance, WithoutAFileOnlyShowsAndRecreatesAClosedMainWindow) {
  deliver({{"zv", "picture.png"}, "/"});
  EXPECT_TRUE(backend.emitted().empty());
  auto rec = backend.record("main");
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->visible);
  EXPECT_EQ(rec->size, (platform::PhysicalSize{1180, 760}));
}

TEST_F(RunningInstance, AFileWhosePathIsNotUtf8IsNotEmittedButTheWindowStillShows) {
  deliver({{"zv", "caf\xe9.md"}, "/home/u"});
  EXPECT_TRUE(backend.emitted().empty());
  auto rec = backend.record("main");
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->visible);
}

// A start from a folder that was deleted knows no working folder: a relative
// name there is no file of its own, and must not become the running
// instance's file of that name.
TEST_F(RunningInstance, ARelativeFileFromAnUnknownFolderIsNotOpened) {
  deliver({{"zv", "notes.md"}, ""});
  EXPECT_TRUE(backend.emitted().empty());
  EXPECT_FALSE(backend.app().file_scope().is_allowed(std::filesystem::current_path() / "notes.md"));
  auto rec = backend.record("main");
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->visible);

  deliver({{"zv", "/home/u/notes.md"}, ""});
  auto emitted = backend.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].payload, json::Value("/home/u/notes.md"));
}

// A start made while the running instance's main page is still starting, or
// while its main window is closed: the page is not listening yet. Before the
// page asked for the start-up file the file becomes it; later it waits among
// the start-up events; it is emitted only to a page that listens.
TEST_F(RunningInstance, AFileForAMainPageThatDoesNotListenYetIsKeptForIt) {
  auto shell = std::make_shared<desktop::shell::ShellState>();
  backend.app().manage<desktop::shell::ShellState>(shell);
  desktop::shell::set_startup_file(std::nullopt);  // started without a file of its own
  auto taken = [&] {
    json::Value events;
    backend.app().main_thread().call([&] { events = desktop::shell::take_startup_events(backend.app()); });
    return events;
  };
  auto kept = [](const char* path) {
    json::Object e;
    e.push_back({"event", json::Value("open-external-file")});
    e.push_back({"payload", json::Value(path)});
    return json::Value(json::Array{json::Value(std::move(e))});
  };

  deliver({{"zv", "a.md"}, "/home/u"});
  deliver({{"zv", "b.md"}, "/home/u"});
  EXPECT_TRUE(backend.emitted().empty());
  EXPECT_EQ(desktop::shell::take_startup_file_path(), std::optional<std::string>("/home/u/a.md"));
  EXPECT_EQ(taken(), kept("/home/u/b.md"));
  EXPECT_TRUE(backend.app().file_scope().is_allowed("/home/u/a.md"));

  // Listening now: the next file is emitted, and nothing is kept twice.
  deliver({{"zv", "c.md"}, "/home/u"});
  ASSERT_EQ(backend.emitted().size(), 1u);
  EXPECT_EQ(backend.emitted()[0].payload, json::Value("/home/u/c.md"));
  EXPECT_EQ(taken(), json::Value(json::Array{}));

  // The main window closed: the one made for this start has a new page.
  backend.app().main_thread().call([&] { ASSERT_TRUE(backend.app().windows().get("main")->destroy()); });
  ASSERT_FALSE(backend.app().windows().get("main"));
  deliver({{"zv", "/home/u/d.md"}, "/"});
  EXPECT_EQ(backend.emitted().size(), 1u);
  EXPECT_EQ(taken(), kept("/home/u/d.md"));
  auto rec = backend.record("main");
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->visible);
}

}  // namespace
}  // namespace zv::app
