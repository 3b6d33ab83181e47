#include "simulated_hid_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zelvo {

namespace {

constexpr std::int32_t kUsageVendorDefined = 0x01;
constexpr std::uint8_t kLampStateMask = 0x07;
constexpr unsigned kFirstInstanceId = 0x1a2b3c;
// How often `listen` hands the reports it gathered to its caller.
constexpr std::chrono::milliseconds kListenPoll(5);
// Waking a little after a report falls due makes sure the device clock has reached it when the thread looks.
constexpr std::chrono::microseconds kWakeMargin(100);
// Why a lamp request failed: the device went away, or it is there and refused the request.
constexpr int kDeviceGone = 1;
constexpr int kRequestRefused = 2;

// Shaped like the paths the system's own backend reports for the two HID interfaces of one device: Windows'
// device interface paths, or on Linux each interface's HID device folder in sysfs, as a uhid device has it
// (bus 0003, vendor, product, and a number that puts the keyboard interfaces first, as on Windows).
std::string collectionPath(std::int32_t productId, int interfaceNumber, unsigned instanceId) {
    char path[128];
#ifdef _WIN32
    std::snprintf(path, sizeof path,
                  "\\\\?\\hid#vid_0d50&pid_%04x&mi_%02d#%d&%06x&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  static_cast<unsigned>(productId) & 0xFFFFu, interfaceNumber, 7 + interfaceNumber,
                  instanceId & 0xFFFFFFu);
#else
    std::snprintf(path, sizeof path, "/sys/devices/virtual/misc/uhid/0003:0D50:%04X.%04X",
                  static_cast<unsigned>(productId) & 0xFFFFu,
                  (static_cast<unsigned>(interfaceNumber) << 12 | (instanceId & 0x0FFFu)) & 0xFFFFu);
#endif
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
    *out << "{" << ids << ", serial \"" << spec.serialNumber << "\", \"" << spec.product << "\", firmware "
         << spec.firmware.name << ", " << spec.pedalCount << " pedal(s)}";
}

std::vector<EmulatedDeviceSpec> demoDeviceSpecs() {
    // A transcriptionist's foot switch (rewind, play, forward) beside a one-pedal one.
    EmulatedDeviceSpec first;
    first.serialNumber = "4711";
    first.pedalCount = 3;
    EmulatedDeviceSpec second;
    second.serialNumber = "815";
    EmulatedDeviceSpec older;
    older.productId = kProductOlder;
    older.releaseNumber = 5;
    return {first, second, older};
}

SimulatedHidBackend::SimulatedHidBackend(double timeScale) : SimulatedHidBackend(steadyRunClock(), nullptr, timeScale) {}

SimulatedHidBackend::SimulatedHidBackend(SteppedClock& clock) : SimulatedHidBackend(clock, &clock, 1.0) {}

SimulatedHidBackend::SimulatedHidBackend(RunClock& clock, SteppedClock* stepped, double timeScale)
    : clock_(clock), stepped_(stepped), timeScale_(timeScale > kMinTimeScale ? timeScale : kMinTimeScale),
      origin_(clock.now()) {
    delivery_ = std::thread([this] { deliverReports(); });
    if (stepped_) {
        stepped_->setFollower([this] { catchUpWithClock(); });
    }
}

SimulatedHidBackend::~SimulatedHidBackend() {
    if (stepped_) {
        stepped_->setFollower(nullptr);
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopListeningLocked(lock);
        quitting_ = true;
    }
    wake_.notify_all();
    caughtUp_.notify_all();
    delivery_.join();
}

std::string SimulatedHidBackend::plugIn(const EmulatedDeviceSpec& spec) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const unsigned instanceId = kFirstInstanceId + static_cast<unsigned>(devicesPluggedSoFar_++);
    PluggedDevice plugged{spec, collectionPath(spec.productId, 0, instanceId),
                          collectionPath(spec.productId, 1, instanceId),
                          std::make_unique<EmulatedFootSwitch>(spec.serialNumber, spec.firmware, spec.pedalCount)};
    plugged_.push_back(std::move(plugged));
    pluggedIndex_.emplace(plugged_.back().keyboardPath, plugged_.size() - 1);
    return plugged_.back().keyboardPath;
}

void SimulatedHidBackend::unplug(const std::string& keyboardPath) {
    const std::lock_guard<std::mutex> lock(mutex_);
    removeLocked(keyboardPath);
}

