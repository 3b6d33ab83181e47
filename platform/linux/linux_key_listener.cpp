#include "linux_key_listener.h"

#include "linux_hid_enumeration.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/input.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace zelvo {

namespace {

using Clock = std::chrono::steady_clock;

// How often a node that is missing or refused is tried again when no udev event comes first (there is no udev
// daemon in a bare system, and its events can be missed); only while something is missing.
constexpr std::chrono::milliseconds kRetry{500};
// How often a held key is looked at again while exclusive access waits for it to come up.
constexpr std::chrono::milliseconds kKeyPoll{10};

constexpr std::uint64_t kWakeTag = 0;
constexpr std::uint64_t kMonitorTag = 1;
constexpr std::uint64_t kFirstNodeTag = 2;

// Announcements of input devices from the udev daemon, sent once its rules (and with them the access grant)
// have been applied. Absent where no udev runs or the socket is refused; the slow retry covers that.
class UdevMonitor {
public:
    UdevMonitor() {
        udev_ = ::udev_new();
        monitor_ = udev_ ? ::udev_monitor_new_from_netlink(udev_, "udev") : nullptr;
        if (monitor_ && (::udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) < 0 ||
                         ::udev_monitor_enable_receiving(monitor_) < 0)) {
            monitor_ = ::udev_monitor_unref(monitor_);
        }
    }
    ~UdevMonitor() {
        ::udev_monitor_unref(monitor_);
        ::udev_unref(udev_);
    }
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    int fd() const { return monitor_ ? ::udev_monitor_get_fd(monitor_) : -1; }
    void drain() {
        while (udev_device* device = ::udev_monitor_receive_device(monitor_)) {
            ::udev_device_unref(device);
        }
    }

private:
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
};

} // namespace

class EvdevKeyListener::Session {
public:
    Session(const std::string& sysRoot, const std::string& devRoot, const EvdevQueries& queries,
            const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport, RunClock& clock)
        : sysRoot_(sysRoot), devRoot_(devRoot), queries_(queries), onReport_(onReport), clock_(clock),
          epoll_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        for (const HidDeviceInfo& device : devices) {
            sources_.push_back(Source{device, false, false, 0});
        }
        ready_ = epoll_.valid() && wake_.valid() && watch(wake_.get(), kWakeTag);
        if (ready_ && monitor_.fd() >= 0) {
            watch(monitor_.fd(), kMonitorTag);
        }
    }

    bool ready() const { return ready_; }

    // Opens the nodes of every listened interface that are not open yet.
    void openMissing() {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_ = false;
        for (std::size_t s = 0; s < sources_.size(); ++s) {
            Source& source = sources_[s];
            if (source.gone) {
                continue;
            }
            const auto hidDirectory = findHidDirectory(sysRoot_, source.device.path);
            if (!hidDirectory) {
                source.gone = true;  // unplugged: a HID device's directory never comes back under the same name
                continue;
            }
            const auto nodes = evdevNodesOf(sysRoot_, devRoot_, *hidDirectory);
            source.pending = nodes.empty();
            for (const EvdevNode& node : nodes) {
                source.pending = !(isOpen(s, node.node) || open(s, node)) || source.pending;
            }
            pending_ = pending_ || source.pending;
        }
    }

    // Called from another thread than the reader's; the lock keeps the node list still meanwhile.
    bool takeExclusiveAccess(RunClock& clock, std::string& error) {
        const RunTime deadline = clock.now() + kKeyReleaseWait;
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (std::any_of(nodes_.begin(), nodes_.end(), [](const OpenNode& node) { return node.grabbed; })) {
                    return true;  // taken already; a second grab of the same handle would be refused
                }
                if (!allNodesOpen(error)) {
                    return false;
                }
                // A key that is down when the grab begins would never be seen coming up by anyone else, so it
                // would stay pressed for the desktop. Look before grabbing, and again after, for a key that went
                // down in between.
                std::optional<std::string> held = heldKeyDevice();
                if (!held) {
                    if (!grabAll(error)) {
                        return false;
                    }
                    held = heldKeyDevice();
                    if (!held) {
                        return true;
                    }
                    releaseAll();
                }
                if (clock.now() >= deadline) {
                    error = "a key of " + *held + " stayed down; no exclusive access taken";
                    return false;
                }
            }
            clock.sleepUntil(std::min(clock.now() + kKeyPoll, deadline));
        }
    }

    ~Session() {
        const std::lock_guard<std::mutex> lock(mutex_);
        releaseAll();
    }

    std::optional<std::uint64_t> lampChangesOf(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t s = 0; s < sources_.size(); ++s) {
            const bool open = std::any_of(nodes_.begin(), nodes_.end(), [&](const OpenNode& node) {
                return node.source == s && node.fd.valid();
            });
            if (sources_[s].device.path == path && open) {
                return sources_[s].lampChanges;
            }
        }
        return std::nullopt;
    }

    // Waits for and delivers key presses until woken, or until `deadline` when there is one.
    void run(std::optional<Clock::time_point> deadline) {
        auto nextRetry = Clock::now() + kRetry;
        for (;;) {
            const auto now = Clock::now();
            if (pending_ && now >= nextRetry) {  // also while keys keep the wait from timing out
                openMissing();
                nextRetry = now + kRetry;
            }
            std::optional<Clock::time_point> wakeAt;
            if (pending_) {
                wakeAt = nextRetry;
            }
            if (deadline) {
                if (now >= *deadline) {
                    return;
                }
                wakeAt = wakeAt ? std::min(*wakeAt, *deadline) : *deadline;
            }
            const int timeoutMs =
                wakeAt ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now).count()) : -1;
            epoll_event events[16];
            const int count = ::epoll_wait(epoll_.get(), events, 16, timeoutMs);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                return;
            }
            for (int i = 0; i < count; ++i) {
                const std::uint64_t tag = events[i].data.u64;
                if (tag == kWakeTag) {
                    return;
                }
                if (tag == kMonitorTag) {
                    monitor_.drain();
                    openMissing();
                } else {
                    drain(tag - kFirstNodeTag);
                }
            }
        }
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    }

