#pragma once

// What Wine cannot give: HID devices of vendor 0x0D50, their keyboard lamps and their key strokes.
// `FakeWindows` binds the device-facing entries of WindowsSystemCalls to scripted devices; window creation,
// message dispatch, events and text conversion stay the real (Wine) ones. One instance at a time.
// Its entries may be called from several threads at once (the backend sets each device's lamps on a thread of its
// own): one lock guards its state. Each open lamp device has a fake clock of its own, started at the latest time
// any thread has reached, and a thread goes by the clock of the device it last made a request of: two sequences
// played side by side each go by their own pauses, as on one real clock, instead of adding up. The tests' own
// reads of the public state come once the threads that wrote it have ended.

#include "emulated_foot_switch.h"
#include "windows_keyboard_led.h"
#include "windows_hid_enumeration.h"
#include "windows_system_calls.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace zelvo {

void PrintTo(const WindowsHidDevice& device, std::ostream* out);
void PrintTo(const ProgressEvent& event, std::ostream* out);
bool operator==(const WindowsHidDevice& a, const WindowsHidDevice& b);

namespace fake {

constexpr std::uint16_t kWineVirtualVendor = 0x845E;

// One foot switch's keyboard collection: its path as SetupAPI lists it (narrow and wide) and as raw input names
// the same device.
constexpr char kFootSwitchPath[] =
    "\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&5&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr wchar_t kFootSwitchWidePath[] =
    L"\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&5&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr char kFootSwitchRawName[] =
    "\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&5&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";

// One HID top-level collection as SetupAPI and hid.dll would show it.
struct HidInterface {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::wstring serial;
    std::wstring product;
    bool opens = true;         // false: unplugged between listing and opening
    bool detailReadable = true;
};

// A collection that opens and shows its details.
HidInterface hidInterface(std::string path, std::uint16_t vendorId, std::uint16_t productId, std::uint16_t version,
                          std::uint16_t usagePage, std::uint16_t usage, std::wstring serial, std::wstring product);

// The two virtual HID devices every Wine prefix shows.
std::vector<HidInterface> wineVirtualDevices();

// How the driver handles one indicator request.
enum class Completion {
    AtOnce,              // DeviceIoControl succeeds synchronously
    Fails,               // DeviceIoControl fails synchronously with `failureError`
    PendingThenDone,     // goes pending, completes within the time limit
    Hangs,               // goes pending and never completes; the cancellation completes within the wait
    HangsUncancellable,  // goes pending; even the cancellation does not complete in time
};

// A keyboard collection whose lamps can be set; optionally an emulated foot switch reads them.
struct LampDevice {
    std::wstring path;
    std::uint16_t unitId = 0;
    std::uint16_t ledFlags = 0;
    EmulatedFootSwitch* footSwitch = nullptr;
    // Decides each request; `setIndex` counts set requests from 0, -1 for a query.
    // Runs on the requesting thread outside the fake's lock, so it may hold one device's request while others go on.
    std::function<Completion(int setIndex)> completion = [](int) { return Completion::AtOnce; };
    DWORD failureError = ERROR_GEN_FAILURE;
    bool opens = true;
    // When each set request reached this device, on the clock of the thread that played it.
    std::vector<Millis> setTimes;
};

// A key event as the keyboard class would report it.
struct Key {
    USHORT makeCode;
    bool e0;
    USHORT virtualKey;
};

class FakeWindows {
public:
    FakeWindows();
    ~FakeWindows();
    FakeWindows(const FakeWindows&) = delete;
    FakeWindows& operator=(const FakeWindows&) = delete;

    const WindowsSystemCalls& calls() const { return table; }
    // For a test that changes the state below while the backend's threads run (from a completion callable).
    std::unique_lock<std::recursive_mutex> lock() const;

    // --- enumeration
    std::vector<HidInterface> hidInterfaces;
    bool hidLibraryPresent = true;
    std::set<std::string> missingEntryPoints;
    int libraryLoads = 0;
    int libraryFrees = 0;
    std::set<HANDLE> openHidHandles;
    int outstandingPreparsedData = 0;
    int openDeviceInfoSets = 0;

