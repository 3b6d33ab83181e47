#pragma once

#include <linux/input.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A throw-away /sys and /dev in a temporary directory, laid out like the kernel lays out a USB HID device:
//   sys/devices/pci0000:00/0000:00:14.0/usb1/                  the root hub: idVendor, bcdDevice, product
//   sys/devices/pci0000:00/0000:00:14.0/usb1/<usb>/            idVendor, bcdDevice, product
//   .../<usb>/<usb>:1.<n>/0003:VVVV:PPPP.IIII/                  uevent, report_descriptor
//   .../0003:VVVV:PPPP.IIII/input/inputN/                       capabilities/led, id/version, eventM/dev
//   .../0003:VVVV:PPPP.IIII/hidraw/hidrawK/dev
//   sys/bus/hid/devices/0003:VVVV:PPPP.IIII -> the directory above
//   dev/input/eventM     a named pipe standing in for the event node: it becomes readable when events are
//                        appended and reads as closed once the device is unplugged
//   dev/hidrawK          a plain file that collects the reports written to it
// The `dev` attributes read 0:0, the device number that pipes and plain files carry.
#include "linux_evdev_queries.h"
#include "run_clock.h"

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
    int hidraw = -1;  // number of the hidraw node; -1: instance - 1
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
    // device reports the three lock lamps.
    std::string addInputDevice(const std::string& hidDirectory, int inputNumber, int eventNumber, bool lamps);
    // The hidraw node of an interface made by addInterface.
    std::string hidrawNode(const std::string& hidDirectory) const;
    // The event node reads as closed, as the kernel's does once its device is gone.
    void closeEventNode(const std::string& node);
    // The interface's sysfs directory, bus entry and nodes disappear, as on an unplug.
    void removeInterface(const std::string& hidDirectory);

private:
    std::string root_;
};

// Answers the backend's ioctl questions for the prepared event nodes, and records its grabs.
class FakeQueries : public EvdevQueries {
public:
    struct GrabRequest {
        int fd = -1;
        bool exclusive = false;
        std::optional<bool> keyHeldThen;  // what anyKeyHeld answered at that moment
        bool refused = false;
    };

    std::optional<std::uint8_t> lampState(int fd) const override {
        const std::lock_guard<std::mutex> lock(lampQueriesMutex);
        askedForLamps.push_back(fd);
        return lamps;
    }
    std::vector<int> lampQueryFds() const {
        const std::lock_guard<std::mutex> lock(lampQueriesMutex);
        return askedForLamps;
    }
    void clearLampQueries() {
        const std::lock_guard<std::mutex> lock(lampQueriesMutex);
        askedForLamps.clear();
    }
    std::optional<std::uint8_t> heldModifiers(int) const override { return modifiers; }
    std::optional<bool> anyKeyHeld(int) const override { return keyHeld; }
    int grab(int fd, bool exclusive) const override {
        const auto granted = std::count_if(grabs.begin(), grabs.end(),
                                           [](const GrabRequest& r) { return r.exclusive && !r.refused; });
        const bool refused = exclusive && refuseGrab != 0 && static_cast<std::size_t>(granted) >= grantsBeforeRefusal;
        grabs.push_back(GrabRequest{fd, exclusive, keyHeld, refused});
        return refused ? refuseGrab : 0;
    }

    std::optional<std::uint8_t> lamps = 0;
    std::optional<std::uint8_t> modifiers = 0;
    std::optional<bool> keyHeld = false;
    int refuseGrab = 0;  // the errno a grab is refused with, 0 to allow every grab
    std::size_t grantsBeforeRefusal = 0;
    mutable std::vector<GrabRequest> grabs;

private:
    mutable std::mutex lampQueriesMutex;  // the reader thread asks too
    mutable std::vector<int> askedForLamps;
};

// Time that moves only when the code under test sleeps on it or the test moves it, so that a measured hold or
// wait is exact whatever the machine's load. `beforeMove(from, to)` sees each move before it happens.
// The backend's reader thread reads it too, to stamp the reports it reads.
class VirtualClock : public RunClock {
public:
    RunTime now() override { return RunTime(RunTime::duration(now_.load())); }
    void sleepUntil(RunTime until) override { moveTo(until); }
    void advance(std::chrono::milliseconds by) { moveTo(now() + by); }

    std::function<void(RunTime from, RunTime to)> beforeMove;

private:
    void moveTo(RunTime to) {
        const RunTime from = now();
        if (to > from) {
            if (beforeMove) {
                beforeMove(from, to);
            }
            now_.store(to.time_since_epoch().count());
        }
    }

    std::atomic<RunTime::rep> now_{(RunTime() + std::chrono::hours(1)).time_since_epoch().count()};
};

void writeFile(const std::string& path, const std::string& content);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string readFile(const std::string& path);

// Appends events as the kernel would queue them on an event node.
void appendEvents(const std::string& node, const std::vector<input_event>& events);
input_event keyEvent(std::uint16_t code, std::int32_t value);
input_event syncEvent();

// Decodes the boot keyboard lamp reports written to a hidraw node ({0, lamps} each) into symbols.
std::vector<std::uint8_t> lampSymbolsWritten(const std::string& node);

} // namespace zelvo