private:
    struct Source {
        HidDeviceInfo device;
        bool gone = false;
        bool pending = false;  // a node of it is missing or refused
        std::uint64_t lampChanges = 0;  // lamp events its nodes delivered
    };

    struct OpenNode {
        ScopedFd fd;
        std::string node;
        std::size_t source = 0;
        EvdevKeyboardState keyboard;  // modifiers are held per keyboard, not across devices
        bool dropping = false;        // the kernel dropped events; skipping to the next SYN_REPORT
        bool grabbed = false;
        std::optional<std::uint8_t> lamps;  // the lamp state this handle knows, as a lamp symbol
    };

    bool watch(int fd, std::uint64_t tag) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = tag;
        return ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
    }

    bool isOpen(std::size_t source, const std::string& node) const {
        return std::any_of(nodes_.begin(), nodes_.end(), [&](const OpenNode& open) {
            return open.source == source && open.node == node && open.fd.valid();
        });
    }

    bool open(std::size_t source, const EvdevNode& node) {
        int errorNumber = 0;
        ScopedFd fd = openDeviceNode(DeviceNode{node.node, node.sysDirectory}, O_RDONLY | O_NONBLOCK, errorNumber);
        if (!fd.valid() || !watch(fd.get(), kFirstNodeTag + nodes_.size())) {
            return false;
        }
        nodes_.push_back(OpenNode{std::move(fd), node.node, source, EvdevKeyboardState(), false, false,
                                  lampsOnAHandleOfItsOwn(node.node)});
        return true;
    }

    // The input core's lamp state of `node`. Asking the listening handle would drop the lamp events queued on it,
    // so it is asked on a handle opened for that alone. Opened after the listening handle: a change that comes
    // in between is both in the answer and queued, and its event then changes nothing.
    std::optional<std::uint8_t> lampsOnAHandleOfItsOwn(const std::string& node) const {
        const ScopedFd own(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        return own.valid() ? queries_.lampState(own.get()) : std::nullopt;
    }

    // An EV_LED event is the input core passing on a lamp value, not necessarily a new one: ending a grab makes
    // the console re-apply its lamps at once, and the event of that can wait on the handle until the device's
    // next SYN_REPORT, long after. Only an event that changes the state the handle knows is someone else's
    // change; when the handle knows nothing, every event counts.
    bool changesLamps(OpenNode& node, const input_event& event) const {
        const int bit = event.code == LED_NUML ? 0 : event.code == LED_CAPSL ? 1 : event.code == LED_SCROLLL ? 2 : -1;
        if (bit < 0) {
            return false;  // a lamp the programming channel does not use
        }
        if (!node.lamps) {
            return true;
        }
        const auto mask = static_cast<std::uint8_t>(1u << bit);
        const auto lamps = static_cast<std::uint8_t>(event.value != 0 ? (*node.lamps | mask) : (*node.lamps & ~mask));
        const bool changed = lamps != *node.lamps;
        node.lamps = lamps;
        return changed;
    }

    // Exclusive access is all or nothing: a device whose nodes are not all open could still be changed by others.
    bool allNodesOpen(std::string& error) const {
        for (std::size_t s = 0; s < sources_.size(); ++s) {
            const bool open = std::any_of(nodes_.begin(), nodes_.end(), [&](const OpenNode& node) {
                return node.source == s && node.fd.valid();
            });
            if (sources_[s].gone || sources_[s].pending || !open) {
                error = "no exclusive access to " + sources_[s].device.path + ": its input nodes are not open";
                return false;
            }
        }
        return true;
    }

    // The device of the first open node with a key down (or that cannot say), if any.
    std::optional<std::string> heldKeyDevice() const {
        for (const OpenNode& node : nodes_) {
            if (node.fd.valid() && queries_.anyKeyHeld(node.fd.get()).value_or(true)) {
                return sources_[node.source].device.path;
            }
        }
        return std::nullopt;
    }

    bool grabAll(std::string& error) {
        for (OpenNode& node : nodes_) {
            if (!node.fd.valid()) {
                continue;
            }
            if (const int refused = queries_.grab(node.fd.get(), true)) {
                // EBUSY: another handle of the node holds the grab.
                error = refused == EBUSY ? heldElsewhereError(node.node)
                                         : "no exclusive access to " + node.node + ": " + std::strerror(refused);
                releaseAll();
                return false;
            }
            node.grabbed = true;
        }
        return true;
    }

    void releaseAll() {
        for (OpenNode& node : nodes_) {
            if (node.grabbed && node.fd.valid()) {
                queries_.grab(node.fd.get(), false);
            }
            node.grabbed = false;
        }
    }

    using Delivery = std::pair<std::size_t, KeyReport>;

    void drain(std::size_t index) {
        std::vector<Delivery> reports;
        bool lost = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            lost = readEvents(index, reports);
        }
        // Outside the lock: a callback may take its time without holding up exclusive access.
        if (onReport_) {
            for (const auto& [source, report] : reports) {
                onReport_(sources_[source].device, report);
            }
        }
        if (lost) {
            openMissing();
        }
    }

    // Reads what the node holds into `reports`; true when the node is gone.
    bool readEvents(std::size_t index, std::vector<Delivery>& reports) {
        if (index >= nodes_.size() || !nodes_[index].fd.valid()) {
            return false;
        }
        OpenNode& node = nodes_[index];
        input_event events[64];
        for (;;) {
            const ssize_t count = ::read(node.fd.get(), events, sizeof events);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno == EAGAIN) {
                return false;
            }
            if (count <= 0) {
                node.fd = ScopedFd();  // gone (ENODEV after an unplug), and its grab with it: the others go on
                node.grabbed = false;
                return true;
            }
            // The kernel hands out whole events only. A report arrived when it was read: the run judges it by
            // that moment, however late its callback hands it on.
            const RunTime readAt = clock_.now();
            const std::size_t eventCount = static_cast<std::size_t>(count) / sizeof(input_event);
            for (std::size_t e = 0; e < eventCount; ++e) {
                if (auto report = take(node, events[e])) {
                    report->arrivedAt = readAt;
                    reports.emplace_back(node.source, std::move(*report));
                }
            }
        }
    }

    std::optional<KeyReport> take(OpenNode& node, const input_event& event) {
        if (event.type == EV_LED && changesLamps(node, event)) {
            ++sources_[node.source].lampChanges;
        }
        // Events dropped by the kernel may have held a lamp change; a write that relies on none must assume one.
        if (event.type == EV_SYN && event.code == SYN_DROPPED) {
            ++sources_[node.source].lampChanges;
            node.dropping = true;
            return std::nullopt;
        }
        if (node.dropping) {
            // What came between the drop and the next report is incomplete; the node knows which keys are held.
            // When it cannot say, nothing held is the safer guess: a modifier stuck "held" would show in every
            // later report.
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                node.dropping = false;
                node.keyboard.resynchronise(queries_.heldModifiers(node.fd.get()).value_or(0));
                node.lamps = lampsOnAHandleOfItsOwn(node.node);
            }
            return std::nullopt;
        }
        if (event.type != EV_KEY) {
            return std::nullopt;
        }
        return node.keyboard.onKey(event.code, event.value);
    }

    const std::string& sysRoot_;
    const std::string& devRoot_;
    const EvdevQueries& queries_;
    const DeviceReportCallback onReport_;
    RunClock& clock_;
    ScopedFd epoll_;
    ScopedFd wake_;
    UdevMonitor monitor_;
    // Guards the nodes and what is known about the sources: the reader thread changes them, and exclusive access
    // is taken from the caller's thread.
    std::mutex mutex_;
    std::vector<Source> sources_;
    std::vector<OpenNode> nodes_;  // only grows: a node's index is its tag in the wait
    bool ready_ = false;
    bool pending_ = false;
};

