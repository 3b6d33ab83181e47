/*
 * Maps key usages and modifier sets to the labels shown for them, and packs both into one 16-bit
 * keycode. Key labels come from a constant table, in German where an entry has its own German text
 * and otherwise in English. Modifier sets use ModifierBit values, which merge left and right
 * Control, Shift and Gui but keep the two Alt keys apart. A modifier byte from a report therefore
 * has to pass through modifiersFromReportByte before it is packed with a usage or turned into a
 * prefix.
 */
#include "key_catalog.h"

namespace zelvo {

// The key catalogue, in table order.
const std::array<KeyEntry, 91> kKeys = {{
    KeyEntry{0x04, "a", nullptr, false},
    KeyEntry{0x05, "b", nullptr, false},
    KeyEntry{0x06, "c", nullptr, false},
    KeyEntry{0x07, "d", nullptr, false},
    KeyEntry{0x08, "e", nullptr, false},
    KeyEntry{0x09, "f", nullptr, false},
    KeyEntry{0x0A, "g", nullptr, false},
    KeyEntry{0x0B, "h", nullptr, false},
    KeyEntry{0x0C, "i", nullptr, false},
    KeyEntry{0x0D, "j", nullptr, false},
    KeyEntry{0x0E, "k", nullptr, false},
    KeyEntry{0x0F, "l", nullptr, false},
    KeyEntry{0x10, "m", nullptr, false},
    KeyEntry{0x11, "n", nullptr, false},
    KeyEntry{0x12, "o", nullptr, false},
    KeyEntry{0x13, "p", nullptr, false},
    KeyEntry{0x14, "q", nullptr, false},
    KeyEntry{0x15, "r", nullptr, false},
    KeyEntry{0x16, "s", nullptr, false},
    KeyEntry{0x17, "t", nullptr, false},
    KeyEntry{0x18, "u", nullptr, false},
    KeyEntry{0x19, "v", nullptr, false},
    KeyEntry{0x1A, "w", nullptr, false},
    KeyEntry{0x1B, "x", nullptr, false},
    KeyEntry{0x1C, "y", nullptr, false},
    KeyEntry{0x1D, "z", nullptr, false},
    KeyEntry{0x1E, "1", nullptr, false},
    KeyEntry{0x1F, "2", nullptr, false},
    KeyEntry{0x20, "3", nullptr, false},
    KeyEntry{0x21, "4", nullptr, false},
    KeyEntry{0x22, "5", nullptr, false},
    KeyEntry{0x23, "6", nullptr, false},
    KeyEntry{0x24, "7", nullptr, false},
    KeyEntry{0x25, "8", nullptr, false},
    KeyEntry{0x26, "9", nullptr, false},
    KeyEntry{0x27, "0", nullptr, false},
    KeyEntry{0x28, "Return", "Eingabe", true},
    KeyEntry{0x29, "Escape", nullptr, true},
    KeyEntry{0x2A, "Backspace", "Rücktaste", true},
    KeyEntry{0x2B, "Tab", "Tabulator", true},
    KeyEntry{0x2C, "Space", "Leertaste", true},
    KeyEntry{0x2D, "-", nullptr, false},
    KeyEntry{0x2E, "=", nullptr, false},
    KeyEntry{0x2F, "[", nullptr, false},
    KeyEntry{0x30, "]", nullptr, false},
    KeyEntry{0x31, "\\", nullptr, false},
    KeyEntry{0x33, ";", nullptr, false},
    KeyEntry{0x34, "'", nullptr, false},
    KeyEntry{0x35, "`", nullptr, false},
    KeyEntry{0x36, ",", nullptr, false},
    KeyEntry{0x37, ".", nullptr, false},
    KeyEntry{0x38, "/", nullptr, false},
    KeyEntry{0x64, "<", nullptr, false},
    KeyEntry{0x39, "Caps Lock", "Feststelltaste", true},
    KeyEntry{0x3A, "F1", nullptr, true},
    KeyEntry{0x3B, "F2", nullptr, true},
    KeyEntry{0x3C, "F3", nullptr, true},
    KeyEntry{0x3D, "F4", nullptr, true},
    KeyEntry{0x3E, "F5", nullptr, true},
    KeyEntry{0x3F, "F6", nullptr, true},
    KeyEntry{0x40, "F7", nullptr, true},
    KeyEntry{0x41, "F8", nullptr, true},
    KeyEntry{0x42, "F9", nullptr, true},
    KeyEntry{0x43, "F10", nullptr, true},
    KeyEntry{0x44, "F11", nullptr, true},
    KeyEntry{0x45, "F12", nullptr, true},
    KeyEntry{0x46, "Print", "Druck", true},
    KeyEntry{0x47, "Scroll Lock", "Rollen", true},
    KeyEntry{0x48, "Pause", nullptr, true},
    KeyEntry{0x49, "Insert", "Einfügen", true},
    KeyEntry{0x4A, "Home", "Pos1", true},
    KeyEntry{0x4B, "Page Up", "Bild auf", true},
    KeyEntry{0x4C, "Delete", "Entfernen", true},
    KeyEntry{0x4D, "End", "Ende", true},
    KeyEntry{0x4E, "Page Down", "Bild ab", true},
    KeyEntry{0x4F, "Right", "Rechts", true},
    KeyEntry{0x50, "Left", "Links", true},
    KeyEntry{0x51, "Down", "Runter", true},
    KeyEntry{0x52, "Up", "Hoch", true},
    KeyEntry{0x68, "F13", nullptr, true},
    KeyEntry{0x69, "F14", nullptr, true},
    KeyEntry{0x6A, "F15", nullptr, true},
    KeyEntry{0x6B, "F16", nullptr, true},
    KeyEntry{0x6C, "F17", nullptr, true},
    KeyEntry{0x6D, "F18", nullptr, true},
    KeyEntry{0x6E, "F19", nullptr, true},
    KeyEntry{0x6F, "F20", nullptr, true},
    KeyEntry{0x70, "F21", nullptr, true},
    KeyEntry{0x71, "F22", nullptr, true},
    KeyEntry{0x72, "F23", nullptr, true},
    KeyEntry{0x73, "F24", nullptr, true},
}};

// Stored as plain bytes so that modifierPrefix can mask each one against a set directly. A
// modifier left out of this array would silently vanish from the prefix.
const std::array<std::uint8_t, 5> kModifierOrder = {{
    static_cast<std::uint8_t>(ModifierBit::Gui),
    static_cast<std::uint8_t>(ModifierBit::Control),
    static_cast<std::uint8_t>(ModifierBit::Alt),
    static_cast<std::uint8_t>(ModifierBit::AltGr),
    static_cast<std::uint8_t>(ModifierBit::Shift),
}};

// Decided by the preprocessor, so the answer is fixed for a build and cannot change while the
// program runs.
Platform currentPlatform() {
#if defined(_WIN32)
    return Platform::Windows;
#elif defined(__APPLE__)
    return Platform::MacOS;
#else
    // Other systems run on PC keyboards: Ctrl, Win, AltGr.
    return Platform::Windows;
#endif
}

// Shift (0x02) with the key a (0x04) gives 0x0204. The modifiers must already be ModifierBit
// values, since nothing is checked or converted here. Zero for both gives 0, the keycode that
// means no key.
Keycode makeKeycode(std::uint8_t modifiers, std::uint8_t usage) {
    return static_cast<Keycode>((static_cast<unsigned>(modifiers) << 8) | usage);
}

// Undoes the high half of makeKeycode: 0x0204 gives 0x02.
std::uint8_t modifiersOf(Keycode keycode) {
    return static_cast<std::uint8_t>((keycode >> 8) & 0xFFu);
}

// In a boot-keyboard report, bits 0 to 3 are the left Control, Shift, Alt and Gui keys and bits 4
// to 7 the right ones in the same order. Right Control with right Shift arrives as 0x30: its 0x10
// meets the mask 0x11 and its 0x20 meets 0x22, so the result is 0x01 | 0x02 = 0x03.
std::uint8_t modifiersFromReportByte(std::uint8_t reportModifiers) {
    std::uint8_t out = 0;
    // The mask joins left (0x01) and right (0x10), so either key or both together set the same
    // single bit.
    if (reportModifiers & 0x11u) {
        out |= static_cast<std::uint8_t>(ModifierBit::Control);
    }
    if (reportModifiers & 0x22u) {
        out |= static_cast<std::uint8_t>(ModifierBit::Shift);
    }
    // Alt is tested side by side rather than with a joint mask, because the right key (0x40) is
    // AltGr and must stay distinguishable from the left one.
    if (reportModifiers & 0x04u) {
        out |= static_cast<std::uint8_t>(ModifierBit::Alt);
    }
    if (reportModifiers & 0x40u) {
        out |= static_cast<std::uint8_t>(ModifierBit::AltGr);
    }
    // Right Gui (0x80) has no value of its own in ModifierBit and comes out as 0x08, like the left
    // one.
    if (reportModifiers & 0x88u) {
        out |= static_cast<std::uint8_t>(ModifierBit::Gui);
    }
    return out;
}

namespace {

// Scans from the start because the table is not sorted by usage: 0x64 stands between 0x38 and
// 0x39, which rules out a binary search. The pointer leads into the constant table and stays
// valid; a usage that is not listed, such as 0x32, gives nullptr.
const KeyEntry* findKey(std::uint8_t usage) {
    for (const KeyEntry& entry : kKeys) {
        if (entry.usage == usage) {
            return &entry;
        }
    }
    return nullptr;
}

// The null check has to come first, since a std::string must not be built from a null pointer.
// Escape has no German text and so reads the same in both languages.
std::string entryLabel(const KeyEntry& entry, Language language) {
    if (language == Language::German && entry.german != nullptr) {
        return entry.german;
    }
    return entry.english;
}

} // namespace

// An empty result means that the usage is not in the table. isAssignableUsage relies on this, so
// no entry may carry an empty English label.
std::string keyLabel(std::uint8_t usage, Language language) {
    const KeyEntry* entry = findKey(usage);
    return entry == nullptr ? std::string() : entryLabel(*entry, language);
}

// Also empty for keys listed by their US character, which another keyboard layout may print
// differently: 0x28 gives "Return" in English, 0x04 gives nothing.
std::string namedKeyLabel(std::uint8_t usage, Language language) {
    const KeyEntry* entry = findKey(usage);
    return (entry == nullptr || !entry->named) ? std::string() : entryLabel(*entry, language);
}

// Expects one modifier, not a set: a combined value such as 0x03 matches no case and gives an
// empty string.
std::string modifierLabel(ModifierBit bit, Platform platform, Language language) {
    if (platform == Platform::MacOS) {
        switch (bit) {
        case ModifierBit::Control: return "control";
        case ModifierBit::Shift: return "shift";
        case ModifierBit::Alt: return "option links";
        case ModifierBit::Gui: return "command";
        case ModifierBit::AltGr: return "option rechts";
        }
        return "";
    }
    switch (bit) {
    case ModifierBit::Control: return text(Text::ModifierControl, language);
    case ModifierBit::Shift: return text(Text::ModifierShift, language);
    case ModifierBit::Alt: return text(Text::ModifierAlt, language);
    case ModifierBit::Gui: return text(Text::ModifierGui, language);
    case ModifierBit::AltGr: return text(Text::ModifierAltGr, language);
    }
    return "";
}

// Ends with the separator so that a key label can be appended directly: 0x03 on macOS gives
// "control + shift + ". An empty set gives an empty string, and bits outside kModifierOrder are
// ignored.
std::string modifierPrefix(std::uint8_t modifiers, Platform platform, Language language) {
    std::string prefix;
    for (const std::uint8_t bit : kModifierOrder) {
        if ((modifiers & bit) == 0) {
            continue;
        }
        const std::string label = modifierLabel(static_cast<ModifierBit>(bit), platform, language);
        // Skipping an empty label also skips its separator, which would otherwise stand alone in
        // the prefix.
        if (!label.empty()) {
            prefix += label;
            prefix += " + ";
        }
    }
    return prefix;
}

} // namespace zelvo
