#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvo {

constexpr std::int32_t kZelvoVendorId = 0x0D50;
constexpr std::int32_t kProductCurrent = 0x0041;
constexpr std::int32_t kProductOlder = 0x0141;
constexpr std::int32_t kUsagePageGenericDesktop = 0x01;
constexpr std::int32_t kUsageKeyboard = 0x06;

// One HID interface (top-level collection) of a connected device. `path` is its identity everywhere,
// compared byte for byte.
struct HidDeviceInfo {
    std::string path;
    std::int32_t vendorId = 0;
    std::int32_t productId = 0;
    std::int32_t releaseNumber = -1;
    std::int32_t usagePage = 0;
    std::int32_t usage = 0;
    std::string serialNumber;
    std::string product;
};

bool operator==(const HidDeviceInfo& a, const HidDeviceInfo& b);
inline bool operator!=(const HidDeviceInfo& a, const HidDeviceInfo& b) { return !(a == b); }

// Boot-keyboard input report: byte 0 modifier bits, byte 1 reserved, byte 2 usage of the key, 3..7 further keys.
using KeyReport = std::vector<std::uint8_t>;
using DeviceReportCallback = std::function<void(const HidDeviceInfo& device, const KeyReport& report)>;
using LedProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// How a backend reaches one device, for a support report: every node or path it uses for it, and the layout of
// the report that sets its lamps ("" when the backend cannot tell).
struct DeviceAccessDetails {
    std::vector<std::string> paths;
    std::string lampReport;
};

// Everything the configurator does with hardware goes through this interface. It needs no toolkit, so a window
// and a command line drive it alike. Operations are called from one thread; failures come back as false plus a
// short English text that is cleared on entry.
//
// Reports: `listen` calls its callback on the calling thread, within the call. The callback given to
// `startListening` may run on a thread of the backend's own (a backend that waits for its devices there) or from
// the calling thread's message loop; a front end that needs them on its own thread wraps the backend (the window:
// GuiThreadBackend). Once `stopListening` or a new `startListening` has returned, the earlier callback is not
// running and is never called again; neither may be called from inside a callback.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    virtual bool ensureInputAccess(std::string& message) = 0;
    // All interfaces of vendor 0x0D50, sorted by path in byte order. Never fails.
    virtual std::vector<HidDeviceInfo> listDevices() = 0;
    // Plays `states` on the device's keyboard lamps; `progress(done, total)` before each state is set.
    virtual bool writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>& states,
                                  std::int32_t stepMs, std::int32_t firstStepMs, std::string& error,
                                  const LedProgressCallback& progress) = 0;
    virtual bool probeLedChannel(const HidDeviceInfo& device, std::string& error) = 0;
    // Replaces any earlier listening; reports arrive later, never from inside this call.
    virtual bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                                std::string& error) = 0;
    virtual void stopListening() = 0;
    // While listening: makes the listened devices' keys and lamps this program's alone until stopListening, so
    // that nobody else (the desktop mirroring another keyboard's lamps) changes a lamp during a write, and no
    // typed key reaches the focused application. Waits for no key to be held first, since a key held across
    // such a change would stay pressed for everyone else. A backend that cannot keep others away returns true
    // and instead fails a write whose lamps someone else changed.
    virtual bool takeExclusiveAccess(std::string& error) {
        error.clear();
        return true;
    }
    virtual bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                        const DeviceReportCallback& onReport, std::string& error) = 0;

    // For support reports; neither call touches a device beyond reading what the system shows about it.
    virtual std::string name() const { return "unnamed"; }
    virtual DeviceAccessDetails accessDetails(const HidDeviceInfo& device) { return {{device.path}, {}}; }
};

// The platform's backend, idle. Defined by the platform backend that is linked in.
std::unique_ptr<HidBackend> createHidBackend();

// Sorts records by path in plain byte order (unsigned bytes, a proper prefix first).
void sortByPath(std::vector<HidDeviceInfo>& devices);

} // namespace zelvo
