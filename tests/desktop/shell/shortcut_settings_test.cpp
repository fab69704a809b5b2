/*
 * Checks how shortcut texts become bindings, how a set of three texts is put in force, and what
 * the conflict check answers as JSON. The reading tests call parse_shortcut alone, while the later
 * ones go through FakeFacility, which records each call and what it holds. The registration tests
 * compare two places that can differ: the codes the facility holds and the table in DesktopState,
 * which is only replaced by a set that registered completely. Most of them first apply a set that
 * works and then a second one, so the facility's refusals have to be switched on between the two
 * calls.
 */
#include "desktop/shell/shortcut_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace zv::desktop::shell {
namespace {

using namespace shortcut_modifier;

// ---- Reading a text ----

struct ReadCase {
  const char* text;
  std::uint32_t modifiers;  // 0: not readable
  const char* code;         // nullptr: readable (or not) but not bindable
};

class ShortcutTextTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ShortcutTextTest, ReadsTheTextIntoItsBinding) {
  const ReadCase& c = GetParam();
  auto binding = parse_shortcut("globalShortcut", c.text);
  // A null code covers two kinds of refusal that give the same error from parse_shortcut.
  // normalize_accelerator tells them apart: "Ctrl+!" still normalizes, so its row carries ctrl,
  // while "Shift+K" does not normalize and its row carries 0.
  if (c.code == nullptr) {
    ASSERT_FALSE(binding) << c.text;
    EXPECT_EQ(binding.error().code, "unsupportedShortcut");
    // The message quotes the text exactly as it was typed, not a normalized form, and names the
    // setting that was passed in.
    EXPECT_EQ(binding.error().message, fmt::format("unsupported globalShortcut shortcut config: {}", c.text));
    EXPECT_EQ(normalize_accelerator(c.text).has_value(), c.modifiers != 0) << c.text;
    return;
  }
  ASSERT_TRUE(binding) << c.text;
  EXPECT_EQ(*binding, (ShortcutBinding{c.modifiers, c.code})) << c.text;
}

// Case, blanks and repeated modifiers make no difference, and an empty part between two plus signs
// is skipped as long as a key follows; "Ctrl++" has none and is refused. CmdOrCtrl gives ctrl, but
// cmd alone gives win. Function keys are read as numbers from 1 to 12, so F01 is F1 while F0 and
// F13 fail. Shift does not count as a modifier on its own, and short names such as Esc or Del are
// not accepted in place of escape.
INSTANTIATE_TEST_SUITE_P(
    Forms, ShortcutTextTest,
    ::testing::Values(ReadCase{"Ctrl+Space", ctrl, "Space"}, ReadCase{"ctrl + shift + k", ctrl | shift, "KeyK"},
                      ReadCase{"  Control+ +Alt+K ", ctrl | alt, "KeyK"}, ReadCase{"CmdOrCtrl+a", ctrl, "KeyA"},
                      ReadCase{"CommandOrControl+Z", ctrl, "KeyZ"}, ReadCase{"option+7", alt, "Digit7"},
                      ReadCase{"Super+Meta+cmd+Command+E", win, "KeyE"}, ReadCase{"Ctrl+Ctrl+X", ctrl, "KeyX"},
                      ReadCase{"Alt+f1", alt, "F1"}, ReadCase{"Alt+F01", alt, "F1"}, ReadCase{"Ctrl+F12", ctrl, "F12"},
                      ReadCase{"Ctrl+PAGEDOWN", ctrl, "PageDown"}, ReadCase{"Ctrl+ArrowLeft", ctrl, "ArrowLeft"},
                      ReadCase{"Ctrl+escape", ctrl, "Escape"}, ReadCase{"Ctrl+,", ctrl, "Comma"},
                      ReadCase{"Ctrl+`", ctrl, "Backquote"}, ReadCase{"Ctrl+\\", ctrl, "Backslash"},
                      ReadCase{"Ctrl+'", ctrl, "Quote"},
                      // Readable, not bindable.
                      ReadCase{"Ctrl+!", ctrl, nullptr}, ReadCase{"Alt+~", alt, nullptr},
                      ReadCase{"Ctrl+@", ctrl, nullptr},
                      // Not readable.
                      ReadCase{"Shift+K", 0, nullptr}, ReadCase{"K", 0, nullptr}, ReadCase{"Ctrl+Shift", 0, nullptr},
                      ReadCase{"Ctrl+F13", 0, nullptr}, ReadCase{"Ctrl+F0", 0, nullptr},
                      ReadCase{"Ctrl+Esc", 0, nullptr}, ReadCase{"Ctrl+Del", 0, nullptr},
                      ReadCase{"Ctrl+Return", 0, nullptr}, ReadCase{"Ctrl+Insert", 0, nullptr},
                      ReadCase{"Hyper+K", 0, nullptr}, ReadCase{"Ctrl++", 0, nullptr}, ReadCase{"", 0, nullptr},
                      ReadCase{"Ctrl+é", 0, nullptr}));