    // --- lamp channel; `log` also takes the entries tests add from their progress callables
    std::vector<LampDevice> lampDevices;
    std::vector<std::string> log;
    Millis now{0};
    // Sleeps end on a timer tick, as on Windows: every 15.6 ms (16 here, fake time counts whole milliseconds)
    // unless the resolution was raised to 1 ms. `earlyWake` ends each sleep up to that much before its time
    // (a sleep still lasts at least 1 ms).
    Millis coarseTick{16};
    Millis earlyWake{0};
    bool refuseTimerResolution = false;
    // A set on one keyboard sets the lamps of every keyboard, as the keyboard class does with SendOutputToAllPorts.
    bool setsReachEveryKeyboard = false;
    int raisedTimerPeriods = 0;  // timeBeginPeriod calls not ended yet
    std::set<HANDLE> openLampHandles;
    bool requestMemoryOnStack = false;
    // When each set request reached its device, on the clock of the thread that played it, all devices together.
    std::vector<Millis> setTimes;
    // Waits on the real clock, from any thread, until `count` set requests have reached their devices (all of them,
    // or lamp device number `device`); false once `patience` has passed. A progress callable that blocks on it
    // shows that the lamps go on while the caller is busy: had they waited for the caller, it would never end.
    bool waitForSets(std::size_t count, std::chrono::milliseconds patience) const;
    bool waitForSetsOn(std::size_t device, std::size_t count, std::chrono::milliseconds patience) const;
    // The same for any condition on the state above, which it reads under the lock.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) const;
    // The fake time of the calling thread: what its sleeps, the performance counter and the devices it sets go by.
    // `now` is the latest time any thread has reached, and the time of a thread that has no open device.
    Millis clock() const;
    // Gives every request the driver never finished back to its issuer, as a late driver would.
    void finishHungRequests();

    // --- raw input
    struct Registration {
        USHORT usagePage;
        USHORT usage;
        DWORD flags;
        HWND target;
    };
    std::vector<Registration> registrations;
    bool refuseRegistration = false;
    // Keys pressed as soon as a listener window registers (a pedal pressed during a blocking listen).
    std::vector<std::pair<HANDLE, Key>> pressOnRegistration;
    // Named keyboards: raw input device handle → device name.
    HANDLE addKeyboard(const std::string& name);
    // Queues WM_INPUT for a key going down or up on `keyboard` to the listener window.
    void press(HANDLE keyboard, const Key& key);
    void release(HANDLE keyboard, const Key& key);
    // The keys the emulated device types with these reports, as raw events on `keyboard` (letters, modifiers).
    void type(HANDLE keyboard, const std::vector<TypedReport>& reports);

    // --- keyboard layout
    std::function<UINT(UINT scanCode)> scanCodeToVirtualKey = [](UINT) { return 0u; };
    std::function<int(UINT virtualKey, UINT scanCode, wchar_t* buffer, int size)> toUnicode =
        [](UINT, UINT, wchar_t*, int) { return 0; };
    std::vector<std::string> layoutCalls;

    // Internals the free functions of the table reach through the current instance.
    struct Internals;
    std::unique_ptr<Internals> internals;

private:
    WindowsSystemCalls table;
};

// The listener's message-only windows of this process. Every process of the desktop finds every message-only
// window, and the test programs run side by side: another program's listener must not count as ours.
std::vector<HWND> listenerWindows();
// The first of them, or nullptr.
HWND listenerWindow();
// Runs the thread's queued messages (WM_INPUT among them) through their window procedures.
void dispatchPendingMessages();

// Keys used by the tests, with their set-1 make codes and virtual-key codes.
extern const Key kLeftShift;
extern const Key kRightShift;
extern const Key kLeftControl;
extern const Key kRightControl;
extern const Key kKeyA;
extern const Key kArrowLeft;
extern const Key kNumpad1;

} // namespace fake
} // namespace zelvo
