#pragma once

#include <cstdint>
#include <string>

namespace zelvo {

// The character the user's current keyboard layout puts on the key at this HID usage's position, without
// modifiers; empty when the platform cannot tell (the catalogue label is used then).
std::string charForUsage(std::uint8_t usage);

} // namespace zelvo