// Equality of the parsed bindings is what lets two differently typed texts be recognised as the
// same shortcut; the duplicate rules below depend on it.
TEST(ShortcutText, BindingsAreEqualWhateverTheTextLookedLike) {
  EXPECT_EQ(*parse_shortcut("globalShortcut", "ctrl+space"), *parse_shortcut("globalShortcut", "Control + SPACE"));
  EXPECT_EQ(*parse_shortcut("globalShortcut", "Alt+f1"), *parse_shortcut("globalShortcut", "alt+F1"));
  auto refused = parse_shortcut("focusTilesShortcut", "Shift+K");
  ASSERT_FALSE(refused);
  EXPECT_EQ(core::to_string(refused.error()).find("focusTilesShortcut") != std::string::npos, true);
}

// ---- Registration ----

// A facility that remembers what it holds and refuses the bindings it is told to.
struct FakeFacility final : ShortcutFacility {
  // Kept in the order of registration. A binding appears at most once, since register_binding
  // refuses one that is already here.
  std::vector<ShortcutBinding> held;
  std::set<std::string> refused;  // codes another program holds
  bool fail_unregister = false;
  bool fail_unregister_all = false;
  std::vector<std::string> calls;

  core::Status register_binding(const ShortcutBinding& b) override {
    calls.push_back("register " + b.key);
    // A refusal looks at the key code only, so refusing "KeyH" stops both Alt+H and Ctrl+Alt+H. A
    // binding that is already held is refused as well, which makes a second registration without a
    // release in between show up as a failure.
    if (refused.contains(b.key) || is_registered(b)) {
      return std::unexpected(core::new_app_error("globalShortcut", fmt::format("{} is taken", b.key)));
    }
    held.push_back(b);
    return {};
  }
  core::Status unregister_binding(const ShortcutBinding& b) override {
    calls.push_back("unregister " + b.key);
    // The call is recorded before this point and the binding stays held, so a failed release is
    // visible in both lists.
    if (fail_unregister) return std::unexpected(core::new_app_error("globalShortcut", "cannot release"));
    std::erase(held, b);
    return {};
  }
  core::Status unregister_all() override {
    calls.push_back("unregister all");
    if (fail_unregister_all) return std::unexpected(core::new_app_error("globalShortcut", "cannot release all"));
    held.clear();
    return {};
  }
  bool is_registered(const ShortcutBinding& b) override { return std::ranges::find(held, b) != held.end(); }

  // Modifiers and order are dropped here. Tests that care about the order compare the recorded
  // calls instead.
  std::set<std::string> codes() const {
    std::set<std::string> out;
    for (const auto& b : held) out.insert(b.key);
    return out;
  }
};

// Collects the codes in the stored table, to set beside FakeFacility::codes. Shortcuts that are
// not set are skipped, so three empty texts give an empty set.
std::set<std::string> table_codes(const DesktopState& state) {
  std::set<std::string> out;
  // The loop takes addresses of this object's members, so it has to be a named local that lives as
  // long as the loop.
  ShortcutBindings t = state.shortcuts();
  for (const auto* b : {&t.new_note, &t.toggle_visibility, &t.focus_tiles}) {
    if (*b) out.insert((*b)->key);
  }
  return out;
}

struct RuleCase {
  ShortcutTexts texts;
  const char* code;  // nullptr: accepted
  const char* message;
};

class ShortcutRulesTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ShortcutRulesTest, RefusedSettingsChangeNothing) {
  const RuleCase& c = GetParam();
  FakeFacility facility;
  DesktopState state;
  // Gives the refused settings something to damage: Space and KeyM are held and stored before the
  // case runs.
  ASSERT_TRUE(apply_shortcut_settings(facility, state, {"Ctrl+Space", "", "Alt+M"}, false));
  // Without this the calls of the first apply would still be listed and the check for an empty
  // list below could not hold.
  facility.calls.clear();
  auto st = apply_shortcut_settings(facility, state, c.texts, true);
  if (c.code == nullptr) {
    ASSERT_TRUE(st) << core::to_string(st.error());
    return;
  }
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().code, c.code);
  EXPECT_EQ(st.error().message, c.message);
  EXPECT_EQ(facility.calls, std::vector<std::string>{});  // answered before anything was unregistered
  EXPECT_EQ(facility.codes(), (std::set<std::string>{"Space", "KeyM"}));
  EXPECT_EQ(table_codes(state), (std::set<std::string>{"Space", "KeyM"}));
}

// Duplicates are found on the parsed bindings, so "Ctrl+Space" collides with "control+space". The
// message names the setting that comes later and the earlier one it collides with. An empty text
// means no shortcut, and therefore three empty texts are accepted rather than being duplicates of
// each other.
INSTANTIATE_TEST_SUITE_P(Settings, ShortcutRulesTest,
                         ::testing::Values(RuleCase{{"Ctrl+Space", "control+space", ""},
                                                    "duplicateShortcut",
                                                    "visibility toggle shortcut must differ from global shortcut"},
                                           RuleCase{{"Ctrl+Space", "", "ctrl+SPACE"},
                                                    "duplicateShortcut",
                                                    "focus tiles shortcut must differ from globalShortcut"},
                                           RuleCase{{"Ctrl+Space", "Alt+H", "alt+h"},
                                                    "duplicateShortcut",
                                                    "focus tiles shortcut must differ from toggleVisibilityShortcut"},
                                           RuleCase{{"Ctrl+Space", "Shift+K", "Alt+M"},
                                                    "unsupportedShortcut",
                                                    "unsupported toggleVisibilityShortcut shortcut config: Shift+K"},
                                           RuleCase{{"Ctrl+!", "Alt+H", "Alt+M"},
                                                    "unsupportedShortcut",
                                                    "unsupported globalShortcut shortcut config: Ctrl+!"},
                                           RuleCase{{"Ctrl+Space", "Alt+H", "Alt+M"}, nullptr, ""},
                                           RuleCase{{"", "", ""}, nullptr, ""}));

TEST(ShortcutRegistration, RegistersInOrderAndStoresTheTable) {
  FakeFacility facility;
  DesktopState state;
  ASSERT_TRUE(apply_shortcut_settings(facility, state, {"Ctrl+Space", "Alt+H", "Alt+M"}, true));
  // The old set is released before anything new is registered, and the new ones follow in the
  // order of the texts.
  EXPECT_EQ(facility.calls,
            (std::vector<std::string>{"unregister all", "register Space", "register KeyH", "register KeyM"}));
  ShortcutBindings t = state.shortcuts();
  EXPECT_EQ(t.new_note, (ShortcutBinding{ctrl, "Space"}));
  EXPECT_EQ(t.toggle_visibility, (ShortcutBinding{alt, "KeyH"}));
  EXPECT_EQ(t.focus_tiles, (ShortcutBinding{alt, "KeyM"}));

  ASSERT_TRUE(apply_shortcut_settings(facility, state, {"", "", ""}, true));
  EXPECT_EQ(facility.codes(), std::set<std::string>{});
  EXPECT_EQ(table_codes(state), std::set<std::string>{});
}

TEST(ShortcutRegistration, ARefusedSavePutsTheLastSuccessfulSetBack) {
  FakeFacility facility;
  DesktopState state;
  ASSERT_TRUE(apply_shortcut_settings(facility, state, {"Ctrl+Space", "", "Alt+M"}, true));
  // Set only after the first apply, which must succeed so that there is a set to go back to.
  facility.refused = {"KeyK"};
  auto st = apply_shortcut_settings(facility, state, {"Ctrl+J", "Ctrl+K", "Alt+L"}, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "KeyK is taken");
  // Ctrl+J comes before the refused Ctrl+K and was free to register, yet KeyJ is not held at the
  // end: the partial new set is taken back before Space and KeyM return.
  EXPECT_EQ(facility.codes(), (std::set<std::string>{"Space", "KeyM"}));
  EXPECT_EQ(table_codes(state), (std::set<std::string>{"Space", "KeyM"}));

  // A later change that works replaces the set, releasing what it no longer has.
  for (bool unregister_first : {true, false}) {
    // The second pass applies the same set again without the release up front. The fake refuses a
    // binding it already holds, so success there shows that held bindings are not simply
    // registered a second time.
    ASSERT_TRUE(apply_shortcut_settings(facility, state, {"Ctrl+Space", "Ctrl+J", ""}, unregister_first));
    EXPECT_EQ(facility.codes(), (std::set<std::string>{"Space", "KeyJ"})) << unregister_first;
  }
}

