#include "windows_scancodes.h"

namespace zelvo {

// Scan code set 1 make codes of the character block and the HID usage at the same key position.
const std::array<ScanCodeEntry, 48> kEntries = {{
    ScanCodeEntry{0x29, 0x35},  // grave accent / tilde
    ScanCodeEntry{0x02, 0x1E},  // 1
    ScanCodeEntry{0x03, 0x1F},  // 2
    ScanCodeEntry{0x04, 0x20},  // 3
    ScanCodeEntry{0x05, 0x21},  // 4
    ScanCodeEntry{0x06, 0x22},  // 5
    ScanCodeEntry{0x07, 0x23},  // 6
    ScanCodeEntry{0x08, 0x24},  // 7
    ScanCodeEntry{0x09, 0x25},  // 8
    ScanCodeEntry{0x0A, 0x26},  // 9
    ScanCodeEntry{0x0B, 0x27},  // 0
    ScanCodeEntry{0x0C, 0x2D},  // minus
    ScanCodeEntry{0x0D, 0x2E},  // equals
    ScanCodeEntry{0x10, 0x14},  // Q
    ScanCodeEntry{0x11, 0x1A},  // W
    ScanCodeEntry{0x12, 0x08},  // E
    ScanCodeEntry{0x13, 0x15},  // R
    ScanCodeEntry{0x14, 0x17},  // T
    ScanCodeEntry{0x15, 0x1C},  // Y
    ScanCodeEntry{0x16, 0x18},  // U
    ScanCodeEntry{0x17, 0x0C},  // I
    ScanCodeEntry{0x18, 0x12},  // O
    ScanCodeEntry{0x19, 0x13},  // P
    ScanCodeEntry{0x1A, 0x2F},  // left bracket
    ScanCodeEntry{0x1B, 0x30},  // right bracket
    ScanCodeEntry{0x1E, 0x04},  // A
    ScanCodeEntry{0x1F, 0x16},  // S
    ScanCodeEntry{0x20, 0x07},  // D
    ScanCodeEntry{0x21, 0x09},  // F
    ScanCodeEntry{0x22, 0x0A},  // G
    ScanCodeEntry{0x23, 0x0B},  // H
    ScanCodeEntry{0x24, 0x0D},  // J
    ScanCodeEntry{0x25, 0x0E},  // K
    ScanCodeEntry{0x26, 0x0F},  // L
    ScanCodeEntry{0x27, 0x33},  // semicolon
    ScanCodeEntry{0x28, 0x34},  // apostrophe
    ScanCodeEntry{0x2B, 0x31},  // backslash (usage 0x31, not the non-US 0x32)
    ScanCodeEntry{0x56, 0x64},  // non-US backslash (the extra key left of Z on ISO keyboards)
    ScanCodeEntry{0x2C, 0x1D},  // Z
    ScanCodeEntry{0x2D, 0x1B},  // X
    ScanCodeEntry{0x2E, 0x06},  // C
    ScanCodeEntry{0x2F, 0x19},  // V
    ScanCodeEntry{0x30, 0x05},  // B
    ScanCodeEntry{0x31, 0x11},  // N
    ScanCodeEntry{0x32, 0x10},  // M
    ScanCodeEntry{0x33, 0x36},  // comma
    ScanCodeEntry{0x34, 0x37},  // period
    ScanCodeEntry{0x35, 0x38},  // slash
}};

std::uint8_t hidUsageForScanCode(std::uint32_t scanCode, bool extended) {
    if (extended) {
        return 0;  // no key with the E0 prefix is translated by scan code
    }
    for (const ScanCodeEntry& entry : kEntries) {
        if (entry.scanCode == scanCode) {
            return static_cast<std::uint8_t>(entry.usage & 0xFFu);
        }
    }
    return 0;
}

std::uint32_t scanCodeForHidUsage(std::uint8_t usage) {
    for (const ScanCodeEntry& entry : kEntries) {
        if ((entry.usage & 0xFFu) == usage) {
            return entry.scanCode;
        }
    }
    return 0;
}

std::uint8_t hidUsageForNativeKey(std::int64_t /*rawKeyCode*/, std::int64_t rawKeyFlags) {
    const auto flags = static_cast<std::uint64_t>(rawKeyFlags);
    const auto scanCode = static_cast<std::uint32_t>((flags >> 16) & 0xFFu);
    const bool extended = ((flags >> 24) & 0x1u) != 0;
    return hidUsageForScanCode(scanCode, extended);
}

namespace {

struct VirtualKeyUsage {
    std::uint16_t virtualKey;
    std::uint8_t usage;
};

// The single virtual keys of the map; the ranges (digits, letters, function keys) are handled in code.
constexpr VirtualKeyUsage kVirtualKeys[] = {
    {0x08, 0x2A},  // VK_BACK
    {0x09, 0x2B},  // VK_TAB
    {0x0D, 0x28},  // VK_RETURN
    {0x13, 0x48},  // VK_PAUSE
    {0x14, 0x39},  // VK_CAPITAL
    {0x1B, 0x29},  // VK_ESCAPE
    {0x20, 0x2C},  // VK_SPACE
    {0x21, 0x4B},  // VK_PRIOR
    {0x22, 0x4E},  // VK_NEXT
    {0x23, 0x4D},  // VK_END
    {0x24, 0x4A},  // VK_HOME
    {0x25, 0x50},  // VK_LEFT
    {0x26, 0x52},  // VK_UP
    {0x27, 0x4F},  // VK_RIGHT
    {0x28, 0x51},  // VK_DOWN
    {0x2C, 0x46},  // VK_SNAPSHOT
    {0x2D, 0x49},  // VK_INSERT
    {0x2E, 0x4C},  // VK_DELETE
    {0x30, 0x27},  // digit 0
    {0x91, 0x47},  // VK_SCROLL
    {0xBA, 0x33},  // VK_OEM_1
    {0xBB, 0x2E},  // VK_OEM_PLUS
    {0xBC, 0x36},  // VK_OEM_COMMA
    {0xBD, 0x2D},  // VK_OEM_MINUS
    {0xBE, 0x37},  // VK_OEM_PERIOD
    {0xBF, 0x38},  // VK_OEM_2
    {0xC0, 0x35},  // VK_OEM_3
    {0xDB, 0x2F},  // VK_OEM_4
    {0xDC, 0x31},  // VK_OEM_5
    {0xDD, 0x30},  // VK_OEM_6
    {0xDE, 0x34},  // VK_OEM_7
};

} // namespace

std::uint8_t usageForVirtualKey(std::uint16_t virtualKey) {
    if (virtualKey >= 0x31 && virtualKey <= 0x39) {  // digits 1-9
        return static_cast<std::uint8_t>(virtualKey - 0x13);
    }
    if (virtualKey >= 0x41 && virtualKey <= 0x5A) {  // letters A-Z
        return static_cast<std::uint8_t>(virtualKey - 0x3D);
    }
    if (virtualKey >= 0x70 && virtualKey <= 0x7B) {  // VK_F1-VK_F12
        return static_cast<std::uint8_t>(virtualKey - 0x36);
    }
    if (virtualKey >= 0x7C && virtualKey <= 0x87) {  // VK_F13-VK_F24
        return static_cast<std::uint8_t>(virtualKey - 0x14);
    }
    for (const VirtualKeyUsage& entry : kVirtualKeys) {
        if (entry.virtualKey == virtualKey) {
            return entry.usage;
        }
    }
    return 0;
}

std::uint8_t modifierBitForVirtualKey(std::uint16_t virtualKey, bool extended, std::uint16_t makeCode) {
    switch (virtualKey) {
    case 0x10: return makeCode == 0x36 ? 0x20 : 0x02;  // VK_SHIFT: right Shift has make code 0x36
    case 0x11: return extended ? 0x10 : 0x01;          // VK_CONTROL
    case 0x12: return extended ? 0x40 : 0x04;          // VK_MENU
    case 0x5B: return 0x08;                            // VK_LWIN
    case 0x5C: return 0x80;                            // VK_RWIN
    case 0xA0: return 0x02;                            // VK_LSHIFT
    case 0xA1: return 0x20;                            // VK_RSHIFT
    case 0xA2: return 0x01;                            // VK_LCONTROL
    case 0xA3: return 0x10;                            // VK_RCONTROL
    case 0xA4: return 0x04;                            // VK_LMENU
    case 0xA5: return 0x40;                            // VK_RMENU
    default: return 0;
    }
}

std::optional<std::vector<std::uint8_t>> keyReportForRawKey(std::uint16_t makeCode, std::uint16_t flags,
                                                            std::uint16_t virtualKey, std::uint8_t& heldModifiers) {
    constexpr std::uint16_t kKeyBreak = 0x01;  // RI_KEY_BREAK
    constexpr std::uint16_t kKeyE0 = 0x02;     // RI_KEY_E0; the E1 prefix (Pause) is not looked at
    constexpr std::size_t kReportSize = 8;
    const bool released = (flags & kKeyBreak) != 0;
    const bool extended = (flags & kKeyE0) != 0;

    const std::uint8_t bit = modifierBitForVirtualKey(virtualKey, extended, makeCode);
    if (bit != 0) {
        heldModifiers = static_cast<std::uint8_t>(released ? (heldModifiers & ~bit) : (heldModifiers | bit));
        return std::nullopt;
    }
    if (released) {
        return std::nullopt;
    }
    std::uint8_t usage = hidUsageForScanCode(makeCode, extended);
    if (usage == 0) {
        usage = usageForVirtualKey(virtualKey);
    }
    if (usage == 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> report(kReportSize, 0);
    report[0] = heldModifiers;
    report[2] = usage;
    return report;
}

} // namespace zelvo
