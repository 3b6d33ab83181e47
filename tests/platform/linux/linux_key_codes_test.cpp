// From evdev key events to boot-keyboard reports.
#include "key_catalog.h"
#include "linux_key_codes.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <set>

namespace zelvo {
namespace {

// Checks the way from evdev key events to boot-keyboard reports: two stateless lookups, from key
// code to HID usage and to modifier bit, and EvdevKeyboardState, which takes one event per onKey
// call. Modifier events change only the held modifiers; a press or repeat of a key that has a
// usage returns a report carrying them. State lasts from call to call, so the order of events in a
// test matters. Both lookup tests share this struct, and in the modifier test `usage` holds the
// expected bit. A lookup result of 0 means that the code has none.
struct KeyUsageCase {
    const char* name;
    std::uint16_t code;
    std::uint8_t usage;
};

TEST(HidUsageForEvdevKey, MapsTheAssignableKeys) {
    // Codes from <linux/input-event-codes.h>; usages from the HID Usage Tables, Keyboard/Keypad page (0x07).
    const KeyUsageCase cases[] = {
        {"A", KEY_A, 0x04},
        {"Z", KEY_Z, 0x1D},
        {"Y (next to T on a US keyboard)", KEY_Y, 0x1C},
        {"1", KEY_1, 0x1E},
        {"0", KEY_0, 0x27},
        {"minus", KEY_MINUS, 0x2D},
        {"grave", KEY_GRAVE, 0x35},
        {"backslash", KEY_BACKSLASH, 0x31},
        {"ISO key left of Z", KEY_102ND, 0x64},
        {"Enter", KEY_ENTER, 0x28},
        {"Escape", KEY_ESC, 0x29},
        {"Backspace", KEY_BACKSPACE, 0x2A},
        {"Tab", KEY_TAB, 0x2B},
        {"Space", KEY_SPACE, 0x2C},
        {"Caps Lock", KEY_CAPSLOCK, 0x39},
        {"F1", KEY_F1, 0x3A},
        {"F10", KEY_F10, 0x43},
        {"F11 (not contiguous with F10 in evdev)", KEY_F11, 0x44},
        {"F12", KEY_F12, 0x45},
        {"F13", KEY_F13, 0x68},
        {"F24", KEY_F24, 0x73},
        {"Print", KEY_SYSRQ, 0x46},
        {"Scroll Lock", KEY_SCROLLLOCK, 0x47},
        {"Pause", KEY_PAUSE, 0x48},
        {"Insert", KEY_INSERT, 0x49},
        {"Home", KEY_HOME, 0x4A},
        {"Page Up", KEY_PAGEUP, 0x4B},
        {"Delete", KEY_DELETE, 0x4C},
        {"End", KEY_END, 0x4D},
        {"Page Down", KEY_PAGEDOWN, 0x4E},
        {"Right", KEY_RIGHT, 0x4F},
        {"Left", KEY_LEFT, 0x50},
        {"Down", KEY_DOWN, 0x51},
        {"Up", KEY_UP, 0x52},
        {"keypad 1 is not assignable", KEY_KP1, 0x00},
        {"Num Lock is not assignable", KEY_NUMLOCK, 0x00},
        {"Mute is not assignable", KEY_MUTE, 0x00},
        {"a modifier has no usage", KEY_LEFTSHIFT, 0x00},
        {"code beyond the keyboard", BTN_LEFT, 0x00},
    };
    for (const KeyUsageCase& c : cases) {
        EXPECT_EQ(hidUsageForEvdevKey(c.code), c.usage) << c.name;
    }
}

TEST(HidUsageForEvdevKey, EveryKeyOfTheCatalogueCanBeRecognised) {
    // Collects the usages that any evdev code can yield. Codes without a usage all fall together
    // in the entry 0.
    std::set<std::uint8_t> reachable;
    for (std::uint16_t code = 0; code <= KEY_MAX; ++code) {
        reachable.insert(hidUsageForEvdevKey(code));
    }
    // Guards against a catalogue key that could be assigned but never recognised when pressed: a
    // new entry in kKeys needs a matching evdev code.
    for (const KeyEntry& key : kKeys) {
        // Without the int cast the 8-bit usage would be printed as a character instead of a hex
        // number.
        EXPECT_EQ(reachable.count(key.usage), 1u) << "no evdev key gives usage 0x" << std::hex << int(key.usage)
                                                 << " (" << key.english << ")";
    }
}

TEST(ModifierBitForEvdevKey, FollowsTheBootReportModifierByte) {
    // Bit order of the boot-keyboard modifier byte (HID 1.11, Appendix B.1).
    const KeyUsageCase cases[] = {
        {"left Control", KEY_LEFTCTRL, 0x01},  {"left Shift", KEY_LEFTSHIFT, 0x02},
        {"left Alt", KEY_LEFTALT, 0x04},       {"left Meta", KEY_LEFTMETA, 0x08},
        {"right Control", KEY_RIGHTCTRL, 0x10}, {"right Shift", KEY_RIGHTSHIFT, 0x20},
        {"right Alt", KEY_RIGHTALT, 0x40},     {"right Meta", KEY_RIGHTMETA, 0x80},
        {"A is no modifier", KEY_A, 0x00},     {"Caps Lock is no modifier", KEY_CAPSLOCK, 0x00},
    };
    for (const KeyUsageCase& c : cases) {
        EXPECT_EQ(modifierBitForEvdevKey(c.code), c.usage) << c.name;
    }
}

// The values the kernel puts into an EV_KEY event.
constexpr std::int32_t kRelease = 0;
constexpr std::int32_t kPress = 1;
constexpr std::int32_t kRepeat = 2;

TEST(EvdevKeyboardState, ShiftAGivesExactlyOneReport) {
    EvdevKeyboardState keyboard;
    EXPECT_EQ(keyboard.onKey(KEY_LEFTSHIFT, kPress), std::nullopt);
    EXPECT_EQ(keyboard.modifiers(), 0x02);
    // Byte 0 holds the modifiers, byte 1 is reserved and stays 0, and the key's usage goes into
    // the first of the six key slots.
    EXPECT_EQ(keyboard.onKey(KEY_A, kPress), (KeyReport{0x02, 0, 0x04, 0, 0, 0, 0, 0}));
    EXPECT_EQ(keyboard.onKey(KEY_A, kRelease), std::nullopt);
    // Letting go of a modifier gives no report either; its effect shows only in modifiers() and in
    // later reports.
    EXPECT_EQ(keyboard.onKey(KEY_LEFTSHIFT, kRelease), std::nullopt);
    EXPECT_EQ(keyboard.modifiers(), 0x00);
}

TEST(EvdevKeyboardState, ModifiersAccumulateKeepTheirSideAndClearOneByOne) {
    EvdevKeyboardState keyboard;
    keyboard.onKey(KEY_RIGHTCTRL, kPress);
    keyboard.onKey(KEY_RIGHTALT, kPress);
    keyboard.onKey(KEY_LEFTMETA, kPress);
    // Right Control 0x10, right Alt 0x40 and left Meta 0x08 add up to 0x58.
    EXPECT_EQ(keyboard.onKey(KEY_F5, kPress), (KeyReport{0x58, 0, 0x3E, 0, 0, 0, 0, 0}));
    keyboard.onKey(KEY_RIGHTALT, kRelease);
    // 0x58 without right Alt's 0x40 leaves 0x18. F5 was not released in between, yet its usage
    // appears once: the second press does not fill another slot.
    EXPECT_EQ(keyboard.onKey(KEY_F5, kPress), (KeyReport{0x18, 0, 0x3E, 0, 0, 0, 0, 0}));
}

TEST(EvdevKeyboardState, AutoRepeatReportsEveryRepeatedPress) {
    EvdevKeyboardState keyboard;
    EXPECT_EQ(keyboard.onKey(KEY_SPACE, kPress), (KeyReport{0, 0, 0x2C, 0, 0, 0, 0, 0}));
    // A repeat gives the same report as the press, so a caller cannot tell the two apart by the
    // result.
    EXPECT_EQ(keyboard.onKey(KEY_SPACE, kRepeat), (KeyReport{0, 0, 0x2C, 0, 0, 0, 0, 0}));
    EXPECT_EQ(keyboard.onKey(KEY_SPACE, kRelease), std::nullopt);
}

TEST(EvdevKeyboardState, KeysWithoutUsageGiveNoReport) {
    EvdevKeyboardState keyboard;
    keyboard.onKey(KEY_LEFTCTRL, kPress);
    // The key is dropped without a report, and the Control held before it must survive that, as
    // the next check shows.
    EXPECT_EQ(keyboard.onKey(KEY_MUTE, kPress), std::nullopt);
    EXPECT_EQ(keyboard.modifiers(), 0x01);
}

} // namespace
} // namespace zelvo
