#pragma once

#include "emulated_foot_switch.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The emulated foot switch as a real kernel device. A transport makes it one: a /dev/uhid device that the kernel's
// HID, hidraw, input and lamp code serve directly, or a USB HID gadget on the dummy host controller that the
// kernel meets as a USB device through usbhid. Lamp output reports go into the model with the time they arrived;
// the keys the model types go back to the kernel as input reports. The unplug removes the device from the kernel.
namespace zelvo {

// What the kernel is told about the device.
struct FootSwitchIdentity {
    std::string name = "zelvo foot switch";  // the HID name of a uhid device; the USB product string of a gadget
    std::string manufacturer = "zelvo";      // the USB manufacturer string (a uhid device has none)
    std::string serial;                      // the USB serial string (uniq)
    std::uint16_t vendor = 0x0D50;
    std::uint16_t product = 0x0041;
    std::uint16_t version = 0x0120;  // the release number, bcd
    // A foot switch shows a vendor collection beside its keyboard; a plain keyboard has the keyboard only. With
    // any vendor collection every report carries its number, the keyboard's being 1.
    int vendorCollections = 1;
    // The vendor collections come first, so the keyboard is not the first top-level collection.
    bool keyboardLast = false;
    // A second USB interface that holds only a vendor collection, so the kernel makes no input device for it.
    // Only a gadget has interfaces; a uhid device refuses this.
    bool vendorInterface = false;
    int pedals = 1;  // the pedals the emulated foot switch has
};

// One lamp output report as it reached the device: bit 0 Num Lock, bit 1 Caps Lock, bit 2 Scroll Lock.
struct ShownLamps {
    std::uint8_t lamps = 0;
    Millis at{0};
};

// How the device meets the kernel. Called from the bridge's thread only, apart from construction and
// destruction; `unplug` also from a test's thread, always under the bridge's lock.
class FootSwitchTransport {
public:
    virtual ~FootSwitchTransport() = default;
    // The descriptor to poll, and for which events: readable when the host sent something, writable when an
    // input report waits for the host.
    virtual int fd() const = 0;
    virtual short pollEvents() const = 0;
    // Takes what the host sent. An output report comes back as the device received it, report number first
    // where the host sends one; anything else the transport answers itself.
    virtual std::optional<std::vector<std::uint8_t>> receive() = 0;
    // Hands an input report (report number first where the descriptor numbers them) to the host, or queues it
    // until the host asks for it.
    virtual void send(const std::vector<std::uint8_t>& report) = 0;
    // Passes queued input reports on once the descriptor is writable.
    virtual void flush() = 0;
    // Takes the device away from the host.
    virtual void unplug() = 0;
};

class RigFootSwitch {
public:
    RigFootSwitch(FootSwitchIdentity identity, std::string phys, std::unique_ptr<FootSwitchTransport> transport);
    ~RigFootSwitch();
    RigFootSwitch(const RigFootSwitch&) = delete;
    RigFootSwitch& operator=(const RigFootSwitch&) = delete;

    const FootSwitchIdentity& identity() const { return identity_; }
    // The physical path of the keyboard interface's HID device, unique per device: the tests find its nodes by it.
    const std::string& phys() const { return phys_; }
    // The thread that serves the device, so that a measurement can leave it out.
    pid_t threadId() const { return threadId_.load(); }
    // The device's clock, on which its lamp reports are stamped: milliseconds since it was plugged in.
    Millis now() const;
    // That clock's zero on the steady clock, to set two devices' stamps side by side.
    std::chrono::steady_clock::time_point pluggedInAt() const { return epoch_; }
    // Takes the device away from the kernel. Harmless when already gone.
    void unplug();
    bool plugged() const;

    // `pedal` from 0.
    void pressPedal(int pedal = 0);
    void releasePedal();

    // Runs `change` on the model under the bridge's lock (for faults, assignment, counters).
    void withModel(const std::function<void(EmulatedFootSwitch&)>& change);
    KeyAssignment assignment() const;
    int acceptedPayloads() const;
    std::vector<std::uint8_t> lastReceivedBytes() const;
    std::vector<ShownLamps> lampReports() const;
    // Every output report that reached the device but was no lamp report of its keyboard (wrong report
    // number or length): a host that addresses the lamps wrongly shows up here.
    std::size_t strayOutputReports() const;
    // Every output report that reached the device, lamp report or not.
    std::size_t outputReports() const;

    // Waits until `condition` holds for the model or `timeout` passed; true when it holds.
    bool waitFor(const std::function<bool(const EmulatedFootSwitch&)>& condition, std::chrono::milliseconds timeout);

private:
    void run();
    void movePedal(bool down, int pedal);
    void takeOutputReport(const std::vector<std::uint8_t>& report);
    void sendDueReports();
    void detach();  // caller holds the lock
    void wake();

    const FootSwitchIdentity identity_;
    const std::string phys_;
    const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
    const int wakeFd_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<FootSwitchTransport> transport_;
    EmulatedFootSwitch model_;
    std::vector<ShownLamps> lampReports_;
    std::size_t strayOutputReports_ = 0;
    bool plugged_ = true;
    bool stopping_ = false;
    bool pedalHeld_ = false;
    Millis busyUntil_{0};  // the model may type until then, so the bridge keeps its clock ticking

    std::atomic<pid_t> threadId_{0};
    std::thread thread_;
};

// How the physical paths of the rig's devices begin, per kind.
inline const std::string kUhidPhysPrefix = "zelvo-rig/uhid";
inline const std::string kGadgetPhysPrefix = "usb-dummy_hcd.";

// The report number of the keyboard's reports when the descriptor numbers them.
constexpr std::uint8_t kKeyboardReportId = 1;

// The report descriptor the device presents for `identity`: a boot keyboard, and vendor collections with feature
// reports numbered from 2.
std::vector<std::uint8_t> reportDescriptorOf(const FootSwitchIdentity& identity);
// The descriptor of the second interface `FootSwitchIdentity::vendorInterface` asks for.
std::vector<std::uint8_t> vendorInterfaceDescriptor();

// The device as a uhid device. Null, with a reason in `error`, when /dev/uhid refuses.
std::unique_ptr<RigFootSwitch> plugInUhidFootSwitch(const FootSwitchIdentity& identity, std::string& error);
// The device as a USB gadget on a free dummy host controller. Null, with a reason in `error`, when configfs,
// the controller or the gadget's node refuses.
std::unique_ptr<RigFootSwitch> plugInGadgetFootSwitch(const FootSwitchIdentity& identity, std::string& error);

} // namespace zelvo
