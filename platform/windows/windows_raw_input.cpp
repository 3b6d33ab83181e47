#include "windows_raw_input.h"

#include "windows_keyboard_led.h"
#include "windows_scancodes.h"

#include <cctype>
#include <chrono>

namespace zelvo {

const wchar_t* const kWindowClass = L"zelvoRawInputWindow";

namespace {

constexpr USHORT kUsagePageGenericDesktopValue = 0x01;
constexpr USHORT kUsageKeyboardValue = 0x06;

// Serves both directions: RIDEV_INPUTSINK needs a target window, while RIDEV_REMOVE requires a
// null one. The registration covers keyboards as a class, so filtering by device has to happen
// later, in onRawInput().
bool registerKeyboards(const WindowsSystemCalls& calls, DWORD flags, HWND target) {
    RAWINPUTDEVICE keyboards{};
    keyboards.usUsagePage = kUsagePageGenericDesktopValue;
    keyboards.usUsage = kUsageKeyboardValue;
    keyboards.dwFlags = flags;
    keyboards.hwndTarget = target;
    return calls.registerRawInputDevices(&keyboards, 1, sizeof(keyboards)) != FALSE;
}

// Asks for the size first, then for the data. A failed or short second read does not match the
// buffer size, so the caller gets either a complete packet or an empty vector.
std::vector<unsigned char> readRawInput(const WindowsSystemCalls& calls, HRAWINPUT input) {
    UINT size = 0;
    if (calls.getRawInputData(input, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0 || size == 0) {
        return {};
    }
    std::vector<unsigned char> buffer(size);
    if (calls.getRawInputData(input, RID_INPUT, buffer.data(), &size, sizeof(RAWINPUTHEADER)) != buffer.size()) {
        return {};
    }
    return buffer;
}

std::string deviceName(const WindowsSystemCalls& calls, HANDLE device) {
    UINT count = 0;
    if (calls.getRawInputDeviceInfoA(device, RIDI_DEVICENAME, nullptr, &count) != 0 || count == 0) {
        return {};
    }
    // The extra zero keeps the name terminated even if the call fills all `count` characters.
    std::vector<char> name(count + 1, '\0');
    if (calls.getRawInputDeviceInfoA(device, RIDI_DEVICENAME, name.data(), &count) == static_cast<UINT>(-1)) {
        return {};
    }
    return std::string(name.data());
}

} // namespace

RawInputListener::RawInputListener(const WindowsSystemCalls& calls) : calls(calls) {}

RawInputListener::~RawInputListener() { stop(); }

bool RawInputListener::start(const std::vector<HidDeviceInfo>& listened, const DeviceReportCallback& callback,
                             std::string& error) {
    stop();
    error.clear();
    if (listened.empty()) {
        error = "no device to listen on";
        return false;
    }
    devices = listened;
    onReport = callback;

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = RawInputWindowProc::handle;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);  // fails harmlessly from the second start on: the class stays registered

