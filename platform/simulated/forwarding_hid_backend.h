#pragma once

#include "simulated_hid_backend.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zelvo {

// Hands every call on to a simulation it owns. The benchmark and the window tests derive from it to watch or
// alter single calls (lamp writes, probes) and leave the rest of the interface as it is.
//
// With `handOverAfterWrites`, a key report that comes during a lamp write is handed on only once the write has
// returned, as a window's event queue or a message loop pumped only between steps hands it on: late, but with
// the moment it arrived.
class ForwardingHidBackend : public HidBackend {
public:
    bool handOverAfterWrites = false;

    explicit ForwardingHidBackend(std::unique_ptr<SimulatedHidBackend> inner) : inner_(std::move(inner)) {}

    SimulatedHidBackend& simulation() { return *inner_; }

    bool ensureInputAccess(std::string& message) override { return inner_->ensureInputAccess(message); }
    std::vector<HidDeviceInfo> listDevices() override { return inner_->listDevices(); }
    void writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        {
            const std::lock_guard<std::mutex> lock(heldMutex_);
            writing_ = true;
        }
        inner_->writeLedSequences(writes, stepMs, firstStepMs, progress);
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
                callback(device, report);
            }
        }
    }
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        return inner_->probeLedChannel(device, error);
    }
    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override {
        if (!handOverAfterWrites) {
            return inner_->startListening(devices, onReport, error);
        }
        {
            const std::lock_guard<std::mutex> lock(heldMutex_);
            held_.clear();
            onReport_ = onReport;
        }
        return inner_->startListening(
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
        inner_->stopListening();
        const std::lock_guard<std::mutex> lock(heldMutex_);
        held_.clear();
        onReport_ = nullptr;
    }
    bool takeExclusiveAccess(std::string& error) override { return inner_->takeExclusiveAccess(error); }
    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                const DeviceReportCallback& onReport, std::string& error) override {
        return inner_->listen(devices, timeoutMs, onReport, error);
    }
    std::string name() const override { return inner_->name(); }
    DeviceAccessDetails accessDetails(const HidDeviceInfo& device) override { return inner_->accessDetails(device); }

private:
    std::unique_ptr<SimulatedHidBackend> inner_;
    std::mutex heldMutex_;
    bool writing_ = false;
    std::vector<std::pair<HidDeviceInfo, KeyReport>> held_;
    DeviceReportCallback onReport_;
};

} // namespace zelvo
