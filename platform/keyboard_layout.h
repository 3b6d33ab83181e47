#pragma once

#include <cstdint>
#include <string>

namespace zelvo {

// The UTF-8 character the user's keyboard layout puts on the key position of HID usage `usage` with no modifier
// held; empty when the position has none (named keys take their label from the key catalogue) or no layout can be
// read. A dead key gives its accent on its own. The key fields' labels and the command line's key names come from
// here. One definition per platform, and the build links exactly one:
// - Windows: platform/windows/keyboard_layout_windows.cpp, the calling thread's layout at each call;
// - Linux, the window: app/keyboard_layout_gdk.cpp, the toolkit's keymap (X11 and Wayland) at each call, so a
//   layout switch shows at once;
// - Linux, without the toolkit: platform/linux/keyboard_layout_xkb.cpp, read once: the X server's keyboard map,
//   else the layout named by XKB_DEFAULT_LAYOUT or the system's console setting (/etc/default/keyboard).
std::string charForUsage(std::uint8_t usage);

} // namespace zelvo
