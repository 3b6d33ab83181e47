#include "windows_lamp_self_test.h"

#include "windows_keyboard_led.h"

#include <ntddkbd.h>

#include <memory>
#include <optional>

namespace zelvo {
namespace {

constexpr DWORD kRequestTimeoutMs = 1000;
// The class driver passes a set on to the keyboard at once; a system that mirrors it onto other keyboards
// (SendOutputToAllPorts) does so within the same request. The pause leaves room for one that is slower.
constexpr DWORD kSettleMs = 100;
constexpr USHORT kLampFlags = KEYBOARD_NUM_LOCK_ON | KEYBOARD_CAPS_LOCK_ON | KEYBOARD_SCROLL_LOCK_ON;
constexpr const char* kQuery = "IOCTL_KEYBOARD_QUERY_INDICATORS";
constexpr const char* kSet = "IOCTL_KEYBOARD_SET_INDICATORS";

std::uint8_t symbolOf(USHORT flags) {
    return static_cast<std::uint8_t>(((flags & KEYBOARD_NUM_LOCK_ON) ? 0x01 : 0) |
                                     ((flags & KEYBOARD_CAPS_LOCK_ON) ? 0x02 : 0) |
                                     ((flags & KEYBOARD_SCROLL_LOCK_ON) ? 0x04 : 0));
}

// One keyboard collection opened as a run opens it, closed with the object.
class OpenedKeyboard {
public:
    OpenedKeyboard(const std::wstring& path, const WindowsSystemCalls& calls)
        : calls_(calls), device_(openFootSwitch(path, calls)) {
        if (device_ != INVALID_HANDLE_VALUE) {
            event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
    }
    ~OpenedKeyboard() {
        if (event_ != nullptr) {
            CloseHandle(event_);
        }
        if (device_ != INVALID_HANDLE_VALUE) {
            calls_.closeHandle(device_);
        }
    }
    OpenedKeyboard(const OpenedKeyboard&) = delete;
    OpenedKeyboard& operator=(const OpenedKeyboard&) = delete;

    bool opened() const { return device_ != INVALID_HANDLE_VALUE && event_ != nullptr; }

    std::optional<KEYBOARD_INDICATOR_PARAMETERS> query() {
        KEYBOARD_INDICATOR_PARAMETERS shown{};
        if (!ioctlWithTimeout(device_, event_, IOCTL_KEYBOARD_QUERY_INDICATORS, nullptr, 0, &shown, sizeof shown,
                              kRequestTimeoutMs, calls_)) {
            return std::nullopt;
        }
        return shown;
    }

    bool set(const KEYBOARD_INDICATOR_PARAMETERS& lamps) {
        return ioctlWithTimeout(device_, event_, IOCTL_KEYBOARD_SET_INDICATORS, &lamps, sizeof lamps, nullptr, 0,
                                kRequestTimeoutMs, calls_);
    }

private:
    const WindowsSystemCalls& calls_;
    HANDLE device_;
    HANDLE event_ = nullptr;
};

struct Watched {
    std::string path;
    std::unique_ptr<OpenedKeyboard> keyboard;
    USHORT flags = 0;
};

std::string narrowPath(const std::wstring& path) {
    std::string out;
    for (const wchar_t c : path) {
        out.push_back(c <= 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

} // namespace

LampSelfTest selfTestWindowsKeyboardLed(const std::wstring& path, const std::vector<std::wstring>& others,
                                        const WindowsSystemCalls& calls) {
    LampSelfTest result;
    const auto failed = [&result](const char* request) {
        result.failures.push_back({request, static_cast<long>(GetLastError())});
    };
    OpenedKeyboard keyboard(path, calls);
    if (!keyboard.opened()) {
        failed("CreateFileW");
        return result;
    }
    const std::optional<KEYBOARD_INDICATOR_PARAMETERS> before = keyboard.query();
    if (!before) {
        failed(kQuery);
        return result;
    }
    result.before = symbolOf(before->LedFlags);

    // A keyboard that cannot be opened or read is not watched; the count says how many were.
    std::vector<Watched> watched;
    for (const std::wstring& other : others) {
        auto opened = std::make_unique<OpenedKeyboard>(other, calls);
        if (!opened->opened()) {
            continue;
        }
        if (const auto shown = opened->query()) {
            watched.push_back({narrowPath(other), std::move(opened), shown->LedFlags});
        }
    }
    result.othersWatched = watched.size();

    KEYBOARD_INDICATOR_PARAMETERS toggled = *before;
    toggled.LedFlags = static_cast<USHORT>(toggled.LedFlags ^ KEYBOARD_SCROLL_LOCK_ON);
    result.toggleSent = keyboard.set(toggled);
    if (!result.toggleSent) {
        failed(kSet);
    } else {
        calls.sleep(kSettleMs);
        if (const auto after = keyboard.query()) {
            result.toggleReadBack = (after->LedFlags & kLampFlags) == (toggled.LedFlags & kLampFlags);
        } else {
            failed(kQuery);
        }
        for (Watched& other : watched) {
            const auto shown = other.keyboard->query();
            if (shown && (shown->LedFlags & kLampFlags) != (other.flags & kLampFlags)) {
                result.othersChanged.push_back(other.path);
            }
        }
    }

    // Back as it was; a system that mirrored the toggle mirrors this too.
    if (!keyboard.set(*before)) {
        failed(kSet);
        return result;
    }
    if (const auto after = keyboard.query()) {
        result.putBack = (after->LedFlags & kLampFlags) == (before->LedFlags & kLampFlags);
    } else {
        failed(kQuery);
    }
    return result;
}

} // namespace zelvo
