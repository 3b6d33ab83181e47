/*
 * Fuzzes the Linux HID enumeration and node lookup against a real directory tree whose attribute
 * files hold arbitrary bytes. The tree is built once with a fixed layout, and each input only
 * rewrites file contents before the lookups run on it. The checks therefore fall into two groups:
 * limits on whatever fields a listed device carries, and exact answers for paths and nodes, which
 * the layout alone decides.
 */
#include "fuzz_check.h"
#include "linux_hid_enumeration.h"
#include "linux_sysfs.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace zelvo;

// One USB HID interface in a throw-away sysfs whose attribute files hold the fuzzer's bytes. The directories
// stay; every input rewrites the files, as a device (or whatever claims to be one) can fill them.
class FuzzedSysfs {
public:
    FuzzedSysfs() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/zelvo-sysfs-fuzz-XXXXXX";
        // mkdtemp replaces the X characters inside pattern itself, so afterwards pattern names the
        // new directory.
        fuzzCheck(::mkdtemp(pattern.data()) != nullptr, "temporary directory");
        // The backend reports real paths, so the tree is named by its real location from the start.
        root_ = std::filesystem::canonical(pattern).string();
        usbDevice_ = root_ + "/sys/devices/usb1/1-2";
        hidDirectory_ = usbDevice_ + "/1-2:1.0/0003:0D50:0041.0001";
        inputDirectory_ = hidDirectory_ + "/input/input5";
        for (const std::string& dir : {root_ + "/sys/bus/hid/devices", inputDirectory_ + "/capabilities",
                                       inputDirectory_ + "/id", inputDirectory_ + "/event5",
                                       hidDirectory_ + "/hidraw/hidraw3", root_ + "/dev/input"}) {
            std::filesystem::create_directories(dir);
        }
        fuzzCheck(::symlink(hidDirectory_.c_str(), (root_ + "/sys/bus/hid/devices/0003:0D50:0041.0001").c_str()) == 0,
                  "symlink");
        write(root_ + "/dev/input/event5", "");
        write(root_ + "/dev/hidraw3", "");
    }
    ~FuzzedSysfs() { std::filesystem::remove_all(root_); }

    std::string sysRoot() const { return root_ + "/sys"; }
    std::string devRoot() const { return root_ + "/dev"; }
    const std::string& hidDirectory() const { return hidDirectory_; }

    // The order of these calls decides which bytes reach which file, so changing it gives saved
    // inputs a new meaning. A random-length string ends at its limit or at a backslash followed by
    // something other than a backslash. The descriptor comes last because it takes all that is
    // left.
    void fill(FuzzedDataProvider& input) {
        write(hidDirectory_ + "/uevent", input.ConsumeRandomLengthString(256));
        write(usbDevice_ + "/idVendor", input.ConsumeRandomLengthString(8));
        write(usbDevice_ + "/bcdDevice", input.ConsumeRandomLengthString(16));
        write(usbDevice_ + "/product", input.ConsumeRandomLengthString(64));
        write(inputDirectory_ + "/capabilities/led", input.ConsumeRandomLengthString(64));
        write(inputDirectory_ + "/id/version", input.ConsumeRandomLengthString(16));
        write(hidDirectory_ + "/report_descriptor", input.ConsumeRemainingBytesAsString());
    }

private:
    static void write(const std::string& path, const std::string& content) {
        // Mode "wb" truncates, so a short value leaves no tail of the previous input's longer one.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        fuzzCheck(file != nullptr, "attribute file");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }

    std::string root_;
    std::string usbDevice_;
    std::string hidDirectory_;
    std::string inputDirectory_;
};

bool isAscii(const std::string& text) {
    for (const char c : text) {
        // Plain char may be signed: byte 0xC3 would then be -61 and pass as below 0x80 without the
        // cast.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the directories are made on the first input only; fill must run before the
    // lookups, or they would see the previous input's contents.
    static FuzzedSysfs sysfs;
    FuzzedDataProvider input(data, size);
    sysfs.fill(input);

    // The list may be empty, for instance when the bytes name another vendor; the loop then checks
    // nothing, while the node lookups below still apply.
    const auto devices = findLinuxHidDevices(sysfs.sysRoot());
    for (const HidDeviceInfo& device : devices) {
        fuzzCheck(findHidDirectory(sysfs.sysRoot(), device.path) == sysfs.hidDirectory(),
                  "every record's path leads back to the interface");
        fuzzCheck(device.vendorId == kZelvoVendorId, "only the vendor's interfaces are listed");
        fuzzCheck(device.productId >= 0 && device.productId <= 0xFFFF, "product id is 16 bits");
        fuzzCheck(device.releaseNumber >= -1 && device.releaseNumber <= 0xFFFF, "release number is 16 bits or -1");
        fuzzCheck(isAscii(device.serialNumber) && isAscii(device.product), "strings are reduced to ASCII");
    }
    // These lookups start from the directory rather than from a listed device, so the one event
    // node and the hidraw node must be found whatever the attribute files contain.
    const auto nodes = evdevNodesOf(sysfs.sysRoot(), sysfs.devRoot(), sysfs.hidDirectory());
    fuzzCheck(nodes.size() == 1 && nodes[0].node == sysfs.devRoot() + "/input/event5", "the one event node");
    const auto hidraw = hidrawNodeOf(sysfs.sysRoot(), sysfs.devRoot(), sysfs.hidDirectory());
    fuzzCheck(hidraw && hidraw->node == sysfs.devRoot() + "/hidraw3", "the hidraw node");
    return 0;
}
