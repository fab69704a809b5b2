// The running application as command bodies and services see it.
//
// Implemented by each backend (gtk, headless) and by test fakes. Every member
// may be called from any thread unless it says otherwise.
#pragma once

#include <string_view>

#include "core/json.h"

namespace zv::platform {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Delivers an event to every window's pages.
  virtual void emit_all(std::string_view event, const json::Value& payload) = 0;
  // Delivers an event to the pages of the window with this label only.
  virtual void emit_to(std::string_view label, std::string_view event, const json::Value& payload) = 0;
};

}  // namespace zv::platform
