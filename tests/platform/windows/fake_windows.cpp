/*
 * Runs code that calls Windows through a table of function pointers against a simulated machine
 * with HID interfaces, keyboard lamps, raw input, timers and a keyboard layout. The constructor
 * points the table at free functions that find the one live FakeWindows through a global, take its
 * recursive lock and read or change its state. Handles are plain numbers made from a base and an
 * index into that state. Time is simulated too: sleeps and timed-out waits move a fake clock kept
 * for each open lamp device. Tests set up devices, press or type keys, let the code under test
 * run, then read the log, times and counters left behind.
 */
#include "fake_windows.h"

#include "windows_scancodes.h"

#include <ntddkbd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iomanip>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace zelvo {

// std::hex stays in force on a stream, so the closing std::dec is needed to keep numbers printed
// later on the same stream decimal.
void PrintTo(const WindowsHidDevice& device, std::ostream* out) {
    *out << "{path \"" << device.path << "\", serial \"" << device.serialNumber << "\", product \"" << device.product
         << "\", pid 0x" << std::hex << device.productId << ", release 0x" << device.releaseNumber << ", usage 0x"
         << device.usagePage << "/0x" << device.usage << std::dec << "}";
}

void PrintTo(const ProgressEvent& event, std::ostream* out) {
    *out << "{stage " << static_cast<int>(event.stage) << ", " << event.current << "/" << event.total << ", code \""
         << event.code << "\", message \"" << event.message << "\", detail \"" << event.detail << "\", values "
         << event.value1 << "," << event.value2 << "}";
}

// Compares the same seven fields that PrintTo shows, so two unequal devices also print
// differently. A field added to the struct plays no part in equality until it is added here.
bool operator==(const WindowsHidDevice& a, const WindowsHidDevice& b) {
    return a.path == b.path && a.serialNumber == b.serialNumber && a.product == b.product &&
           a.productId == b.productId && a.releaseNumber == b.releaseNumber && a.usagePage == b.usagePage &&
           a.usage == b.usage;
}

