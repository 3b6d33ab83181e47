#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <string>

// Key labels from an XKB keyboard map: the user's own (read from the X server) or one compiled from layout names.
namespace zelvo {

struct XkbRelease {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using XkbContextPtr = std::unique_ptr<xkb_context, XkbRelease>;
using XkbKeymapPtr = std::unique_ptr<xkb_keymap, XkbRelease>;
using XkbStatePtr = std::unique_ptr<xkb_state, XkbRelease>;

// The UTF-8 character that `layout` of `keymap` puts on the key position of `usage` with no modifier held and no
// lock active. A dead key gives its accent on its own ("^" for a dead circumflex). Empty for a key that gives no
// character and for usages outside the character block (named keys take their label from the catalogue).
std::string charForUsage(std::uint8_t usage, xkb_keymap& keymap, xkb_layout_index_t layout);

// The label of one key symbol (X keysyms, which are also GDK's key values): its UTF-8 character, a dead key's
// accent on its own; empty for a symbol without a character.
std::string characterOfKeysym(xkb_keysym_t keysym);

// The X key code of the key position of `usage` (its evdev code plus 8), 0 for usages outside the character block.
xkb_keycode_t xkbKeycodeForUsage(std::uint8_t usage);

} // namespace zelvo
