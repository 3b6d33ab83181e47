/*
 * Registers an emulated foot switch with the kernel through /dev/uhid and carries reports both
 * ways. plugIn creates the kernel device, then the constructor starts a thread that polls the uhid
 * descriptor together with an eventfd. Lamp reports from the host go into the model stamped with
 * their arrival time, and the keys the model types go back as input reports. The model, the
 * counters and the plugged state are shared with the callers' threads under one mutex. A pedal
 * move or a stop changes that state under the lock first and then wakes the thread.
 */
#include "uhid_foot_switch.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

namespace zelvo {

namespace {

constexpr std::uint8_t kKeyboardReportId = 1;
// After a lamp change or a pedal move the model may still type (an answer is due some tens of milliseconds after
// the end symbol; a test may delay it), so the bridge keeps looking at the model's clock for this long.
constexpr Millis kBusyAfterInput{5000};
// How often the bridge asks the model for due reports while it is busy: below the model's own report interval.
constexpr int kBusyTickMs = 2;

// Boot keyboard: modifier byte, reserved byte, five lamp bits (Num, Caps, Scroll, Compose, Kana) padded to a byte,
// six key slots. `reportId` 0 leaves the report number out.
std::vector<std::uint8_t> keyboardCollection(std::uint8_t reportId) {
    std::vector<std::uint8_t> d = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01};
    // The number stands before the first field because HID applies it to the fields that follow,
    // so modifiers, lamps and keys all share it.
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

// Cuts the text to capacity - 1 bytes and writes no terminator, so the target must already be
// zeroed. A 64-byte field takes at most 63 characters.
void copyText(std::uint8_t* target, std::size_t capacity, const std::string& text) {
    std::memcpy(target, text.data(), std::min(text.size(), capacity - 1));
}

// uhid takes one event per write, so anything but a full-size write counts as failure.
bool writeEvent(int fd, const uhid_event& event) {
    const ssize_t written = ::write(fd, &event, sizeof event);
    return written == static_cast<ssize_t>(sizeof event);
}

} // namespace

// Two vendor collections give the keyboard number 1 and the vendor reports 2 and 3; with none, the
// keyboard goes unnumbered. `keyboardLast` changes the order only, not the numbers.
std::vector<std::uint8_t> reportDescriptorOf(const UhidIdentity& identity) {
    const bool numbered = identity.vendorCollections > 0;
    std::vector<std::uint8_t> vendor;
    for (int i = 0; i < identity.vendorCollections; ++i) {
        const auto reportId = static_cast<std::uint8_t>(kKeyboardReportId + 1 + i);
        const std::vector<std::uint8_t> collection = vendorCollection(reportId);
        vendor.insert(vendor.end(), collection.begin(), collection.end());
    }
    // HID lets a descriptor number all of its reports or none, so one vendor collection is enough
    // to number the keyboard too.
    std::vector<std::uint8_t> keyboard = keyboardCollection(numbered ? kKeyboardReportId : 0);
    if (identity.keyboardLast) {
        vendor.insert(vendor.end(), keyboard.begin(), keyboard.end());
        return vendor;
    }
    keyboard.insert(keyboard.end(), vendor.begin(), vendor.end());
    return keyboard;
}

std::unique_ptr<UhidFootSwitch> UhidFootSwitch::plugIn(const UhidIdentity& identity, std::string& error) {
    error.clear();
    const int uhidFd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (uhidFd < 0) {
        error = std::string("opening /dev/uhid: ") + std::strerror(errno);
        return nullptr;
    }
    const std::vector<std::uint8_t> descriptor = reportDescriptorOf(identity);
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof *event);
    event->type = UHID_CREATE2;
    uhid_create2_req& create = event->u.create2;
    copyText(create.name, sizeof create.name, identity.name);
    // Atomic, so that devices made from several threads still get distinct paths; the first is
    // "zelvo-rig/uhid1".
    static std::atomic<int> devicesMade{0};
    const std::string phys = "zelvo-rig/uhid" + std::to_string(++devicesMade);
    copyText(create.phys, sizeof create.phys, phys);
    copyText(create.uniq, sizeof create.uniq, identity.serial);
    create.rd_size = static_cast<std::uint16_t>(descriptor.size());
    create.bus = BUS_USB;
    create.vendor = identity.vendor;
    create.product = identity.product;
    create.version = identity.version;
    std::memcpy(create.rd_data, descriptor.data(), descriptor.size());
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The eventfd is checked first, so no kernel device is made when there is no way to wake its
    // thread.
    if (wakeFd < 0 || !writeEvent(uhidFd, *event)) {
        // errno is read before the close calls, which may overwrite it.
        error = std::string("creating the uhid device: ") + std::strerror(errno);
        ::close(uhidFd);
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
        return nullptr;
    }
    // From here the object owns both descriptors and closes them in its destructor.
    return std::unique_ptr<UhidFootSwitch>(new UhidFootSwitch(identity, phys, uhidFd, wakeFd));
}

