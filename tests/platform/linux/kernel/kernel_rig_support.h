#pragma once

#include "hid_backend.h"
#include "programming_run_rules.h"

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// What the guest tests look at besides the backend: the kernel's own view of the devices, the lamps of other
// keyboards, and the reports a listening backend hands out.
namespace zelvo {

void PrintTo(const HidDeviceInfo& info, std::ostream* out);

// The text of a sysfs (or other kernel) file without its trailing newlines; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes `text` to a sysfs or configfs attribute (or any file); false when it cannot be written.
bool writeFile(const std::string& path, const std::string& text);
// How many HID devices the kernel holds whose physical path begins with `prefix`.
std::size_t hidDevicesWithPhysPrefix(const std::string& prefix);

// A device node and the device number it stands for.
struct KernelNode {
    std::string path;  // e.g. /dev/input/event1
    dev_t number = 0;
};

// The event and hidraw nodes the kernel made for the HID device with physical path `phys`, read straight from
// sysfs and /dev; only nodes that exist in /dev are returned.
std::vector<KernelNode> nodesOfDevice(const std::string& phys);
// The event node of the HID device with physical path `phys`; empty when it has none.
std::string eventNodeOf(const std::string& phys);
// Key events waiting on a reader's non-blocking descriptor of an event node; reads them all. A repeat counts as
// a press.
struct KeyEventsRead {
    std::size_t presses = 0;
    std::size_t releases = 0;
};
KeyEventsRead keyEventsReadFrom(int fd);
// The event node of the input device named `name` (QEMU's keyboard: "AT Translated Set 2 keyboard").
std::optional<KernelNode> eventNodeNamed(const std::string& name);

// Turns on the given lamps (LED_NUML, LED_CAPSL, ...) of the device with physical path `phys` the way a desktop
// does, through its event node, so that the input core holds that state.
bool setLampsThroughInputCore(const std::string& phys, const std::vector<std::uint16_t>& lampsOn);

// Watches one keyboard's lamps through its event node: every lamp event that passes through the input core is
// seen by every reader of the node, and EVIOCGLED gives the lamp state the input core holds.
class LampWatch {
public:
    explicit LampWatch(const std::string& eventNode);
    ~LampWatch();
    LampWatch(const LampWatch&) = delete;
    LampWatch& operator=(const LampWatch&) = delete;

    bool valid() const { return fd_ >= 0; }
    // The lamp bits the input core holds now (bit LED_NUML, LED_CAPSL, ...).
    std::uint32_t lamps() const;
    // Lamp events read from the node since the watch began.
    std::size_t lampEventsSoFar();

private:
    int fd_ = -1;
    std::size_t lampEvents_ = 0;
};

// A report a listening backend handed out.
struct ReceivedReport {
    std::string path;
    KeyReport report;
};

// Collects the reports of `startListening` from whichever thread the backend calls back on.
class ReportRecorder {
public:
    DeviceReportCallback callback();
    // Waits until `count` key presses (reports whose key byte is not 0) are in, or `timeout` passed; returns the
    // key presses received so far.
    std::vector<ReceivedReport> waitForKeyPresses(std::size_t count, std::chrono::milliseconds timeout);
    void clear();

private:
    std::vector<ReceivedReport> keyPressesLocked() const;

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<ReceivedReport> received_;
};

// User plus system CPU time of this process's threads so far, leaving out the threads `except`.
std::chrono::milliseconds processCpuTime(const std::vector<pid_t>& except);

// Polls `condition` every few milliseconds until it holds or `timeout` passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// A whole run as the program makes it, on the steady clock, which in the guest is the guest's own time: it never
// stops the run and shows nothing. Tests that count attempts or act during a write override the write calls.
class SteadyClockFrontEnd : public ProgrammingRunFrontEnd {
public:
    bool keepGoing() override { return true; }
    void waitForAcknowledgement(RunTime deadline) override {
        std::this_thread::sleep_until(std::min(deadline, now() + std::chrono::milliseconds(5)));
    }
    RunTime now() override { return std::chrono::steady_clock::now(); }
    void deviceStateChanged(std::size_t, DeviceRunState, const std::string&) override {}
    void writeStarted(std::size_t, std::uint64_t) override {}
    void writeProgress(std::size_t, std::uint64_t, std::uint64_t) override {}
};

} // namespace zelvo
