#include "simulated_hid_backend.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

namespace zelvo {

namespace {

constexpr std::int32_t kUsageVendorDefined = 0x01;
constexpr unsigned kFirstInstanceId = 0x1a2b3c;

// Shaped like the device interface paths Windows reports for the two HID collections of one device.
std::string collectionPath(std::int32_t productId, int interfaceNumber, unsigned instanceId) {
    char path[128];
    std::snprintf(path, sizeof path,
                  "\\\\?\\hid#vid_0d50&pid_%04x&mi_%02d#%d&%06x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  static_cast<unsigned>(productId) & 0xFFFFu, interfaceNumber, 7 + interfaceNumber,
                  instanceId & 0xFFFFFFu);
    return path;
}

HidDeviceInfo collectionInfo(const EmulatedDeviceSpec& spec, std::string path, std::int32_t usagePage,
                             std::int32_t usage) {
    HidDeviceInfo info;
    info.path = std::move(path);
    info.vendorId = kZelvoVendorId;
    info.productId = spec.productId;
    info.releaseNumber = spec.releaseNumber;
    info.usagePage = usagePage;
    info.usage = usage;
    info.serialNumber = spec.serialNumber;
    info.product = spec.product;
    return info;
}

struct PendingReport {
    Millis due;
    HidDeviceInfo device;
    KeyReport bytes;
};

} // namespace

void PrintTo(const EmulatedDeviceSpec& spec, std::ostream* out) {
    char ids[64];
    std::snprintf(ids, sizeof ids, "pid 0x%04x, release 0x%04x", static_cast<unsigned>(spec.productId),
                  static_cast<unsigned>(spec.releaseNumber));
    *out << "{" << ids << ", serial \"" << spec.serialNumber << "\", \"" << spec.product << "\"}";
}

SimulatedHidBackend::SimulatedHidBackend(double timeScale)
    : timeScale_(timeScale > kMinTimeScale ? timeScale : kMinTimeScale),
      realAnchor_(RealClock::now()),
      pollTimer_(&pollHandler_) {
    pollHandler_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { deliverDueReports(); });
}

SimulatedHidBackend::~SimulatedHidBackend() { stopListening(); }

std::string SimulatedHidBackend::plugIn(const EmulatedDeviceSpec& spec) {
    const unsigned instanceId = kFirstInstanceId + static_cast<unsigned>(devicesPluggedSoFar_++);
    PluggedDevice plugged{spec, collectionPath(spec.productId, 0, instanceId),
                          collectionPath(spec.productId, 1, instanceId),
                          std::make_unique<EmulatedFootSwitch>(spec.serialNumber)};
    plugged_.push_back(std::move(plugged));
    return plugged_.back().keyboardPath;
}

void SimulatedHidBackend::unplug(const std::string& keyboardPath) {
    plugged_.erase(std::remove_if(plugged_.begin(), plugged_.end(),
                                  [&keyboardPath](const PluggedDevice& p) { return p.keyboardPath == keyboardPath; }),
                   plugged_.end());
}

EmulatedFootSwitch* SimulatedHidBackend::device(const std::string& keyboardPath) {
    PluggedDevice* plugged = find(keyboardPath);
    return plugged ? plugged->device.get() : nullptr;
}

