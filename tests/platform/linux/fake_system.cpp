/*
 * Builds and tears down a temporary imitation of the kernel's HID directories and device nodes for
 * tests. addInterface lays out the sysfs side and a plain hidraw file, and addInputDevice then
 * hangs a named pipe below the directory it returned. Tests feed input through appendEvents and
 * read output back with lampSymbolsWritten. The pipes' write ends sit in one process-wide map
 * keyed by node path, which links the free functions to the FakeSystem that made the node.
 */
#include "fake_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// The write ends of the prepared event nodes. Holding one open keeps a pipe from reading as closed.
std::map<std::string, int>& eventNodeWriters() {
    // Shared by every FakeSystem in the process; the keys are full paths below each temporary
    // root, so equal event numbers in two systems do not collide. There is no lock around it.
    static std::map<std::string, int> writers;
    return writers;
}

// Without an explicit number, instance 1 gets hidraw0, instance 2 gets hidraw1.
std::string hidrawName(const FakeInterface& interface) {
    return "hidraw" + std::to_string(interface.hidraw >= 0 ? interface.hidraw : interface.instance - 1);
}

const char* const kUsbBusDirectory = "/sys/devices/pci0000:00/0000:00:14.0/usb1/";

// The defaults give "0003:0D50:0041.0001". The name serves both as directory name and as bus
// entry, so it has to be unique within one FakeSystem.
std::string hidName(const FakeInterface& interface) {
    char name[32];
    std::snprintf(name, sizeof name, "%04X:%04X:%04X.%04X", interface.bus, interface.vendor, interface.product,
                  static_cast<unsigned>(interface.instance));
    return name;
}

// HID_ID pads vendor and product to eight digits, unlike the four in the directory name:
// 0003:00000D50:00000041. The MODALIAS text is constant and does not follow the interface's
// fields.
std::string ueventOf(const FakeInterface& interface) {
    char hidId[64];
    std::snprintf(hidId, sizeof hidId, "HID_ID=%04X:%08X:%08X\n", interface.bus, interface.vendor,
                  interface.product);
    return std::string("DRIVER=hid-generic\n") + hidId + "HID_NAME=" + interface.hidName + "\nHID_PHYS=usb-0000:00:14.0-" +
           interface.usbDevice + "/input" + std::to_string(interface.interfaceNumber) + "\nHID_UNIQ=" +
           interface.serial + "\nMODALIAS=hid:b0003g0001v00000D50p00000041\n";
}

} // namespace

std::vector<std::uint8_t> keyboardDescriptor() {
    return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
            0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x05, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02,
            0x95, 0x01, 0x75, 0x03, 0x91, 0x03, 0xC0};
}

std::vector<std::uint8_t> vendorDescriptor() {
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
            0x75, 0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0xC0};
}

