#pragma once

#include <cstdint>
#include <string>

namespace zelvo {

// The UTF-8 character the user's keyboard layout puts on the key position of `usage` without modifiers (the key
// field's labels), read from the X server's keyboard map and its active layout at each call, so a layout switch
// shows at once. Empty without an X display; the same declaration serves the window code.
std::string charForUsage(std::uint8_t usage);

} // namespace zelvo
