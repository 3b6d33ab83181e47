#pragma once

#include "simulated_hid_backend.h"

#include <memory>
#include <utility>

namespace zelvo {

// Hands every call on to a simulation it owns. The benchmark and the window tests derive from it to watch or
// alter single calls (lamp writes, probes) and leave the rest of the interface as it is.
class ForwardingHidBackend : public HidBackend {
public:
    explicit ForwardingHidBackend(std::unique_ptr<SimulatedHidBackend> inner) : inner_(std::move(inner)) {}

    SimulatedHidBackend& simulation() { return *inner_; }

    bool ensureInputAccess(std::string& message) override { return inner_->ensureInputAccess(message); }
    std::vector<HidDeviceInfo> listDevices() override { return inner_->listDevices(); }
    void writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        inner_->writeLedSequences(writes, stepMs, firstStepMs, progress);
    }
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        return inner_->probeLedChannel(device, error);
    }
    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override {
        return inner_->startListening(devices, onReport, error);
    }
    void stopListening() override { inner_->stopListening(); }
    bool takeExclusiveAccess(std::string& error) override { return inner_->takeExclusiveAccess(error); }
    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                const DeviceReportCallback& onReport, std::string& error) override {
        return inner_->listen(devices, timeoutMs, onReport, error);
    }
    std::string name() const override { return inner_->name(); }
    DeviceAccessDetails accessDetails(const HidDeviceInfo& device) override { return inner_->accessDetails(device); }

private:
    std::unique_ptr<SimulatedHidBackend> inner_;
};

} // namespace zelvo
