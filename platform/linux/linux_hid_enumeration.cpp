/*
 * Walks the HID bus directory in sysfs, turns each matching interface into records, and later
 * leads from a record's path back to the interface and its device nodes. Directories are resolved
 * to real paths under the sysfs root first, so paths from separate scans can be compared as plain
 * strings. Nothing is cached: each call reads the tree again and sees what is plugged in at that
 * moment. Missing or unreadable attributes give empty results or fallback values instead of
 * errors.
 */
#include "linux_hid_enumeration.h"

#include "linux_sysfs.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zelvo {

namespace {

constexpr unsigned kBusUsb = 0x03;

// Never returns an empty string: "/a/b" gives "/a", while "/a", "/" and a name without a slash all
// give "/".
std::string parentDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

struct HidId {
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
};

// HID_ID=0003:00000D50:00000041
std::optional<HidId> parseHidId(const std::string& text) {
    HidId id;
    char trailing = 0;
    // The final %c catches leftover text: "0003:00000D50:00000041" converts three fields, but one
    // more character after it makes four and the whole value is refused.
    if (std::sscanf(text.c_str(), "%x:%x:%x%c", &id.bus, &id.vendor, &id.product, &trailing) != 3) {
        return std::nullopt;
    }
    return id;
}

// A four-digit hex number as bcdDevice and the input device's id/version show it; -1 when absent or garbled.
std::int32_t parseReleaseNumber(const std::optional<std::string>& text) {
    // Empty text has to be caught here, since strtoul would accept it as a valid 0. "0100" gives
    // 256.
    if (!text || text->empty()) {
        return -1;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text->c_str(), &end, 16);
    if (*end != '\0' || value > 0xFFFFu) {
        return -1;
    }
    return static_cast<std::int32_t>(value);
}

// Real directories of the interface's input devices (inputN), in name order.
std::vector<std::string> inputDirectoriesOf(const std::string& sysRoot, const std::string& hidDirectory) {
    std::vector<std::string> directories;
    const auto inputRoot = resolveWithin(sysRoot, hidDirectory + "/input");
    if (!inputRoot) {
        return directories;
    }
    for (const std::string& name : directoryEntries(*inputRoot)) {
        if (!isNumberedName(name, "input")) {
            continue;
        }
        if (const auto directory = resolveWithin(sysRoot, *inputRoot + "/" + name)) {
            directories.push_back(*directory);
        }
    }
    return directories;
}

// A USB device's own bcdDevice where there is one; otherwise the version the device gave the kernel, which its
// input devices show (a device on another transport, or one made through uhid, has no USB parent).
std::int32_t releaseNumberOf(const std::string& sysRoot, const std::string& hidDirectory,
                             const std::optional<std::string>& usbDevice) {
    // A bcdDevice that can be read settles the matter even when it is garbled: the result is then
    // -1, and the input devices are not asked.
    if (usbDevice) {
        if (const auto bcdDevice = readAttribute(*usbDevice + "/bcdDevice")) {
            return parseReleaseNumber(bcdDevice);
        }
    }
    // The first input device with a version attribute decides, whether or not its text parses.
    for (const std::string& input : inputDirectoriesOf(sysRoot, hidDirectory)) {
        if (const auto version = readAttribute(input + "/id/version")) {
            return parseReleaseNumber(version);
        }
    }
    return -1;
}

// Index 0 gives the directory itself and index 1 gives "#2"; interfaceDirectoryOf() undoes this,
// so the two must change together.
std::string collectionPath(const std::string& hidDirectory, std::size_t index) {
    return index == 0 ? hidDirectory : hidDirectory + "#" + std::to_string(index + 1);
}

// The interface directory a record's path names: the path without a collection suffix.
std::string interfaceDirectoryOf(const std::string& path) {
    // Only a "#" followed by a number at the very end is cut off; a "#" elsewhere in the path
    // stays part of the directory name.
    const std::size_t hash = path.find_last_of('#');
    if (hash != std::string::npos && isNumberedName(path.substr(hash), "#")) {
        return path.substr(0, hash);
    }
    return path;
}

// The USB device is the nearest ancestor with an idVendor attribute; the USB interface in between has none.
// Looking no further matters: the root hub above has a bcdDevice and a product of its own.
std::optional<std::string> usbDeviceDirectory(const std::string& sysRoot, const std::string& hidDirectory) {
    // The root is resolved too, because the loop compares its length with that of real paths. Each
    // step shortens `dir`, so the climb ends at the root at the latest.
    const auto root = resolveWithin(sysRoot, sysRoot);
    if (!root) {
        return std::nullopt;
    }
    for (std::string dir = parentDirectory(hidDirectory); dir.size() > root->size(); dir = parentDirectory(dir)) {
        if (readAttribute(dir + "/idVendor")) {
            return dir;
        }
    }
    return std::nullopt;
}

std::vector<HidDeviceInfo> readVendorInterface(const std::string& sysRoot, const std::string& hidDirectory) {
    std::vector<HidDeviceInfo> records;
    const auto uevent = readAttribute(hidDirectory + "/uevent");
    const auto hidIdText = uevent ? ueventValue(*uevent, "HID_ID") : std::nullopt;
    const auto id = hidIdText ? parseHidId(*hidIdText) : std::nullopt;
    // The IDs are compared at full width, before they are cut to 16 bits below, so a larger number
    // cannot pass by its low half.
    if (!id || id->bus != kBusUsb || id->vendor != static_cast<unsigned>(kZelvoVendorId)) {
        return records;
    }
    const auto descriptor = readFileBytes(hidDirectory + "/report_descriptor");
    const auto collections = descriptor ? applicationCollections(*descriptor) : std::vector<TopLevelUsage>();
    // An interface without a readable descriptor, or without an application collection in it,
    // yields no record at all.
    if (collections.empty()) {
        return records;
    }
    HidDeviceInfo info;
    info.vendorId = static_cast<std::int32_t>(id->vendor & 0xFFFFu);
    info.productId = static_cast<std::int32_t>(id->product & 0xFFFFu);
    info.serialNumber = asciiFromUtf8(ueventValue(*uevent, "HID_UNIQ").value_or(""));
    const auto usbDevice = usbDeviceDirectory(sysRoot, hidDirectory);
    info.releaseNumber = releaseNumberOf(sysRoot, hidDirectory, usbDevice);
    // The USB product string comes first; HID_NAME stands in when there is no USB parent or it has
    // no such attribute.
    auto product = usbDevice ? readAttribute(*usbDevice + "/product") : std::nullopt;
    if (!product) {
        product = ueventValue(*uevent, "HID_NAME");
    }
    info.product = asciiFromUtf8(product.value_or(""));
    // One record is refilled and copied per collection: IDs, serial number, release and product
    // are shared, while path and usage differ. Two collections give "<dir>" and "<dir>#2".
    for (std::size_t i = 0; i < collections.size(); ++i) {
        info.path = collectionPath(hidDirectory, i);
        info.usagePage = collections[i].usagePage;
        info.usage = collections[i].usage;
        records.push_back(info);
    }
    return records;
}

// The capabilities/led attribute is a bitmap in hex words, most significant word first.
bool reportsAllThreeLamps(const std::optional<std::string>& ledCapabilities) {
    if (!ledCapabilities) {
        return false;
    }
    // The lowest bits are in the last word, so the earlier ones are skipped. "7" and "1f" both
    // have the low three bits set and pass; "3" lacks Scroll Lock and fails.
    std::istringstream words(*ledCapabilities);
    std::string word;
    std::string last;
    while (words >> word) {
        last = word;
    }
    char* end = nullptr;
    const unsigned long bits = std::strtoul(last.c_str(), &end, 16);
    // The empty check covers an attribute with no words in it, where strtoul stops at the
    // terminator as if it had parsed everything.
    return !last.empty() && *end == '\0' && (bits & 0x7u) == 0x7u;
}

std::vector<std::string> hidInterfaceDirectories(const std::string& sysRoot) {
    std::vector<std::string> directories;
    const std::string bus = sysRoot + "/bus/hid/devices";
    for (const std::string& name : directoryEntries(bus)) {
        if (const auto dir = resolveWithin(sysRoot, bus + "/" + name)) {
            directories.push_back(*dir);
        }
    }
    return directories;
}

} // namespace

