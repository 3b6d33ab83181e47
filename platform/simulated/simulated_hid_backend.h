#pragma once

#include "emulated_foot_switch.h"
#include "hid_backend.h"

#include <wx/event.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zelvo {

struct EmulatedDeviceSpec {
    std::int32_t productId = kProductCurrent;  // 0x0041 or 0x0141
    std::int32_t releaseNumber = 0x0107;
    std::string serialNumber;                  // USB serial string, e.g. "4711"
    std::string product = "zelvo foot switch";
};
void PrintTo(const EmulatedDeviceSpec& spec, std::ostream* out);

constexpr std::int32_t kUsagePageVendorDefined = 0xFF00;
// How often, in real time, the backend looks for reports the listened devices have typed.
constexpr int kReportPollIntervalMs = 5;
// Smallest time scale accepted; smaller (or non-positive) values are raised to it.
constexpr double kMinTimeScale = 0.001;

// A backend whose devices are emulated foot switches, for the window's tests and the demo.
//
// Time: every emulated device lives in device time. Lamp states carry their nominal stamps (the requested
// pauses, unscaled), so the device reads the protocol's hold times however fast the simulation runs. Device
// delays (acknowledgement, typematic) pass in real time multiplied by the time scale. To make a device answer
// later than a host's unscaled wait of W ms, set its answer delay above W / timeScale.
//
// Reports: a device's typed reports wait in the device until its keyboard path is listened to; they are handed
// out by a wxTimer, so only while the wx event loop runs, never from inside the call that caused them. Only key
// presses (byte 2 not 0) are delivered.
//
// Needs an initialised wx (an application object or wxInitializer) before it is constructed: it owns a wxTimer.
// A pointer from device() is valid until that device is unplugged, also by its unplug fault.
class SimulatedHidBackend : public HidBackend {
public:
    // timeScale 1.0 = real pacing (demo); tests pass e.g. 0.02 to shorten every pause and every device delay.
    explicit SimulatedHidBackend(double timeScale = 1.0);
    ~SimulatedHidBackend() override;
    SimulatedHidBackend(const SimulatedHidBackend&) = delete;
    SimulatedHidBackend& operator=(const SimulatedHidBackend&) = delete;

    std::string plugIn(const EmulatedDeviceSpec& spec);  // returns the path of the new device's keyboard collection
    void unplug(const std::string& keyboardPath);
    EmulatedFootSwitch* device(const std::string& keyboardPath);  // nullptr when not plugged in
    std::vector<std::string> keyboardPaths() const;               // sorted
    void pressPedal(const std::string& keyboardPath);
    void releasePedal(const std::string& keyboardPath);
    void setInputAccessGranted(bool granted);  // ensureInputAccess answers this (default true)

    bool ensureInputAccess(std::string& message) override;
    std::vector<HidDeviceInfo> listDevices() override;
    bool writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>& states, std::int32_t stepMs,
                          std::int32_t firstStepMs, std::string& error, const LedProgressCallback& progress) override;
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override;
    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override;
    void stopListening() override;
    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                const DeviceReportCallback& onReport, std::string& error) override;

private:
    using RealClock = std::chrono::steady_clock;

    struct PluggedDevice {
        EmulatedDeviceSpec spec;
        std::string keyboardPath;
        std::string vendorPath;
        std::unique_ptr<EmulatedFootSwitch> device;
    };

    PluggedDevice* find(const std::string& keyboardPath);
    bool playState(const std::string& keyboardPath, std::uint8_t state, Millis at);
    Millis deviceNow();
    void anchorDeviceClock(Millis deviceTime);
    void sleepDeviceTime(Millis pause) const;
    void deliverDueReports();
    void runEventLoopFor(std::int32_t timeoutMs);

    double timeScale_;
    int devicesPluggedSoFar_ = 0;
    bool inputAccessGranted_ = true;
    std::vector<PluggedDevice> plugged_;

    // Device time = deviceAnchor_ + (real time since realAnchor_) / timeScale_, never going backwards.
    RealClock::time_point realAnchor_;
    Millis deviceAnchor_{0};
    Millis latestDeviceTime_{0};

    bool listening_ = false;
    // Changes with every start and stop, so a delivery round notices a callback that restarted or stopped.
    std::uint64_t listeningGeneration_ = 0;
    std::vector<HidDeviceInfo> listened_;
    DeviceReportCallback onReport_;
    wxEvtHandler pollHandler_;
    wxTimer pollTimer_;
};

} // namespace zelvo
