/*
 * Checks how a locale text selects one of three interface languages and how app_name() turns the
 * locale stored in config.json into a product name. The pure mapping is tested on its own; the
 * AppNameTest cases then go through the settings file, which a first call creates and which must
 * be readable for any name to be returned.
 */
#include "config/ui_language.h"

#include <gtest/gtest.h>

#include "config_test_support.h"

namespace zv::config {
namespace {

using testing::IsolatedUserTest;
using testing::read_text;
using testing::write_text;
namespace fs = std::filesystem;

TEST(UiLanguageTest, LocaleTextChoosesTheLanguageWithoutFallback) {
  struct Case {
    const char* locale;
    UiLanguage language;
  };
  // Surrounding white space, including U+3000 and U+00A0, and ASCII case are ignored, but the rest
  // must match as a whole: "en_US", "en-GB" and "zh-Hant-HK" count as unknown. Unknown texts give
  // simplified Chinese, and so do full-width letters.
  const Case cases[] = {
      {" EN-US\t", UiLanguage::english},          {"En", UiLanguage::english},
      {"\u3000en\u00a0", UiLanguage::english},    {"zh-HK", UiLanguage::traditional_chinese},
      {"ZH-TW", UiLanguage::traditional_chinese}, {"zh-Hant", UiLanguage::traditional_chinese},
      {"zh-CN", UiLanguage::simplified_chinese},  {"en_US", UiLanguage::simplified_chinese},
      {"en-GB", UiLanguage::simplified_chinese},  {"zh-Hant-HK", UiLanguage::simplified_chinese},
      {"fr", UiLanguage::simplified_chinese},     {"", UiLanguage::simplified_chinese},
      {"ＥＮ", UiLanguage::simplified_chinese},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_language_from_locale(c.locale), c.language) << '"' << c.locale << '"';
}

TEST(UiLanguageTest, ProductNamesInTableOrder) {
  // The numbers are fixed along with the names, so reordering the enum fails here even if the
  // names still fit.
  EXPECT_EQ(static_cast<int>(UiLanguage::simplified_chinese), 0);
  EXPECT_EQ(static_cast<int>(UiLanguage::english), 1);
  EXPECT_EQ(static_cast<int>(UiLanguage::traditional_chinese), 2);
  EXPECT_EQ(product_name(UiLanguage::simplified_chinese), "青禾笔记");
  EXPECT_EQ(product_name(UiLanguage::english), "Zindle Vellix");
  EXPECT_EQ(product_name(UiLanguage::traditional_chinese), "青禾筆記");
}

class AppNameTest : public IsolatedUserTest {
 protected:
  AppNameTest() {
    // app_name() takes no paths, so the variables lead it to this test's directories.
    env_.set("ZINDLE_VELLIX_CONFIG_DIR", (root() / "cfg").string());
    env_.set("ZINDLE_VELLIX_DATA_DIR", (root() / "data").string());
  }
  fs::path file() const { return root() / "cfg/config.json"; }
};

TEST_F(AppNameTest, FirstCallWritesTheDefaultSettingsAndAnswersTheDefaultName) {
  auto name = app_name();
  ASSERT_TRUE(name.has_value()) << core::to_string(name.error());
  EXPECT_EQ(*name, "青禾笔记");
  EXPECT_NE(read_text(file()).find("\"locale\": \"zh-CN\""), std::string::npos);
}

TEST_F(AppNameTest, FollowsTheLocaleSetting) {
  // The four other settings are there because a file with the locale alone would be refused as
  // incomplete.
  write_text(file(), R"({"locale":"zh-TW","globalShortcut":"x","closeToTray":true,"autostart":false,
    "defaultViewMode":"split"})");
  auto name = app_name();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "青禾筆記");
}

TEST_F(AppNameTest, UnreadableSettingsFailInsteadOfAFallbackName) {
  // The locale is already legible, but the closing brace is missing; a half-read file must not
  // yield a name.
  write_text(file(), "{\"locale\":\"en\"");
  auto name = app_name();
  ASSERT_FALSE(name.has_value());
  EXPECT_EQ(name.error().code, "json");
}

}  // namespace
}  // namespace zv::config
