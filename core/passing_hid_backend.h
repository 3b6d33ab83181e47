#pragma once

#include "hid_backend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

// Passes every call on to another backend, which must outlive it. A backend that changes how a few calls go (the
// window's, which brings reports to its thread; test backends that watch or delay single calls) derives from it
// and overrides only those.
class PassingHidBackend : public HidBackend {
public:
    explicit PassingHidBackend(HidBackend& inner) : inner_(inner) {}

    bool ensureInputAccess(std::string& message) override { return inner_.ensureInputAccess(message); }
    std::vector<HidDeviceInfo> listDevices() override { return inner_.listDevices(); }
    void writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        inner_.writeLedSequences(writes, stepMs, firstStepMs, progress);
    }
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        return inner_.probeLedChannel(device, error);
    }
    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override {
        return inner_.startListening(devices, onReport, error);
    }
    void stopListening() override { inner_.stopListening(); }
    bool takeExclusiveAccess(std::string& error) override { return inner_.takeExclusiveAccess(error); }
    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                const DeviceReportCallback& onReport, std::string& error) override {
        return inner_.listen(devices, timeoutMs, onReport, error);
    }
    std::string name() const override { return inner_.name(); }
    DeviceAccessDetails accessDetails(const HidDeviceInfo& device) override { return inner_.accessDetails(device); }
    LampSelfTest testLampChannel(const HidDeviceInfo& device, const std::vector<HidDeviceInfo>& others) override {
        return inner_.testLampChannel(device, others);
    }
    std::vector<HidDeviceInfo> listKeyboards() override { return inner_.listKeyboards(); }

private:
    HidBackend& inner_;
};

} // namespace zelvo
