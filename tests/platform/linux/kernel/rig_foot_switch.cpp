#include "rig_foot_switch.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelvo {

namespace {

// After a lamp change or a pedal move the model may still type (an answer is due some tens of milliseconds after
// the end symbol; a test may delay it), so the bridge keeps looking at the model's clock for this long.
constexpr Millis kBusyAfterInput{5000};
// How often the bridge asks the model for due reports while it is busy: below the model's own report interval.
constexpr int kBusyTickMs = 2;

// Boot keyboard: modifier byte, reserved byte, five lamp bits (Num, Caps, Scroll, Compose, Kana) padded to a byte,
// six key slots. `reportId` 0 leaves the report number out.
std::vector<std::uint8_t> keyboardCollection(std::uint8_t reportId) {
    std::vector<std::uint8_t> d = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01};
    if (reportId != 0) {
        d.insert(d.end(), {0x85, reportId});
    }
    d.insert(d.end(), {
                          0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,  // modifiers
                          0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                          //
                          0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                          // reserved
                          0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05,  // lamps
                          0x91, 0x02,                                                  //
                          0x95, 0x01, 0x75, 0x03, 0x91, 0x01,                          // lamp padding
                          0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07,  // keys
                          0x19, 0x00, 0x29, 0x65, 0x81, 0x00,                          //
                          0xC0,
                      });
    return d;
}

// Vendor page 0xFF00, usage 1: a 7-byte feature report.
std::vector<std::uint8_t> vendorCollection(std::uint8_t reportId) {
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, reportId, 0x09, 0x02, 0x15,
            0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x07, 0xB1, 0x02, 0xC0};
}

} // namespace

std::vector<std::uint8_t> reportDescriptorOf(const FootSwitchIdentity& identity) {
    const bool numbered = identity.vendorCollections > 0;
    std::vector<std::uint8_t> vendor;
    for (int i = 0; i < identity.vendorCollections; ++i) {
        const auto reportId = static_cast<std::uint8_t>(kKeyboardReportId + 1 + i);
        const std::vector<std::uint8_t> collection = vendorCollection(reportId);
        vendor.insert(vendor.end(), collection.begin(), collection.end());
    }
    std::vector<std::uint8_t> keyboard = keyboardCollection(numbered ? kKeyboardReportId : 0);
    if (identity.keyboardLast) {
        vendor.insert(vendor.end(), keyboard.begin(), keyboard.end());
        return vendor;
    }
    keyboard.insert(keyboard.end(), vendor.begin(), vendor.end());
    return keyboard;
}

std::vector<std::uint8_t> vendorInterfaceDescriptor() { return vendorCollection(1); }

RigFootSwitch::RigFootSwitch(FootSwitchIdentity identity, std::string phys,
                             std::unique_ptr<FootSwitchTransport> transport)
    : identity_(std::move(identity)), phys_(std::move(phys)), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      transport_(std::move(transport)), model_(identity_.serial, heldStartFirmware(), identity_.pedals), thread_([this] { run(); }) {}

RigFootSwitch::~RigFootSwitch() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (plugged_) {
            detach();
        }
        transport_.reset();
    }
    ::close(wakeFd_);
}

void RigFootSwitch::unplug() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (plugged_) {
        detach();
    }
}

bool RigFootSwitch::plugged() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

void RigFootSwitch::pressPedal(int pedal) { movePedal(true, pedal); }

void RigFootSwitch::releasePedal() { movePedal(false, 0); }

void RigFootSwitch::movePedal(bool down, int pedal) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (down) {
            model_.pressPedal(now(), pedal);
        } else {
            model_.releasePedal(now());
        }
        pedalHeld_ = down;
        busyUntil_ = now() + kBusyAfterInput;
    }
    wake();
}

void RigFootSwitch::withModel(const std::function<void(EmulatedFootSwitch&)>& change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    change(model_);
}