// The thread may enter run() at once, so everything run() uses must be initialised before
// `thread_`. Members are initialised in the order the class declares them, whatever the order of
// this list.
UhidFootSwitch::UhidFootSwitch(UhidIdentity identity, std::string phys, int uhidFd, int wakeFd)
    : identity_(std::move(identity)), phys_(std::move(phys)), uhidFd_(uhidFd), wakeFd_(wakeFd),
      model_(identity_.serial),
      thread_([this] { run(); }) {}

// The join happens without the lock, because run() needs the mutex to see `stopping_`. The
// descriptors are closed last: the thread polls both, and destroyDevice still writes to one.
UhidFootSwitch::~UhidFootSwitch() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (plugged_) {
            destroyDevice();
        }
    }
    ::close(wakeFd_);
    ::close(uhidFd_);
}

void UhidFootSwitch::unplug() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (plugged_) {
        destroyDevice();
    }
}

bool UhidFootSwitch::plugged() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

// `pedalHeld_` keeps the thread ticking for as long as the pedal is down, however long that is.
void UhidFootSwitch::pressPedal() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        model_.pressPedal(now());
        pedalHeld_ = true;
        busyUntil_ = now() + kBusyAfterInput;
    }
    // The thread may be sleeping in poll without a time-out it chose before this change.
    wake();
}

void UhidFootSwitch::releasePedal() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        model_.releasePedal(now());
        pedalHeld_ = false;
        // The ticking outlasts the release: a pedal released at 1200 ms keeps it going until 6200
        // ms.
        busyUntil_ = now() + kBusyAfterInput;
    }
    wake();
}

// `change` runs with the mutex held, so it must not call this object's locking methods, or it
// deadlocks. It neither wakes the thread nor notifies waitFor.
void UhidFootSwitch::withModel(const std::function<void(EmulatedFootSwitch&)>& change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    change(model_);
}

KeyAssignment UhidFootSwitch::assignment() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return model_.assignment();
}

int UhidFootSwitch::acceptedPayloads() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return model_.acceptedPayloads();
}

std::vector<std::uint8_t> UhidFootSwitch::lastReceivedBytes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return model_.lastReceivedBytes();
}

// Returns a copy made under the lock, since the thread may append to the list at any moment.
std::vector<ShownLamps> UhidFootSwitch::lampReports() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lampReports_;
}

std::size_t UhidFootSwitch::strayOutputReports() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return strayOutputReports_;
}

std::size_t UhidFootSwitch::outputReports() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lampReports_.size() + strayOutputReports_;
}

// `condition` is checked on entry, after notifications and once more at the time-out, with the
// lock held, so it must not call locking methods either. While the thread ticks it notifies each
// round, so a condition that depends on time passing is checked again too.
bool UhidFootSwitch::waitFor(const std::function<bool(const EmulatedFootSwitch&)>& condition,
                             std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(model_); });
}

void UhidFootSwitch::run() {
    threadId_ = static_cast<pid_t>(::syscall(SYS_gettid));
    for (;;) {
        int timeoutMs = -1;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            // An idle or unplugged device sleeps until an event or a wake. A lamp report at 300 ms
            // makes the thread tick every 2 ms until 5300 ms.
            if (plugged_ && (pedalHeld_ || now() < busyUntil_)) {
                timeoutMs = kBusyTickMs;
            }
        }
        pollfd fds[2] = {{uhidFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Polls without the lock, so that other threads can use the model meanwhile. An
        // interrupted poll just goes on with the round.
        if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
            return;
        }
        // One read resets the counter however many wakes have added up; left unread, it would make
        // the next poll return at once.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &count, sizeof count);
        }
        if (fds[0].revents & POLLIN) {
            handleEvent();
        }
        // Runs after the host's event, so a report that a lamp change makes due at once leaves in
        // the same round.
        sendDueReports();
    }
}

