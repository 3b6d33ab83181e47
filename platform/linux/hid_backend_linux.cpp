#include "hid_backend.h"

namespace zelvo {
namespace {

// Placeholder until device access on Linux lands: finds no devices, so the window runs but lists nothing.
class LinuxHidBackend : public HidBackend {
public:
    bool ensureInputAccess(std::string& message) override {
        message.clear();
        return true;
    }
    std::vector<HidDeviceInfo> listDevices() override { return {}; }
    bool writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>&, std::int32_t, std::int32_t,
                          std::string& error, const LedProgressCallback&) override {
        error = "writing the LED sequence to " + device.path + " failed";
        return false;
    }
    bool probeLedChannel(const HidDeviceInfo&, std::string& error) override {
        error = "the device did not answer its programming channel";
        return false;
    }
    bool startListening(const std::vector<HidDeviceInfo>&, const DeviceReportCallback&, std::string& error) override {
        error = "no device to listen on";
        return false;
    }
    void stopListening() override {}
    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t, const DeviceReportCallback& onReport,
                std::string& error) override {
        return startListening(devices, onReport, error);
    }
};

} // namespace

std::unique_ptr<HidBackend> createHidBackend() { return std::make_unique<LinuxHidBackend>(); }

} // namespace zelvo
