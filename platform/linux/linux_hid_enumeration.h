#pragma once

#include "hid_backend.h"
#include "linux_report_descriptor.h"
#include "linux_sysfs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The vendor's HID interfaces as sysfs shows them. A record's `path` is the real sysfs directory of the HID
// interface (for example /sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0D50:0041.0007): it stays
// the same while the device is plugged in, changes when it is plugged in again, and leads to the interface's
// input devices (whose event nodes carry the key presses) and to its hidraw node (which takes the lamp reports).
// An interface with several top-level collections gives one record per collection; the first keeps the plain
// directory as path, the n-th (n >= 2) has "#n" appended, so that every record has a path of its own.
namespace zelvo {

// One input device (inputN) of a HID interface and its event node under the /dev root.
struct EvdevNode {
    std::string node;          // e.g. /dev/input/event7
    std::string sysDirectory;  // real sysfs directory of eventM, which names the node's device number
    bool hasLamps = false;     // reports Num Lock, Caps Lock and Scroll Lock lamps
};

// Keeps ASCII and puts one "?" per UTF-16 code unit of every other character, so that strings read the same
// as on Windows, where the HID strings arrive in UTF-16 and are reduced unit by unit.
std::string asciiFromUtf8(const std::string& text);

// Every HID interface of vendor 0x0D50 on the USB bus, sorted by path. Unreadable ones are left out.
std::vector<HidDeviceInfo> findLinuxHidDevices(const std::string& sysRoot);

// The HID interface directory of a record's path, when such an interface is present now.
std::optional<std::string> findHidDirectory(const std::string& sysRoot, const std::string& path);

// The hidraw node of a HID interface, when it exists under `devRoot`.
std::optional<DeviceNode> hidrawNodeOf(const std::string& sysRoot, const std::string& devRoot,
                                       const std::string& hidDirectory);

// The input devices of a HID interface whose event node exists under `devRoot`, in name order.
std::vector<EvdevNode> evdevNodesOf(const std::string& sysRoot, const std::string& devRoot,
                                    const std::string& hidDirectory);

} // namespace zelvo
