#pragma once

#include "localization.h"

#include <array>
#include <cstdint>
#include <string>

namespace zelvo {

// High byte: modifier set (ModifierBit values), low byte: HID usage on the keyboard page. 0 = no key.
using Keycode = std::uint16_t;

enum class ModifierBit : std::uint8_t { Control = 0x01, Shift = 0x02, Alt = 0x04, Gui = 0x08, AltGr = 0x40 };

enum class Platform : std::uint8_t { MacOS = 0, Windows = 1 };

struct KeyEntry {
    std::uint8_t usage;
    const char* english;
    const char* german;  // nullptr: the English label serves both languages
    bool named;          // a key name (Return, F1 ...) rather than the US character on the key
};

extern const std::array<KeyEntry, 91> kKeys;

// Order of the modifier check boxes and of the modifier prefix: Gui, Control, Alt, AltGr, Shift.
extern const std::array<std::uint8_t, 5> kModifierOrder;

Platform currentPlatform();

Keycode makeKeycode(std::uint8_t modifiers, std::uint8_t usage);
std::uint8_t modifiersOf(Keycode keycode);
std::uint8_t modifiersFromReportByte(std::uint8_t reportModifiers);

std::string keyLabel(std::uint8_t usage, Language language);
std::string namedKeyLabel(std::uint8_t usage, Language language);
std::string modifierLabel(ModifierBit bit, Platform platform, Language language);
std::string modifierPrefix(std::uint8_t modifiers, Platform platform, Language language);

} // namespace zelvo