KeyAssignment RigFootSwitch::assignment() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return model_.assignment();
}

int RigFootSwitch::acceptedPayloads() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return model_.acceptedPayloads();
}

std::vector<std::uint8_t> RigFootSwitch::lastReceivedBytes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return model_.lastReceivedBytes();
}

std::vector<ShownLamps> RigFootSwitch::lampReports() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lampReports_;
}

std::size_t RigFootSwitch::strayOutputReports() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return strayOutputReports_;
}

std::size_t RigFootSwitch::outputReports() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lampReports_.size() + strayOutputReports_;
}

bool RigFootSwitch::waitFor(const std::function<bool(const EmulatedFootSwitch&)>& condition,
                            std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(model_); });
}

namespace {

// The device stamps a lamp report when this thread reads it. At an ordinary priority the guest's scheduler may
// run other work first (the writer's next steps, udev, the key listener) and the stamp comes tens of
// milliseconds late, which shortens that state's hold by as much. At a real-time priority on the guest's single
// CPU the woken reader preempts the writer at once, so a report is stamped before the writer even notes the time
// it set the state, and the holds the device sees are the writer's own. The guest's virtual time keeps the host's
// scheduler out of these holds, not the guest's own: without this priority a 50 ms hold was seen as 38 ms there too.
void readAtRealTimePriority() {
    sched_param parameter{};
    parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter); error != 0) {
        std::fprintf(stderr, "rig foot switch: no real-time priority (%s); its time stamps may come late\n",
                     std::strerror(error));
    }
}

} // namespace

void RigFootSwitch::run() {
    threadId_ = static_cast<pid_t>(::syscall(SYS_gettid));
    readAtRealTimePriority();
    for (;;) {
        int timeoutMs = -1;
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            if (plugged_) {
                fds[1] = {transport_->fd(), transport_->pollEvents(), 0};
                if (pedalHeld_ || now() < busyUntil_) {
                    timeoutMs = kBusyTickMs;
                }
            }
        }
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (plugged_) {
                if (const auto report = transport_->receive()) {
                    takeOutputReport(*report);
                }
                changed_.notify_all();
            }
        }
        if (fds[1].revents & POLLOUT) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (plugged_) {
                transport_->flush();
            }
        }
        sendDueReports();
    }
}

void RigFootSwitch::takeOutputReport(const std::vector<std::uint8_t>& report) {
    // The kernel's own lamp reports carry no report number on a keyboard without numbers; a write through
    // hidraw starts with the number byte, 0 for such a keyboard, which uhid passes on and usbhid leaves out.
    std::optional<std::uint8_t> lamps;
    if (identity_.vendorCollections > 0) {
        if (report.size() == 2 && report[0] == kKeyboardReportId) {
            lamps = report[1];
        }
    } else if (report.size() == 1) {
        lamps = report[0];
    } else if (report.size() == 2 && report[0] == 0) {
        lamps = report[1];
    }
    if (!lamps) {
        ++strayOutputReports_;
        return;
    }
    const Millis at = now();
    lampReports_.push_back(ShownLamps{*lamps, at});
    model_.showLamps(*lamps, at);
    busyUntil_ = at + kBusyAfterInput;
    if (!model_.isPresent()) {
        detach();
    }
}

void RigFootSwitch::sendDueReports() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) {
        return;
    }
    for (const TypedReport& typed : model_.takeTypedReports(now())) {
        std::vector<std::uint8_t> report;
        if (identity_.vendorCollections > 0) {
            report.push_back(kKeyboardReportId);
        }
        report.insert(report.end(), typed.bytes.begin(), typed.bytes.end());
        transport_->send(report);
    }
    changed_.notify_all();
}

void RigFootSwitch::detach() {
    transport_->unplug();
    plugged_ = false;
    changed_.notify_all();
}

Millis RigFootSwitch::now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - epoch_);
}

void RigFootSwitch::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

} // namespace zelvo
