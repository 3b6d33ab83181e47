#pragma once

#include <cstdint>

namespace zelvo {

// Whole seconds the remaining lamp symbols take at 50 ms each, rounded up.
int secondsLeft(std::uint64_t done, std::uint64_t total);

} // namespace zelvo
