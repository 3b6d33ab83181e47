#pragma once

#include <cstdint>
#include <string>

namespace zelvo {

// The reason shown after "not confirmed" for a failed lamp write: "0x" plus the last hexadecimal code in the
// backend's error text (at most four digits, case kept), or "io" when the text carries no code.
std::string writeErrorDetail(const std::string& error);

// Whole seconds the remaining lamp symbols take at 50 ms each, rounded up.
int secondsLeft(std::uint64_t done, std::uint64_t total);

} // namespace zelvo
