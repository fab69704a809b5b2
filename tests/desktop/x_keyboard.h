// A keyboard driven by key codes, over a connection of its own to the test's
// X server: presses the physical keys whatever symbols the active layout
// gives them (xdotool presses symbols, switching the layout to reach them).
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

namespace zv::test {

// The key code that carries the named key symbol ("h", "comma",
// "Control_L") in any layout of the keymap.
std::optional<unsigned> keycode_of(std::string_view keysym_name);
// Presses the keys in order and releases them in reverse order.
bool press_keycodes(std::initializer_list<unsigned> keycodes);
// Locks the keymap's layout group (0 the first layout) and waits until the
// server reports it.
bool lock_layout_group(int group);

}  // namespace zv::test
