#include "xkb_key_labels.h"

#include "windows_scancodes.h"

#include <array>

namespace zelvo {
namespace {

// X key codes are the evdev codes plus 8; evdev numbers the character block like the PC's set-1 make codes.
constexpr xkb_keycode_t kEvdevToXkbOffset = 8;

struct DeadKeyAccent {
    xkb_keysym_t deadKey;
    xkb_keysym_t accent;
};

// A dead key types nothing by itself. Its label is the spacing accent printed on the key cap, the character
// Windows reports for the same key; the degree sign for the ring is also what X composes from it and a space.
constexpr DeadKeyAccent kDeadKeyAccents[] = {
    {XKB_KEY_dead_grave, XKB_KEY_grave},           {XKB_KEY_dead_acute, XKB_KEY_acute},
    {XKB_KEY_dead_circumflex, XKB_KEY_asciicircum}, {XKB_KEY_dead_tilde, XKB_KEY_asciitilde},
    {XKB_KEY_dead_macron, XKB_KEY_macron},         {XKB_KEY_dead_breve, XKB_KEY_breve},
    {XKB_KEY_dead_abovedot, XKB_KEY_abovedot},     {XKB_KEY_dead_diaeresis, XKB_KEY_diaeresis},
    {XKB_KEY_dead_abovering, XKB_KEY_degree},      {XKB_KEY_dead_doubleacute, XKB_KEY_doubleacute},
    {XKB_KEY_dead_caron, XKB_KEY_caron},           {XKB_KEY_dead_cedilla, XKB_KEY_cedilla},
    {XKB_KEY_dead_ogonek, XKB_KEY_ogonek},
};

xkb_keysym_t accentOfDeadKey(xkb_keysym_t keysym) {
    for (const DeadKeyAccent& entry : kDeadKeyAccents) {
        if (entry.deadKey == keysym) {
            return entry.accent;
        }
    }
    return keysym;
}

// The key's symbol in that layout with an empty modifier state: the key type, not a fixed level, decides which
// symbol that is.
xkb_keysym_t unshiftedKeysym(xkb_keymap& keymap, xkb_keycode_t key, xkb_layout_index_t layout) {
    const XkbStatePtr state(xkb_state_new(&keymap));
    if (!state) {
        return XKB_KEY_NoSymbol;
    }
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layout);
    return xkb_state_key_get_one_sym(state.get(), key);
}

} // namespace

xkb_keycode_t xkbKeycodeForUsage(std::uint8_t usage) {
    const std::uint32_t evdevCode = scanCodeForHidUsage(usage);
    return evdevCode == 0 ? 0 : evdevCode + kEvdevToXkbOffset;
}

std::string charForUsage(std::uint8_t usage, xkb_keymap& keymap, xkb_layout_index_t layout) {
    const xkb_keycode_t key = xkbKeycodeForUsage(usage);
    return key == 0 ? std::string() : characterOfKeysym(unshiftedKeysym(keymap, key, layout));
}

std::string characterOfKeysym(xkb_keysym_t keysym) {
    keysym = accentOfDeadKey(keysym);
    std::array<char, 8> utf8{};
    const int size = xkb_keysym_to_utf8(keysym, utf8.data(), utf8.size());
    // The size counts the terminating zero; 0 means the symbol has no character.
    return size > 1 ? std::string(utf8.data(), static_cast<std::size_t>(size - 1)) : std::string();
}

} // namespace zelvo
