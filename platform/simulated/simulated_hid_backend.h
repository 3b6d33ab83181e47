#pragma once

#include "emulated_foot_switch.h"
#include "hid_backend.h"
#include "lamp_player.h"
#include "run_clock.h"
#include "stepped_clock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zelvo {

struct EmulatedDeviceSpec {
    std::int32_t productId = kProductCurrent;  // 0x0041 or 0x0141
    std::int32_t releaseNumber = 0x0107;
    std::string serialNumber;                  // USB serial string, e.g. "4711"
    std::string product = "zelvo foot switch";
    EmulatedFirmware firmware = heldStartFirmware();
    int pedalCount = 1;  // 1, 2, 3 or 8
};
void PrintTo(const EmulatedDeviceSpec& spec, std::ostream* out);

// The set the demo and the command line's `--simulated` show: two programmable devices (4711, 815) and one from
// before 2014, which is listed but never written.
std::vector<EmulatedDeviceSpec> demoDeviceSpecs();

constexpr std::int32_t kUsagePageVendorDefined = 0xFF00;
// Smallest time scale accepted; smaller (or non-positive) values are raised to it.
constexpr double kMinTimeScale = 0.001;

// A backend whose devices are emulated foot switches, for the window's tests, the demo and the command line's
// tests. Needs no toolkit.
//
// Time: device time is the clock's time since the backend was made, divided by the time scale. Each lamp state
// is stamped with the device time at the moment it is set, so a host that stalls between two states (a modal
// box in the middle of a write) is seen by the device as the stall it is. Pauses are slept on the clock,
// multiplied by the time scale, counted from when their state was set; on a stepped clock the progress callback
// for the next state runs within them, on the steady clock it is relayed while the lamps play on.
//
// Lamps: each write reads the lamps back at the end of every hold, as a host does that cannot keep others off
// them, and fails with lampsChangedError when someone else changed them (EmulatedFaults::foreignLampChange),
// once the sequence has played to its end.
//
// Reports: a report that falls due while its device is not listened to is gone, as on a real host. A thread of
// the backend's own sleeps until the next one is due and hands it out (only key presses, byte 2 not 0). On a
// SteppedClock the thread hands out only while the clock moves, and the move returns once everything due by
// then has been handed out.
//
// The devices' typed reports are shared with that thread and change only under the backend's lock, through its
// calls; through device() a caller may read what a device stored and set its faults, which the thread never
// touches. A pointer from device() is valid until that device is unplugged, also by its unplug fault;
// deviceEvenIfUnplugged's as long as the backend lives.
class SimulatedHidBackend : public HidBackend {
public:
    // On the steady clock; timeScale 1.0 = real pacing (demo), e.g. 0.02 shortens every pause and device delay.
    explicit SimulatedHidBackend(double timeScale = 1.0);
    // On a clock the caller drives and that outlives the backend; unscaled.
    explicit SimulatedHidBackend(SteppedClock& clock);
    ~SimulatedHidBackend() override;
    SimulatedHidBackend(const SimulatedHidBackend&) = delete;
    SimulatedHidBackend& operator=(const SimulatedHidBackend&) = delete;

    std::string plugIn(const EmulatedDeviceSpec& spec);  // returns the path of the new device's keyboard collection
    void unplug(const std::string& keyboardPath);
    EmulatedFootSwitch* device(const std::string& keyboardPath);  // nullptr when not plugged in
    // Also a device that was unplugged (by a call or its unplug fault): what it stored before it went away.
    const EmulatedFootSwitch* deviceEvenIfUnplugged(const std::string& keyboardPath) const;
    std::vector<std::string> keyboardPaths() const;               // sorted
    // Now, or `after` that much device time (a press planned ahead, as a script of presses needs).
    // `pedal` from 0.
    void pressPedal(const std::string& keyboardPath, Millis after = Millis(0), int pedal = 0);
    void releasePedal(const std::string& keyboardPath, Millis after = Millis(0));
    // The device runs another firmware from now on (the demo's choice); nothing when it is not plugged in.
    void setFirmware(const std::string& keyboardPath, const EmulatedFirmware& firmware);
    void setInputAccessGranted(bool granted);  // ensureInputAccess answers this (default true)
    // Non-empty: startListening fails with this text, as a platform that refuses until a restart does.
    void refuseListeningWith(const std::string& error);

    bool ensureInputAccess(std::string& message) override;
    std::vector<HidDeviceInfo> listDevices() override;
    void writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override;
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override;
    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override;
    void stopListening() override;
    bool takeExclusiveAccess(std::string& error) override;
    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                const DeviceReportCallback& onReport, std::string& error) override;
    std::string name() const override;
    DeviceAccessDetails accessDetails(const HidDeviceInfo& device) override;
    // The emulated lamps are read back as a host's query reads them; another party's change shows as it would.
    LampSelfTest testLampChannel(const HidDeviceInfo& device, const std::vector<HidDeviceInfo>& others) override;

private:
    struct PluggedDevice {
        EmulatedDeviceSpec spec;
        std::string keyboardPath;
        std::string vendorPath;
        std::unique_ptr<EmulatedFootSwitch> device;
        // Where the device is in `listened_`, -1 while it is not listened to: a delivery round reaches every
        // device's record without looking a path up, which at a hundred devices was most of its time.
        std::ptrdiff_t listenedAt = -1;
    };

    class EmulatedLampOutlet;

    SimulatedHidBackend(RunClock& clock, SteppedClock* stepped, double timeScale);
    PluggedDevice* find(const std::string& keyboardPath);
    void removeLocked(const std::string& keyboardPath);
    void indexPlugged();
    bool startWrite(LampWrite& write);
    void endWrite(LampWrite& write, const LampPlayResult& result);
    // 0, or why the request failed.
    int playState(const std::string& keyboardPath, std::uint8_t state);
    bool lampsStillShow(const std::string& keyboardPath, std::uint8_t state);
    Millis deviceNow();
    RunTime clockTimeOf(Millis deviceTime) const;
    void wakeDelivery();
    void catchUpWithClock();
    void deliverReports();
    std::optional<Millis> nextReportDue();
    bool anyDeviceHasSomethingDue();
    void waitForDue(std::unique_lock<std::mutex>& lock);
    void stopListeningLocked(std::unique_lock<std::mutex>& lock);

    RunClock& clock_;
    SteppedClock* stepped_;  // null on the steady clock
    double timeScale_;
    RunTime origin_;

    mutable std::mutex mutex_;  // guards everything below
    int devicesPluggedSoFar_ = 0;
    bool inputAccessGranted_ = true;
    std::string listeningRefusal_;
    std::vector<PluggedDevice> plugged_;
    std::unordered_map<std::string, std::size_t> pluggedIndex_;  // keyboard path -> place in `plugged_`
    std::vector<PluggedDevice> unplugged_;

    bool listening_ = false;
    // Changes with every start and stop, so a delivery round notices a callback that was replaced or dropped.
    std::uint64_t listeningGeneration_ = 0;
    std::vector<HidDeviceInfo> listened_;
    DeviceReportCallback onReport_;

    std::condition_variable wake_;      // the delivery thread waits on it
    std::condition_variable caughtUp_;  // callers wait on it for a delivery round to end
    bool wakeRequested_ = false;
    bool delivering_ = false;          // a callback may be running
    std::uint64_t roundsDone_ = 0;
    bool quitting_ = false;
    std::thread delivery_;
};

} // namespace zelvo