void SimulatedHidBackend::removeLocked(const std::string& keyboardPath) {
    const auto it = std::find_if(plugged_.begin(), plugged_.end(),
                                 [&keyboardPath](const PluggedDevice& p) { return p.keyboardPath == keyboardPath; });
    if (it != plugged_.end()) {
        unplugged_.push_back(std::move(*it));
        plugged_.erase(it);
        indexPlugged();
    }
}

const EmulatedFootSwitch* SimulatedHidBackend::deviceEvenIfUnplugged(const std::string& keyboardPath) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::vector<PluggedDevice>* list : {&plugged_, &unplugged_}) {
        for (const PluggedDevice& plugged : *list) {
            if (plugged.keyboardPath == keyboardPath) {
                return plugged.device.get();
            }
        }
    }
    return nullptr;
}

EmulatedFootSwitch* SimulatedHidBackend::device(const std::string& keyboardPath) {
    const std::lock_guard<std::mutex> lock(mutex_);
    PluggedDevice* plugged = find(keyboardPath);
    return plugged ? plugged->device.get() : nullptr;
}

std::vector<std::string> SimulatedHidBackend::keyboardPaths() const {
    std::vector<std::string> paths;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const PluggedDevice& plugged : plugged_) {
            paths.push_back(plugged.keyboardPath);
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

void SimulatedHidBackend::pressPedal(const std::string& keyboardPath, Millis after, int pedal) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (PluggedDevice* plugged = find(keyboardPath)) {
        plugged->device->pressPedal(deviceNow() + after, pedal);
        wakeDelivery();
    }
}

void SimulatedHidBackend::releasePedal(const std::string& keyboardPath, Millis after) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (PluggedDevice* plugged = find(keyboardPath)) {
        plugged->device->releasePedal(deviceNow() + after);
        wakeDelivery();
    }
}

void SimulatedHidBackend::setFirmware(const std::string& keyboardPath, const EmulatedFirmware& firmware) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (PluggedDevice* plugged = find(keyboardPath)) {
        plugged->spec.firmware = firmware;
        plugged->device->firmware() = firmware;
        wakeDelivery();
    }
}

void SimulatedHidBackend::setInputAccessGranted(bool granted) {
    const std::lock_guard<std::mutex> lock(mutex_);
    inputAccessGranted_ = granted;
}

void SimulatedHidBackend::refuseListeningWith(const std::string& error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    listeningRefusal_ = error;
}

bool SimulatedHidBackend::ensureInputAccess(std::string& message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    message.clear();
    return inputAccessGranted_;
}

std::vector<HidDeviceInfo> SimulatedHidBackend::listDevices() {
    std::vector<HidDeviceInfo> devices;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const PluggedDevice& plugged : plugged_) {
            devices.push_back(
                collectionInfo(plugged.spec, plugged.keyboardPath, kUsagePageGenericDesktop, kUsageKeyboard));
            devices.push_back(
                collectionInfo(plugged.spec, plugged.vendorPath, kUsagePageVendorDefined, kUsageVendorDefined));
        }
    }
    sortByPath(devices);
    return devices;
}

class SimulatedHidBackend::EmulatedLampOutlet : public LampOutlet {
public:
    EmulatedLampOutlet(SimulatedHidBackend& backend, const std::string& path) : backend_(backend), path_(path) {}
    int setLamps(std::size_t, std::uint8_t lamps) override { return backend_.playState(path_, lamps); }
    Look lookAtLamps(std::size_t, std::uint8_t lamps) override {
        Look look;
        look.changedByOthers = !backend_.lampsStillShow(path_, lamps);
        return look;
    }
    bool meansGone(int failure) const override { return failure == kDeviceGone; }

private:
    SimulatedHidBackend& backend_;
    std::string path_;
};

// The progress callback may run window events (even unplug a device) and take its time. On a clock that moves
// only when slept on, the lamps play on the calling thread, the callback within the hold before each state;
// otherwise each device's on a player thread of its own, which the callback cannot hold up.
void SimulatedHidBackend::writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs,
                                            std::int32_t firstStepMs, const LampWritesProgress& progress) {
    std::vector<EmulatedLampOutlet> outlets;
    outlets.reserve(writes.size());  // the plays point into it
    std::vector<LampPlay> plays;
    std::vector<std::size_t> writeOfPlay;
    for (std::size_t w = 0; w < writes.size(); ++w) {
        if (startWrite(writes[w])) {
            outlets.emplace_back(*this, writes[w].device.path);
            plays.push_back(LampPlay{&outlets.back(), &writes[w].states, writes[w].control, {}});
            writeOfPlay.push_back(w);
        }
    }
    playLampSequences(plays, LampTiming{stepMs, firstStepMs, timeScale_}, clock_,
                      [&](std::size_t play, std::uint64_t done, std::uint64_t total) {
                          if (progress) {
                              progress(writeOfPlay[play], done, total);
                          }
                      },
                      stepped_ ? LampThreads::CallingThread : LampThreads::OnePerSequence);
    for (std::size_t p = 0; p < plays.size(); ++p) {
        endWrite(writes[writeOfPlay[p]], plays[p].result);
    }
}

