// The errors the GTK backend reports for windows and the loop.
#pragma once

#include <string_view>

#include "core/app_error.h"

namespace zv::platform::gtk {

inline core::AppError framework_error(std::string_view text) { return core::app_error_from_framework(text); }
inline core::AppError window_gone() { return framework_error("window not found"); }
inline core::AppError loop_ended() { return framework_error("the event loop has ended"); }

}  // namespace zv::platform::gtk
