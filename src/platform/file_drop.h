// Files dropped onto a window from outside the application (a file manager, the
// desktop) reach the window's pages as one event, sent by the backend itself:
// `window://file-drop` with the payload {"paths": [...], "position": {"x", "y"}},
// the paths as the file system names them (UTF-8 only) and the position of the
// drop in physical pixels inside the web view. Drags inside the pages (text,
// pictures of a note) stay the pages' own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "platform/geometry.h"

namespace zv::platform {

inline constexpr std::string_view kFileDropEvent = "window://file-drop";

inline json::Value file_drop_payload(const std::vector<std::string>& paths, PhysicalPosition at) {
  json::Value list = json::Value::array();
  for (const std::string& path : paths) list.push_back(json::Value(path));
  json::Value position = json::Value::object();
  position.set("x", json::Value(static_cast<std::int64_t>(at.x)));
  position.set("y", json::Value(static_cast<std::int64_t>(at.y)));
  json::Value payload = json::Value::object();
  payload.set("paths", std::move(list));
  payload.set("position", std::move(position));
  return payload;
}

}  // namespace zv::platform
