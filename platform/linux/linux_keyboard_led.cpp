#include "linux_keyboard_led.h"

#include "linux_sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <thread>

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

std::int64_t stateOffsetMs(std::size_t index, std::int32_t stepMs, std::int32_t firstStepMs) {
    if (index == 0) {
        return 0;
    }
    const std::int64_t step = stepMs > 0 ? stepMs : 0;
    const std::int64_t first = firstStepMs > 0 ? firstStepMs : step;
    return first + static_cast<std::int64_t>(index - 1) * step;
}

int writeLampSequence(const LampChannel& channel, const std::vector<std::uint8_t>& states, std::int32_t stepMs,
                      std::int32_t firstStepMs, const LedProgressCallback& progress) {
    int openError = 0;
    const ScopedFd node = openLampNode(channel, openError);
    if (!node.valid()) {
        std::cerr << "Opening foot switch failed: " << openError << '\n';
        return openError;
    }
    // The device reads the lamps on its own clock; each state is set at its place in one schedule counted from
    // the first, so a late wake-up (or a slow progress call) shortens the next hold instead of shifting the rest.
    auto start = std::chrono::steady_clock::now();
    const std::size_t count = states.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (progress) {
            progress(i + 1, count);
        }
        if (i == 0) {
            start = std::chrono::steady_clock::now();
        } else {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(stateOffsetMs(i, stepMs, firstStepMs)));
        }
        if (const int failure = writeReport(node.get(), lampReportBytes(*channel.report, states[i]))) {
            std::cerr << "Setting LED state failed at state " << i << ": " << failure << '\n';
            return failure;
        }
    }
    return 0;
}

bool probeLamps(const LampChannel& channel, const EvdevQueries& queries) {
    int errorNumber = 0;
    const ScopedFd node = openLampNode(channel, errorNumber);
    if (!node.valid() || !channel.lampEvents) {
        return false;
    }
    const ScopedFd events = openDeviceNode(
        DeviceNode{channel.lampEvents->node, channel.lampEvents->sysDirectory}, O_RDONLY | O_NONBLOCK, errorNumber);
    const auto state = events.valid() ? queries.lampState(events.get()) : std::nullopt;
    return state && writeReport(node.get(), lampReportBytes(*channel.report, *state)) == 0;
}

} // namespace zelvo
