#include "keyboard_layout.h"

namespace zelvo {

// Without a layout query the key field falls back to the catalogue's US labels.
std::string charForUsage(std::uint8_t /*usage*/) {
    return {};
}

} // namespace zelvo
