#include "linux_keyboard_led.h"

#include "linux_sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace zelvo {

namespace {

// 0 when the whole report went out, else the errno (EIO for a short write, which hidraw does not do).
int writeReport(int fd, const std::vector<std::uint8_t>& bytes) {
    for (;;) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        return static_cast<std::size_t>(written) == bytes.size() ? 0 : EIO;
    }
}

// The hidraw node, opened for writing and checked to be this interface's; `errorNumber` says why not.
ScopedFd openLampNode(const LampChannel& channel, int& errorNumber) {
    if (!channel.hidraw) {
        errorNumber = ENOENT;
        return ScopedFd();
    }
    if (!channel.report) {
        errorNumber = ENODEV;  // an interface without lamps is no programming channel
        return ScopedFd();
    }
    return openDeviceNode(*channel.hidraw, O_WRONLY, errorNumber);
}

} // namespace

HidrawLampOutlet::HidrawLampOutlet(const LampChannel& channel, std::function<bool()> lampsUntouched)
    : report_(channel.report), lampsUntouched_(std::move(lampsUntouched)) {
    node_ = openLampNode(channel, openFailure_);
    if (!node_.valid()) {
        std::cerr << "Opening foot switch failed: " << openFailure_ << '\n';
    }
}

int HidrawLampOutlet::setLamps(std::size_t index, std::uint8_t lamps) {
    if (!node_.valid()) {
        return openFailure_;  // its line is printed already
    }
    const int failure = writeReport(node_.get(), lampReportBytes(*report_, lamps));
    if (failure != 0) {
        std::cerr << "Setting LED state failed at state " << index << ": " << failure << '\n';
    }
    return failure;
}

LampOutlet::Look HidrawLampOutlet::lookAtLamps(std::size_t, std::uint8_t) {
    Look look;
    look.changedByOthers = lampsUntouched_ && !lampsUntouched_();
    return look;
}

bool HidrawLampOutlet::meansGone(int failure) const {
    return failure == ENODEV || failure == ENOENT || failure == ENXIO || failure == ESHUTDOWN || failure == EBADF;
}

std::optional<std::uint8_t> kernelLampState(const LampChannel& channel, const EvdevQueries& queries) {
    if (!channel.lampEvents) {
        return std::nullopt;
    }
    int errorNumber = 0;
    const ScopedFd events = openDeviceNode(
        DeviceNode{channel.lampEvents->node, channel.lampEvents->sysDirectory}, O_RDONLY | O_NONBLOCK, errorNumber);
    return events.valid() ? queries.lampState(events.get()) : std::nullopt;
}

bool sendLampsWithin(const LampChannel& channel, std::uint8_t lamps, std::chrono::milliseconds bound) {
    int errorNumber = 0;
    ScopedFd node = openLampNode(channel, errorNumber);
    if (!node.valid()) {
        return false;
    }
    // The writing thread owns the descriptor and the outcome, so it may outlive this call.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<int> failure;
    };
    const auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, fd = std::move(node), bytes = lampReportBytes(*channel.report, lamps)] {
        const int failure = writeReport(fd.get(), bytes);
        const std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->failure = failure;
        outcome->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(outcome->mutex);
    return outcome->done.wait_for(lock, bound, [&] { return outcome->failure.has_value(); }) &&
           *outcome->failure == 0;
}

} // namespace zelvo
