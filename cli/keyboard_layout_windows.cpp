/*
 * Wraps charForUsage in a callback that keeps no state.
 */
#include "keyboard_layout.h"

#include "keyboard_os_windows.h"

namespace zelvo {

LayoutCharacter userLayoutCharacters() {
    return [](std::uint8_t usage) { return charForUsage(usage); };
}

} // namespace zelvo