// False, with the error set, when the device is gone or does not take lamp requests.
bool SimulatedHidBackend::startWrite(LampWrite& write) {
    write.written = false;
    write.error.clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    const PluggedDevice* target = find(write.device.path);
    if (target == nullptr || !target->device->answersLampRequests()) {
        write.error = "writing the LED sequence to " + write.device.path + " failed";
        return false;
    }
    return true;
}

void SimulatedHidBackend::endWrite(LampWrite& write, const LampPlayResult& result) {
    if (result.failure != 0) {
        write.error = "writing the LED sequence to " + write.device.path + " failed";
    } else if (result.spoiledAt) {
        write.error = lampsChangedError(write.device.path);
    }
    write.written = write.error.empty();
}

// Like a host that cannot keep others off the lamps: it reads them back at the end of each hold. A device
// that went away meanwhile counts as unchanged here; the next state finds it gone.
bool SimulatedHidBackend::lampsStillShow(const std::string& keyboardPath, std::uint8_t state) {
    const std::lock_guard<std::mutex> lock(mutex_);
    PluggedDevice* target = find(keyboardPath);
    return target == nullptr || !target->device->isPresent() ||
           target->device->lampsAt(deviceNow()) == (state & kLampStateMask);
}

int SimulatedHidBackend::playState(const std::string& keyboardPath, std::uint8_t state) {
    const std::lock_guard<std::mutex> lock(mutex_);
    PluggedDevice* target = find(keyboardPath);
    if (target == nullptr || !target->device->isPresent()) {
        return kDeviceGone;
    }
    if (!target->device->showLamps(state, deviceNow())) {
        return kRequestRefused;
    }
    if (!target->device->isPresent()) {
        // The state reached the device just before it went away; the next one finds nothing.
        removeLocked(keyboardPath);
    }
    wakeDelivery();
    return 0;
}

bool SimulatedHidBackend::probeLedChannel(const HidDeviceInfo& device, std::string& error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    error.clear();
    const PluggedDevice* target = find(device.path);
    if (target == nullptr || !target->device->answersLampRequests()) {
        error = "the device did not answer its programming channel";
        return false;
    }
    target->device->probed();
    if (!target->device->isPresent()) {
        removeLocked(device.path);
    }
    return true;
}

// Others are not kept off the lamps here (each write reads them back instead); what is checked is that the
// caller listens first, as a backend that grabs the device needs.
bool SimulatedHidBackend::takeExclusiveAccess(std::string& error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    error.clear();
    if (!listening_) {
        error = "exclusive access needs listening first";
        return false;
    }
    for (const HidDeviceInfo& info : listened_) {
        const PluggedDevice* plugged = find(info.path);
        if (plugged && plugged->device->faults().heldByAnotherProgram) {
            error = heldElsewhereError(info.path);
            return false;
        }
    }
    return true;
}

bool SimulatedHidBackend::startListening(const std::vector<HidDeviceInfo>& devices,
                                         const DeviceReportCallback& onReport, std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    stopListeningLocked(lock);
    error.clear();
    if (devices.empty()) {
        error = "no device to listen on";
        return false;
    }
    if (!listeningRefusal_.empty()) {
        error = listeningRefusal_;
        return false;
    }
    // What fell due while nobody listened is gone, as on a real host: no one read it.
    const Millis now = deviceNow();
    for (PluggedDevice& plugged : plugged_) {
        plugged.device->takeTypedReports(now);
    }
    listened_ = devices;
    for (PluggedDevice& plugged : plugged_) {
        plugged.listenedAt = -1;
    }
    for (std::size_t i = 0; i < listened_.size(); ++i) {
        if (PluggedDevice* plugged = find(listened_[i].path)) {
            plugged->listenedAt = static_cast<std::ptrdiff_t>(i);
        }
    }
    onReport_ = onReport;
    listening_ = true;
    ++listeningGeneration_;
    wakeDelivery();
    return true;
}

void SimulatedHidBackend::stopListening() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopListeningLocked(lock);
}

