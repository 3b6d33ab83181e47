/*
 * Reads the kernel's own account of HID devices from sysfs and /dev, handles keyboard lamps
 * through event nodes, and collects the reports a listening backend delivers. The device lookups
 * share one path: directory entries are listed, each entry's physical path or name is compared
 * with the wanted one, and a match becomes a node once /dev has it. Reading a node drains its
 * queue, so events counted by one call are gone for the next. The report recorder is filled by the
 * backend's callback and queried by the test, with a mutex guarding the list between them.
 */
#include "kernel_rig_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace zelvo {

namespace {


// An empty prefix matches every name, "." and ".." included. A directory that cannot be opened
// gives an empty list, and names come in readdir order, unsorted.
std::vector<std::string> entriesOf(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.compare(0, prefix.size(), prefix) == 0) {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// A sysfs entry can be there before its node in /dev, so the node is checked separately; anything
// but a character device counts as absent.
std::optional<KernelNode> existingNode(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return std::nullopt;
    }
    return KernelNode{path, info.st_rdev};
}

// Compares the whole line, so a path ending in 1 does not match a device whose path ends in 10.
bool ueventHasPhys(const std::string& ueventPath, const std::string& phys) {
    std::istringstream lines(readFile(ueventPath));
    for (std::string line; std::getline(lines, line);) {
        if (line == "HID_PHYS=" + phys) {
            return true;
        }
    }
    return false;
}

} // namespace

// Read with read(2): a sysfs file of a device the kernel is removing fails with ENODEV, which a C++ stream turns
// into an exception.
std::string readFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    // End of file and a read error both end the loop, and the text gathered up to then is kept.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Without the flush the buffered text would reach the kernel only in the destructor, after the
    // result was taken, and a refused attribute write would look like success.
    out.flush();
    return static_cast<bool>(out);
}

std::size_t hidDevicesWithPhysPrefix(const std::string& prefix) {
    std::size_t count = 0;
    for (const std::string& device : entriesOf("/sys/bus/hid/devices", "")) {
        std::istringstream lines(readFile("/sys/bus/hid/devices/" + device + "/uevent"));
        for (std::string line; std::getline(lines, line);) {
            // rfind with position 0 can match only at the start of the line, which makes this a
            // starts-with test.
            if (line.rfind("HID_PHYS=" + prefix, 0) == 0) {
                ++count;
            }
        }
    }
    return count;
}

void PrintTo(const HidDeviceInfo& info, std::ostream* out) {
    *out << "{" << info.path << std::hex << " vid 0x" << info.vendorId << " pid 0x" << info.productId << " rel 0x"
         << info.releaseNumber << " usage 0x" << info.usagePage << ":0x" << info.usage << std::dec << " serial \""
         << info.serialNumber << "\" product \"" << info.product << "\"}";
}

std::vector<KernelNode> nodesOfDevice(const std::string& phys) {
    std::vector<KernelNode> nodes;
    for (const std::string& event : entriesOf("/sys/class/input", "event")) {
        // The input device of an event node carries the HID device's physical path as its own.
        if (readFile("/sys/class/input/" + event + "/device/phys") == phys) {
            if (const auto node = existingNode("/dev/input/" + event)) {
                nodes.push_back(*node);
            }
        }
    }
    for (const std::string& hidraw : entriesOf("/sys/class/hidraw", "hidraw")) {
        if (ueventHasPhys("/sys/class/hidraw/" + hidraw + "/device/uevent", phys)) {
            if (const auto node = existingNode("/dev/" + hidraw)) {
                nodes.push_back(*node);
            }
        }
    }
    return nodes;
}

std::string eventNodeOf(const std::string& phys) {
    for (const KernelNode& node : nodesOfDevice(phys)) {
        if (node.path.find("/input/event") != std::string::npos) {
            return node.path;
        }
    }
    return "";
}

KeyEventsRead keyEventsReadFrom(int fd) {
    KeyEventsRead keys;
    input_event events[64];
    // Ends when the queue is empty because the descriptor is non-blocking; a blocking one would
    // wait here for the next event.
    for (ssize_t got; (got = ::read(fd, events, sizeof events)) > 0;) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(input_event); ++i) {
            if (events[i].type == EV_KEY) {
                // The value of a key event is 0 for release, 1 for press and 2 for autorepeat.
                ++(events[i].value == 0 ? keys.releases : keys.presses);
            }
        }
    }
    return keys;
}

std::optional<KernelNode> eventNodeNamed(const std::string& name) {
    for (const std::string& event : entriesOf("/sys/class/input", "event")) {
        if (readFile("/sys/class/input/" + event + "/device/name") == name) {
            return existingNode("/dev/input/" + event);
        }
    }
    return std::nullopt;
}

