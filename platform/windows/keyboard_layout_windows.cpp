#include "keyboard_layout_windows.h"

#include "windows_scancodes.h"

#include <array>

namespace zelvo {

namespace {

// Leaves the keyboard state alone: a pending dead key is neither consumed nor created.
constexpr UINT kDoNotChangeKeyboardState = 4;

std::string utf8FromUnit(wchar_t unit) {
    std::array<char, 8> bytes{};
    const int written = WideCharToMultiByte(CP_UTF8, 0, &unit, 1, bytes.data(), static_cast<int>(bytes.size()),
                                            nullptr, nullptr);
    return written > 0 ? std::string(bytes.data(), static_cast<std::size_t>(written)) : std::string();
}

} // namespace

std::string charForUsage(std::uint8_t usage, const WindowsSystemCalls& calls) {
    const std::uint32_t scanCode = scanCodeForHidUsage(usage);
    if (scanCode == 0) {
        return {};
    }
    HKL layout = calls.getKeyboardLayout(0);
    const UINT virtualKey = calls.mapVirtualKeyExW(scanCode, MAPVK_VSC_TO_VK_EX, layout);
    if (virtualKey == 0) {
        return {};
    }
    const std::array<BYTE, 256> noKeysHeld{};
    std::array<wchar_t, 8> text{};
    int count = calls.toUnicodeEx(virtualKey, scanCode, noKeysHeld.data(), text.data(), static_cast<int>(text.size()),
                                  kDoNotChangeKeyboardState, layout);
    if (count < 0) {
        count = 1;  // a dead key: its own character
    }
    if (count == 0) {
        return {};
    }
    if (count > static_cast<int>(text.size())) {
        count = static_cast<int>(text.size());
    }
    return utf8FromUnit(text[static_cast<std::size_t>(count - 1)]);
}

// The key field's label lookup, bound to the real keyboard layout.
std::string charForUsage(std::uint8_t usage) { return charForUsage(usage, windowsSystemCalls()); }

} // namespace zelvo
