// Scan code set 1 <-> HID usage (kEntries), raw key flags, virtual-key and modifier maps.
// Expected values are transcribed from the key tables and their known edge cases.
#include "windows_scancodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace zelvo {
namespace {

struct Pair {
    std::uint32_t scanCode;
    std::uint32_t usage;
};

// kEntries table, in table order.
const std::vector<Pair>& expectedEntries() {
    static const std::vector<Pair> rows = {
        {0x29, 0x35},  // 1 grave accent / tilde
        {0x02, 0x1E},  // 2 1
        {0x03, 0x1F},  // 3 2
        {0x04, 0x20},  // 4 3
        {0x05, 0x21},  // 5 4
        {0x06, 0x22},  // 6 5
        {0x07, 0x23},  // 7 6
        {0x08, 0x24},  // 8 7
        {0x09, 0x25},  // 9 8
        {0x0A, 0x26},  // 10 9
        {0x0B, 0x27},  // 11 0
        {0x0C, 0x2D},  // 12 minus
        {0x0D, 0x2E},  // 13 equals
        {0x10, 0x14},  // 14 Q
        {0x11, 0x1A},  // 15 W
        {0x12, 0x08},  // 16 E
        {0x13, 0x15},  // 17 R
        {0x14, 0x17},  // 18 T
        {0x15, 0x1C},  // 19 Y
        {0x16, 0x18},  // 20 U
        {0x17, 0x0C},  // 21 I
        {0x18, 0x12},  // 22 O
        {0x19, 0x13},  // 23 P
        {0x1A, 0x2F},  // 24 left bracket
        {0x1B, 0x30},  // 25 right bracket
        {0x1E, 0x04},  // 26 A
        {0x1F, 0x16},  // 27 S
        {0x20, 0x07},  // 28 D
        {0x21, 0x09},  // 29 F
        {0x22, 0x0A},  // 30 G
        {0x23, 0x0B},  // 31 H
        {0x24, 0x0D},  // 32 J
        {0x25, 0x0E},  // 33 K
        {0x26, 0x0F},  // 34 L
        {0x27, 0x33},  // 35 semicolon
        {0x28, 0x34},  // 36 apostrophe
        {0x2B, 0x31},  // 37 backslash (usage 0x31, not the non-US 0x32)
        {0x56, 0x64},  // 38 non-US backslash (the extra key left of Z on ISO keyboards)
        {0x2C, 0x1D},  // 39 Z
        {0x2D, 0x1B},  // 40 X
        {0x2E, 0x06},  // 41 C
        {0x2F, 0x19},  // 42 V
        {0x30, 0x05},  // 43 B
        {0x31, 0x11},  // 44 N
        {0x32, 0x10},  // 45 M
        {0x33, 0x36},  // 46 comma
        {0x34, 0x37},  // 47 period
        {0x35, 0x38},  // 48 slash
    };
    return rows;
}

TEST(ScanCodeTable, MatchesTheKeyTableInOrder) {
    const std::vector<Pair>& expected = expectedEntries();
    ASSERT_EQ(expected.size(), 48u);
    ASSERT_EQ(kEntries.size(), expected.size());
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        EXPECT_EQ(kEntries[i].scanCode, expected[i].scanCode) << "row " << i + 1;
        EXPECT_EQ(kEntries[i].usage, expected[i].usage) << "row " << i + 1;
    }
}

TEST(ScanCodeTable, ScanCodesAndUsagesAreUnique) {
    std::set<std::uint32_t> scans;
    std::set<std::uint32_t> usages;
    for (const ScanCodeEntry& e : kEntries) {
        EXPECT_TRUE(scans.insert(e.scanCode).second) << e.scanCode;
        EXPECT_TRUE(usages.insert(e.usage).second) << e.usage;
    }
}

TEST(ScanCodeTable, BothDirectionsForEveryCode) {
    // Every scan code 0..0x1FF and every usage 0..255: table hit or 0.
    for (std::uint32_t scan = 0; scan < 0x200; ++scan) {
        std::uint8_t want = 0;
        for (const Pair& p : expectedEntries()) {
            if (p.scanCode == scan) {
                want = static_cast<std::uint8_t>(p.usage);
            }
        }
        EXPECT_EQ(hidUsageForScanCode(scan, false), want) << scan;
        EXPECT_EQ(hidUsageForScanCode(scan, true), 0) << "extended " << scan;
    }
    for (int usage = 0; usage < 256; ++usage) {
        std::uint32_t want = 0;
        for (const Pair& p : expectedEntries()) {
            if (p.usage == static_cast<std::uint32_t>(usage)) {
                want = p.scanCode;
            }
        }
        EXPECT_EQ(scanCodeForHidUsage(static_cast<std::uint8_t>(usage)), want) << usage;
    }
    // Full 32-bit comparison: a value with higher bits set is not the same scan code.
    EXPECT_EQ(hidUsageForScanCode(0x110, false), 0);
    EXPECT_EQ(hidUsageForScanCode(0x10010, false), 0);
}

