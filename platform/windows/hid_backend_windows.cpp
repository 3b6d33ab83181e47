/*
 * Turns the program's device records and lamp writes into the forms the Windows keyboard,
 * enumeration and raw input helpers take, and turns their results back into records and error
 * texts. A device is known by its path throughout: listing fills it in, and later calls widen it
 * again to reach the same device. Lamp writes and tests go straight to the helpers, while reports
 * come through one listener that the window's listening and the timed `listen` share. The system
 * calls go by reference into the backend and on to the helpers, so the object behind them must
 * outlive the backend.
 */
#include "hid_backend_windows.h"

#include "lamp_player.h"
#include "windows_keyboard_led.h"
#include "windows_hid_enumeration.h"
#include "windows_lamp_self_test.h"
#include "windows_raw_input.h"

#include <utility>

namespace zelvo {

namespace {

constexpr DWORD kProbeTimeoutMs = 400;

// Carries over just the path and the product id.
WindowsFootSwitch footSwitchFor(const HidDeviceInfo& device) {
    WindowsFootSwitch footSwitch;
    // Device paths are ASCII: each byte widens to one UTF-16 unit.
    for (char c : device.path) {
        // The step through unsigned char keeps a byte of 0x80 or above from being sign-extended
        // where char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
        footSwitch.path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    footSwitch.productId = static_cast<std::uint16_t>(device.productId & 0xFFFF);
    return footSwitch;
}

HidDeviceInfo deviceInfoFor(const WindowsHidDevice& found) {
    HidDeviceInfo info;
    info.path = found.path;
    // Set from the constant, not from `found`; a caller listing devices of other vendors has to
    // overwrite it, as listKeyboards does.
    info.vendorId = kZelvoVendorId;
    info.productId = found.productId;
    info.releaseNumber = found.releaseNumber;
    info.usagePage = found.usagePage;
    info.usage = found.usage;
    info.serialNumber = found.serialNumber;
    info.product = found.product;
    return info;
}

class WindowsHidBackend : public HidBackend {
public:
    explicit WindowsHidBackend(const WindowsSystemCalls& calls) : calls(calls), listener(calls) {}

    // Nothing has to be granted here, so this succeeds at once and clears any text left in
    // `message` by an earlier call.
    bool ensureInputAccess(std::string& message) override {
        message.clear();
        return true;
    }

    std::string name() const override { return "windows (SetupAPI, keyboard indicator requests, raw input)"; }

    // Built from the given record alone, without a system call, so it answers for an unplugged
    // device too.
    DeviceAccessDetails accessDetails(const HidDeviceInfo& device) override {
        return {{device.path},
                "IOCTL_KEYBOARD_SET_INDICATORS on the keyboard collection: Num Lock, Caps Lock, Scroll Lock flags"};
    }

    std::vector<HidDeviceInfo> listDevices() override {
        std::vector<HidDeviceInfo> devices;
        for (const WindowsHidDevice& found : findWindowsHidDevices(calls)) {
            devices.push_back(deviceInfoFor(found));
        }
        sortByPath(devices);
        return devices;
    }

    // The window yields to its event loop inside `progress`, and a user dragging the title bar or opening a menu
    // turns that yield into a modal loop that lasts until the mouse is released; the lamp player sets each
    // device's lamps on a thread of its own meanwhile, which nothing in the window can hold.
    void writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        // Entry w belongs to writes[w]. Each entry points at the caller's `states` instead of
        // copying them, so `writes` must not be resized or reordered before the sequences have
        // been played, not even from within `progress`.
        std::vector<IndicatorWrite> onIndicators;
        for (const LampWrite& write : writes) {
            onIndicators.push_back(IndicatorWrite{footSwitchFor(write.device), &write.states, write.control});
        }
        playWindowsKeyboardLedSequences(onIndicators, stepMs, firstStepMs, progress, LampThreads::OnePerSequence,
                                        calls);
        for (std::size_t w = 0; w < writes.size(); ++w) {
            LampWrite& write = writes[w];
            write.written = onIndicators[w].written;
            // Success comes first and empties an error from an earlier attempt. With two writes,
            // one played through and one disturbed by another party, the first ends with an empty
            // error and the second with the lampsChangedError text; other failures get the general
            // text.
            write.error = write.written                          ? std::string()
                          : onIndicators[w].lampsChangedByOthers ? lampsChangedError(write.device.path)
                                                                 : "writing the LED sequence to " + write.device.path +
                                                                       " failed";
        }
    }

    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        error.clear();
        if (!probeWindowsKeyboardLed(footSwitchFor(device), kProbeTimeoutMs, calls)) {
            error = "the device did not answer its programming channel";
            return false;
        }
        return true;
    }

    // The other keyboards are passed as paths widened the same way as the tested one, so the two
    // can be compared as they are.
    LampSelfTest testLampChannel(const HidDeviceInfo& device, const std::vector<HidDeviceInfo>& others) override {
        std::vector<std::wstring> otherPaths;
        for (const HidDeviceInfo& other : others) {
            otherPaths.push_back(footSwitchFor(other).path);
        }
        return selfTestWindowsKeyboardLed(footSwitchFor(device).path, otherPaths, calls);
    }

    std::vector<HidDeviceInfo> listKeyboards() override {
        std::vector<HidDeviceInfo> keyboards;
        for (const WindowsHidDevice& found : findWindowsKeyboardCollections(calls)) {
            HidDeviceInfo info = deviceInfoFor(found);
            // deviceInfoFor put the constant vendor id in, which would be wrong for keyboards of
            // other makers; it has to be replaced before the record is copied into the list.
            info.vendorId = found.vendorId;
            keyboards.push_back(info);
        }
        sortByPath(keyboards);
        return keyboards;
    }

    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override {
        return listener.start(devices, onReport, error);
    }

    void stopListening() override { listener.stop(); }

    // Blocks while the listener pumps for `timeoutMs`. The result tells just whether listening
    // could start: a wait without a single report still returns true. After a successful start the
    // shared listener is stopped, so listening begun earlier through startListening does not go on
    // afterwards.
    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs, const DeviceReportCallback& onReport,
                std::string& error) override {
        const bool ok = listener.start(devices, onReport, error);
        if (ok) {
            listener.pump(timeoutMs);
            listener.stop();
        }
        return ok;
    }

private:
    // A reference, not a copy.
    const WindowsSystemCalls& calls;
    RawInputListener listener;
};

} // namespace

// The caller chooses the system calls, so the backend can run on substitutes; createHidBackend
// passes the platform's own.
std::unique_ptr<HidBackend> createWindowsHidBackend(const WindowsSystemCalls& calls) {
    return std::make_unique<WindowsHidBackend>(calls);
}

std::unique_ptr<HidBackend> createHidBackend() { return createWindowsHidBackend(windowsSystemCalls()); }

} // namespace zelvo
