#pragma once

#include "hid_backend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The vendor's HID interfaces as sysfs shows them. A record's `path` is the real sysfs directory of the HID
// interface (for example /sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0D50:0041.0007): it stays
// the same while the device is plugged in, changes when it is plugged in again, and leads to the interface's
// input devices, whose event nodes carry both the key presses and the lamp states.
namespace zelvo {

struct TopLevelUsage {
    std::int32_t usagePage = 0;
    std::int32_t usage = 0;
};

bool operator==(const TopLevelUsage& a, const TopLevelUsage& b);

// One input device (inputN) of a HID interface and its event node under the /dev root.
struct EvdevNode {
    std::string node;            // e.g. /dev/input/event7
    std::string inputDirectory;  // real sysfs directory of inputN
    bool hasLamps = false;       // reports Num Lock, Caps Lock and Scroll Lock lamps
};

// Usage page and usage of the first top-level application collection of a HID report descriptor.
std::optional<TopLevelUsage> firstApplicationCollection(const std::vector<std::uint8_t>& descriptor);

// Keeps ASCII and puts one "?" per UTF-16 code unit of every other character, so that strings read the same
// as on Windows, where the HID strings arrive in UTF-16 and are reduced unit by unit.
std::string asciiFromUtf8(const std::string& text);

// Every HID interface of vendor 0x0D50 on the USB bus, sorted by path. Unreadable ones are left out.
std::vector<HidDeviceInfo> findLinuxHidDevices(const std::string& sysRoot);

// The HID interface directory whose real path is `path`, when such an interface is present now.
std::optional<std::string> findHidDirectory(const std::string& sysRoot, const std::string& path);

// The input devices of a HID interface whose event node exists under `devRoot`, in name order.
std::vector<EvdevNode> evdevNodesOf(const std::string& sysRoot, const std::string& devRoot,
                                    const std::string& hidDirectory);

} // namespace zelvo
