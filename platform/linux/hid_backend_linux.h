#pragma once

#include "hid_backend.h"
#include "linux_evdev_queries.h"
#include "linux_hid_enumeration.h"
#include "linux_key_listener.h"
#include "linux_keyboard_led.h"
#include "run_clock.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelvo {

// The foot switches as Linux shows them: found in sysfs, listened to through the event nodes of their keyboard
// interfaces and programmed through their hidraw nodes. Needs no toolkit: key reports come from a reader
// thread of its own. The roots are parameters so that the backend can be pointed at a prepared tree, and the
// ioctl queries so that such a tree needs no real event nodes; createHidBackend uses /sys, /dev and the kernel.
// The lamp sequence's holds and the wait for a held key are measured on `clock`.
class LinuxHidBackend : public HidBackend {
public:
    explicit LinuxHidBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev",
                             std::shared_ptr<const EvdevQueries> queries = std::make_shared<EvdevQueries>(),
                             RunClock& clock = steadyRunClock());
    ~LinuxHidBackend() override;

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
    // hidraw cannot read a device's lamps back: the lamps before are the input core's (or those a sequence left),
    // the toggle and the put-back are sent as a run sends its states, and the other keyboards are watched in the
    // input core.
    LampSelfTest testLampChannel(const HidDeviceInfo& device, const std::vector<HidDeviceInfo>& others) override;

    // How long the probe waits for its report to go out.
    static constexpr std::chrono::milliseconds kProbeBound{400};

private:
    void endWrite(LampWrite& write, const LampChannel& channel, std::optional<std::uint64_t> changesBefore,
                  std::optional<std::uint8_t> kernelBefore, LampPlayResult result);
    LampChannel lampChannelOf(const HidDeviceInfo& device) const;
    std::string whyNoAccess(const DeviceNode& node) const;
    std::uint8_t lampsShownBy(const HidDeviceInfo& device, std::uint8_t kernelLamps) const;

    // The lamps a sequence left on a device, and the input core's lamps at that moment. The input core does not
    // see hidraw writes, so the device shows the sequence's last state until the input core changes its lamps
    // and sends them.
    struct LampsLeft {
        std::uint8_t shown = 0;
        std::optional<std::uint8_t> kernelThen;
    };

    std::string sysRoot_;
    std::string devRoot_;
    std::shared_ptr<const EvdevQueries> queries_;
    RunClock& clock_;
    EvdevKeyListener listener_;
    mutable std::mutex lampsLeftMutex_;  // several devices' writes end at once
    std::map<std::string, LampsLeft> lampsLeft_;  // by device path
};

} // namespace zelvo
