#include "hid_backend_linux.h"

#include "linux_keyboard_led.h"

#include <unistd.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace zelvo {

namespace {

// Short enough that a pedal's key shows without noticeable delay; a pass costs one read per node.
constexpr int kPollIntervalMs = 10;

} // namespace

LinuxHidBackend::LinuxHidBackend(std::string sysRoot, std::string devRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

LinuxHidBackend::~LinuxHidBackend() { stopListening(); }

bool LinuxHidBackend::ensureInputAccess(std::string& message) {
    message.clear();
    // Reading the pedals and setting their lamps both go through the event nodes, and the udev rule grants
    // both together; a node that is readable only would let the live check work and programming fail.
    for (const HidDeviceInfo& device : listDevices()) {
        for (const EvdevNode& node : evdevNodesOfDevice(device)) {
            if (::access(node.node.c_str(), R_OK | W_OK) != 0) {
                message = "no read and write access to " + node.node + " (is the udev rule for zelvo devices installed?)";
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
    if (!writeEvdevLedSequence(lampNodeOf(device), states, stepMs, firstStepMs, progress)) {
        error = "writing the LED sequence to " + device.path + " failed";
        return false;
    }
    return true;
}

bool LinuxHidBackend::probeLedChannel(const HidDeviceInfo& device, std::string& error) {
    error.clear();
    if (!probeEvdevLeds(lampNodeOf(device))) {
        error = "the device did not answer its programming channel";
        return false;
    }
    return true;
}

bool LinuxHidBackend::startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                                     std::string& error) {
    std::vector<KeySource> sources;
    for (const HidDeviceInfo& device : devices) {
        KeySource source{device, {}};
        for (const EvdevNode& node : evdevNodesOfDevice(device)) {
            source.nodes.push_back(node.node);
        }
        sources.push_back(std::move(source));
    }
    if (!listener_.start(sources, onReport, error)) {
        stopListening();
        return false;
    }
    startPolling();
    return true;
}

void LinuxHidBackend::stopListening() {
    if (pollTimer_) {
        pollTimer_->Stop();
    }
    listener_.stop();
}

bool LinuxHidBackend::listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                             const DeviceReportCallback& onReport, std::string& error) {
    if (!startListening(devices, onReport, error)) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (listener_.listening() && std::chrono::steady_clock::now() < deadline) {
        listener_.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
    }
    stopListening();
    return true;
}

std::vector<EvdevNode> LinuxHidBackend::evdevNodesOfDevice(const HidDeviceInfo& device) const {
    const auto hidDirectory = findHidDirectory(sysRoot_, device.path);
    return hidDirectory ? evdevNodesOf(sysRoot_, devRoot_, *hidDirectory) : std::vector<EvdevNode>();
}

std::optional<EvdevNode> LinuxHidBackend::lampNodeOf(const HidDeviceInfo& device) const {
    for (const EvdevNode& node : evdevNodesOfDevice(device)) {
        if (node.hasLamps) {
            return node;
        }
    }
    return std::nullopt;
}

void LinuxHidBackend::startPolling() {
    if (!pollTimer_) {
        pollTimer_ = std::make_unique<wxTimer>();
        pollTimer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { listener_.poll(); });
    }
    pollTimer_->Start(kPollIntervalMs);
}

std::unique_ptr<HidBackend> createHidBackend() { return std::make_unique<LinuxHidBackend>(); }

} // namespace zelvo
