#pragma once

#include "passing_hid_backend.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

// Passes every call on to `inner`. With `handOverAfterWrites`, a key report that comes during a lamp write is
// handed on only once the write has returned, as a window's event queue or a message loop pumped only between
// steps hands it on: late, but with the moment it arrived. `handedOverLate` counts those.
class LateHandingHidBackend : public PassingHidBackend {
public:
    bool handOverAfterWrites = false;
    int handedOverLate = 0;

    explicit LateHandingHidBackend(HidBackend& inner) : PassingHidBackend(inner) {}

    void writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        {
            const std::lock_guard<std::mutex> lock(heldMutex_);
            writing_ = true;
        }
        PassingHidBackend::writeLedSequences(writes, stepMs, firstStepMs, progress);
        std::vector<std::pair<HidDeviceInfo, KeyReport>> held;
        DeviceReportCallback callback;
        {
            const std::lock_guard<std::mutex> lock(heldMutex_);
            writing_ = false;
            held.swap(held_);
            callback = onReport_;
        }
        for (const auto& [device, report] : held) {
            if (callback) {
                ++handedOverLate;
                callback(device, report);
            }
        }
    }
    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override {
        if (!handOverAfterWrites) {
            return PassingHidBackend::startListening(devices, onReport, error);
        }
        {
            const std::lock_guard<std::mutex> lock(heldMutex_);
            held_.clear();
            onReport_ = onReport;
        }
        return PassingHidBackend::startListening(
            devices,
            [this](const HidDeviceInfo& device, const KeyReport& report) {
                std::unique_lock<std::mutex> lock(heldMutex_);
                if (writing_) {
                    held_.emplace_back(device, report);
                    return;
                }
                const DeviceReportCallback callback = onReport_;
                lock.unlock();
                if (callback) {
                    callback(device, report);
                }
            },
            error);
    }
    void stopListening() override {
        PassingHidBackend::stopListening();
        const std::lock_guard<std::mutex> lock(heldMutex_);
        held_.clear();
        onReport_ = nullptr;
    }

private:
    std::mutex heldMutex_;
    bool writing_ = false;
    std::vector<std::pair<HidDeviceInfo, KeyReport>> held_;
    DeviceReportCallback onReport_;
};

} // namespace zelvo
