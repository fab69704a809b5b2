#include "app/setup.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zv::app {
namespace {

// Only the asset scope is reached by the hook itself; the steps are fakes.
class ScopeOnlyAppHandle : public platform::AppHandle {
 public:
  void emit_all(std::string_view, const json::Value&) override {}
  void emit_to(std::string_view, std::string_view, const json::Value&) override {}
  void exit(int) override { std::abort(); }
  platform::MainThread& main_thread() override { std::abort(); }
  platform::Runtime& runtime() override { std::abort(); }
  platform::Windows& windows() override { std::abort(); }
  platform::AssetScope& asset_scope() override { return scope; }
  platform::Clipboard& clipboard() override { std::abort(); }
  platform::Dialogs& dialogs() override { std::abort(); }
  platform::Notifier& notifier() override { std::abort(); }
  platform::Opener& opener() override { std::abort(); }
  platform::AssetScope scope;
};

struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> lines;
  bool resolves = true;
  core::Result<std::size_t> pruned = std::size_t{0};
  core::Result<std::size_t> promoted = std::size_t{0};
  core::Status desktop;

  SetupSteps steps() {
    SetupSteps s;
    s.resolve = [this]() -> core::Result<config::AppPaths> {
      calls.push_back("resolve");
      if (!resolves) return std::unexpected(core::new_app_error("io", "no home"));
      return config::AppPaths{"/cfg", "/data"};
    };
    s.prune_trash = [this](const config::AppPaths&) {
      calls.push_back("prune_trash");
      return pruned;
    };
    s.desktop_setup = [this](platform::AppHandle&) {
      calls.push_back("desktop");
      return desktop;
    };
    s.promote_conflicts = [this](const config::AppPaths&) {
      calls.push_back("promote");
      return promoted;
    };
    s.start_image_pruning = [this](platform::AppHandle&) { calls.push_back("pruning_thread"); };
    s.log = [this](std::string_view l) { lines.emplace_back(l); };
    return s;
  }
};

using Calls = std::vector<std::string>;

TEST(SetupHook, RunsItsStepsInOrderAndAllowsThePictureFolders) {
  ScopeOnlyAppHandle app;
  Recorder r;
  ASSERT_TRUE(setup_app(app, r.steps()));
  EXPECT_EQ(r.calls, (Calls{"resolve", "prune_trash", "desktop", "resolve", "promote", "pruning_thread"}));
  EXPECT_TRUE(r.lines.empty()) << "nothing dropped and nothing promoted writes no line";
  EXPECT_TRUE(app.scope.is_allowed("/data/images/n1/a.png"));
  EXPECT_TRUE(app.scope.is_allowed("/data/backgrounds/bg-1.png"));
  EXPECT_FALSE(app.scope.is_allowed("/data/metadata.json"));
}

TEST(SetupHook, ReportsCountsAndFailuresAndGoesOn) {
  struct {
    core::Result<std::size_t> pruned, promoted;
    Calls lines;
  } cases[] = {
      {std::size_t{3}, std::size_t{2},
       {"pruned 3 expired trash entries at startup", "promoted 2 legacy conflict notes"}},
      {std::unexpected(core::new_app_error("trash", "坏了")), std::unexpected(core::new_app_error("io", "denied")),
       {"startup trash prune failed: trash: 坏了", "failed to promote legacy conflict notes: io: denied"}},
  };
  for (auto& c : cases) {
    ScopeOnlyAppHandle app;
    Recorder r;
    r.pruned = c.pruned;
    r.promoted = c.promoted;
    ASSERT_TRUE(setup_app(app, r.steps()));
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.calls.back(), "pruning_thread");
  }
}

TEST(SetupHook, UnresolvableDirectoriesSkipTheirStepsSilently) {
  ScopeOnlyAppHandle app;
  Recorder r;
  r.resolves = false;
  ASSERT_TRUE(setup_app(app, r.steps()));
  EXPECT_EQ(r.calls, (Calls{"resolve", "desktop", "resolve", "pruning_thread"}));
  EXPECT_TRUE(r.lines.empty());
  EXPECT_TRUE(app.scope.allowed().empty());
}

TEST(SetupHook, ADesktopFailureEndsTheHookBeforeTheLaterSteps) {
  ScopeOnlyAppHandle app;
  Recorder r;
  r.desktop = std::unexpected(core::new_app_error("webview", "no display"));
  auto result = setup_app(app, r.steps());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no display");
  EXPECT_EQ(r.calls, (Calls{"resolve", "prune_trash", "desktop"}));
}

}  // namespace
}  // namespace zv::app