// Returns once no callback of the ended listening runs any more; a callback that stops listening itself
// (on the delivery thread) does not wait for itself.
void SimulatedHidBackend::stopListeningLocked(std::unique_lock<std::mutex>& lock) {
    if (!listening_) {
        return;
    }
    listening_ = false;
    ++listeningGeneration_;
    listened_.clear();
    for (PluggedDevice& plugged : plugged_) {
        plugged.listenedAt = -1;
    }
    onReport_ = nullptr;
    if (std::this_thread::get_id() != delivery_.get_id()) {
        caughtUp_.wait(lock, [this] { return !delivering_; });
    }
}

// The blocking variant hands the reports to its caller on the caller's thread, within the call.
bool SimulatedHidBackend::listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                                 const DeviceReportCallback& onReport, std::string& error) {
    struct Gathered {
        HidDeviceInfo device;
        KeyReport report;
    };
    std::mutex gatheredMutex;
    std::vector<Gathered> gathered;
    const auto handOver = [&] {
        std::vector<Gathered> ready;
        {
            const std::lock_guard<std::mutex> lock(gatheredMutex);
            ready.swap(gathered);
        }
        for (const Gathered& report : ready) {
            onReport(report.device, report.report);
        }
    };
    const DeviceReportCallback gather = [&](const HidDeviceInfo& device, const KeyReport& report) {
        const std::lock_guard<std::mutex> lock(gatheredMutex);
        gathered.push_back({device, report});
    };
    if (!startListening(devices, gather, error)) {
        return false;
    }
    const RunTime end = clock_.now() + std::chrono::milliseconds(std::max(timeoutMs, std::int32_t{0}));
    while (clock_.now() < end) {
        clock_.sleepUntil(std::min(end, clock_.now() + kListenPoll));
        handOver();
    }
    stopListening();
    handOver();
    return true;
}

SimulatedHidBackend::PluggedDevice* SimulatedHidBackend::find(const std::string& keyboardPath) {
    const auto it = pluggedIndex_.find(keyboardPath);
    return it == pluggedIndex_.end() ? nullptr : &plugged_[it->second];
}

void SimulatedHidBackend::indexPlugged() {
    pluggedIndex_.clear();
    for (std::size_t i = 0; i < plugged_.size(); ++i) {
        pluggedIndex_.emplace(plugged_[i].keyboardPath, i);
    }
}

// Rounded up: what a device does in answer to a lamp state then never seems to come before the state was set.
Millis SimulatedHidBackend::deviceNow() {
    const std::chrono::duration<double, std::milli> elapsed = clock_.now() - origin_;
    return Millis{static_cast<Millis::rep>(std::ceil(elapsed.count() / timeScale_))};
}

RunTime SimulatedHidBackend::clockTimeOf(Millis deviceTime) const {
    return origin_ + std::chrono::ceil<RunTime::duration>(
                         std::chrono::duration<double, std::milli>(static_cast<double>(deviceTime.count()) * timeScale_));
}

// Called with the lock held after anything that may have made a report due sooner. On a stepped clock only
// the clock's moves wake the thread, so reports come exactly when the test lets time pass.
void SimulatedHidBackend::wakeDelivery() {
    if (stepped_ == nullptr) {
        wakeRequested_ = true;
        wake_.notify_one();
    }
}

// The stepped clock moved: one full delivery round at the new time before the move returns. A move in which
// no device, listened to or not, has anything due needs no round: the devices catch up to any later time in one
// go, as on the steady clock, where the thread sleeps until something is due. Skipping it spares two thread
// hand-overs per move, which cost far more than the round itself where threads are slow to wake (Wine).
void SimulatedHidBackend::catchUpWithClock() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == delivery_.get_id()) {
        return;
    }
    if (!delivering_ && !anyDeviceHasSomethingDue()) {
        return;
    }
    // A round already under way looked at the time before the move; the one after it counts.
    const std::uint64_t target = roundsDone_ + (delivering_ ? 2 : 1);
    wakeRequested_ = true;
    wake_.notify_one();
    caughtUp_.wait(lock, [&] { return roundsDone_ >= target || quitting_; });
}

