#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Translation between Windows key codes (scan code set 1, virtual-key codes) and HID usages.
// Pure tables and functions: they build and are tested on every platform.
namespace zelvo {

struct ScanCodeEntry {
    std::uint32_t scanCode;  // set 1 make code without prefix
    std::uint32_t usage;     // HID usage, low byte used
};

extern const std::array<ScanCodeEntry, 48> kEntries;

std::uint8_t hidUsageForScanCode(std::uint32_t scanCode, bool extended);
std::uint32_t scanCodeForHidUsage(std::uint8_t usage);
// rawKeyFlags are laid out like the lParam of a Windows key message: bits 16-23 scan code, bit 24 extended.
std::uint8_t hidUsageForNativeKey(std::int64_t rawKeyCode, std::int64_t rawKeyFlags);
std::uint8_t usageForVirtualKey(std::uint16_t virtualKey);
std::uint8_t modifierBitForVirtualKey(std::uint16_t virtualKey, bool extended, std::uint16_t makeCode);

// One raw keyboard event (make code, RI_KEY_* flags, virtual key) of a listened device. A modifier key only
// updates `heldModifiers`, that device's boot-report modifier byte; a press of a key with a usage gives the
// 8-byte boot report with the modifiers held; releases and keys without a usage give nothing.
std::optional<std::vector<std::uint8_t>> keyReportForRawKey(std::uint16_t makeCode, std::uint16_t flags,
                                                            std::uint16_t virtualKey, std::uint8_t& heldModifiers);

} // namespace zelvo