FakeSystem::FakeSystem() {
    std::string pattern = (fs::temp_directory_path() / "zelvo-linux-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    // Resolves links in the temporary path, so that paths built from root_ match the canonical one
    // addInterface returns.
    root_ = fs::canonical(pattern).string();
    fs::create_directories(root_ + "/sys/bus/hid/devices");
    fs::create_directories(root_ + "/dev/input");
}

FakeSystem::~FakeSystem() {
    auto& writers = eventNodeWriters();
    for (auto it = writers.begin(); it != writers.end();) {
        // Closes only the pipes below this root, since the map may also hold those of another
        // FakeSystem that is still alive.
        if (it->first.compare(0, root_.size() + 1, root_ + "/") == 0) {
            ::close(it->second);
            it = writers.erase(it);
        } else {
            ++it;
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string FakeSystem::addInterface(const FakeInterface& interface) {
    const std::string usbDevice = root_ + kUsbBusDirectory + interface.usbDevice;
    const std::string usbInterface = usbDevice + "/" + interface.usbDevice + ":1." +
                                     std::to_string(interface.interfaceNumber);
    const std::string hidDirectory = usbInterface + "/" + hidName(interface);
    fs::create_directories(hidDirectory);
    const std::string rootHub = root_ + kUsbBusDirectory;  // has attributes of its own that must not be taken
    writeFile(rootHub + "idVendor", "1d6b\n");
    writeFile(rootHub + "bcdDevice", "0601\n");
    writeFile(rootHub + "product", "xHCI Host Controller\n");
    char vendor[8];
    std::snprintf(vendor, sizeof vendor, "%04x\n", interface.vendor);
    writeFile(usbDevice + "/idVendor", vendor);
    // An unset optional writes no file, which lets a test present a device that lacks the
    // attribute. Interfaces sharing a usbDevice share these files, so the last one added with a
    // value wins.
    if (interface.bcdDevice) {
        writeFile(usbDevice + "/bcdDevice", *interface.bcdDevice + "\n");
    }
    if (interface.usbProduct) {
        writeFile(usbDevice + "/product", *interface.usbProduct + "\n");
    }
    writeFile(usbInterface + "/bInterfaceNumber", std::to_string(interface.interfaceNumber) + "\n");
    writeFile(hidDirectory + "/uevent", ueventOf(interface));
    writeBytes(hidDirectory + "/report_descriptor", interface.descriptor);
    fs::create_directories(hidDirectory + "/hidraw/" + hidrawName(interface));
    writeFile(hidDirectory + "/hidraw/" + hidrawName(interface) + "/dev", "0:0\n");
    writeFile(root_ + "/dev/" + hidrawName(interface), "");
    // Throws if the entry already exists, so two interfaces with the same bus, vendor and product
    // need different instances.
    fs::create_symlink(hidDirectory, root_ + "/sys/bus/hid/devices/" + hidName(interface));
    return fs::canonical(hidDirectory).string();
}

std::string FakeSystem::addInputDevice(const std::string& hidDirectory, int inputNumber, int eventNumber,
                                       bool lamps) {
    const std::string inputDirectory = hidDirectory + "/input/input" + std::to_string(inputNumber);
    const std::string eventDirectory = inputDirectory + "/event" + std::to_string(eventNumber);
    fs::create_directories(inputDirectory + "/capabilities");
    fs::create_directories(eventDirectory);
    writeFile(inputDirectory + "/capabilities/led", lamps ? "1f\n" : "0\n");
    writeFile(eventDirectory + "/dev", "0:0\n");
    const std::string node = root_ + "/dev/input/event" + std::to_string(eventNumber);
    // mkfifo's mode is cut by the umask (0666 becomes 0644 under 022), hence the separate chmod
    // afterwards.
    if (::mkfifo(node.c_str(), 0666) != 0) {
        ADD_FAILURE() << "mkfifo " << node << " failed";
    }
    ::chmod(node.c_str(), 0666);
    // Opening a FIFO with O_RDWR succeeds on Linux before any reader exists; O_WRONLY with
    // O_NONBLOCK would fail with ENXIO.
    eventNodeWriters()[node] = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return node;
}

std::string FakeSystem::hidrawNode(const std::string& hidDirectory) const {
    for (const auto& entry : fs::directory_iterator(hidDirectory + "/hidraw")) {
        return root_ + "/dev/" + entry.path().filename().string();
    }
    return "";
}

// Once no write end is left open, a reader of the pipe sees end of file. A node that is unknown or
// already closed is ignored, so a later removeInterface may follow.
void FakeSystem::closeEventNode(const std::string& node) {
    auto& writers = eventNodeWriters();
    const auto it = writers.find(node);
    if (it != writers.end()) {
        ::close(it->second);
        writers.erase(it);
    }
}

// The node names are read from the interface's own directory, so that directory has to go last.
// The USB device directory above it stays, as other interfaces may live there.
void FakeSystem::removeInterface(const std::string& hidDirectory) {
    if (fs::exists(hidDirectory + "/input")) {
        for (const auto& input : fs::directory_iterator(hidDirectory + "/input")) {
            for (const auto& entry : fs::directory_iterator(input.path())) {
                const std::string name = entry.path().filename().string();
                if (name.compare(0, 5, "event") == 0) {
                    closeEventNode(root_ + "/dev/input/" + name);
                    fs::remove(root_ + "/dev/input/" + name);
                }
            }
        }
    }
    fs::remove(hidrawNode(hidDirectory));
    fs::remove(root_ + "/sys/bus/hid/devices/" + fs::path(hidDirectory).filename().string());
    fs::remove_all(hidDirectory);
}

void writeFile(const std::string& path, const std::string& content) {
    // The temporary stream is closed at the end of the statement, so the content can be read as
    // soon as the function returns. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << content;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void appendEvents(const std::string& node, const std::vector<input_event>& events) {
    const auto it = eventNodeWriters().find(node);
    // A failed ASSERT leaves only this helper, before the iterator is used; the calling test runs
    // on.
    ASSERT_NE(it, eventNodeWriters().end()) << node << " is no open event node";
    const std::size_t bytes = events.size() * sizeof(input_event);
    // The write end is non-blocking, so a full pipe shows up here as a short or failed write
    // instead of a hang.
    ASSERT_EQ(::write(it->second, events.data(), bytes), static_cast<ssize_t>(bytes));
}

// The kernel's values are 1 for press, 0 for release and 2 for autorepeat; the timestamp stays
// zero.
input_event keyEvent(std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = EV_KEY;
    event.code = code;
    event.value = value;
    return event;
}

input_event syncEvent() {
    input_event event{};
    event.type = EV_SYN;
    event.code = SYN_REPORT;
    return event;
}

// Bytes 0, 1, 0, 3 give the symbols 1 and 3. Reading starts at the beginning of the file on each
// call and consumes nothing, so earlier reports show up again.
std::vector<std::uint8_t> lampSymbolsWritten(const std::string& node) {
    const std::string content = readFile(node);
    EXPECT_EQ(content.size() % 2, 0u) << "partial lamp report in " << node;
    std::vector<std::uint8_t> symbols;
    // An odd last byte has been reported above and is left out here: with 5 bytes only offsets 0
    // and 2 are read.
    for (std::size_t offset = 0; offset + 2 <= content.size(); offset += 2) {
        EXPECT_EQ(content[offset], 0) << "report " << symbols.size() << " carries a report id";
        symbols.push_back(static_cast<std::uint8_t>(content[offset + 1]));
    }
    return symbols;
}

} // namespace zelvo
