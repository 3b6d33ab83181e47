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
#include <string>
#include <thread>
#include <vector>

// The emulated foot switch as a real kernel device: a /dev/uhid device that the kernel's HID, hidraw, input and
// lamp code serve as they serve a USB keyboard. Lamp output reports go into the model with the time they arrived;
// the keys the model types go back to the kernel as input reports. Destroying the device is the unplug.
namespace zelvo {

// What the kernel is told about the device.
struct UhidIdentity {
    std::string name = "zelvo foot switch";
    std::string serial;  // the USB serial string (uniq)
    std::uint16_t vendor = 0x0D50;
    std::uint16_t product = 0x0041;
    std::uint16_t version = 0x0120;  // the release number, bcd
    // A foot switch shows a vendor collection beside its keyboard; a plain keyboard has the keyboard only. With
    // any vendor collection every report carries its number, the keyboard's being 1.
    int vendorCollections = 1;
    // The vendor collections come first, so the keyboard is not the first top-level collection.
    bool keyboardLast = false;
};

// One lamp output report as it reached the device: bit 0 Num Lock, bit 1 Caps Lock, bit 2 Scroll Lock.
struct ShownLamps {
    std::uint8_t lamps = 0;
    Millis at{0};
};

class UhidFootSwitch {
public:
    // Creates the device. Null, with a reason in `error`, when /dev/uhid refuses.
    static std::unique_ptr<UhidFootSwitch> plugIn(const UhidIdentity& identity, std::string& error);
    ~UhidFootSwitch();
    UhidFootSwitch(const UhidFootSwitch&) = delete;
    UhidFootSwitch& operator=(const UhidFootSwitch&) = delete;

    const UhidIdentity& identity() const { return identity_; }
    // The physical path the kernel was told, unique per device: the tests find the device's nodes by it.
    const std::string& phys() const { return phys_; }
    // The thread that serves the device, so that a measurement can leave it out.
    pid_t threadId() const { return threadId_.load(); }
    // The device's clock, on which its lamp reports are stamped: milliseconds since it was plugged in.
    Millis now() const;
    // Destroys the device; it leaves the kernel at once. Harmless when already gone.
    void unplug();
    bool plugged() const;

    void pressPedal();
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
    UhidFootSwitch(UhidIdentity identity, std::string phys, int uhidFd, int wakeFd);

    void run();
    void handleEvent();
    void takeOutputReport(const std::uint8_t* data, std::size_t size);
    void sendDueReports();
    bool sendInput(const KeyReport& report);
    void destroyDevice();  // caller holds the lock
    void wake();

    const UhidIdentity identity_;
    const std::string phys_;
    const int uhidFd_;
    const int wakeFd_;
    const std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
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

// The report descriptor the bridge presents for `identity`: a boot keyboard, and vendor collections with feature
// reports numbered from 2.
std::vector<std::uint8_t> reportDescriptorOf(const UhidIdentity& identity);

} // namespace zelvo