TEST(ScanCodeTable, KnownEdgeCases) {
    EXPECT_EQ(hidUsageForScanCode(0x10, false), 0x14);  // Q position
    EXPECT_EQ(hidUsageForScanCode(0x10, true), 0);
    EXPECT_EQ(hidUsageForScanCode(0x2B, false), 0x31);
    EXPECT_EQ(hidUsageForScanCode(0x56, false), 0x64);
    EXPECT_EQ(scanCodeForHidUsage(0x32), 0u);  // non-US hash has no scan code
    // Extended keys (E0 prefix): arrows 0x48/0x4B/0x4D/0x50, Insert 0x52, Delete 0x53, Home 0x47, End 0x4F,
    // Page Up 0x49, Page Down 0x51, right Control 0x1D, right Alt 0x38, keypad Enter 0x1C, keypad Divide 0x35.
    for (const std::uint32_t scan : {0x48u, 0x4Bu, 0x4Du, 0x50u, 0x52u, 0x53u, 0x47u, 0x4Fu, 0x49u, 0x51u, 0x1Du,
                                     0x38u, 0x1Cu, 0x35u}) {
        EXPECT_EQ(hidUsageForScanCode(scan, true), 0) << scan;
    }
    // Keys without an entry: Escape 0x01, Backspace 0x0E, Tab 0x0F, Enter 0x1C, left Control 0x1D, left Shift 0x2A,
    // right Shift 0x36, left Alt 0x38, Space 0x39, Caps Lock 0x3A, F1 0x3B, F12 0x58.
    for (const std::uint32_t scan : {0x01u, 0x0Eu, 0x0Fu, 0x1Cu, 0x1Du, 0x2Au, 0x36u, 0x38u, 0x39u, 0x3Au, 0x3Bu,
                                     0x58u}) {
        EXPECT_EQ(hidUsageForScanCode(scan, false), 0) << scan;
    }
}

std::int64_t flagsFor(std::uint32_t scanCode, bool extended) {
    // lParam layout: repeat count in bits 0-15, scan code in 16-23, extended flag in bit 24.
    return static_cast<std::int64_t>(1u | (scanCode << 16) | (extended ? (1u << 24) : 0u));
}

TEST(NativeKey, RawFlagsCarryScanCodeAndExtendedBit) {
    EXPECT_EQ(hidUsageForNativeKey(0, flagsFor(0x1E, false)), 0x04);  // edge case: A
    EXPECT_EQ(hidUsageForNativeKey(0, flagsFor(0x1E, true)), 0);      // same with bit 24 set
    EXPECT_EQ(hidUsageForNativeKey(12345, flagsFor(0x10, false)), 0x14);  // raw key code ignored
    EXPECT_EQ(hidUsageForNativeKey(-1, flagsFor(0x56, false)), 0x64);
    // Other bits (previous state 30, transition 31, context 29, repeat count) do not matter.
    const std::int64_t noisy = flagsFor(0x2C, false) | (std::int64_t{1} << 29) | (std::int64_t{1} << 30) |
                               (std::int64_t{1} << 31) | 0xFFFF | (std::int64_t{0x7F} << 32);
    EXPECT_EQ(hidUsageForNativeKey(0, noisy), 0x1D);  // Z
    EXPECT_EQ(hidUsageForNativeKey(0, -1), 0);         // all bits: scan 0xFF, extended
    EXPECT_EQ(hidUsageForNativeKey(0, 0), 0);
    for (const Pair& p : expectedEntries()) {
        EXPECT_EQ(hidUsageForNativeKey(0, flagsFor(p.scanCode, false)), p.usage) << p.scanCode;
    }
}

struct VirtualKeyCase {
    std::uint16_t virtualKey;
    std::uint8_t usage;
};

TEST(VirtualKey, Table) {
    // virtual-key map; ranges expanded.
    std::vector<VirtualKeyCase> table = {
        {0x08, 0x2A}, {0x09, 0x2B}, {0x0D, 0x28}, {0x13, 0x48}, {0x14, 0x39}, {0x1B, 0x29}, {0x20, 0x2C},
        {0x21, 0x4B}, {0x22, 0x4E}, {0x23, 0x4D}, {0x24, 0x4A}, {0x25, 0x50}, {0x26, 0x52}, {0x27, 0x4F},
        {0x28, 0x51}, {0x2C, 0x46}, {0x2D, 0x49}, {0x2E, 0x4C}, {0x30, 0x27}, {0x91, 0x47}, {0xBA, 0x33},
        {0xBB, 0x2E}, {0xBC, 0x36}, {0xBD, 0x2D}, {0xBE, 0x37}, {0xBF, 0x38}, {0xC0, 0x35}, {0xDB, 0x2F},
        {0xDC, 0x31}, {0xDD, 0x30}, {0xDE, 0x34},
    };
    for (std::uint16_t vk = 0x31; vk <= 0x39; ++vk) {
        table.push_back({vk, static_cast<std::uint8_t>(0x1E + (vk - 0x31))});  // digits 1-9
    }
    for (std::uint16_t vk = 0x41; vk <= 0x5A; ++vk) {
        table.push_back({vk, static_cast<std::uint8_t>(0x04 + (vk - 0x41))});  // letters A-Z
    }
    for (std::uint16_t vk = 0x70; vk <= 0x7B; ++vk) {
        table.push_back({vk, static_cast<std::uint8_t>(0x3A + (vk - 0x70))});  // F1-F12
    }
    for (std::uint16_t vk = 0x7C; vk <= 0x87; ++vk) {
        table.push_back({vk, static_cast<std::uint8_t>(0x68 + (vk - 0x7C))});  // F13-F24
    }
    ASSERT_EQ(table.size(), 31u + 9u + 26u + 12u + 12u);
    for (std::uint32_t vk = 0; vk <= 0xFFFF; ++vk) {
        std::uint8_t want = 0;
        for (const VirtualKeyCase& c : table) {
            if (c.virtualKey == vk) {
                want = c.usage;
            }
        }
        ASSERT_EQ(usageForVirtualKey(static_cast<std::uint16_t>(vk)), want) << "virtual key " << vk;
    }
}

