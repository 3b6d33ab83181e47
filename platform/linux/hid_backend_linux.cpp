#include "hid_backend_linux.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zelvo {

namespace {

// "failed: No such device (0x13)": the code in hex, as the window's run detail picks it out of the text.
std::string failureText(int errorNumber) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(errorNumber));
    return std::string(std::strerror(errorNumber)) + " (" + code + ")";
}

bool isFootSwitch(const HidDeviceInfo& device) {
    return device.productId == kProductCurrent || device.productId == kProductOlder;
}

} // namespace

LinuxHidBackend::LinuxHidBackend(std::string sysRoot, std::string devRoot,
                                 std::shared_ptr<const EvdevQueries> queries, RunClock& clock)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), queries_(std::move(queries)), clock_(clock),
      listener_(sysRoot_, devRoot_, queries_, clock_) {}

LinuxHidBackend::~LinuxHidBackend() { stopListening(); }

bool LinuxHidBackend::ensureInputAccess(std::string& message) {
    message.clear();
    // The nodes the backend opens: the event nodes for reading the pedals, the hidraw node for writing the
    // lamps. The udev rule grants both together; a half grant would let the live check work and programming fail.
    for (const HidDeviceInfo& device : listDevices()) {
        const auto hidDirectory = isFootSwitch(device) ? findHidDirectory(sysRoot_, device.path) : std::nullopt;
        if (!hidDirectory) {
            continue;
        }
        std::vector<std::pair<std::string, int>> needed;
        for (const EvdevNode& node : evdevNodesOf(sysRoot_, devRoot_, *hidDirectory)) {
            needed.emplace_back(node.node, R_OK);
        }
        if (const auto hidraw = hidrawNodeOf(sysRoot_, devRoot_, *hidDirectory)) {
            needed.emplace_back(hidraw->node, W_OK);
        }
        for (const auto& [node, mode] : needed) {
            if (::access(node.c_str(), mode) != 0) {
                message = "no access to " + node + " (is the udev rule for zelvo devices installed?)";
                return false;
            }
        }
    }
    return true;
}

std::vector<HidDeviceInfo> LinuxHidBackend::listDevices() { return findLinuxHidDevices(sysRoot_); }

bool LinuxHidBackend::writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>& states,
                                       std::int32_t stepMs, std::int32_t firstStepMs, std::string& error,
                                       const LedProgressCallback& progress) {
    error.clear();
    const LampChannel channel = lampChannelOf(device);
    const LampSequenceResult result = writeLampSequence(channel, states, stepMs, firstStepMs, progress, clock_);
    if (result.lastSet) {
        lampsLeft_[device.path] = LampsLeft{*result.lastSet, kernelLampState(channel, *queries_)};
    }
    if (result.failure != 0) {
        error = "writing the LED sequence to " + device.path + " failed: " + failureText(result.failure);
        return false;
    }
    return true;
}

// The probe has to reach the device without changing its lamps: a changed lamp could be a clock step, or the
// start symbol, to firmware that reads them. So it sends what the device shows now.
bool LinuxHidBackend::probeLedChannel(const HidDeviceInfo& device, std::string& error) {
    error.clear();
    const LampChannel channel = lampChannelOf(device);
    const auto kernelLamps = kernelLampState(channel, *queries_);
    if (!kernelLamps || !sendLampsWithin(channel, lampsShownBy(device, *kernelLamps), kProbeBound)) {
        error = "the device did not answer its programming channel";
        return false;
    }
    return true;
}

// A change of the input core's lamps that was undone before the probe goes unnoticed; the device then shows the
// input core's lamps, and the probe sends the sequence's last state instead.
std::uint8_t LinuxHidBackend::lampsShownBy(const HidDeviceInfo& device, std::uint8_t kernelLamps) const {
    const auto left = lampsLeft_.find(device.path);
    if (left != lampsLeft_.end() && left->second.kernelThen == kernelLamps) {
        return left->second.shown;
    }
    return kernelLamps;
}

bool LinuxHidBackend::startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                                     std::string& error) {
    return listener_.start(devices, onReport, error);
}

void LinuxHidBackend::stopListening() { listener_.stop(); }

bool LinuxHidBackend::takeExclusiveAccess(std::string& error) { return listener_.takeExclusiveAccess(error); }

bool LinuxHidBackend::listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                             const DeviceReportCallback& onReport, std::string& error) {
    return listener_.listen(devices, timeoutMs, onReport, error);
}

LampChannel LinuxHidBackend::lampChannelOf(const HidDeviceInfo& device) const {
    LampChannel channel;
    const auto hidDirectory = findHidDirectory(sysRoot_, device.path);
    if (!hidDirectory) {
        return channel;
    }
    channel.hidraw = hidrawNodeOf(sysRoot_, devRoot_, *hidDirectory);
    if (const auto descriptor = readFileBytes(*hidDirectory + "/report_descriptor")) {
        channel.report = lampOutputReport(*descriptor);
    }
    for (const EvdevNode& node : evdevNodesOf(sysRoot_, devRoot_, *hidDirectory)) {
        if (node.hasLamps) {
            channel.lampEvents = node;
            break;
        }
    }
    return channel;
}

std::unique_ptr<HidBackend> createHidBackend() { return std::make_unique<LinuxHidBackend>(); }

} // namespace zelvo