void UhidFootSwitch::handleEvent() {
    uhid_event event{};
    // The descriptor is opened in blocking mode, so this read relies on poll having reported data.
    // It takes one event; further ones wait for the next round.
    if (::read(uhidFd_, &event, sizeof event) <= 0) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    switch (event.type) {
    case UHID_OUTPUT:
        takeOutputReport(event.u.output.data, event.u.output.size);
        break;
    case UHID_SET_REPORT: {
        if (event.u.set_report.rtype == UHID_OUTPUT_REPORT) {
            // The report number travels apart from the data here.
            std::vector<std::uint8_t> report{event.u.set_report.rnum};
            report.insert(report.end(), event.u.set_report.data, event.u.set_report.data + event.u.set_report.size);
            takeOutputReport(report.data(), report.size());
        }
        // The kernel holds the requester until a reply with the same id arrives, so report types
        // that are otherwise ignored are answered too.
        uhid_event reply{};
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = event.u.set_report.id;
        reply.u.set_report_reply.err = 0;
        writeEvent(uhidFd_, reply);
        break;
    }
    case UHID_GET_REPORT: {
        // The device keeps no readable reports; it answers at once so that nobody waits for the time-out.
        uhid_event reply{};
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = event.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
        writeEvent(uhidFd_, reply);
        break;
    }
    default:
        break;
    }
    changed_.notify_all();
}

// The caller holds the lock. Reports that arrive after the unplug are dropped without being
// counted.
void UhidFootSwitch::takeOutputReport(const std::uint8_t* data, std::size_t size) {
    if (!plugged_) {
        return;
    }
    // The kernel's own lamp reports carry no report number on a keyboard without numbers; a write through
    // hidraw always starts with the number byte, 0 for such a keyboard.
    std::optional<std::uint8_t> lamps;
    // With numbers, {1, 2} shows lamps 2 and a lone {2} is stray. Without numbers, both {2} and
    // {0, 2} show lamps 2.
    if (identity_.vendorCollections > 0) {
        if (size == 2 && data[0] == kKeyboardReportId) {
            lamps = data[1];
        }
    } else if (size == 1) {
        lamps = data[0];
    } else if (size == 2 && data[0] == 0) {
        lamps = data[1];
    }
    if (!lamps) {
        ++strayOutputReports_;
        return;
    }
    // One time serves the list, the model and the busy window, so a test's stamps match what the
    // model saw.
    const Millis at = now();
    lampReports_.push_back(ShownLamps{*lamps, at});
    model_.showLamps(*lamps, at);
    busyUntil_ = at + kBusyAfterInput;
    // Showing the lamps can leave the model no longer present; the kernel device then goes too.
    if (!model_.isPresent()) {
        destroyDevice();
    }
}

void UhidFootSwitch::sendDueReports() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!plugged_) {
        return;
    }
    // Sending under the lock means no input report can follow the destroy event of an unplug from
    // another thread.
    for (const TypedReport& typed : model_.takeTypedReports(now())) {
        sendInput(typed.bytes);
    }
    changed_.notify_all();
}

// With numbers the report grows by one leading byte: 8 key bytes are sent as 9.
bool UhidFootSwitch::sendInput(const KeyReport& report) {
    uhid_event event{};
    event.type = UHID_INPUT2;
    std::size_t size = 0;
    if (identity_.vendorCollections > 0) {
        event.u.input2.data[size++] = kKeyboardReportId;
    }
    std::memcpy(event.u.input2.data + size, report.data(), report.size());
    size += report.size();
    event.u.input2.size = static_cast<std::uint16_t>(size);
    return writeEvent(uhidFd_, event);
}

// The caller holds the lock and has checked `plugged_`. The descriptor stays open, because the
// thread goes on polling it until the destructor joins it.
void UhidFootSwitch::destroyDevice() {
    uhid_event event{};
    event.type = UHID_DESTROY;
    writeEvent(uhidFd_, event);
    plugged_ = false;
    changed_.notify_all();
}

// Takes no lock, so it can be called with the mutex held.
Millis UhidFootSwitch::now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - epoch_);
}

// The eventfd keeps its count until it is read, so a wake sent before the thread reaches poll is
// not lost.
void UhidFootSwitch::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

} // namespace zelvo
