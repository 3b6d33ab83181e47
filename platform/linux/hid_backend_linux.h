#pragma once

#include "hid_backend.h"
#include "linux_evdev_queries.h"
#include "linux_hid_enumeration.h"
#include "linux_key_listener.h"
#include "linux_keyboard_led.h"

#include <memory>
#include <string>
#include <vector>

namespace zelvo {

// The foot switches as Linux shows them: found in sysfs, listened to through the event nodes of their keyboard
// interfaces and programmed through their hidraw nodes. Needs no toolkit: key reports come from a reader
// thread of its own. The roots are parameters so that the backend can be pointed at a prepared tree, and the
// ioctl queries so that such a tree needs no real event nodes; createHidBackend uses /sys, /dev and the kernel.
class LinuxHidBackend : public HidBackend {
public:
    explicit LinuxHidBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev",
                             std::shared_ptr<const EvdevQueries> queries = std::make_shared<EvdevQueries>());
    ~LinuxHidBackend() override;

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
    std::string name() const override;
    DeviceAccessDetails accessDetails(const HidDeviceInfo& device) override;

private:
    LampChannel lampChannelOf(const HidDeviceInfo& device) const;

    std::string sysRoot_;
    std::string devRoot_;
    std::shared_ptr<const EvdevQueries> queries_;
    EvdevKeyListener listener_;
};

} // namespace zelvo
