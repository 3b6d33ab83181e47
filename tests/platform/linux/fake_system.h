#pragma once

#include <linux/input.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A throw-away /sys and /dev in a temporary directory, laid out like the kernel lays out a USB HID device:
//   sys/devices/pci0000:00/0000:00:14.0/usb1/                  the root hub: idVendor, bcdDevice, product
//   sys/devices/pci0000:00/0000:00:14.0/usb1/<usb>/            idVendor, bcdDevice, product
//   .../<usb>/<usb>:1.<n>/0003:VVVV:PPPP.IIII/                  uevent, report_descriptor
//   .../0003:VVVV:PPPP.IIII/input/inputN/                       capabilities/led, eventM/, inputN::numlock/...
//   sys/bus/hid/devices/0003:VVVV:PPPP.IIII -> the directory above
//   dev/input/eventM                                            a plain file standing in for the event node
namespace zelvo {

// Boot keyboard: Generic Desktop (0x01), Keyboard (0x06), one application collection.
std::vector<std::uint8_t> keyboardDescriptor();
// Vendor-defined page 0xFF00, usage 0x01.
std::vector<std::uint8_t> vendorDescriptor();

struct FakeInterface {
    std::string usbDevice = "1-2";  // USB port path, the directory name of the USB device
    int interfaceNumber = 0;
    unsigned bus = 0x03;
    unsigned vendor = 0x0D50;
    unsigned product = 0x0041;
    int instance = 1;
    std::vector<std::uint8_t> descriptor = keyboardDescriptor();
    std::string serial = "1234567";
    std::string hidName = "zelvo HID name";
    std::optional<std::string> bcdDevice = std::string("0102");
    std::optional<std::string> usbProduct = std::string("zelvo foot switch");
};

class FakeSystem {
public:
    FakeSystem();
    ~FakeSystem();
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    const std::string& root() const { return root_; }
    std::string sysRoot() const { return root_ + "/sys"; }
    std::string devRoot() const { return root_ + "/dev"; }

    // Creates the interface and returns its real sysfs directory, which is what the backend reports as path.
    std::string addInterface(const FakeInterface& interface);
    // Adds inputN with event node eventM to a HID interface; returns the node's path. With `lamps` the input
    // device reports the three lock lamps and has their LED class directories with the given brightness.
    std::string addInputDevice(const std::string& hidDirectory, int inputNumber, int eventNumber, bool lamps,
                               std::uint8_t litSymbol = 0);

private:
    std::string root_;
};

void writeFile(const std::string& path, const std::string& content);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string readFile(const std::string& path);

// Appends events as the kernel would queue them on an event node.
void appendEvents(const std::string& node, const std::vector<input_event>& events);
input_event keyEvent(std::uint16_t code, std::int32_t value);
input_event syncEvent();

// Decodes a lamp node's content into symbols; fails the test when a group is not three lamps and a sync.
std::vector<std::uint8_t> lampSymbolsWritten(const std::string& node);

} // namespace zelvo
