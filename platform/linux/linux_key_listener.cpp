#include "linux_key_listener.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelvo {

namespace {

std::string openFailure(const std::string& node, int errorNumber) {
    if (errorNumber == EACCES || errorNumber == EPERM) {
        return "no permission to read the key input of " + node + " (is the udev rule for zelvo devices installed?)";
    }
    return "opening " + node + " for key input failed: " + std::strerror(errorNumber);
}

} // namespace

bool EvdevKeyListener::start(const std::vector<KeySource>& sources, const DeviceReportCallback& onReport,
                             std::string& error) {
    stop();
    error.clear();
    if (sources.empty()) {
        error = "no device to listen on";
        return false;
    }
    std::vector<OpenNode> opened;
    for (std::size_t device = 0; device < sources.size(); ++device) {
        for (const std::string& node : sources[device].nodes) {
            ScopedFd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (!fd.valid()) {
                error = openFailure(node, errno);
                return false;
            }
            opened.push_back(OpenNode{std::move(fd), device, EvdevKeyboardState()});
        }
    }
    devices_.clear();
    for (const KeySource& source : sources) {
        devices_.push_back(source.device);
    }
    nodes_ = std::move(opened);
    onReport_ = onReport;
    listening_ = true;
    return true;
}

void EvdevKeyListener::stop() {
    ++generation_;
    listening_ = false;
    nodes_.clear();
    devices_.clear();
    onReport_ = nullptr;
}

void EvdevKeyListener::poll() {
    if (polling_ || !listening_) {
        return;
    }
    polling_ = true;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (!drain(i)) {
            break;
        }
    }
    polling_ = false;
}

bool EvdevKeyListener::drain(std::size_t nodeIndex) {
    input_event events[64];
    for (;;) {
        OpenNode& node = nodes_[nodeIndex];
        if (!node.fd.valid()) {
            return true;
        }
        const ssize_t count = ::read(node.fd.get(), events, sizeof events);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && errno != EAGAIN) {
            node.fd = ScopedFd();  // unplugged (ENODEV): the next device list change restarts listening
        }
        if (count <= 0) {
            return true;
        }
        // The kernel hands out whole events only.
        const std::size_t eventCount = static_cast<std::size_t>(count) / sizeof(input_event);
        for (std::size_t e = 0; e < eventCount; ++e) {
            if (events[e].type != EV_KEY) {
                continue;
            }
            const auto report = nodes_[nodeIndex].keyboard.onKey(events[e].code, events[e].value);
            if (report && !deliver(nodes_[nodeIndex].device, *report)) {
                return false;
            }
        }
    }
}

bool EvdevKeyListener::deliver(std::size_t device, const KeyReport& report) {
    if (!onReport_) {
        return true;
    }
    // Copies: the callback may stop or replace listening, which frees the stored callback and records.
    const DeviceReportCallback callback = onReport_;
    const HidDeviceInfo record = devices_[device];
    const std::uint64_t generation = generation_;
    callback(record, report);
    return generation == generation_;
}

} // namespace zelvo
