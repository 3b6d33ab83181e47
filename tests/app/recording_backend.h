#pragma once

#include "forwarding_hid_backend.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvo {

// Passes every call on to a simulation, counts the lamp operations, can make lamp writes fail with a given
// error text, and lets a test act in the middle of a write, where the window yields to the event loop.
class RecordingBackend : public ForwardingHidBackend {
public:
    explicit RecordingBackend(SteppedClock& clock)
        : ForwardingHidBackend(std::make_unique<SimulatedHidBackend>(clock)) {}

    int probes = 0;
    int writes = 0;
    std::string writingPath;  // the device of the write in progress or the last one
    std::vector<std::string> writtenPaths;  // the device of every write, in order
    std::string failWritesWith;  // empty: writes reach the simulation
    std::string failingPath;     // empty: every device's writes fail with failWritesWith
    std::function<void()> beforeWrite;
    std::function<void()> afterWrite;
    std::function<void(std::uint64_t done, std::uint64_t total)> duringWrite;
    std::string accessDeniedWith;  // empty: access as the simulation grants it

    bool ensureInputAccess(std::string& message) override {
        if (accessDeniedWith.empty()) {
            return ForwardingHidBackend::ensureInputAccess(message);
        }
        message = accessDeniedWith;
        return false;
    }

    bool writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>& states, std::int32_t stepMs,
                          std::int32_t firstStepMs, std::string& error, const LedProgressCallback& progress,
                          LampWriteControl* control) override {
        ++writes;
        writingPath = device.path;
        writtenPaths.push_back(device.path);
        if (beforeWrite) {
            beforeWrite();
        }
        if (!failWritesWith.empty() && (failingPath.empty() || failingPath == device.path)) {
            error = failWritesWith;
            return false;
        }
        const bool written =
            ForwardingHidBackend::writeLedSequence(device, states, stepMs, firstStepMs, error,
                                                   [this, &progress](std::uint64_t done, std::uint64_t total) {
                                                       progress(done, total);
                                                       if (duringWrite) {
                                                           duringWrite(done, total);
                                                       }
                                                   },
                                                   control);
        if (afterWrite) {
            afterWrite();
        }
        return written;
    }
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        ++probes;
        return ForwardingHidBackend::probeLedChannel(device, error);
    }
};

} // namespace zelvo
