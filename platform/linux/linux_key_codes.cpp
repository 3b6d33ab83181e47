/*
 * Translates evdev key codes through two fixed tables, with the scan code lookup as fallback, and
 * builds boot reports from single key events. Modifier events change only the stored modifier
 * byte; a later press of an ordinary key copies that byte into its report. Events must therefore
 * arrive in the order they happened.
 */
#include "linux_key_codes.h"

#include "windows_scancodes.h"

#include <linux/input.h>

namespace zelvo {

namespace {

constexpr std::int32_t kKeyReleased = 0;
constexpr std::size_t kBootReportSize = 8;

// In the modifier table `usage` holds a bit of the modifier byte, not a HID usage.
struct EvdevUsage {
    std::uint16_t code;
    std::uint8_t usage;
};

// Keys outside the character block. The character block itself is looked up by scan code: evdev numbers
// those keys like the PC's set-1 make codes.
constexpr EvdevUsage kNamedKeys[] = {
    {KEY_ENTER, 0x28},     {KEY_ESC, 0x29},        {KEY_BACKSPACE, 0x2A}, {KEY_TAB, 0x2B},
    {KEY_SPACE, 0x2C},     {KEY_CAPSLOCK, 0x39},   {KEY_F1, 0x3A},        {KEY_F2, 0x3B},
    {KEY_F3, 0x3C},        {KEY_F4, 0x3D},         {KEY_F5, 0x3E},        {KEY_F6, 0x3F},
    {KEY_F7, 0x40},        {KEY_F8, 0x41},         {KEY_F9, 0x42},        {KEY_F10, 0x43},
    {KEY_F11, 0x44},       {KEY_F12, 0x45},        {KEY_SYSRQ, 0x46},     {KEY_SCROLLLOCK, 0x47},
    {KEY_PAUSE, 0x48},     {KEY_INSERT, 0x49},     {KEY_HOME, 0x4A},      {KEY_PAGEUP, 0x4B},
    {KEY_DELETE, 0x4C},    {KEY_END, 0x4D},        {KEY_PAGEDOWN, 0x4E},  {KEY_RIGHT, 0x4F},
    {KEY_LEFT, 0x50},      {KEY_DOWN, 0x51},       {KEY_UP, 0x52},        {KEY_F13, 0x68},
    {KEY_F14, 0x69},       {KEY_F15, 0x6A},        {KEY_F16, 0x6B},       {KEY_F17, 0x6C},
    {KEY_F18, 0x6D},       {KEY_F19, 0x6E},        {KEY_F20, 0x6F},       {KEY_F21, 0x70},
    {KEY_F22, 0x71},       {KEY_F23, 0x72},        {KEY_F24, 0x73},
};

constexpr EvdevUsage kModifierKeys[] = {
    {KEY_LEFTCTRL, 0x01},  {KEY_LEFTSHIFT, 0x02},  {KEY_LEFTALT, 0x04},  {KEY_LEFTMETA, 0x08},
    {KEY_RIGHTCTRL, 0x10}, {KEY_RIGHTSHIFT, 0x20}, {KEY_RIGHTALT, 0x40}, {KEY_RIGHTMETA, 0x80},
};

// 0 can mean "not found" because no entry in either table has it as its value; a new entry must
// keep to that.
template <std::size_t N>
std::uint8_t lookUp(const EvdevUsage (&table)[N], std::uint16_t code) {
    for (const EvdevUsage& entry : table) {
        if (entry.code == code) {
            return entry.usage;
        }
    }
    return 0;
}

} // namespace

std::uint8_t hidUsageForEvdevKey(std::uint16_t code) {
    // The named table takes precedence, so the scan code lookup sees only codes missing from it.
    const std::uint8_t named = lookUp(kNamedKeys, code);
    return named != 0 ? named : hidUsageForScanCode(code, false);
}

std::uint8_t modifierBitForEvdevKey(std::uint16_t code) { return lookUp(kModifierKeys, code); }

std::optional<KeyReport> EvdevKeyboardState::onKey(std::uint16_t code, std::int32_t value) {
    const bool pressed = value != kKeyReleased;  // 1 press, 2 auto-repeat
    // Modifiers are handled before the release test below, since their releases must clear the
    // bit. Left Shift down sets 0x02, and its release takes the byte back to 0x00.
    if (const std::uint8_t bit = modifierBitForEvdevKey(code)) {
        modifiers_ = pressed ? static_cast<std::uint8_t>(modifiers_ | bit) : static_cast<std::uint8_t>(modifiers_ & ~bit);
        return std::nullopt;
    }
    const std::uint8_t usage = hidUsageForEvdevKey(code);
    if (!pressed || usage == 0) {
        return std::nullopt;
    }
    // Each report carries just the key of this event, not others still held. With left Shift held,
    // F1 gives 02 00 3A followed by five zero bytes.
    KeyReport report(kBootReportSize, 0);
    report[0] = modifiers_;
    report[2] = usage;
    return report;
}

} // namespace zelvo
