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
                                 std::shared_ptr<const EvdevQueries> queries)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), queries_(std::move(queries)),
      listener_(sysRoot_, devRoot_, queries_) {}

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
    if (const int failure = writeLampSequence(lampChannelOf(device), states, stepMs, firstStepMs, progress)) {
        error = "writing the LED sequence to " + device.path + " failed: " + failureText(failure);
        return false;
    }
    return true;
}

bool LinuxHidBackend::probeLedChannel(const HidDeviceInfo& device, std::string& error) {
    error.clear();
    if (!probeLamps(lampChannelOf(device), *queries_)) {
        error = "the device did not answer its programming channel";
        return false;
    }
    return true;
}

bool LinuxHidBackend::startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                                     std::string& error) {
    return listener_.start(devices, onReport, error);
}

void LinuxHidBackend::stopListening() { listener_.stop(); }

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

std::string LinuxHidBackend::name() const {
    return "linux (sysfs, hidraw, evdev)";
}

DeviceAccessDetails LinuxHidBackend::accessDetails(const HidDeviceInfo& device) {
    DeviceAccessDetails details;
    details.paths.push_back(device.path);
    const LampChannel channel = lampChannelOf(device);
    if (channel.hidraw) {
        details.paths.push_back(channel.hidraw->node);
    }
    if (const auto hidDirectory = findHidDirectory(sysRoot_, device.path)) {
        for (const EvdevNode& node : evdevNodesOf(sysRoot_, devRoot_, *hidDirectory)) {
            details.paths.push_back(node.node);
        }
    }
    if (!channel.report) {
        details.lampReport = "no output report with the three lock lamps in the report descriptor";
        return details;
    }
    const LampReport& report = *channel.report;
    details.lampReport = "output report id " + std::to_string(report.reportId) + ", " +
                         std::to_string(report.dataBytes) + " byte(s): Num Lock bit " +
                         std::to_string(report.numLockBit) + ", Caps Lock bit " + std::to_string(report.capsLockBit) +
                         ", Scroll Lock bit " + std::to_string(report.scrollLockBit);
    return details;
}

std::unique_ptr<HidBackend> createHidBackend() { return std::make_unique<LinuxHidBackend>(); }

} // namespace zelvo
