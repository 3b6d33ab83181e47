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

std::chrono::milliseconds holdAfterState(std::size_t index, std::int32_t stepMs, std::int32_t firstStepMs) {
    const std::int32_t step = stepMs > 0 ? stepMs : 0;
    return std::chrono::milliseconds(index == 0 && firstStepMs > 0 ? firstStepMs : step);
}

LampSequenceResult writeLampSequence(const LampChannel& channel, const std::vector<std::uint8_t>& states,
                                     std::int32_t stepMs, std::int32_t firstStepMs,
                                     const LedProgressCallback& progress, RunClock& clock,
                                     const std::function<bool()>& lampsUntouched) {
    LampSequenceResult result;
    const ScopedFd node = openLampNode(channel, result.failure);
    if (!node.valid()) {
        std::cerr << "Opening foot switch failed: " << result.failure << '\n';
        return result;
    }
    // A lamp report from someone else among the states is a symbol the device reads, or a clock step it misses;
    // what it stores then is not the payload, and its letter may match all the same.
    const auto spoiledBefore = [&](std::size_t index) {
        if (lampsUntouched && !lampsUntouched()) {
            std::cerr << "Lamps changed by another program before state " << index << '\n';
            result.lampsChangedByOthers = true;
        }
        return result.lampsChangedByOthers;
    };
    // The device samples its lamps on a clock of its own, so what it needs is each state held for its pause. A
    // late wake-up or a slow progress call therefore delays everything after it; it never eats into a hold.
    RunTime lastSetAt;
    const std::size_t count = states.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (progress) {
            progress(i + 1, count);
        }
        if (i > 0) {
            clock.sleepUntil(lastSetAt + holdAfterState(i - 1, stepMs, firstStepMs));
            if (spoiledBefore(i)) {
                return result;
            }
        }
        if ((result.failure = writeReport(node.get(), lampReportBytes(*channel.report, states[i]))) != 0) {
            std::cerr << "Setting LED state failed at state " << i << ": " << result.failure << '\n';
            return result;
        }
        // The write returns once the report went out; only from then on does the device show the state.
        lastSetAt = clock.now();
        result.lastSet = states[i];
    }
    spoiledBefore(count);
    return result;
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
