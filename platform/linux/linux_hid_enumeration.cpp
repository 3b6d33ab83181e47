#include "linux_hid_enumeration.h"

#include "linux_sysfs.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zelvo {

namespace {

constexpr unsigned kBusUsb = 0x03;

// Short-item prefixes with the size bits cleared.
constexpr std::uint8_t kItemUsagePage = 0x04;
constexpr std::uint8_t kItemUsage = 0x08;
constexpr std::uint8_t kItemInput = 0x80;
constexpr std::uint8_t kItemOutput = 0x90;
constexpr std::uint8_t kItemCollection = 0xA0;
constexpr std::uint8_t kItemFeature = 0xB0;
constexpr std::uint8_t kItemEndCollection = 0xC0;
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint32_t kCollectionApplication = 0x01;

std::uint32_t littleEndianValue(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

std::size_t shortItemDataSize(std::uint8_t prefix) {
    const std::size_t code = prefix & 0x03u;
    return code == 3 ? 4 : code;
}

std::string parentDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

struct DescriptorItem {
    std::uint8_t tag = 0;  // prefix with the size bits cleared; kLongItemPrefix for a long item
    std::size_t size = 0;
    std::uint32_t data = 0;
};

// The item at `offset`, advancing it; nothing at the end or when the item runs past the end.
std::optional<DescriptorItem> nextItem(const std::vector<std::uint8_t>& descriptor, std::size_t& offset) {
    if (offset >= descriptor.size()) {
        return std::nullopt;
    }
    const std::uint8_t prefix = descriptor[offset];
    if (prefix == kLongItemPrefix) {  // prefix, data size, long tag, data: nothing this parser needs
        if (offset + 1 >= descriptor.size() || offset + 3 + descriptor[offset + 1] > descriptor.size()) {
            return std::nullopt;
        }
        offset += 3 + descriptor[offset + 1];
        return DescriptorItem{kLongItemPrefix, 0, 0};
    }
    const std::size_t size = shortItemDataSize(prefix);
    if (offset + 1 + size > descriptor.size()) {
        return std::nullopt;
    }
    const DescriptorItem item{static_cast<std::uint8_t>(prefix & 0xFCu), size,
                              littleEndianValue(descriptor, offset + 1, size)};
    offset += 1 + size;
    return item;
}

struct PendingUsage {
    bool seen = false;  // a plain flag, not std::optional: GCC 12 at -O2 misreads the optional's payload
    std::uint32_t value = 0;
    bool extended = false;  // four bytes: the usage page is the high half, not the current Usage Page
};

TopLevelUsage collectionUsage(const PendingUsage& usage, std::uint32_t usagePage) {
    const std::uint32_t page = usage.extended ? usage.value >> 16 : usagePage;
    return TopLevelUsage{static_cast<std::int32_t>(page), static_cast<std::int32_t>(usage.value & 0xFFFFu)};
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
    if (std::sscanf(text.c_str(), "%x:%x:%x%c", &id.bus, &id.vendor, &id.product, &trailing) != 3) {
        return std::nullopt;
    }
    return id;
}

std::int32_t parseReleaseNumber(const std::optional<std::string>& bcdDevice) {
    if (!bcdDevice || bcdDevice->empty()) {
        return -1;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(bcdDevice->c_str(), &end, 16);
    if (*end != '\0' || value > 0xFFFFu) {
        return -1;
    }
    return static_cast<std::int32_t>(value);
}

// The USB device is the nearest ancestor with an idVendor attribute; the USB interface in between has none.
// Looking no further matters: the root hub above has a bcdDevice and a product of its own.
std::optional<std::string> usbDeviceDirectory(const std::string& sysRoot, const std::string& hidDirectory) {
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

std::optional<HidDeviceInfo> readVendorInterface(const std::string& sysRoot, const std::string& hidDirectory) {
    const auto uevent = readAttribute(hidDirectory + "/uevent");
    const auto hidIdText = uevent ? ueventValue(*uevent, "HID_ID") : std::nullopt;
    const auto id = hidIdText ? parseHidId(*hidIdText) : std::nullopt;
    if (!id || id->bus != kBusUsb || id->vendor != static_cast<unsigned>(kZelvoVendorId)) {
        return std::nullopt;
    }
    const auto descriptor = readFileBytes(hidDirectory + "/report_descriptor");
    const auto collection = descriptor ? firstApplicationCollection(*descriptor) : std::nullopt;
    if (!collection) {
        return std::nullopt;
    }
    HidDeviceInfo info;
    info.path = hidDirectory;
    info.vendorId = kZelvoVendorId;
    info.productId = static_cast<std::int32_t>(id->product & 0xFFFFu);
    info.usagePage = collection->usagePage;
    info.usage = collection->usage;
    info.serialNumber = asciiFromUtf8(ueventValue(*uevent, "HID_UNIQ").value_or(""));
    const auto usbDevice = usbDeviceDirectory(sysRoot, hidDirectory);
    info.releaseNumber = parseReleaseNumber(usbDevice ? readAttribute(*usbDevice + "/bcdDevice") : std::nullopt);
    auto product = usbDevice ? readAttribute(*usbDevice + "/product") : std::nullopt;
    if (!product) {
        product = ueventValue(*uevent, "HID_NAME");
    }
    info.product = asciiFromUtf8(product.value_or(""));
    return info;
}

// The capabilities/led attribute is a bitmap in hex words, most significant word first.
bool reportsAllThreeLamps(const std::optional<std::string>& ledCapabilities) {
    if (!ledCapabilities) {
        return false;
    }
    std::istringstream words(*ledCapabilities);
    std::string word;
    std::string last;
    while (words >> word) {
        last = word;
    }
    char* end = nullptr;
    const unsigned long bits = std::strtoul(last.c_str(), &end, 16);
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

bool operator==(const TopLevelUsage& a, const TopLevelUsage& b) {
    return a.usagePage == b.usagePage && a.usage == b.usage;
}

std::optional<TopLevelUsage> firstApplicationCollection(const std::vector<std::uint8_t>& descriptor) {
    std::uint32_t usagePage = 0;
    PendingUsage usage;  // the first Usage since the last main item names the collection
    int depth = 0;
    std::size_t offset = 0;
    while (const auto item = nextItem(descriptor, offset)) {
        switch (item->tag) {
        case kItemUsagePage:
            usagePage = item->data & 0xFFFFu;
            break;
        case kItemUsage:
            if (!usage.seen) {
                usage = PendingUsage{true, item->data, item->size == 4};
            }
            break;
        case kItemCollection:
            if (depth == 0 && item->data == kCollectionApplication) {
                return collectionUsage(usage, usagePage);
            }
            ++depth;
            usage = PendingUsage{};
            break;
        case kItemEndCollection:
            depth = depth > 0 ? depth - 1 : 0;
            usage = PendingUsage{};
            break;
        case kItemInput:
        case kItemOutput:
        case kItemFeature:
            usage = PendingUsage{};
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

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
        if (auto info = readVendorInterface(sysRoot, dir)) {
            devices.push_back(std::move(*info));
        }
    }
    sortByPath(devices);
    return devices;
}

std::optional<std::string> findHidDirectory(const std::string& sysRoot, const std::string& path) {
    for (const std::string& dir : hidInterfaceDirectories(sysRoot)) {
        if (dir == path) {
            return dir;
        }
    }
    return std::nullopt;
}

std::vector<EvdevNode> evdevNodesOf(const std::string& sysRoot, const std::string& devRoot,
                                    const std::string& hidDirectory) {
    std::vector<EvdevNode> nodes;
    const auto inputRoot = resolveWithin(sysRoot, hidDirectory + "/input");
    if (!inputRoot) {
        return nodes;
    }
    for (const std::string& inputName : directoryEntries(*inputRoot)) {
        const auto inputDirectory =
            isNumberedName(inputName, "input") ? resolveWithin(sysRoot, *inputRoot + "/" + inputName) : std::nullopt;
        if (!inputDirectory) {
            continue;
        }
        const bool hasLamps = reportsAllThreeLamps(readAttribute(*inputDirectory + "/capabilities/led"));
        for (const std::string& eventName : directoryEntries(*inputDirectory)) {
            const std::string node = devRoot + "/input/" + eventName;
            if (isNumberedName(eventName, "event") && resolveWithin(devRoot, node)) {
                nodes.push_back(EvdevNode{node, *inputDirectory, hasLamps});
            }
        }
    }
    return nodes;
}

} // namespace zelvo
