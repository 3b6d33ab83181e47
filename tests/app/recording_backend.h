#pragma once

#include "forwarding_hid_backend.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvo {

// Passes every call on to a simulation, counts the lamp operations, can make lamp writes fail with a given
// error text, and lets a test act before, during and after a write.
class RecordingBackend : public ForwardingHidBackend {
public:
    explicit RecordingBackend(SteppedClock& clock)
        : ForwardingHidBackend(std::make_unique<SimulatedHidBackend>(clock)) {}

    int probes = 0;
    int writes = 0;  // device writes, one per device of a group
    int groups = 0;  // group calls: the writes played together
    std::vector<std::string> writingPaths;  // the devices of the group in progress or the last one
    std::vector<std::string> writtenPaths;  // the device of every write, group after group, in the group's order
    std::vector<std::string> firstWriteSpoiled;  // the devices whose first write someone else's lamp change spoiled
    std::string failWritesWith;  // empty: writes reach the simulation
    std::string failingPath;     // empty: every device's writes fail with failWritesWith; the others play on
    // Once per group call, before its first state and after its last.
    std::function<void()> beforeWrite;
    std::function<void()> afterWrite;
    // After the window has taken the progress of one device's write.
    std::function<void(const std::string& path, std::uint64_t done, std::uint64_t total)> duringWrite;
    std::string accessDeniedWith;  // empty: access as the simulation grants it
    // Where the hooks run: the window's test hands them to its GUI thread; by default here.
    std::function<void(const std::function<void()>& hook)> runHook = [](const std::function<void()>& hook) { hook(); };

    bool ensureInputAccess(std::string& message) override {
        if (accessDeniedWith.empty()) {
            return ForwardingHidBackend::ensureInputAccess(message);
        }
        message = accessDeniedWith;
        return false;
    }

    bool writing(const std::string& path) const {
        return std::find(writingPaths.begin(), writingPaths.end(), path) != writingPaths.end();
    }
    int writesTo(const std::string& path) const {
        return static_cast<int>(std::count(writtenPaths.begin(), writtenPaths.end(), path));
    }

    // The failing writes fail at once; the rest play together as one group.
    void writeLedSequences(std::vector<LampWrite>& group, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        ++groups;
        writes += static_cast<int>(group.size());
        writingPaths.clear();
        for (const LampWrite& write : group) {
            writingPaths.push_back(write.device.path);
            writtenPaths.push_back(write.device.path);
        }
        if (beforeWrite) {
            runHook(beforeWrite);
        }
        std::vector<LampWrite> playing;
        std::vector<std::size_t> indexInGroup;
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (fails(group[i].device.path)) {
                group[i].written = false;
                group[i].error = failWritesWith;
            } else {
                playing.push_back(group[i]);
                indexInGroup.push_back(i);
            }
        }
        if (!playing.empty()) {
            ForwardingHidBackend::writeLedSequences(
                playing, stepMs, firstStepMs,
                [&](std::size_t write, std::uint64_t done, std::uint64_t total) {
                    progress(indexInGroup[write], done, total);
                    if (duringWrite) {
                        runHook([&] { duringWrite(playing[write].device.path, done, total); });
                    }
                });
        }
        for (std::size_t i = 0; i < playing.size(); ++i) {
            group[indexInGroup[i]].written = playing[i].written;
            group[indexInGroup[i]].error = playing[i].error;
            if (writesTo(playing[i].device.path) == 1 && isLampsChangedError(playing[i].error)) {
                firstWriteSpoiled.push_back(playing[i].device.path);
            }
        }
        if (afterWrite) {
            runHook(afterWrite);
        }
    }
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        ++probes;
        return ForwardingHidBackend::probeLedChannel(device, error);
    }

private:
    bool fails(const std::string& path) const {
        return !failWritesWith.empty() && (failingPath.empty() || failingPath == path);
    }
};

} // namespace zelvo