EvdevKeyListener::EvdevKeyListener(std::string sysRoot, std::string devRoot,
                                   std::shared_ptr<const EvdevQueries> queries, RunClock& clock)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), queries_(std::move(queries)), clock_(clock) {}

EvdevKeyListener::~EvdevKeyListener() { stop(); }

bool EvdevKeyListener::start(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                             std::string& error) {
    stop();
    error.clear();
    if (devices.empty()) {
        error = "no device to listen on";
        return false;
    }
    auto session = std::make_unique<Session>(sysRoot_, devRoot_, *queries_, devices, onReport, clock_);
    if (!session->ready()) {
        error = "waiting for key input could not be set up";
        return false;
    }
    session->openMissing();
    reader_ = std::thread([reader = session.get()] { reader->run(std::nullopt); });
    session_ = std::move(session);
    return true;
}

void EvdevKeyListener::stop() {
    if (reader_.joinable()) {
        session_->wake();
        reader_.join();
    }
    session_.reset();
}

bool EvdevKeyListener::takeExclusiveAccess(std::string& error) {
    error.clear();
    if (!session_) {
        error = "not listening";
        return false;
    }
    return session_->takeExclusiveAccess(clock_, error);
}

std::optional<std::uint64_t> EvdevKeyListener::lampChangesOf(const std::string& path) const {
    return session_ ? session_->lampChangesOf(path) : std::nullopt;
}

bool EvdevKeyListener::listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                              const DeviceReportCallback& onReport, std::string& error) {
    stop();
    error.clear();
    if (devices.empty()) {
        error = "no device to listen on";
        return false;
    }
    Session session(sysRoot_, devRoot_, *queries_, devices, onReport, clock_);
    if (!session.ready()) {
        error = "waiting for key input could not be set up";
        return false;
    }
    session.openMissing();
    session.run(Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)));
    return true;
}

} // namespace zelvo
