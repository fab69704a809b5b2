// JSON forms of window geometry as framework commands answer them: a position
// {x, y}, a size {width, height}, and a monitor {name, position, scaleFactor,
// size, workArea: {position, size}}. Pure functions; any thread.
#pragma once

#include "core/json/json.h"
#include "platform/geometry.h"

namespace zv::app {

json::Value position_json(const platform::PhysicalPosition& p);
json::Value size_json(const platform::PhysicalSize& s);
json::Value monitor_json(const platform::Monitor& m);

}  // namespace zv::app