std::string asciiFromUtf8(const std::string& text) {
    std::string ascii;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            ascii += c;
        } else if (byte >= 0xF0) {
            ascii += "??";  // outside the Basic Multilingual Plane: a surrogate pair in UTF-16
        } else if (byte >= 0xC0) {
            ascii += '?';
        }  // continuation bytes belong to the character already replaced
    }
    return ascii;
}

std::vector<HidDeviceInfo> findLinuxHidDevices(const std::string& sysRoot) {
    std::vector<HidDeviceInfo> devices;
    for (const std::string& dir : hidInterfaceDirectories(sysRoot)) {
        for (HidDeviceInfo& info : readVendorInterface(sysRoot, dir)) {
            devices.push_back(std::move(info));
        }
    }
    // The bus listing is not ordered by resolved path, so the sort comes after all interfaces are
    // collected.
    sortByPath(devices);
    return devices;
}

// The path is matched against the interfaces listed now instead of being opened directly, so a
// stale path or one outside the HID bus gives nothing.
std::optional<std::string> findHidDirectory(const std::string& sysRoot, const std::string& path) {
    const std::string interfaceDirectory = interfaceDirectoryOf(path);
    for (const std::string& dir : hidInterfaceDirectories(sysRoot)) {
        if (dir == interfaceDirectory) {
            return dir;
        }
    }
    return std::nullopt;
}