// The stored settings put back in force (at start-up, after a recording): a
// shortcut another program holds costs the ones after it, not the ones before.
TEST(ShortcutRegistration, StoredSettingsKeepWhatRegisteredBeforeARefusal) {
  {
    SCOPED_TRACE("start-up");
    FakeFacility facility;
    DesktopState state;
    facility.refused = {"KeyH"};
    auto st = apply_shortcut_settings(facility, state, {"Ctrl+Space", "Ctrl+Alt+H", "Alt+M"}, false);
    ASSERT_FALSE(st);
    EXPECT_EQ(facility.codes(), (std::set<std::string>{"Space"}));
    // Nothing has registered completely yet, so the table stays empty even though Space is held.
    EXPECT_EQ(table_codes(state), std::set<std::string>{});
  }
  {
    SCOPED_TRACE("after a recording");
    FakeFacility facility;
    DesktopState state;
    ASSERT_TRUE(apply_shortcut_settings(facility, state, {"Ctrl+Space", "Ctrl+Alt+H", "Alt+M"}, false));
    // Releases the shortcuts directly at the facility, as a recording does, so the state still
    // lists all three while none is held.
    ASSERT_TRUE(facility.unregister_all());
    facility.refused = {"KeyH"};
    ASSERT_FALSE(apply_shortcut_settings(facility, state, {"Ctrl+Space", "Ctrl+Alt+H", "Alt+M"}, false));
    // KeyM is held here although it comes after the refused KeyH, unlike at start-up: the table
    // has an earlier complete set, and what can be registered of it is put back. The table itself
    // keeps KeyH.
    EXPECT_EQ(facility.codes(), (std::set<std::string>{"Space", "KeyM"}));
    EXPECT_EQ(table_codes(state), (std::set<std::string>{"Space", "KeyH", "KeyM"}));
  }
}

// ---- The check ----

TEST(ShortcutCheck, AnswersEveryConflictKind) {
  FakeFacility facility;
  DesktopState state;
  ASSERT_TRUE(apply_shortcut_settings(facility, state, {"Ctrl+Space", "", ""}, false));
  facility.refused = {"KeyT"};
  struct {
    const char* shortcut;
    bool fail_release;
    // Compared as text, so the order of the JSON fields matters too. The messages repeat the
    // shortcut as it was typed.
    const char* want;
  } cases[] = {
      {"Ctrl+!", false, R"({"available":false,"conflictType":"invalid","message":"快捷键 Ctrl+! 不受支持"})"},
      {"ctrl+space", false,
       R"({"available":true,"conflictType":"current","message":"快捷键 ctrl+space 当前正在使用"})"},
      {"Ctrl+T", false,
       R"({"available":false,"conflictType":"registered","message":"快捷键 Ctrl+T 注册失败，可能已被系统或其他应用占用：KeyT is taken"})"},
      {"Ctrl+U", false, R"({"available":true,"conflictType":"none","message":"快捷键 Ctrl+U 未检测到冲突"})"},
      {"Ctrl+V", true,
       R"({"available":false,"conflictType":"unknown","message":"检测完成，但释放临时快捷键失败：cannot release"})"},
  };
  for (const auto& c : cases) {
    // Set anew for each row, because only the last one needs a failing release. That row leaves
    // KeyV held in the fake, which would disturb a later row that used the same shortcut.
    facility.fail_unregister = c.fail_release;
    // The check sees only the facility, not the state. It answers "current" for a binding already
    // held there; otherwise it registers the shortcut for a moment and releases it, and a failure
    // in either step decides the answer.
    EXPECT_EQ(json::to_string(global_shortcut_check(facility, c.shortcut)), c.want) << c.shortcut;
  }
  facility.fail_unregister = false;
  EXPECT_FALSE(facility.is_registered(ShortcutBinding{ctrl, "KeyU"}));  // the test registration was released
}

}  // namespace
}  // namespace zv::desktop::shell
