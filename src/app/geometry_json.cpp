/*
 * Copies platform geometry into new JSON objects; the monitor form is built from the position and
 * size forms, so changing either shape also changes the monitor's bounds and work area.
 */
#include "app/geometry_json.h"

namespace zv::app {

json::Value position_json(const platform::PhysicalPosition& p) {
  json::Value v = json::Value::object();
  // Signed, because a monitor left of or above the primary one has negative coordinates.
  v.set("x", static_cast<std::int64_t>(p.x));
  v.set("y", static_cast<std::int64_t>(p.y));
  return v;
}

json::Value size_json(const platform::PhysicalSize& s) {
  json::Value v = json::Value::object();
  v.set("width", static_cast<std::uint64_t>(s.width));
  v.set("height", static_cast<std::uint64_t>(s.height));
  return v;
}

json::Value monitor_json(const platform::Monitor& m) {
  json::Value work = json::Value::object();
  work.set("position", position_json(m.work_position));
  work.set("size", size_json(m.work_size));
  json::Value v = json::Value::object();
  v.set("name", m.name);
  v.set("position", position_json(m.position));
  v.set("scaleFactor", m.scale_factor);
  v.set("size", size_json(m.size));
  v.set("workArea", std::move(work));
  return v;
}

}  // namespace zv::app
