#pragma once

#include "hid_backend.h"
#include "linux_hid_enumeration.h"
#include "linux_key_listener.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxTimer;

namespace zelvo {

// The foot switches as Linux shows them: found in sysfs, programmed and listened to through the event
// nodes of their keyboard interfaces. The roots are parameters so that the backend can be pointed at a
// prepared tree; createHidBackend uses /sys and /dev.
class LinuxHidBackend : public HidBackend {
public:
    explicit LinuxHidBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev");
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

private:
    std::vector<EvdevNode> evdevNodesOfDevice(const HidDeviceInfo& device) const;
    std::optional<EvdevNode> lampNodeOf(const HidDeviceInfo& device) const;
    void startPolling();

    std::string sysRoot_;
    std::string devRoot_;
    EvdevKeyListener listener_;
    std::unique_ptr<wxTimer> pollTimer_;  // created on first use: a timer needs the toolkit to be running
};

} // namespace zelvo
