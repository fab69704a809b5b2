// What a window manager sends a window whose close the user asked for (the
// title bar's close, Alt+F4): the WM_DELETE_WINDOW client message, over a
// connection of its own to the test's X server. Whether it was sent.
#pragma once

#include <cstdint>

namespace zv::test {

bool send_wm_delete_window(std::uint64_t xid);

}  // namespace zv::test
