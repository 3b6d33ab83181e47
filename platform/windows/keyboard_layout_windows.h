#pragma once

#include "keyboard_layout.h"
#include "windows_system_calls.h"

#include <cstdint>
#include <string>

namespace zelvo {

// charForUsage over a table of system calls (tests hand in a fake layout): the layout of the calling thread,
// asked at each call; empty when the position has no character. A dead key gives its own character.
std::string charForUsage(std::uint8_t usage, const WindowsSystemCalls& calls);

} // namespace zelvo
