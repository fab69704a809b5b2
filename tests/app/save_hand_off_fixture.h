// A headless desktop whose editors' save goes over the update installer's
// save hand-off, with the given time limit; the test answers as the pages
// would (updater::update_install_prepare_report).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/quit_save.h"
#include "desktop/desktop_fixture.h"
#include "desktop/shell/quit.h"
#include "desktop/shell/shell_state.h"
#include "updater/state/updater_state.h"

namespace zv::test_support {

class SaveHandOffFixture : public DesktopFixture {
 protected:
  void begin(std::chrono::milliseconds limit) {
    state = std::make_shared<updater::state::UpdaterState>(tmp.path() / "updates", "1.0.0");
    app().manage<updater::state::UpdaterState>(state);
    app().manage<desktop::shell::ShellState>(std::make_shared<desktop::shell::ShellState>());
    app().manage<desktop::shell::EditorSaveHandOff>(std::make_shared<app::UpdaterSaveHandOff>(limit));
  }
  void open(const std::string& label) {
    platform::WindowSpec spec;
    spec.label = label;
    ASSERT_TRUE(app().windows().create(spec));
  }
  std::shared_ptr<updater::state::UpdaterState> state;
};

}  // namespace zv::test_support