namespace fake {

// A key is its make code, whether the scan code carries the E0 prefix, and its virtual key. Both
// Shifts report VK_SHIFT and differ by make code; both Controls report VK_CONTROL with 0x1D and
// differ only by E0.
const Key kLeftShift{0x2A, false, VK_SHIFT};
const Key kRightShift{0x36, false, VK_SHIFT};
const Key kLeftControl{0x1D, false, VK_CONTROL};
const Key kRightControl{0x1D, true, VK_CONTROL};
const Key kKeyA{0x1E, false, 'A'};
// The E0 flag matters here: make code 0x4B without it is the 4 key of the number pad.
const Key kArrowLeft{0x4B, true, VK_LEFT};
const Key kNumpad1{0x4F, false, VK_NUMPAD1};

HidInterface hidInterface(std::string path, std::uint16_t vendorId, std::uint16_t productId, std::uint16_t version,
                          std::uint16_t usagePage, std::uint16_t usage, std::wstring serial, std::wstring product) {
    HidInterface device;
    device.path = std::move(path);
    device.vendorId = vendorId;
    device.productId = productId;
    device.version = version;
    device.usagePage = usagePage;
    device.usage = usage;
    device.serial = std::move(serial);
    device.product = std::move(product);
    return device;
}

std::vector<HidInterface> wineVirtualDevices() {
    HidInterface mouse;
    mouse.path = "\\\\?\\hid#vid_845e&pid_0001#1&2d595ca7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    mouse.vendorId = kWineVirtualVendor;
    mouse.productId = 0x0001;
    mouse.usagePage = 1;
    mouse.usage = 2;
    mouse.product = L"Wine HID mouse";
    // Copied from the mouse, so the vendor and the usage page are shared; path, product id, usage
    // and product name must be set again.
    HidInterface keyboard = mouse;
    keyboard.path = "\\\\?\\hid#vid_845e&pid_0002#1&2d595ca7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    keyboard.productId = 0x0002;
    keyboard.usage = 6;
    keyboard.product = L"Wine HID keyboard";
    return {mouse, keyboard};
}

namespace {

// Set by the constructor and cleared by the destructor. The fakes are plain function pointers with
// no object argument, so this is how they reach their state.
FakeWindows* current = nullptr;

// Throws rather than dereferencing null when a fake is called before a FakeWindows exists or after
// it has gone.
FakeWindows& world() {
    if (current == nullptr) {
        throw std::logic_error("no FakeWindows alive");
    }
    return *current;
}

// Typed as ULONG_PTR because they are stored in and compared with OVERLAPPED::Internal, which has
// that type.
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;
constexpr ULONG_PTR kStatusUnsuccessful = 0xC0000001;

// Each kind of handle has its own base, 0x1000 apart, so kinds stay distinct for indexes below
// 4096. Lamp device 2, for example, gets handle 0x2002. These numbers must never be dereferenced
// or passed to the real Windows.
constexpr std::uintptr_t kHidHandleBase = 0x1000;
constexpr std::uintptr_t kLampHandleBase = 0x2000;
constexpr std::uintptr_t kDeviceInfoSet = 0x3000;
constexpr std::uintptr_t kHidModule = 0x4000;
constexpr std::uintptr_t kPreparsedBase = 0x5000;
constexpr std::uintptr_t kRawInputBase = 0x6000;
constexpr std::uintptr_t kKeyboardBase = 0x7000;

template <typename T>
T handleAt(std::uintptr_t base, std::size_t index) {
    return reinterpret_cast<T>(base + index);
}

// Does no range check. A handle below the base, such as null, wraps round to a huge index, which
// the callers' size checks or at() then reject.
std::size_t indexOf(const void* handle, std::uintptr_t base) { return reinterpret_cast<std::uintptr_t>(handle) - base; }

// Looks at the stack of the calling thread only; an address on another thread's stack gives false.
// The low limit is inside the range and the high limit outside it.
bool onCallingStack(const void* address) {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    const auto p = reinterpret_cast<ULONG_PTR>(address);
    return p >= low && p < high;
}

// The width comes after the prefix because setw applies to the next output only. 4 becomes 0x0004,
// and a value with more than four digits is not cut.
std::string hex4(unsigned value) {
    std::ostringstream text;
    text << "0x" << std::hex << std::setw(4) << std::setfill('0') << value;
    return text.str();
}

} // namespace

struct FakeWindows::Internals {
    // One indicator request. The input is a copy, but overlapped and output point into the
    // issuer's memory, which must stay valid for as long as the request is in the pending list.
    struct Request {
        std::size_t device;
        DWORD code;
        // Counts set requests per device from 0; a query keeps -1, which is also how the two are
        // told apart in the log.
        int setIndex;
        Completion completion;
        OVERLAPPED* overlapped;
        KEYBOARD_INDICATOR_PARAMETERS input;
        void* output;
        DWORD outputSize;
        bool cancelled = false;
    };
    // Recursive because locked code calls other locking code: registering for raw input, for
    // instance, can call press(), which locks again.
    mutable std::recursive_mutex mutex;
    // The fake clock of each open lamp device, and the device each thread last made a request of.
    std::map<std::size_t, Millis> deviceClocks;
    std::map<std::thread::id, std::size_t> threadDevices;
    std::vector<Request> pending;
    // Counts sets when they are issued, whereas setsDone counts them when they are carried out. A
    // set that fails at once or hangs raises only the first.
    std::map<std::size_t, int> setCounts;
    std::map<std::size_t, std::size_t> setsDone;  // set requests that reached each device
    std::size_t allSetsDone = 0;
    // Grows only, since a raw input handle is an index into it; removing an event would make
    // handles already posted point at the wrong one.
    std::vector<RAWINPUT> rawEvents;
    std::vector<std::string> keyboardNames;
    // The last report typed on each keyboard, so a later type() call knows which keys are still
    // down.
    std::map<HANDLE, KeyReport> lastTyped;
};

namespace {

std::unique_lock<std::recursive_mutex> locked() { return world().lock(); }

// The calling thread's fake time: that of the open lamp device it last made a request of, else the latest any
// thread has reached.
Millis& threadClock() {
    // The result is a reference so that advance() can move the stored clock itself. Use it under
    // the lock, and not after the device is closed, which erases its clock.
    auto& internals = *world().internals;
    const auto device = internals.threadDevices.find(std::this_thread::get_id());
    if (device != internals.threadDevices.end()) {
        const auto clock = internals.deviceClocks.find(device->second);
        if (clock != internals.deviceClocks.end()) {
            return clock->second;
        }
    }
    return world().now;
}

// The latest request wins: a thread that turns to another device from then on reads and moves that
// device's clock.
void bindToDevice(std::size_t device) { world().internals->threadDevices[std::this_thread::get_id()] = device; }

// The shared time is the maximum over all clocks and does not go back. With it at 100, moving a
// device from 40 to 60 leaves it at 100, while moving that device to 130 takes it to 130 too.
void advance(Millis& clock, Millis to) {
    clock = to;
    world().now = std::max(world().now, to);
}

// ---- hid.dll

void WINAPI fakeGetHidGuid(LPGUID guid) { *guid = GUID{0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}}; }

// Null for a handle that is not open, so the index is only worked out for handles that
// fakeCreateFileA gave out.
const HidInterface* interfaceOf(HANDLE handle) {
    if (world().openHidHandles.count(handle) == 0) {
        return nullptr;
    }
    return &world().hidInterfaces.at(indexOf(handle, kHidHandleBase));
}

BOOLEAN WINAPI fakeGetAttributes(HANDLE handle, PHIDD_ATTRIBUTES attributes) {
    const auto guard = locked();
    const HidInterface* device = interfaceOf(handle);
    // The caller must fill in Size before the call, as the real function demands.
    if (device == nullptr || attributes->Size != sizeof(HIDD_ATTRIBUTES)) {
        return FALSE;
    }
    attributes->VendorID = device->vendorId;
    attributes->ProductID = device->productId;
    attributes->VersionNumber = device->version;
    return TRUE;
}

// An empty text counts as a string the device does not have, so the call fails. The limit is in
// bytes and includes the terminator: four characters need (4 + 1) * 2 = 10 bytes, and a buffer of
// 8 is refused with nothing copied.
BOOLEAN copyString(const std::wstring& text, PVOID buffer, ULONG bytes) {
    if (text.empty() || (text.size() + 1) * sizeof(wchar_t) > bytes) {
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOLEAN WINAPI fakeGetSerial(HANDLE handle, PVOID buffer, ULONG bytes) {
    const auto guard = locked();
    const HidInterface* device = interfaceOf(handle);
    return device != nullptr && copyString(device->serial, buffer, bytes);
}

BOOLEAN WINAPI fakeGetProduct(HANDLE handle, PVOID buffer, ULONG bytes) {
    const auto guard = locked();
    const HidInterface* device = interfaceOf(handle);
    return device != nullptr && copyString(device->product, buffer, bytes);
}

BOOLEAN WINAPI fakeGetPreparsed(HANDLE handle, PHIDP_PREPARSED_DATA* data) {
    const auto guard = locked();
    if (interfaceOf(handle) == nullptr) {
        return FALSE;
    }
    *data = handleAt<PHIDP_PREPARSED_DATA>(kPreparsedBase, indexOf(handle, kHidHandleBase));
    // Goes up here and down in fakeFreePreparsed, so a value other than zero at the end shows a
    // get without its free, or the reverse.
    ++world().outstandingPreparsedData;
    return TRUE;
}

BOOLEAN WINAPI fakeFreePreparsed(PHIDP_PREPARSED_DATA) {
    const auto guard = locked();
    --world().outstandingPreparsedData;
    return TRUE;
}

NTSTATUS WINAPI fakeGetCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
    const auto guard = locked();
    // The preparsed handle has the same index as the device handle, 0x5003 for 0x1003, so the
    // interface is found even after the device handle is closed.
    const HidInterface& device = world().hidInterfaces.at(indexOf(data, kPreparsedBase));
    // Only these two fields are written; the rest of the caller's structure stays as it was.
    caps->UsagePage = device.usagePage;
    caps->Usage = device.usage;
    return HIDP_STATUS_SUCCESS;
}

HMODULE WINAPI fakeLoadLibraryA(LPCSTR name) {
    const auto guard = locked();
    // The name must match exactly, including case and with no directory in front.
    if (!world().hidLibraryPresent || std::string(name) != "hid.dll") {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++world().libraryLoads;
    return handleAt<HMODULE>(kHidModule, 0);
}

BOOL WINAPI fakeFreeLibrary(HMODULE module) {
    const auto guard = locked();
    if (module == handleAt<HMODULE>(kHidModule, 0)) {
        ++world().libraryFrees;
    }
    return TRUE;
}

// The step through void (*)() is the form GCC accepts for casts between unlike function types
// without a warning. The receiver must cast back to the true signature before calling.
template <typename Function>
FARPROC asProc(Function function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

FARPROC WINAPI fakeGetProcAddress(HMODULE, LPCSTR name) {
    const auto guard = locked();
    const std::string wanted(name);
    // Checked before the table, so a test can take away a function that is otherwise offered. A
    // name the table does not have gives null as well.
    if (world().missingEntryPoints.count(wanted) != 0) {
        return nullptr;
    }
    const std::map<std::string, FARPROC> entries{
        {"HidD_GetHidGuid", asProc(fakeGetHidGuid)},
        {"HidD_GetAttributes", asProc(fakeGetAttributes)},
        {"HidD_GetSerialNumberString", asProc(fakeGetSerial)},
        {"HidD_GetProductString", asProc(fakeGetProduct)},
        {"HidD_GetPreparsedData", asProc(fakeGetPreparsed)},
        {"HidD_FreePreparsedData", asProc(fakeFreePreparsed)},
        {"HidP_GetCaps", asProc(fakeGetCaps)},
    };
    const auto found = entries.find(wanted);
    return found == entries.end() ? nullptr : found->second;
}

// ---- SetupAPI

HDEVINFO WINAPI fakeGetClassDevsA(const GUID*, PCSTR, HWND, DWORD flags) {
    const auto guard = locked();
    // Accepts exactly this pair of flags, so a caller that also lists absent devices, or asks for
    // device classes, gets an invalid handle.
    if (flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
        return INVALID_HANDLE_VALUE;
    }
    ++world().openDeviceInfoSets;
    return handleAt<HDEVINFO>(kDeviceInfoSet, 0);
}

BOOL WINAPI fakeEnumInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
    const auto guard = locked();
    // Callers count the index up from 0 until this error ends the list. A wrong cbSize is answered
    // with the same error and so looks like the end of the list.
    if (index >= world().hidInterfaces.size() || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // Carries the index to fakeGetInterfaceDetailA, which has nothing else to tell it which
    // interface is meant.
    data->Reserved = index;
    return TRUE;
}

BOOL WINAPI fakeGetInterfaceDetailA(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data, PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                    DWORD detailSize, PDWORD requiredSize, PSP_DEVINFO_DATA) {
    // Meant to be called twice: first without a buffer, which fails with ERROR_INSUFFICIENT_BUFFER
    // but reports the size, then with a buffer of that size.
    const auto guard = locked();
    const HidInterface& device = world().hidInterfaces.at(data->Reserved);
    if (!device.detailReadable) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // Path offset plus text plus terminator: with the path at offset 4, a path of 20 characters
    // needs 25 bytes.
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + device.path.size() + 1);
    if (requiredSize != nullptr) {
        *requiredSize = needed;
    }
    if (detail == nullptr || detailSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize must be the fixed size of the structure, not the length of the buffer allocated for
    // it.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, device.path.c_str(), device.path.size() + 1);
    return TRUE;
}

BOOL WINAPI fakeDestroyDeviceInfoList(HDEVINFO) {
    const auto guard = locked();
    --world().openDeviceInfoSets;
    return TRUE;
}

// ---- device handles and indicator requests

HANDLE WINAPI fakeCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                              HANDLE) {
    const auto guard = locked();
    auto& devices = world().hidInterfaces;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Access 0 is what lets a program query a keyboard that the system itself holds open;
        // asking for read or write access finds no device here.
        if (devices[i].path == path && devices[i].opens && access == 0 &&
            share == (FILE_SHARE_READ | FILE_SHARE_WRITE) && disposition == OPEN_EXISTING) {
            // Derived from the index alone, so opening an interface twice yields the same handle,
            // which the set holds once; the first close ends both.
            HANDLE handle = handleAt<HANDLE>(kHidHandleBase, i);
            world().openHidHandles.insert(handle);
            return handle;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

HANDLE WINAPI fakeCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                              DWORD flags, HANDLE) {
    const auto guard = locked();
    auto& devices = world().lampDevices;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // Beyond the conditions for HID paths, lamp devices must be opened for overlapped use,
        // since their requests may stay pending.
        if (devices[i].path == path && devices[i].opens && access == 0 &&
            share == (FILE_SHARE_READ | FILE_SHARE_WRITE) && disposition == OPEN_EXISTING &&
            (flags & FILE_FLAG_OVERLAPPED) != 0) {
            HANDLE handle = handleAt<HANDLE>(kLampHandleBase, i);
            world().openLampHandles.insert(handle);
            // A newly opened device starts at the latest time reached. If it is already open,
            // try_emplace leaves its running clock alone.
            world().internals->deviceClocks.try_emplace(i, world().now);
            bindToDevice(i);
            return handle;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI fakeCloseHandle(HANDLE handle) {
    const auto guard = locked();
    const bool lamp = world().openLampHandles.erase(handle) > 0;
    // Closing a lamp device drops its clock and the bindings of the threads that used it; those
    // threads fall back to the shared time. Pending requests are not touched and stay in the list.
    if (lamp) {
        auto& internals = *world().internals;
        const std::size_t device = indexOf(handle, kLampHandleBase);
        internals.deviceClocks.erase(device);
        for (auto bound = internals.threadDevices.begin(); bound != internals.threadDevices.end();) {
            bound = bound->second == device ? internals.threadDevices.erase(bound) : std::next(bound);
        }
    }
    const bool known = world().openHidHandles.erase(handle) > 0 || lamp;
    if (!known) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return known ? TRUE : FALSE;
}

// Reorders the driver's bits, where Scroll is 1, Num 2 and Caps 4, into Num 1, Caps 2 and Scroll
// 4. Flags 0x0006 (Num and Caps) become 3, and flags 0x0001 (Scroll) become 4.
std::uint8_t lampsFromFlags(USHORT flags) {
    return static_cast<std::uint8_t>(((flags & KEYBOARD_NUM_LOCK_ON) ? 1 : 0) | ((flags & KEYBOARD_CAPS_LOCK_ON) ? 2 : 0) |
                                     ((flags & KEYBOARD_SCROLL_LOCK_ON) ? 4 : 0));
}

// Carries out a request on the device; false when the device refuses it.
bool perform(FakeWindows::Internals::Request& request) {
    LampDevice& device = world().lampDevices.at(request.device);
    if (request.code == IOCTL_KEYBOARD_QUERY_INDICATORS) {
        KEYBOARD_INDICATOR_PARAMETERS answer{device.unitId, device.ledFlags};
        std::memcpy(request.output, &answer, sizeof(answer));
        world().log.push_back("query");
        return true;
    }
    // Logged and timed before the device decides, so a set it then refuses still shows up in the
    // log, in both lists of times and in the counts below.
    world().log.push_back("set " + hex4(request.input.LedFlags) + " unit " + std::to_string(request.input.UnitId));
    const Millis at = threadClock();
    world().setTimes.push_back(at);
    device.setTimes.push_back(at);
    // Without a foot switch a set is accepted; with one, showLamps decides, and on refusal the
    // stored flags keep their old value.
    const bool shown =
        device.footSwitch == nullptr || device.footSwitch->showLamps(lampsFromFlags(request.input.LedFlags), at);
    if (shown) {
        device.ledFlags = request.input.LedFlags;
        // Copies the flags to every lamp device, but the foot switches of the others are not told.
        if (world().setsReachEveryKeyboard) {
            for (LampDevice& other : world().lampDevices) {
                other.ledFlags = request.input.LedFlags;
            }
        }
    }
    ++world().internals->setsDone[request.device];
    ++world().internals->allSetsDone;
    return shown;
}

BOOL WINAPI fakeDeviceIoControl(HANDLE handle, DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                                LPDWORD, LPOVERLAPPED overlapped) {
    auto guard = locked();
    if (world().openLampHandles.count(handle) == 0 || overlapped == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto& internals = *world().internals;
    const std::size_t device = indexOf(handle, kLampHandleBase);
    // Done before the request is checked, so even one rejected as malformed moves the thread to
    // this device's clock.
    bindToDevice(device);
    FakeWindows::Internals::Request request{device, code, -1, Completion::AtOnce, overlapped, {}, output, outputSize};
    if (code == IOCTL_KEYBOARD_SET_INDICATORS) {
        if (inputSize != sizeof(KEYBOARD_INDICATOR_PARAMETERS)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::memcpy(&request.input, input, sizeof(request.input));
        // Numbered at issue, starting from 0 per device, so the completion callback can pick one
        // set, such as the third with index 2, to fail or hang.
        request.setIndex = internals.setCounts[device]++;
    } else if (code != IOCTL_KEYBOARD_QUERY_INDICATORS || outputSize != sizeof(KEYBOARD_INDICATOR_PARAMETERS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A pending request outlives this call, so its OVERLAPPED and output must not live in a stack
    // frame. The flag is raised even when the request then finishes at once, so the mistake shows
    // without a hang. The input is exempt because it has been copied.
    if (onCallingStack(overlapped) || (output != nullptr && onCallingStack(output))) {
        world().requestMemoryOnStack = true;
    }
    // Copied so that the callback can be run without the lock.
    const auto completion = world().lampDevices[device].completion;
    // The callback may block until another thread has made progress, which it could not if the
    // lock were held. Only this function's hold on the recursive mutex is released.
    guard.unlock();
    request.completion = completion(request.setIndex);
    guard.lock();
    // Fetched only after the lock is back, since the device could have been changed in between.
    const LampDevice& lamp = world().lampDevices[device];
    switch (request.completion) {
    case Completion::AtOnce:
        if (perform(request)) {
            return TRUE;
        }
        SetLastError(lamp.failureError);
        return FALSE;
    case Completion::Fails:
        world().log.push_back(request.setIndex < 0 ? "query refused" : "set refused");
        SetLastError(lamp.failureError);
        return FALSE;
    // Takes in every way of completing that leaves the request pending. It is not carried out
    // here: that happens in a later wait, if at all.
    default:
        // As kernel32 does for a request that goes pending.
        overlapped->Internal = STATUS_PENDING;
        internals.pending.push_back(request);
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
}

DWORD WINAPI fakeWaitForSingleObject(HANDLE event, DWORD timeoutMs) {
    const auto guard = locked();
    world().log.push_back("wait " + std::to_string(timeoutMs));
    auto& pending = world().internals->pending;
    // The request is found by its event, so requests pending at the same time need an event each.
    // If none matches, the wait reports success at once, as for an event already signalled.
    auto request = std::find_if(pending.begin(), pending.end(), [event](const auto& r) {
        return r.overlapped->hEvent == event && r.overlapped->Internal == STATUS_PENDING;
    });
    if (request == pending.end()) {
        return WAIT_OBJECT_0;
    }
    // A hanging request ends only after it was cancelled. Any other kind of pending request does
    // not finish in a wait at all and stays until finishHungRequests().
    const bool finishes = request->completion == Completion::PendingThenDone ||
                          (request->completion == Completion::Hangs && request->cancelled);
    if (!finishes) {
        // The whole timeout passes on the fake clock while no real time is spent.
        Millis& clock = threadClock();
        advance(clock, clock + Millis(timeoutMs));
        return WAIT_TIMEOUT;
    }
    // Cancelling wins: a cancelled request that would otherwise have completed is not carried out,
    // so it leaves no set in the log. Without a cancel the device acts now, at the waiting
    // thread's time, not at the time of issue.
    if (request->cancelled) {
        request->overlapped->Internal = kStatusCancelled;
    } else {
        request->overlapped->Internal = perform(*request) ? 0 : kStatusUnsuccessful;
    }
    // Finished: the driver lets go of the issuer's memory.
    pending.erase(request);
    return WAIT_OBJECT_0;
}

BOOL WINAPI fakeGetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
    const auto guard = locked();
    if (wait) {
        throw std::logic_error("GetOverlappedResult with wait would block on a hung driver");
    }
    // Works from the status in the OVERLAPPED alone, which fakeWaitForSingleObject or
    // finishHungRequests() fills in. A refusal found during a wait therefore reads as
    // ERROR_GEN_FAILURE, not as the device's own failureError.
    if (overlapped->Internal == STATUS_PENDING) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (overlapped->Internal != 0) {
        SetLastError(overlapped->Internal == kStatusCancelled ? ERROR_OPERATION_ABORTED
                                                                                      : ERROR_GEN_FAILURE);
        return FALSE;
    }
    *transferred = 0;
    return TRUE;
}

BOOL WINAPI fakeCancelIoEx(HANDLE, LPOVERLAPPED overlapped) {
    const auto guard = locked();
    world().log.push_back("cancel");
    for (auto& request : world().internals->pending) {
        if (request.overlapped == overlapped && request.overlapped->Internal == STATUS_PENDING) {
            // Only marks the request. Its status stays pending and its memory in use until a later
            // wait sees the mark, so the issuer has to wait again after cancelling.
            request.cancelled = true;
            return TRUE;
        }
    }
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
}

VOID WINAPI fakeSleep(DWORD milliseconds) {
    const auto guard = locked();
    FakeWindows& w = world();
    w.log.push_back("sleep " + std::to_string(milliseconds));
    // A raised timer period gives one-millisecond ticks; otherwise sleeps end on the coarse tick.
    const Millis tick = w.raisedTimerPeriods > 0 ? Millis(1) : w.coarseTick;
    const Millis asked(milliseconds);
    Millis& clock = threadClock();
    // Waking early may shorten a sleep, but one longer than zero still asks for at least 1 ms.
    const Millis due = asked > Millis(0) ? clock + std::max(asked - w.earlyWake, Millis(1)) : clock;
    // Rounds up to the next tick. At time 5, a sleep of 10 with no early wake is due at 15: with a
    // 16 ms tick it ends at (15 + 15) / 16 * 16 = 16, with a 1 ms tick at 15. A sleep of 0 is
    // rounded too, so it can also move the clock.
    advance(clock, (due + tick - Millis(1)) / tick * tick);
}

// Counts in milliseconds of fake time.
BOOL WINAPI fakeQueryPerformanceCounter(LARGE_INTEGER* count) {
    const auto guard = locked();
    count->QuadPart = threadClock().count();
    return TRUE;
}

// 1000 counts a second matches the counter, which returns milliseconds; the two have to change
// together.
BOOL WINAPI fakeQueryPerformanceFrequency(LARGE_INTEGER* countsPerSecond) {
    countsPerSecond->QuadPart = 1000;
    return TRUE;
}

MMRESULT WINAPI fakeTimeBeginPeriod(UINT periodMs) {
    const auto guard = locked();
    world().log.push_back("timeBeginPeriod " + std::to_string(periodMs));
    if (world().refuseTimerResolution || periodMs != 1) {
        return TIMERR_NOCANDO;
    }
    // A count rather than a flag: each successful begin needs its own end before sleeps go back to
    // coarse ticks.
    ++world().raisedTimerPeriods;
    return TIMERR_NOERROR;
}

BOOL WINAPI fakeSetProcessInformation(HANDLE, PROCESS_INFORMATION_CLASS infoClass, LPVOID info, DWORD infoSize) {
    const auto guard = locked();
    const auto* state = static_cast<const PROCESS_POWER_THROTTLING_STATE*>(info);
    if (infoClass != ProcessPowerThrottling || infoSize != sizeof *state) {
        world().log.push_back("setProcessInformation ?");
        return FALSE;
    }
    // ControlMask names the policies the caller takes charge of and StateMask switches them on.
    // Naming the policy with its state bit clear therefore turns off the ignoring of timer
    // requests, while both masks at zero hand the choice back to the system. This is only logged
    // and does not alter the tick used by fakeSleep.
    const bool optsOut = state->ControlMask == PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION && state->StateMask == 0;
    const bool systemDecides = state->ControlMask == 0 && state->StateMask == 0;
    world().log.push_back(optsOut         ? "power throttling: timer resolution honoured"
                          : systemDecides ? "power throttling: as the system decides"
                                          : "power throttling ?");
    return TRUE;
}

MMRESULT WINAPI fakeTimeEndPeriod(UINT periodMs) {
    const auto guard = locked();
    world().log.push_back("timeEndPeriod " + std::to_string(periodMs));
    // An end without a begin is refused, though still logged, which keeps the count from dropping
    // below zero.
    if (world().raisedTimerPeriods == 0 || periodMs != 1) {
        return TIMERR_NOCANDO;
    }
    --world().raisedTimerPeriods;
    return TIMERR_NOERROR;
}

// ---- raw input

BOOL WINAPI fakeRegisterRawInputDevices(PCRAWINPUTDEVICE devices, UINT count, UINT size) {
    const auto guard = locked();
    if (count != 1 || size != sizeof(RAWINPUTDEVICE) || world().refuseRegistration) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Added before the keys below are pressed, because postKeyEvent sends to the last registration
    // in this list.
    world().registrations.push_back({devices->usUsagePage, devices->usUsage, devices->dwFlags, devices->hwndTarget});
    if (devices->hwndTarget != nullptr) {
        // Taken out of the list first, so these keys arrive with the first registration that has a
        // window and not again with later ones. They stand for keys struck at the very moment of
        // registering.
        const auto keys = std::move(world().pressOnRegistration);
        world().pressOnRegistration.clear();
        for (const auto& [keyboard, key] : keys) world().press(keyboard, key);
    }
    return TRUE;
}

UINT WINAPI fakeGetRawInputData(HRAWINPUT input, UINT command, LPVOID data, PUINT size, UINT headerSize) {
    const auto guard = locked();
    auto& events = world().internals->rawEvents;
    const std::size_t index = indexOf(input, kRawInputBase);
    if (command != RID_INPUT || headerSize != sizeof(RAWINPUTHEADER) || index >= events.size()) {
        return static_cast<UINT>(-1);
    }
    // Covers the header and the keyboard part only, which is less than sizeof(RAWINPUT), as the
    // union there also has room for larger kinds of event.
    const UINT needed = events[index].header.dwSize;
    if (data == nullptr) {
        *size = needed;
        return 0;
    }
    // Unlike the device name query below, this leaves the caller's size unchanged when the buffer
    // is too small. Reading an event does not use it up; the same handle can be read again.
    if (*size < needed) {
        return static_cast<UINT>(-1);
    }
    std::memcpy(data, &events[index], needed);
    return needed;
}

UINT WINAPI fakeGetRawInputDeviceInfoA(HANDLE device, UINT command, LPVOID data, PUINT size) {
    const auto guard = locked();
    const auto& names = world().internals->keyboardNames;
    const std::size_t index = indexOf(device, kKeyboardBase);
    if (command != RIDI_DEVICENAME || index >= names.size()) {
        return static_cast<UINT>(-1);
    }
    // Counts the terminator, so the name "kbd1" needs 5.
    const UINT needed = static_cast<UINT>(names[index].size() + 1);
    if (data == nullptr) {
        *size = needed;
        return 0;
    }
    if (*size < needed) {
        *size = needed;
        return static_cast<UINT>(-1);
    }
    std::memcpy(data, names[index].c_str(), needed);
    return needed;
}

// ---- keyboard layout

constexpr std::uintptr_t kLayout = 0x04070407;

// Gives the same layout for any thread. The two calls below log whether the caller passed that
// layout on or used another.
HKL WINAPI fakeGetKeyboardLayout(DWORD thread) {
    const auto guard = locked();
    world().layoutCalls.push_back("GetKeyboardLayout " + std::to_string(thread));
    return reinterpret_cast<HKL>(kLayout);
}

UINT WINAPI fakeMapVirtualKeyExW(UINT code, UINT mapType, HKL layout) {
    const auto guard = locked();
    // The mapping mode is only logged; the result depends on the scan code and the test's own
    // function.
    world().layoutCalls.push_back("MapVirtualKeyExW " + hex4(code) + " mode " + std::to_string(mapType) +
                                  (layout == reinterpret_cast<HKL>(kLayout) ? " layout" : " other layout"));
    return world().scanCodeToVirtualKey(code);
}

int WINAPI fakeToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int size, UINT flags,
                           HKL layout) {
    const auto guard = locked();
    bool noKeyHeld = true;
    // Reads 256 bytes, the size of key state that ToUnicodeEx requires, so the caller's array must
    // have that length.
    for (int i = 0; i < 256; ++i) {
        noKeyHeld = noKeyHeld && keyState[i] == 0;
    }
    world().layoutCalls.push_back("ToUnicodeEx " + hex4(virtualKey) + " " + hex4(scanCode) + " size " +
                                  std::to_string(size) + " flags " + std::to_string(flags) +
                                  (noKeyHeld ? " no keys held" : " keys held") +
                                  (layout == reinterpret_cast<HKL>(kLayout) ? " layout" : " other layout"));
    // Flags and key state appear in the log but do not reach the test's function.
    return world().toUnicode(virtualKey, scanCode, buffer, size);
}

} // namespace

// The table starts from windowsSystemCalls(), and the assignments below replace its entries one by
// one; an entry not assigned here keeps what that function supplied. A second instance throws
// before it touches the global, so the first one stays in charge.
FakeWindows::FakeWindows() : internals(std::make_unique<Internals>()), table(windowsSystemCalls()) {
    if (current != nullptr) {
        throw std::logic_error("only one FakeWindows at a time");
    }
    current = this;
    table.loadLibraryA = fakeLoadLibraryA;
    table.getProcAddress = fakeGetProcAddress;
    table.freeLibrary = fakeFreeLibrary;
    table.setupDiGetClassDevsA = fakeGetClassDevsA;
    table.setupDiEnumDeviceInterfaces = fakeEnumInterfaces;
    table.setupDiGetDeviceInterfaceDetailA = fakeGetInterfaceDetailA;
    table.setupDiDestroyDeviceInfoList = fakeDestroyDeviceInfoList;
    table.createFileA = fakeCreateFileA;
    table.createFileW = fakeCreateFileW;
    table.closeHandle = fakeCloseHandle;
    table.deviceIoControl = fakeDeviceIoControl;
    table.waitForSingleObject = fakeWaitForSingleObject;
    table.getOverlappedResult = fakeGetOverlappedResult;
    table.cancelIoEx = fakeCancelIoEx;
    table.sleep = fakeSleep;
    table.queryPerformanceCounter = fakeQueryPerformanceCounter;
    table.queryPerformanceFrequency = fakeQueryPerformanceFrequency;
    table.timeBeginPeriod = fakeTimeBeginPeriod;
    table.timeEndPeriod = fakeTimeEndPeriod;
    table.setProcessInformation = fakeSetProcessInformation;
    table.registerRawInputDevices = fakeRegisterRawInputDevices;
    table.getRawInputData = fakeGetRawInputData;
    table.getRawInputDeviceInfoA = fakeGetRawInputDeviceInfoA;
    table.getKeyboardLayout = fakeGetKeyboardLayout;
    table.mapVirtualKeyExW = fakeMapVirtualKeyExW;
    table.toUnicodeEx = fakeToUnicodeEx;
}

FakeWindows::~FakeWindows() {
    dispatchPendingMessages();  // no WM_INPUT of this world may reach a later one
    // Must come after the dispatch: window procedures run by it may call the fakes, and those need
    // a live world.
    current = nullptr;
}

// The caller owns the lock for as long as it keeps the returned object. A thread that already
// holds it can take it again.
std::unique_lock<std::recursive_mutex> FakeWindows::lock() const {
    return std::unique_lock<std::recursive_mutex>(internals->mutex);
}

// Polls on the real clock: the threads it waits for take the lock for every request.
bool FakeWindows::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience) const {
    // The condition is tested under the lock and at least once, even with no patience left. Do not
    // call this while holding the lock: it is recursive, so the release before each pause would
    // not let the other threads in.
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        {
            const auto guard = lock();
            if (done()) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The count runs from the creation of this object, not from this call, and includes sets the
// device refused.
bool FakeWindows::waitForSets(std::size_t count, std::chrono::milliseconds patience) const {
    return waitUntil([&] { return internals->allSetsDone >= count; }, patience);
}

bool FakeWindows::waitForSetsOn(std::size_t device, std::size_t count, std::chrono::milliseconds patience) const {
    return waitUntil(
        [&] {
            // A device has no entry until its first set has been carried out, and until then it
            // counts as not there yet.
            const auto done = internals->setsDone.find(device);
            return done != internals->setsDone.end() && done->second >= count;
        },
        patience);
}

// The answer depends on the thread that asks: one that has made no request of an open lamp device
// sees the latest time any thread has reached.
Millis FakeWindows::clock() const {
    const auto guard = lock();
    return threadClock();
}

void FakeWindows::finishHungRequests() {
    const auto guard = lock();
    // Ends every pending request without carrying it out, so no set is logged or counted. Each
    // issuer's OVERLAPPED and output must still exist at this point.
    for (auto& request : internals->pending) {
        // A driver finishing late writes its answer and the I/O status into the issuer's memory.
        if (request.output != nullptr) {
            // The fill pattern makes the late write visible: an issuer that has already reused the
            // buffer finds its data overwritten.
            std::memset(request.output, 0xA5, request.outputSize);
        }
        request.overlapped->InternalHigh = request.outputSize;
        request.overlapped->Internal = kStatusCancelled;
    }
    // Done: the driver lets go of that memory and never touches it again.
    internals->pending.clear();
}

HANDLE FakeWindows::addKeyboard(const std::string& name) {
    const auto guard = lock();
    internals->keyboardNames.push_back(name);
    // The handle is the position in the list, so adding the same name twice gives two separate
    // keyboards.
    return handleAt<HANDLE>(kKeyboardBase, internals->keyboardNames.size() - 1);
}

namespace {

void postKeyEvent(HANDLE keyboard, const Key& key, bool released) {
    const auto guard = locked();
    RAWINPUT event{};
    event.header.dwType = RIM_TYPEKEYBOARD;
    event.header.dwSize = static_cast<DWORD>(offsetof(RAWINPUT, data) + sizeof(RAWKEYBOARD));
    event.header.hDevice = keyboard;
    event.header.wParam = RIM_INPUT;
    event.data.keyboard.MakeCode = key.makeCode;
    event.data.keyboard.Flags = static_cast<USHORT>((released ? RI_KEY_BREAK : RI_KEY_MAKE) | (key.e0 ? RI_KEY_E0 : 0));
    event.data.keyboard.VKey = key.virtualKey;
    event.data.keyboard.Message = released ? WM_KEYUP : WM_KEYDOWN;
    auto& events = world().internals->rawEvents;
    // Stored even when no window is registered, so the handle numbers follow the number of key
    // events, not of messages posted.
    events.push_back(event);
    HRAWINPUT handle = handleAt<HRAWINPUT>(kRawInputBase, events.size() - 1);
    // Windows hands raw input to the window registered for it; with none registered (or after a removal) the
    // key goes nowhere.
    const auto& registrations = world().registrations;
    // Only the latest registration counts. A removal is recorded with a null target, so it stops
    // delivery even though earlier entries remain in the list.
    if (!registrations.empty() && registrations.back().target != nullptr) {
        // Posted, not sent: the window handles the key only when its own thread next dispatches
        // messages.
        PostMessageW(registrations.back().target, WM_INPUT, RIM_INPUT, reinterpret_cast<LPARAM>(handle));
    }
}

// Boot-report modifier bits in the order a keyboard sends them, with the key that carries each.
const std::pair<std::uint8_t, Key> kModifierKeys[] = {
    {0x01, {0x1D, false, VK_CONTROL}}, {0x02, {0x2A, false, VK_SHIFT}}, {0x04, {0x38, false, VK_MENU}},
    {0x08, {0x5B, true, VK_LWIN}},     {0x10, {0x1D, true, VK_CONTROL}}, {0x20, {0x36, false, VK_SHIFT}},
    {0x40, {0x38, true, VK_MENU}},     {0x80, {0x5C, true, VK_RWIN}},
};

// Usages 0x04 to 0x1D are the letters A to Z in order, so 0x07 gives 'A' + 3 = 'D'. Anything else
// throws, as the plain arithmetic would give a wrong virtual key.
Key letterKey(std::uint8_t usage) {
    if (usage < 0x04 || usage > 0x1D) {
        throw std::logic_error("the fake keyboard types letters only");
    }
    return Key{static_cast<USHORT>(scanCodeForHidUsage(usage)), false, static_cast<USHORT>('A' + usage - 0x04)};
}

} // namespace

void FakeWindows::press(HANDLE keyboard, const Key& key) { postKeyEvent(keyboard, key, false); }

void FakeWindows::release(HANDLE keyboard, const Key& key) { postKeyEvent(keyboard, key, true); }

void FakeWindows::type(HANDLE keyboard, const std::vector<TypedReport>& reports) {
    // Held over all the reports, so key events from other threads cannot slip in between.
    const auto guard = lock();
    KeyReport& previous = internals->lastTyped[keyboard];
    // A keyboard used for the first time starts with nothing held down.
    previous.resize(8, 0);
    for (const TypedReport& typed : reports) {
        // Byte 0 holds the modifier bits and byte 2 the one letter that is followed; other bytes
        // are ignored. A report needs at least three bytes.
        const KeyReport& next = typed.bytes;
        // New modifiers go down before the letter and old ones come up after it. From rest, a
        // report with 0x02 and letter 0x04 gives Shift down, A down; an empty report after it
        // gives A up, Shift up.
        for (const auto& [bit, key] : kModifierKeys) {
            if ((next[0] & bit) && !(previous[0] & bit)) press(keyboard, key);
        }
        if (previous[2] != 0 && previous[2] != next[2]) release(keyboard, letterKey(previous[2]));
        if (next[2] != 0) press(keyboard, letterKey(next[2]));  // a repeated key-down is a typematic repeat
        for (const auto& [bit, key] : kModifierKeys) {
            if (!(next[0] & bit) && (previous[0] & bit)) release(keyboard, key);
        }
        // Kept even after the last report: without an empty report at the end, the keys stay down
        // into the next type() call.
        previous = next;
    }
}

std::vector<HWND> listenerWindows() {
    // The children of the desktop's message-only root, listed at one moment: walking them one after another with
    // FindWindowExW stops early whenever another program destroys the window the walk has just reached.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HWND root = GetAncestor(probe, GA_PARENT);
    DestroyWindow(probe);
    std::vector<HWND> ours;
    // The callback cannot capture anything, since Windows takes a plain function pointer, so the
    // result list travels through the LPARAM.
    EnumChildWindows(
        root,
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[32] = {};
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            // The process check leaves out windows of the same class that belong to another copy
            // of the program running at the same time.
            if (process == GetCurrentProcessId() && GetClassNameW(window, name, 32) > 0 &&
                std::wcscmp(name, L"zelvoRawInputWindow") == 0) {
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            }
            // TRUE keeps the enumeration going, so all matching windows are found and not just the
            // first.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ours));
    return ours;
}

// Null when this process has no such window; with several, the one the enumeration reached first.
HWND listenerWindow() {
    const std::vector<HWND> ours = listenerWindows();
    return ours.empty() ? nullptr : ours.front();
}

// Handles messages of the calling thread only, so it must run on the thread that created the
// window. It does not block: it ends once the queue is empty, after also handling messages posted
// while it runs.
void dispatchPendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace fake
} // namespace zelvo