std::vector<std::string> SimulatedHidBackend::keyboardPaths() const {
    std::vector<std::string> paths;
    for (const PluggedDevice& plugged : plugged_) {
        paths.push_back(plugged.keyboardPath);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void SimulatedHidBackend::pressPedal(const std::string& keyboardPath) {
    if (PluggedDevice* plugged = find(keyboardPath)) {
        plugged->device->pressPedal(deviceNow());
    }
}

void SimulatedHidBackend::releasePedal(const std::string& keyboardPath) {
    if (PluggedDevice* plugged = find(keyboardPath)) {
        plugged->device->releasePedal(deviceNow());
    }
}

void SimulatedHidBackend::setInputAccessGranted(bool granted) { inputAccessGranted_ = granted; }

bool SimulatedHidBackend::ensureInputAccess(std::string& message) {
    message.clear();
    return inputAccessGranted_;
}

std::vector<HidDeviceInfo> SimulatedHidBackend::listDevices() {
    std::vector<HidDeviceInfo> devices;
    for (const PluggedDevice& plugged : plugged_) {
        devices.push_back(collectionInfo(plugged.spec, plugged.keyboardPath, kUsagePageGenericDesktop, kUsageKeyboard));
        devices.push_back(collectionInfo(plugged.spec, plugged.vendorPath, kUsagePageVendorDefined, kUsageVendorDefined));
    }
    sortByPath(devices);
    return devices;
}

bool SimulatedHidBackend::writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>& states,
                                           std::int32_t stepMs, std::int32_t firstStepMs, std::string& error,
                                           const LedProgressCallback& progress) {
    error.clear();
    const PluggedDevice* target = find(device.path);
    bool ok = target != nullptr && target->device->answersLampRequests();
    Millis stamp = deviceNow();
    for (std::size_t i = 0; ok && i < states.size(); ++i) {
        if (progress) {
            progress(i + 1, states.size());
        }
        // The progress callback may run window events, so the device is looked up again for every state.
        ok = playState(device.path, states[i], stamp);
        if (ok && i + 1 < states.size()) {
            const Millis pause{i == 0 && firstStepMs > 0 ? firstStepMs : std::max(stepMs, std::int32_t{0})};
            sleepDeviceTime(pause);
            stamp += pause;
        }
    }
    if (!ok) {
        error = "writing the LED sequence to " + device.path + " failed";
    }
    return ok;
}

bool SimulatedHidBackend::playState(const std::string& keyboardPath, std::uint8_t state, Millis at) {
    PluggedDevice* target = find(keyboardPath);
    if (target == nullptr || !target->device->showLamps(state, at)) {
        return false;
    }
    anchorDeviceClock(at);
    if (!target->device->isPresent()) {
        // The state reached the device just before it went away; the next one finds nothing.
        unplug(keyboardPath);
    }
    return true;
}

bool SimulatedHidBackend::probeLedChannel(const HidDeviceInfo& device, std::string& error) {
    error.clear();
    const PluggedDevice* target = find(device.path);
    if (target == nullptr || !target->device->answersLampRequests()) {
        error = "the device did not answer its programming channel";
        return false;
    }
    return true;
}

bool SimulatedHidBackend::startListening(const std::vector<HidDeviceInfo>& devices,
                                         const DeviceReportCallback& onReport, std::string& error) {
    stopListening();
    error.clear();
    if (devices.empty()) {
        error = "no device to listen on";
        return false;
    }
    listened_ = devices;
    onReport_ = onReport;
    listening_ = true;
    ++listeningGeneration_;
    pollTimer_.Start(kReportPollIntervalMs);
    return true;
}

void SimulatedHidBackend::stopListening() {
    if (!listening_) {
        return;
    }
    pollTimer_.Stop();
    listening_ = false;
    ++listeningGeneration_;
    listened_.clear();
    onReport_ = nullptr;
}

bool SimulatedHidBackend::listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                                 const DeviceReportCallback& onReport, std::string& error) {
    if (!startListening(devices, onReport, error)) {
        return false;
    }
    runEventLoopFor(timeoutMs);
    stopListening();
    return true;
}

SimulatedHidBackend::PluggedDevice* SimulatedHidBackend::find(const std::string& keyboardPath) {
    const auto it = std::find_if(plugged_.begin(), plugged_.end(),
                                 [&keyboardPath](const PluggedDevice& p) { return p.keyboardPath == keyboardPath; });
    return it == plugged_.end() ? nullptr : &*it;
}

Millis SimulatedHidBackend::deviceNow() {
    const std::chrono::duration<double, std::milli> realElapsed = RealClock::now() - realAnchor_;
    const Millis fromAnchor{static_cast<Millis::rep>(realElapsed.count() / timeScale_)};
    latestDeviceTime_ = std::max(latestDeviceTime_, deviceAnchor_ + fromAnchor);
    return latestDeviceTime_;
}

void SimulatedHidBackend::anchorDeviceClock(Millis deviceTime) {
    realAnchor_ = RealClock::now();
    deviceAnchor_ = deviceTime;
    latestDeviceTime_ = std::max(latestDeviceTime_, deviceTime);
}

void SimulatedHidBackend::sleepDeviceTime(Millis pause) const {
    // Sleeping towards a deadline, because a single sleep may end early (Wine rounds its timer), and a
    // state held too briefly would break the pacing the device relies on.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double, std::milli>(pause.count() * timeScale_));
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_until(deadline);
    }
}

void SimulatedHidBackend::deliverDueReports() {
    const Millis now = deviceNow();
    std::vector<PendingReport> pending;
    for (const HidDeviceInfo& info : listened_) {
        PluggedDevice* plugged = find(info.path);
        if (plugged == nullptr) {
            continue;
        }
        for (TypedReport& report : plugged->device->takeTypedReports(now)) {
            if (report.bytes[2] != 0) {
                pending.push_back(PendingReport{report.due, info, std::move(report.bytes)});
            }
        }
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const PendingReport& a, const PendingReport& b) { return a.due < b.due; });

    const std::uint64_t generation = listeningGeneration_;
    for (const PendingReport& report : pending) {
        // A copy: the callback may replace or drop the stored one while it runs.
        const DeviceReportCallback callback = onReport_;
        if (callback) {
            callback(report.device, report.bytes);
        }
        if (listeningGeneration_ != generation) {
            return;
        }
    }
}

void SimulatedHidBackend::runEventLoopFor(std::int32_t timeoutMs) {
    wxAppTraits* const traits = wxApp::GetTraitsIfExists();
    if (timeoutMs <= 0 || traits == nullptr) {
        return;
    }
    const std::unique_ptr<wxEventLoopBase> loop(traits->CreateEventLoop());
    if (!loop) {
        return;
    }
    wxEvtHandler stopHandler;
    wxTimer stopTimer(&stopHandler);
    stopHandler.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop->ScheduleExit(); });
    stopTimer.StartOnce(timeoutMs);
    loop->Run();
}

} // namespace zelvo
