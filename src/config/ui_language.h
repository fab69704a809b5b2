// The interface language chosen by the locale setting, and the product name in it.
//
// ui_language_from_locale is pure and never fails: the locale text, trimmed
// of Unicode white space and with A-Z lower-cased, must equal "en" or "en-us"
// (English) or "zh-hant", "zh-hk", "zh-tw" (Traditional Chinese); anything
// else is Simplified Chinese. No prefix or region fallback. The desktop shell
// indexes its tables by the enumeration's position.
#pragma once

#include <string>
#include <string_view>

#include "core/app_error.h"

namespace zv::config {

enum class UiLanguage { simplified_chinese = 0, english = 1, traditional_chinese = 2 };

UiLanguage ui_language_from_locale(std::string_view locale);

// "青禾笔记", "Zindle Vellix" or "青禾筆記".
std::string_view product_name(UiLanguage language);

// Body of app_name: resolves the directories, loads the settings (with all
// the effects of a load) and names the product in the settings' language.
core::Result<std::string> app_name();

}  // namespace zv::config
