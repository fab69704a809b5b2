/*
 * Maps the stored locale text to a language and that language to a product name; app_name chains
 * the two behind a settings load, the one step here that can fail.
 */
#include "config/ui_language.h"

#include "config/app_paths.h"
#include "config/settings_file.h"
#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace zv::config {

UiLanguage ui_language_from_locale(std::string_view locale) {
  const std::string text = core::ascii_lower(core::trim_unicode_whitespace(locale));
  // Whole-text matches: " EN-US " arrives here as "en-us" and is English, while "en-gb" falls
  // through to Simplified Chinese.
  if (text == "en" || text == "en-us") return UiLanguage::english;
  if (text == "zh-hant" || text == "zh-hk" || text == "zh-tw") return UiLanguage::traditional_chinese;
  return UiLanguage::simplified_chinese;
}

std::string_view product_name(UiLanguage language) {
  switch (language) {
    case UiLanguage::english:
      return "Zindle Vellix";
    case UiLanguage::traditional_chinese:
      return "青禾筆記";
    case UiLanguage::simplified_chinese:
      // Shares the return below the switch, which also answers a value outside the enumerators.
      break;
  }
  return "青禾笔记";
}

core::Result<std::string> app_name() {
  auto paths = resolve_data_dir();
  if (!paths) return std::unexpected(paths.error());
  auto config = load_app_config(*paths);
  if (!config) return std::unexpected(config.error());
  return std::string(product_name(ui_language_from_locale(config->locale)));
}

}  // namespace zv::config
