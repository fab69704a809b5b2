// Notepads on the headless backend: the pool of two hidden notepads, reuse
// last in first out with notepad:activate, and notepads for a given note.
#include "desktop/windows/notepad_windows.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/ids.h"
#include "desktop/desktop_fixture.h"

namespace zv::desktop::windows {
namespace {

class NotepadTest : public test_support::DesktopFixture {
 protected:
  std::string open_empty() {
    auto label = open_notepad_window(app(), std::nullopt, std::nullopt);
    EXPECT_TRUE(label) << core::to_string(label.error());
    return label.value_or("");
  }
  bool visible(std::string_view label) {
    auto r = record(label);
    return r && !r->destroyed && r->visible;
  }
  bool gone(std::string_view label) {
    for (int i = 0; i < 400 && app().windows().get(label); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !app().windows().get(label);
  }
  std::vector<std::string> activations() {
    std::vector<std::string> out;
    for (const auto& e : backend->emitted()) {
      if (e.event == "notepad:activate") out.push_back(e.payload.as_string());
    }
    return out;
  }
  std::vector<std::string> pool() { return app().state<NotepadPool>()->labels(); }
};

TEST_F(NotepadTest, ThePoolKeepsTwoRecycledNotepadsAndHandsThemOutLastInFirstOut) {
  const std::string a = open_empty(), b = open_empty(), c = open_empty();
  for (const std::string& label : {a, b, c}) {
    EXPECT_TRUE(label.starts_with("notepad-") && core::is_uuid_text(label.substr(8))) << label;
    auto r = record(label);
    EXPECT_EQ(r->spec.url, "index.html?view=notepad");
    EXPECT_FALSE(r->spec.decorations);
    EXPECT_TRUE(r->spec.always_on_top);
    EXPECT_TRUE(r->spec.skip_taskbar);
  }
  for (const std::string& label : {a, b, c}) ASSERT_TRUE(recycle_notepad_window(app(), label));
  EXPECT_EQ(pool(), (std::vector<std::string>{a, b}));
  EXPECT_FALSE(visible(a));
  EXPECT_FALSE(visible(b));
  EXPECT_TRUE(gone(c)) << "the third notepad was not closed";

  const WindowBounds at{300, 200, 400, 500};
  auto first = open_notepad_window(app(), std::nullopt, at);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, b);
  EXPECT_TRUE(visible(b));
  EXPECT_EQ(record(b)->position, (platform::PhysicalPosition{300, 200}));
  EXPECT_EQ(record(b)->size, (platform::PhysicalSize{400, 500}));
  EXPECT_EQ(open_empty(), a);
  EXPECT_EQ(activations(), (std::vector<std::string>{b, a}));
  const std::string fresh = open_empty();
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);
  EXPECT_EQ(activations().size(), 2u);
  EXPECT_TRUE(pool().empty());
}

TEST_F(NotepadTest, ANotesNotepadIsNeverTakenFromThePoolAndOpensOnce) {
  const std::string pooled = open_empty();
  ASSERT_TRUE(recycle_notepad_window(app(), pooled));

  auto label = open_notepad_window(app(), std::string("a&b=c #1"), std::nullopt);
  ASSERT_TRUE(label);
  EXPECT_EQ(*label, "notepad-a-b-c--1");
  EXPECT_EQ(record(*label)->spec.url, "index.html?view=notepad&noteId=a%26b%3Dc%20%231");
  EXPECT_EQ(pool(), (std::vector<std::string>{pooled}));

  ASSERT_TRUE(recycle_notepad_window(app(), *label));
  auto again = open_notepad_window(app(), std::string("a&b=c #1"), std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *label);
  EXPECT_TRUE(visible(*label));                           // re-shown, not a second window
  EXPECT_EQ(pool(), (std::vector<std::string>{pooled}));  // and no longer free for reuse
  EXPECT_TRUE(activations().empty());
}

// A notepad's size is remembered from a worker thread while the settings are
// saved: the size's write never puts back the settings it read before a save.
TEST_F(NotepadTest, RememberingASurfaceSizeNeverUndoesASettingsSave) {
  const std::string label = open_empty();
  auto pad = app().windows().get(label);
  ASSERT_TRUE(pad);
  auto paths = config::resolve_data_dir();
  ASSERT_TRUE(paths);
  std::atomic<bool> saving{true};
  std::thread sizes([&] {
    for (std::uint32_t i = 0; saving.load(); ++i) {
      (void)pad->set_size({300 + i % 40, 300});
      remember_surface_size(app(), *pad);
    }
  });
  int reverted = 0;
  for (std::uint32_t size = 10; size < 160; ++size) {
    auto cfg = config::load_app_config(*paths);
    ASSERT_TRUE(cfg);
    cfg->font_size = size;
    ASSERT_TRUE(config::config_save(nullptr, nullptr, *cfg));
    auto after = config::load_app_config(*paths);
    ASSERT_TRUE(after);
    if (after->font_size < size) ++reverted;
  }
  saving.store(false);
  sizes.join();
  EXPECT_EQ(reverted, 0);
  EXPECT_EQ(config::load_app_config(*paths)->font_size, 159u);
}

TEST_F(NotepadTest, RecyclingALabelWithoutAWindowChangesNothing) {
  const std::string pooled = open_empty();
  ASSERT_TRUE(recycle_notepad_window(app(), pooled));
  EXPECT_TRUE(recycle_notepad_window(app(), "notepad-none"));
  EXPECT_EQ(pool(), (std::vector<std::string>{pooled}));

  // A pooled notepad closed meanwhile is dropped; a new one is made.
  ASSERT_TRUE(app().windows().get(pooled)->close());
  ASSERT_TRUE(gone(pooled));
  const std::string fresh = open_empty();
  EXPECT_NE(fresh, pooled);
  EXPECT_TRUE(pool().empty());
  EXPECT_TRUE(activations().empty());
}

// Only a notepad goes back to the pool. Another window named by a page (the
// main window, a note tile, the todo tile, the calendar, a dialog) stays shown
// and open, and the next notepad is a notepad of its own.
TEST_F(NotepadTest, RecyclingAWindowThatIsNoNotepadLeavesItAndThePoolAlone) {
  const std::vector<std::string> others = {
      "main", "tile-n1", "tile-todo", "tile-calendar", "reminder-popup", "calendar-todo-editor", "notepad-"};
  for (const std::string& label : others) {
    platform::WindowSpec spec;
    spec.label = label;
    ASSERT_TRUE(app().windows().create(spec)) << label;
    ASSERT_TRUE(app().windows().get(label)->show()) << label;
  }
  for (const std::string& label : others) {
    EXPECT_TRUE(recycle_notepad_window(app(), label)) << label;
    EXPECT_TRUE(visible(label)) << label << " was hidden";
  }
  EXPECT_TRUE(pool().empty());
  const std::string pad = open_empty();
  EXPECT_TRUE(pad.starts_with("notepad-") && core::is_uuid_text(pad.substr(8))) << pad;
  EXPECT_TRUE(activations().empty());
  for (const std::string& label : others) EXPECT_TRUE(visible(label)) << label;
}

}  // namespace
}  // namespace zv::desktop::windows
