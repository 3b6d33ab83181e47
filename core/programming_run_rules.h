#pragma once

#include <string>

namespace zelvo {

// The reason shown after "not confirmed" for a failed lamp write: "0x" plus the last hexadecimal code in the
// backend's error text (at most four digits, case kept), or "io" when the text carries no code.
std::string writeErrorDetail(const std::string& error);

} // namespace zelvo
