#pragma once

#include "hid_backend.h"

#include <cstdint>
#include <optional>

// Turning the key events of an input event node into boot-keyboard reports.
namespace zelvo {

// HID usage (keyboard page) of an evdev key code; 0 when the key cannot be assigned to a pedal.
std::uint8_t hidUsageForEvdevKey(std::uint16_t code);
// Bit of the boot-report modifier byte for an evdev modifier key code; 0 for every other key.
std::uint8_t modifierBitForEvdevKey(std::uint16_t code);

// The modifier keys currently held on one keyboard, fed with that keyboard's EV_KEY events.
class EvdevKeyboardState {
public:
    // A report for a press or auto-repeat of a key with a usage, carrying the modifiers held; nothing for
    // releases and modifier keys, which only update the held set.
    std::optional<KeyReport> onKey(std::uint16_t code, std::int32_t value);
    std::uint8_t modifiers() const { return modifiers_; }
    // After the kernel dropped events (SYN_DROPPED), the held set as the node reports it now.
    void resynchronise(std::uint8_t heldModifiers) { modifiers_ = heldModifiers; }

private:
    std::uint8_t modifiers_ = 0;
};

} // namespace zelvo