TEST(VirtualKey, KnownEdgeCases) {
    EXPECT_EQ(usageForVirtualKey(0x41), 0x04);  // 'A'
    EXPECT_EQ(usageForVirtualKey(0x5A), 0x1D);  // 'Z'
    EXPECT_EQ(usageForVirtualKey(0x30), 0x27);  // '0'
    EXPECT_EQ(usageForVirtualKey(0x31), 0x1E);  // '1'
    EXPECT_EQ(usageForVirtualKey(0x70), 0x3A);  // VK_F1
    EXPECT_EQ(usageForVirtualKey(0x87), 0x73);  // VK_F24
    // Not mapped: VK_NUMPAD0..VK_DIVIDE (0x60-0x6F), VK_NUMLOCK 0x90, VK_OEM_102 0xE2, VK_APPS 0x5D, modifiers.
    for (std::uint16_t vk = 0x60; vk <= 0x6F; ++vk) {
        EXPECT_EQ(usageForVirtualKey(vk), 0) << vk;
    }
    for (const std::uint16_t vk : {0x90, 0xE2, 0x5D, 0x10, 0x11, 0x12, 0x5B, 0x5C, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4,
                                   0xA5, 0x00, 0xFF}) {
        EXPECT_EQ(usageForVirtualKey(vk), 0) << vk;
    }
    // With Num Lock off the keypad sends navigation codes, which are mapped.
    EXPECT_EQ(usageForVirtualKey(0x24), 0x4A);  // VK_HOME
}

struct ModifierCase {
    const char* name;
    std::uint16_t virtualKey;
    bool extended;
    std::uint16_t makeCode;
    std::uint8_t expected;
};

TEST(ModifierVirtualKey, Table) {
    const ModifierCase cases[] = {
        {"VK_SHIFT left (make 0x2A)", 0x10, false, 0x2A, 0x02},
        {"VK_SHIFT right (make 0x36)", 0x10, false, 0x36, 0x20},
        {"VK_SHIFT make 0x36 with extended flag", 0x10, true, 0x36, 0x20},
        {"VK_SHIFT extended flag alone does not make it right", 0x10, true, 0x2A, 0x02},
        {"VK_CONTROL left", 0x11, false, 0x1D, 0x01},
        {"VK_CONTROL right (extended)", 0x11, true, 0x1D, 0x10},
        {"VK_MENU left", 0x12, false, 0x38, 0x04},
        {"VK_MENU right (extended)", 0x12, true, 0x38, 0x40},
        {"VK_LWIN", 0x5B, true, 0x5B, 0x08},
        {"VK_RWIN", 0x5C, true, 0x5C, 0x80},
        {"VK_RWIN not extended", 0x5C, false, 0, 0x80},
        {"VK_LSHIFT", 0xA0, false, 0, 0x02},
        {"VK_RSHIFT", 0xA1, false, 0, 0x20},
        {"VK_LCONTROL", 0xA2, true, 0, 0x01},
        {"VK_RCONTROL", 0xA3, false, 0, 0x10},
        {"VK_LMENU", 0xA4, true, 0, 0x04},
        {"VK_RMENU", 0xA5, false, 0, 0x40},
        {"VK_CAPITAL is not a modifier", 0x14, false, 0x3A, 0x00},
        {"VK_APPS is not a modifier", 0x5D, true, 0x5D, 0x00},
        {"'A' is not a modifier", 0x41, false, 0x1E, 0x00},
    };
    for (const ModifierCase& c : cases) {
        EXPECT_EQ(modifierBitForVirtualKey(c.virtualKey, c.extended, c.makeCode), c.expected) << c.name;
    }
    // Only the eleven codes of the table give a bit.
    const std::set<std::uint16_t> modifiers = {0x10, 0x11, 0x12, 0x5B, 0x5C, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    for (std::uint32_t vk = 0; vk <= 0xFFFF; ++vk) {
        if (modifiers.count(static_cast<std::uint16_t>(vk)) == 0) {
            ASSERT_EQ(modifierBitForVirtualKey(static_cast<std::uint16_t>(vk), true, 0x36), 0) << vk;
        }
    }
}

} // namespace
} // namespace zelvo