void SimulatedHidBackend::deliverReports() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The thread's first round would otherwise run whenever the scheduler first gets to it, and hand out what
    // fell due meanwhile without the clock having moved; on a stepped clock every round answers a move.
    if (stepped_) {
        waitForDue(lock);
    }
    while (!quitting_) {
        const Millis now = deviceNow();
        std::vector<PendingReport> pending;
        // Every device is read, listened to or not: a report nobody listens for is lost.
        for (PluggedDevice& plugged : plugged_) {
            for (TypedReport& report : plugged.device->takeTypedReports(now)) {
                if (plugged.listenedAt >= 0 && report.bytes[2] != 0) {
                    // The moment the report arrived, however late the thread hands it out.
                    report.bytes.arrivedAt = clockTimeOf(report.due);
                    pending.push_back(PendingReport{report.due, listened_[static_cast<std::size_t>(plugged.listenedAt)],
                                                    std::move(report.bytes)});
                }
            }
        }
        std::stable_sort(pending.begin(), pending.end(),
                         [](const PendingReport& a, const PendingReport& b) { return a.due < b.due; });

        const std::uint64_t generation = listeningGeneration_;
        const DeviceReportCallback callback = onReport_;
        delivering_ = !pending.empty();
        for (const PendingReport& report : pending) {
            if (listeningGeneration_ != generation) {
                break;
            }
            lock.unlock();
            callback(report.device, report.bytes);
            lock.lock();
        }
        delivering_ = false;
        ++roundsDone_;
        caughtUp_.notify_all();
        waitForDue(lock);
    }
}

// Sleeps until something may be due: the next report of a listened device, or a wake-up.
void SimulatedHidBackend::waitForDue(std::unique_lock<std::mutex>& lock) {
    const auto woken = [this] { return wakeRequested_ || quitting_; };
    const std::optional<Millis> next = stepped_ == nullptr ? nextReportDue() : std::nullopt;
    if (next) {
        wake_.wait_until(lock, clockTimeOf(*next) + kWakeMargin, woken);
    } else {
        wake_.wait(lock, woken);
    }
    wakeRequested_ = false;
}

bool SimulatedHidBackend::anyDeviceHasSomethingDue() {
    const Millis now = deviceNow();
    return std::any_of(plugged_.begin(), plugged_.end(), [now](const PluggedDevice& plugged) {
        const std::optional<Millis> due = plugged.device->nextReportDue();
        return due && *due <= now;
    });
}

std::optional<Millis> SimulatedHidBackend::nextReportDue() {
    std::optional<Millis> next;
    for (const PluggedDevice& plugged : plugged_) {
        const std::optional<Millis> due = plugged.listenedAt >= 0 ? plugged.device->nextReportDue() : std::nullopt;
        if (due && (!next || *due < *next)) {
            next = due;
        }
    }
    return next;
}

std::string SimulatedHidBackend::name() const {
    return "simulated";
}

LampSelfTest SimulatedHidBackend::testLampChannel(const HidDeviceInfo& device,
                                                  const std::vector<HidDeviceInfo>& others) {
    const std::lock_guard<std::mutex> lock(mutex_);
    LampSelfTest result;
    PluggedDevice* target = find(device.path);
    if (target == nullptr || !target->device->answersLampRequests()) {
        result.failures.push_back({"lamp state", 0});
        return result;
    }
    const Millis now = deviceNow();
    const std::uint8_t before = target->device->lampsAt(now);
    result.before = before;
    struct Watched {
        const std::string& path;
        EmulatedFootSwitch* device;
        std::uint8_t lamps;
    };
    std::vector<Watched> watched;
    for (const HidDeviceInfo& other : others) {
        if (PluggedDevice* plugged = find(other.path)) {
            watched.push_back({other.path, plugged->device.get(), plugged->device->lampsAt(now)});
        }
    }
    result.othersWatched = watched.size();
    const auto toggled = static_cast<std::uint8_t>(before ^ 0x04);
    result.toggleSent = target->device->showLamps(toggled, now);
    if (!result.toggleSent) {
        result.failures.push_back({"lamp state", 0});
    } else {
        result.toggleReadBack = target->device->lampsAt(now) == toggled;
        for (const Watched& other : watched) {
            if (other.device->lampsAt(now) != other.lamps) {
                result.othersChanged.push_back(other.path);
            }
        }
    }
    if (!target->device->showLamps(before, now)) {
        result.failures.push_back({"lamp state", 0});
        return result;
    }
    result.putBack = target->device->lampsAt(now) == before;
    return result;
}

// An emulated device takes the lamp state as a whole, as the keyboard class request of the real devices does.
DeviceAccessDetails SimulatedHidBackend::accessDetails(const HidDeviceInfo& device) {
    return {{device.path}, "lamp state byte: Num Lock bit 0, Caps Lock bit 1, Scroll Lock bit 2"};
}

} // namespace zelvo