// Only sends "on" events: a lamp missing from the list keeps its state. The first event node
// decides the result, and a device without one gives false.
bool setLampsThroughInputCore(const std::string& phys, const std::vector<std::uint16_t>& lampsOn) {
    for (const KernelNode& node : nodesOfDevice(phys)) {
        if (node.path.find("/input/event") == std::string::npos) {
            continue;
        }
        const int fd = ::open(node.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        std::vector<input_event> events;
        for (const std::uint16_t lamp : lampsOn) {
            input_event event{};
            event.type = EV_LED;
            event.code = lamp;
            event.value = 1;
            events.push_back(event);
        }
        // Closes the packet, since readers of the node get the lamp events only with the report
        // that ends them. Two lamps therefore make three events, and a shorter write counts as
        // failure.
        events.push_back(input_event{});  // EV_SYN, SYN_REPORT
        const auto size = static_cast<ssize_t>(events.size() * sizeof(input_event));
        const bool written = ::write(fd, events.data(), static_cast<std::size_t>(size)) == size;
        ::close(fd);
        return written;
    }
    return false;
}

// A reader receives only events that come after its open, so the count starts here. Non-blocking
// mode lets lampEventsSoFar() return once the queue is empty.
LampWatch::LampWatch(const std::string& eventNode)
    : fd_(::open(eventNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}

LampWatch::~LampWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Bit numbers are the LED codes: Num Lock (0) and Caps Lock (1) both lit give 3. If the ioctl
// fails the result stays 0, the same as all lamps off.
std::uint32_t LampWatch::lamps() const {
    std::uint32_t bits = 0;
    ::ioctl(fd_, EVIOCGLED(sizeof bits), &bits);
    return bits;
}

// Adds what is queued now to the running total, so repeated calls never count an event twice.
// Switching a lamp off counts like switching it on.
std::size_t LampWatch::lampEventsSoFar() {
    input_event events[64];
    for (;;) {
        const ssize_t got = ::read(fd_, events, sizeof events);
        if (got <= 0) {
            return lampEvents_;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(input_event); ++i) {
            if (events[i].type == EV_LED) {
                ++lampEvents_;
            }
        }
    }
}

// The callback holds a pointer to this recorder, which must outlive the listening.
DeviceReportCallback ReportRecorder::callback() {
    return [this](const HidDeviceInfo& device, const KeyReport& report) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(ReceivedReport{device.path, report});
        }
        // Notifies after the lock is released, so a woken waiter does not run straight into a held
        // mutex.
        arrived_.notify_all();
    };
}

// Counts from the last clear(). The result can be shorter than `count` after a timeout, or longer
// if more arrived; a timeout of 0 just looks at what is there.
std::vector<ReceivedReport> ReportRecorder::waitForKeyPresses(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return keyPressesLocked().size() >= count; });
    return keyPressesLocked();
}

void ReportRecorder::clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

// The caller must hold mutex_; locking here again would deadlock waitForKeyPresses().
std::vector<ReceivedReport> ReportRecorder::keyPressesLocked() const {
    std::vector<ReceivedReport> presses;
    for (const ReceivedReport& received : received_) {
        // Byte 0 carries the modifiers and byte 2 the key, so 0x0241 arrives as 0x02 and 0x41.
        // Releases and modifier-only reports have 0 in byte 2 and are dropped.
        if (received.report.size() >= 3 && received.report[2] != 0) {
            presses.push_back(received);
        }
    }
    return presses;
}

std::chrono::milliseconds processCpuTime(const std::vector<pid_t>& except) {
    unsigned long long ticks = 0;
    for (const std::string& task : entriesOf("/proc/self/task", "")) {
        if (task == "." || task == ".." ||
            std::find(except.begin(), except.end(), static_cast<pid_t>(std::stol(task))) != except.end()) {
            continue;
        }
        // Fields 14 and 15 (user and system time in clock ticks), after the command name in parentheses.
        const std::string stat = readFile("/proc/self/task/" + task + "/stat");
        // The command name may itself contain spaces or parentheses, so the search is for the last
        // ")". Skipping it and the space behind it leaves field 3 first, which is why the index
        // starts at 3.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14 || index == 15) {
                ticks += std::stoull(field);
            }
        }
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // Multiplies before dividing to keep fractions of a second: 250 ticks at 100 per second give
    // 2500 ms.
    return std::chrono::milliseconds(ticks * 1000 / static_cast<unsigned long long>(ticksPerSecond));
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it runs at least once even with a timeout of
    // 0, and once more after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace zelvo
