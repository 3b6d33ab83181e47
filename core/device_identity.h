#pragma once

#include "hid_backend.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

enum class SerialFormat : std::uint8_t { Unknown = 0, Hex7Legacy = 1, DecimalModern = 2 };

struct DeviceCapability {
    std::string classification = "vendor_unknown";
    std::string mode = "unknown";
    std::string programmingMethod = "none";
    std::string requirement = "none";
    std::string userMessage;
    bool programmingAllowed = false;
    bool needsPressedReplug = false;
    std::int32_t generation = 0;
    std::int32_t legacyKind = 0;
    std::int32_t maxContacts = 0;
    std::int32_t releaseNumber = -1;
    std::int32_t hardwareVersion = -1;
    std::int64_t serialValue = -1;
    SerialFormat serialFormat = SerialFormat::Unknown;
    std::string detail;
    std::vector<std::string> evidence;
};

SerialFormat classifySerialFormat(const std::string& serial);
std::int64_t dllSerialNumber(const std::string& serial);
std::int32_t dllHardwareVersion(const std::string& serial);

// For a keyboard collection of product 0x0041.
DeviceCapability classifyModernKeyboard(std::int32_t releaseNumber, const std::string& serial);
// For a keyboard collection of any other product (in practice 0x0141).
DeviceCapability classifyLegacyNormalKeyboard(std::int32_t releaseNumber, const std::string& serial);

// A device is offered for programming exactly when this holds.
inline bool isProgrammable(const DeviceCapability& capability) {
    return capability.generation == 3 && capability.programmingAllowed;
}

// The interface by which a foot switch is listed, classified and programmed: its keyboard collection (usage page 1,
// usage 6). Its other collections are left out everywhere.
bool isKeyboardCollection(const HidDeviceInfo& info);

// A keyboard collection's classification, by the classifier its product id calls for. Every front end and the
// support report classify through here.
DeviceCapability classifyDevice(const HidDeviceInfo& info);

// Whether two lists of devices (anything with an `info` record) name the same interfaces in the same order. Only
// the paths count: a device classified differently under the same path is the same device.
template <typename Device>
bool samePaths(const std::vector<Device>& a, const std::vector<Device>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Device& x, const Device& y) { return x.info.path == y.info.path; });
}

} // namespace zelvo
