#pragma once

#include "hid_backend.h"
#include "windows_system_calls.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

extern const wchar_t* const kWindowClass;

// Turns the raw keyboard input of the listened devices into boot-keyboard reports. A message-only window of
// the calling (GUI) thread receives WM_INPUT for every keyboard, also while the program is in the
// background; only presses of the listened devices' non-modifier keys become reports.
class RawInputListener {
public:
    explicit RawInputListener(const WindowsSystemCalls& calls = windowsSystemCalls());
    ~RawInputListener();
    // The window keeps this object's address, so it must not move.
    RawInputListener(const RawInputListener&) = delete;
    RawInputListener& operator=(const RawInputListener&) = delete;

    bool start(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport, std::string& error);
    void stop();
    // Dispatches the thread's messages for `timeoutMs`, delivering reports meanwhile.
    void pump(std::int32_t timeoutMs);
    // `arrivedAt` on the clock the lamps are set by (performanceCounterNow).
    void onRawInput(HRAWINPUT input, RunTime arrivedAt);
    // When the WM_INPUT being dispatched now was queued, as near as the system says.
    RunTime arrivalOfCurrentMessage() const;

private:
    const HidDeviceInfo* listenedDeviceNamed(const std::string& name) const;
    std::uint8_t& modifierStateOf(HANDLE device);

    const WindowsSystemCalls& calls;
    HWND window = nullptr;
    std::vector<HidDeviceInfo> devices;
    DeviceReportCallback onReport;
    std::vector<std::pair<HANDLE, std::uint8_t>> modifierStates;
};

struct RawInputWindowProc {
    static LRESULT CALLBACK handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// A device path or raw input device name without its interface class part (after the last '#'), lower-cased:
// the enumeration path and the raw input name of one keyboard collection reduce to the same text.
std::string deviceInstance(const std::string& text);

} // namespace zelvo
