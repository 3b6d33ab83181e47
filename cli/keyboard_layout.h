#pragma once

#include "key_parser.h"

namespace zelvo {

// The user's keyboard layout as the window sees it, read once: on Linux the X server's keyboard map, or
// without a display the layout named by XKB_DEFAULT_LAYOUT or the system's console setting
// (/etc/default/keyboard); on Windows the layout of this thread. Empty when there is none.
LayoutCharacter userLayoutCharacters();

} // namespace zelvo