// Returns the first numbered hidraw entry that is present on both sides, in sysfs and under
// `devRoot`; an entry with no node yet is passed over.
std::optional<DeviceNode> hidrawNodeOf(const std::string& sysRoot, const std::string& devRoot,
                                       const std::string& hidDirectory) {
    const auto hidrawRoot = resolveWithin(sysRoot, hidDirectory + "/hidraw");
    if (!hidrawRoot) {
        return std::nullopt;
    }
    for (const std::string& name : directoryEntries(*hidrawRoot)) {
        const auto sysDirectory =
            isNumberedName(name, "hidraw") ? resolveWithin(sysRoot, *hidrawRoot + "/" + name) : std::nullopt;
        const std::string node = devRoot + "/" + name;
        if (sysDirectory && resolveWithin(devRoot, node)) {
            return DeviceNode{node, *sysDirectory};
        }
    }
    return std::nullopt;
}

std::vector<EvdevNode> evdevNodesOf(const std::string& sysRoot, const std::string& devRoot,
                                    const std::string& hidDirectory) {
    std::vector<EvdevNode> nodes;
    for (const std::string& inputDirectory : inputDirectoriesOf(sysRoot, hidDirectory)) {
        // Lamp support belongs to the input device, so it is read once and copied to each of its
        // event nodes.
        const bool hasLamps = reportsAllThreeLamps(readAttribute(inputDirectory + "/capabilities/led"));
        for (const std::string& eventName : directoryEntries(inputDirectory)) {
            const auto sysDirectory = isNumberedName(eventName, "event")
                                          ? resolveWithin(sysRoot, inputDirectory + "/" + eventName)
                                          : std::nullopt;
            const std::string node = devRoot + "/input/" + eventName;
            // A node that has not appeared under `devRoot` is left out without an error, so the
            // list may be shorter than what sysfs shows, or empty.
            if (sysDirectory && resolveWithin(devRoot, node)) {
                nodes.push_back(EvdevNode{node, *sysDirectory, hasLamps});
            }
        }
    }
    return nodes;
}

} // namespace zelvo
