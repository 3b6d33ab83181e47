// The foot switch as a /dev/uhid device: the kernel's HID core meets it without any USB below, so there is no
// USB parent in sysfs, no usbhid and no USB string descriptors; the identity travels in UHID_CREATE2.
#include "rig_foot_switch.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace zelvo {

namespace {

// Copies no terminator, so the target must be zeroed beforehand. At most capacity - 1 bytes are
// taken: a 70-character text in a 64-byte field keeps its first 63, and the last byte stays zero.
void copyText(std::uint8_t* target, std::size_t capacity, const std::string& text) {
    std::memcpy(target, text.data(), std::min(text.size(), capacity - 1));
}

// uhid takes one whole event per write, so a short count is treated as failure just like -1.
bool writeEvent(int fd, const uhid_event& event) {
    const ssize_t written = ::write(fd, &event, sizeof event);
    return written == static_cast<ssize_t>(sizeof event);
}

// Owns the descriptor: closing it in the destructor also makes the kernel remove the device if
// unplug() was not called before.
class UhidTransport : public FootSwitchTransport {
public:
    explicit UhidTransport(int fd) : fd_(fd) {}
    ~UhidTransport() override { ::close(fd_); }
    UhidTransport(const UhidTransport&) = delete;
    UhidTransport& operator=(const UhidTransport&) = delete;

    int fd() const override { return fd_; }
    short pollEvents() const override { return POLLIN; }

    // Each read takes one event off the kernel's queue. An empty result therefore means a failed
    // read or an event that carries no output report, not that the queue is drained.
    std::optional<std::vector<std::uint8_t>> receive() override {
        uhid_event event{};
        if (::read(fd_, &event, sizeof event) <= 0) {
            return std::nullopt;
        }
        switch (event.type) {
        case UHID_OUTPUT:
            return std::vector<std::uint8_t>(event.u.output.data, event.u.output.data + event.u.output.size);
        case UHID_SET_REPORT:
            return takeSetReport(event.u.set_report);
        case UHID_GET_REPORT: {
            // The device keeps no readable reports; it answers at once so that nobody waits for the time-out.
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            // The kernel matches a reply to its waiting request by this id.
            reply.u.get_report_reply.id = event.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            writeEvent(fd_, reply);
            return std::nullopt;
        }
        default:
            return std::nullopt;
        }
    }

    // uhid takes an input report at once; nothing waits.
    void send(const std::vector<std::uint8_t>& report) override {
        uhid_event event{};
        event.type = UHID_INPUT2;
        std::memcpy(event.u.input2.data, report.data(), report.size());
        event.u.input2.size = static_cast<std::uint16_t>(report.size());
        writeEvent(fd_, event);
    }

    void flush() override {}

    // Removes the device but leaves the descriptor open; only the destructor closes it.
    void unplug() override {
        uhid_event event{};
        event.type = UHID_DESTROY;
        writeEvent(fd_, event);
    }

private:
    std::optional<std::vector<std::uint8_t>> takeSetReport(const uhid_set_report_req& request) {
        // Stays empty for a report type other than output. The reply below goes out all the same,
        // because the kernel's requester blocks until it is answered.
        std::optional<std::vector<std::uint8_t>> report;
        if (request.rtype == UHID_OUTPUT_REPORT) {
            // The report number travels apart from the data here.
            report = std::vector<std::uint8_t>{request.rnum};
            report->insert(report->end(), request.data, request.data + request.size);
        }
        uhid_event reply{};
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = request.id;
        reply.u.set_report_reply.err = 0;
        writeEvent(fd_, reply);
        return report;
    }

    const int fd_;
};

} // namespace

std::unique_ptr<RigFootSwitch> plugInUhidFootSwitch(const FootSwitchIdentity& identity, std::string& error) {
    error.clear();
    if (identity.vendorInterface) {
        error = "a uhid device has no USB interfaces";
        return nullptr;
    }
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("opening /dev/uhid: ") + std::strerror(errno);
        return nullptr;
    }
    const std::vector<std::uint8_t> descriptor = reportDescriptorOf(identity);
    auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0, sizeof *event);
    event->type = UHID_CREATE2;
    uhid_create2_req& create = event->u.create2;
    copyText(create.name, sizeof create.name, identity.name);
    // Counted atomically, so devices created from several threads of this process still get
    // distinct physical paths: the prefix followed by 1, 2 and so on.
    static std::atomic<int> devicesMade{0};
    const std::string phys = kUhidPhysPrefix + std::to_string(++devicesMade);
    copyText(create.phys, sizeof create.phys, phys);
    copyText(create.uniq, sizeof create.uniq, identity.serial);
    // The descriptor must fit into rd_data; rd_size tells the kernel how many of those bytes
    // count.
    create.rd_size = static_cast<std::uint16_t>(descriptor.size());
    create.bus = BUS_USB;
    create.vendor = identity.vendor;
    create.product = identity.product;
    create.version = identity.version;
    std::memcpy(create.rd_data, descriptor.data(), descriptor.size());
    if (!writeEvent(fd, *event)) {
        // The reason is taken before close(), which may overwrite errno.
        error = std::string("creating the uhid device: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // From here the transport owns the descriptor; the failure path above had to close it by hand.
    return std::make_unique<RigFootSwitch>(identity, phys, std::make_unique<UhidTransport>(fd));
}

} // namespace zelvo
