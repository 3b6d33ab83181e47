#pragma once

#include "windows_system_calls.h"

#include <cstdint>
#include <string>

namespace zelvo {

// The UTF-8 character the user's current keyboard layout puts on the key position of `usage` (the key
// field's labels); the same declaration serves the window code.
std::string charForUsage(std::uint8_t usage);

// The UTF-8 character the current keyboard layout puts on the key position of `usage` without modifiers;
// empty when the position has no character. A dead key gives its own character.
std::string charForUsage(std::uint8_t usage, const WindowsSystemCalls& calls);

} // namespace zelvo