    HWND created = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (created == nullptr) {
        error = "could not create the message window for raw input";
        return false;
    }
    // Set before registering, so that the first WM_INPUT already finds its listener; messages sent
    // during window creation see a null pointer and get default handling.
    SetWindowLongPtrW(created, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (!registerKeyboards(calls, RIDEV_INPUTSINK, created)) {
        // `window` is still null at this point, so stop() would not destroy this window.
        DestroyWindow(created);
        error = "registering for raw keyboard input failed";
        return false;
    }
    window = created;
    return true;
}

// A non-null `window` marks an active listener, which makes repeated calls and the destructor's
// call do nothing. Input is unregistered before its target window goes away.
void RawInputListener::stop() {
    if (window == nullptr) {
        return;
    }
    registerKeyboards(calls, RIDEV_REMOVE, nullptr);
    DestroyWindow(window);
    window = nullptr;
    devices.clear();
    // Forgets held modifiers, so that a Shift key down at this moment does not colour reports
    // after the next start.
    modifierStates.clear();
    onReport = nullptr;
}

void RawInputListener::pump(std::int32_t timeoutMs) {
    const DWORD started = GetTickCount();
    // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x00000010 it
    // gives 32 ms. A timeout of zero or less returns without dispatching anything.
    while (static_cast<std::int64_t>(GetTickCount() - started) < timeoutMs) {
        MSG message;
        // The null window filter takes messages for every window of this thread, not just the
        // listener's.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

void RawInputListener::onRawInput(HRAWINPUT input, RunTime arrivedAt) {
    const std::vector<unsigned char> buffer = readRawInput(calls, input);
    if (buffer.size() < sizeof(RAWINPUTHEADER)) {
        return;
    }
    const auto* raw = reinterpret_cast<const RAWINPUT*>(buffer.data());
    if (raw->header.dwType != RIM_TYPEKEYBOARD ||
        buffer.size() < offsetof(RAWINPUT, data) + sizeof(RAWKEYBOARD)) {
        return;
    }
    const HidDeviceInfo* device = listenedDeviceNamed(deviceName(calls, raw->header.hDevice));
    if (device == nullptr || !onReport) {
        return;
    }

    const RAWKEYBOARD& key = raw->data.keyboard;
    const std::optional<std::vector<std::uint8_t>> bytes =
        keyReportForRawKey(key.MakeCode, key.Flags, key.VKey, modifierStateOf(raw->header.hDevice));
    if (!bytes) {
        return;
    }
    KeyReport report(bytes->begin(), bytes->end());
    report.arrivedAt = arrivedAt;
    // The callback may stop or restart listening, which replaces `devices` and `onReport` while it runs.
    const HidDeviceInfo sender = *device;
    const DeviceReportCallback deliver = onReport;
    deliver(sender, report);
}

// WM_INPUT waits in the thread's queue until the thread pumps, which may be well after the key came (the
// window pumps between lamp states, a command line only when it waits). The message carries the tick count of
// when it was queued; the tick is coarse (about 16 ms), so the stamp is taken back by the message's age less
// one tick: never earlier than the key came, which would lose a quick answer, and never more than a tick late.
RunTime RawInputListener::arrivalOfCurrentMessage() const {
    constexpr DWORD kTickMs = 16;
    const DWORD age = GetTickCount() - static_cast<DWORD>(GetMessageTime());
    const DWORD backdate = age > kTickMs ? age - kTickMs : 0;
    return performanceCounterNow(calls) - std::chrono::milliseconds(backdate);
}

// An empty name means the name query failed and matches nothing. Among equal instances the first
// listened device wins; the pointer is valid only until `devices` changes.
const HidDeviceInfo* RawInputListener::listenedDeviceNamed(const std::string& name) const {
    if (name.empty()) {
        return nullptr;
    }
    const std::string instance = deviceInstance(name);
    for (const HidDeviceInfo& device : devices) {
        if (!device.path.empty() && deviceInstance(device.path) == instance) {
            return &device;
        }
    }
    return nullptr;
}

// Adds a zero state for a handle seen for the first time. The reference may dangle once another
// entry is added or the list is cleared, so use it at once.
std::uint8_t& RawInputListener::modifierStateOf(HANDLE device) {
    for (auto& entry : modifierStates) {
        if (entry.first == device) {
            return entry.second;
        }
    }
    modifierStates.emplace_back(device, 0);
    return modifierStates.back().second;
}

LRESULT CALLBACK RawInputWindowProc::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INPUT) {
        auto* listener = reinterpret_cast<RawInputListener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (listener != nullptr) {
            listener->onRawInput(reinterpret_cast<HRAWINPUT>(lParam), listener->arrivalOfCurrentMessage());
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// For example, "HID#Ab#{X}" becomes "hid#ab"; text without '#' is kept whole and only lower-cased.
std::string deviceInstance(const std::string& text) {
    std::string instance = text.substr(0, text.rfind('#'));
    for (char& c : instance) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return instance;
}

} // namespace zelvo
