#include "fake_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

const char* const kUsbBusDirectory = "/sys/devices/pci0000:00/0000:00:14.0/usb1/";

std::string hidName(const FakeInterface& interface) {
    char name[32];
    std::snprintf(name, sizeof name, "%04X:%04X:%04X.%04X", interface.bus, interface.vendor, interface.product,
                  static_cast<unsigned>(interface.instance));
    return name;
}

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
    root_ = fs::canonical(pattern).string();
    fs::create_directories(root_ + "/sys/bus/hid/devices");
    fs::create_directories(root_ + "/dev/input");
}

FakeSystem::~FakeSystem() {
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
    if (interface.bcdDevice) {
        writeFile(usbDevice + "/bcdDevice", *interface.bcdDevice + "\n");
    }
    if (interface.usbProduct) {
        writeFile(usbDevice + "/product", *interface.usbProduct + "\n");
    }
    writeFile(usbInterface + "/bInterfaceNumber", std::to_string(interface.interfaceNumber) + "\n");
    writeFile(hidDirectory + "/uevent", ueventOf(interface));
    writeBytes(hidDirectory + "/report_descriptor", interface.descriptor);
    fs::create_symlink(hidDirectory, root_ + "/sys/bus/hid/devices/" + hidName(interface));
    return fs::canonical(hidDirectory).string();
}

std::string FakeSystem::addInputDevice(const std::string& hidDirectory, int inputNumber, int eventNumber, bool lamps,
                                       std::uint8_t litSymbol) {
    const std::string inputName = "input" + std::to_string(inputNumber);
    const std::string inputDirectory = hidDirectory + "/input/" + inputName;
    fs::create_directories(inputDirectory + "/capabilities");
    fs::create_directories(inputDirectory + "/event" + std::to_string(eventNumber));
    writeFile(inputDirectory + "/capabilities/led", lamps ? "1f\n" : "0\n");
    if (lamps) {
        const char* const names[] = {"numlock", "capslock", "scrolllock"};
        for (int bit = 0; bit < 3; ++bit) {
            const std::string led = inputDirectory + "/" + inputName + "::" + names[bit];
            fs::create_directories(led);
            writeFile(led + "/brightness", ((litSymbol >> bit) & 1) != 0 ? "1\n" : "0\n");
        }
    }
    const std::string node = root_ + "/dev/input/event" + std::to_string(eventNumber);
    writeFile(node, "");
    return node;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void appendEvents(const std::string& node, const std::vector<input_event>& events) {
    std::ofstream out(node, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(events.data()),
              static_cast<std::streamsize>(events.size() * sizeof(input_event)));
}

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

std::vector<std::uint8_t> lampSymbolsWritten(const std::string& node) {
    const std::string content = readFile(node);
    constexpr std::size_t kGroup = 4 * sizeof(input_event);
    EXPECT_EQ(content.size() % kGroup, 0u) << "partial lamp request in " << node;
    std::vector<std::uint8_t> symbols;
    for (std::size_t offset = 0; offset + kGroup <= content.size(); offset += kGroup) {
        input_event events[4];
        std::memcpy(events, content.data() + offset, kGroup);
        const std::uint16_t lampOrder[] = {LED_NUML, LED_CAPSL, LED_SCROLLL};
        std::uint8_t symbol = 0;
        for (int bit = 0; bit < 3; ++bit) {
            EXPECT_EQ(events[bit].type, EV_LED) << "request " << symbols.size();
            EXPECT_EQ(events[bit].code, lampOrder[bit]) << "request " << symbols.size();
            symbol = static_cast<std::uint8_t>(symbol | ((events[bit].value != 0 ? 1 : 0) << bit));
        }
        EXPECT_EQ(events[3].type, EV_SYN) << "request " << symbols.size();
        symbols.push_back(symbol);
    }
    return symbols;
}

} // namespace zelvo
