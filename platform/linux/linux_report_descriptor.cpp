#include "linux_report_descriptor.h"

#include <map>

namespace zelvo {

namespace {

// Short-item prefixes with the size bits cleared.
constexpr std::uint8_t kItemInput = 0x80;
constexpr std::uint8_t kItemOutput = 0x90;
constexpr std::uint8_t kItemCollection = 0xA0;
constexpr std::uint8_t kItemFeature = 0xB0;
constexpr std::uint8_t kItemEndCollection = 0xC0;
constexpr std::uint8_t kItemUsagePage = 0x04;
constexpr std::uint8_t kItemReportSize = 0x74;
constexpr std::uint8_t kItemReportId = 0x84;
constexpr std::uint8_t kItemReportCount = 0x94;
constexpr std::uint8_t kItemPush = 0xA4;
constexpr std::uint8_t kItemPop = 0xB4;
constexpr std::uint8_t kItemUsage = 0x08;
constexpr std::uint8_t kItemUsageMinimum = 0x18;
constexpr std::uint8_t kItemUsageMaximum = 0x28;
constexpr std::uint8_t kLongItemPrefix = 0xFE;

constexpr std::uint32_t kCollectionApplication = 0x01;
constexpr std::uint32_t kMainConstant = 0x01;
constexpr std::uint32_t kMainVariable = 0x02;

constexpr std::uint32_t kPageLeds = 0x08;
constexpr std::uint32_t kUsageNumLock = 0x01;
constexpr std::uint32_t kUsageCapsLock = 0x02;
constexpr std::uint32_t kUsageScrollLock = 0x03;

// The kernel refuses reports longer than this (HID_MAX_BUFFER_SIZE); a descriptor that declares more is not
// one a device could use, and stopping there keeps the bit arithmetic far from overflow.
constexpr std::uint64_t kMaxReportBits = 16384 * 8;

// The caller must have checked that `offset + size` lies within `bytes`. A size of 0 gives 0, and
// `nextItem` passes at most 4, so the shift stays below 32.
std::uint32_t littleEndianValue(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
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
        // The first test keeps the read of the length byte in bounds, so it has to come before the
        // second.
        if (offset + 1 >= descriptor.size() || offset + 3 + descriptor[offset + 1] > descriptor.size()) {
            return std::nullopt;
        }
        offset += 3 + descriptor[offset + 1];
        return DescriptorItem{kLongItemPrefix, 0, 0};
    }
    // The two low bits are a size code rather than a size: 0, 1 and 2 mean that many data bytes,
    // but 3 means four.
    const std::size_t code = prefix & 0x03u;
    const std::size_t size = code == 3 ? 4 : code;
    if (offset + 1 + size > descriptor.size()) {
        return std::nullopt;
    }
    // For the bytes 0x95 0x08 the mask gives tag 0x94 (Report Count), size 1 and data 8. The size
    // is kept because `fullUsage` depends on it.
    const DescriptorItem item{static_cast<std::uint8_t>(prefix & 0xFCu), size,
                              littleEndianValue(descriptor, offset + 1, size)};
    offset += 1 + size;
    return item;
}

// A four-byte usage carries its own page in the high half; a shorter one takes the current Usage Page.
std::uint32_t fullUsage(const DescriptorItem& item, std::uint32_t usagePage) {
    // With usage page 0x08, a one-byte usage 0x02 becomes 0x00080002, the form in which usages are
    // compared here.
    return item.size == 4 ? item.data : (usagePage << 16) | (item.data & 0xFFFFu);
}

// Values that stay in force from one main item to the next until another item replaces them. Push
// and Pop save and restore all four together.
struct GlobalState {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

struct LocalState {
    std::vector<std::uint32_t> usages;  // full usages, in order
    // Plain values with their flags rather than optionals: GCC 14 takes an optional's value for uninitialised
    // even where it was checked, and warnings are errors.
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    bool hasMinimum = false;
    bool hasMaximum = false;
};

// Index of the first field of a main item that carries `usage`, when one of its `count` fields does.
std::optional<std::size_t> fieldWithUsage(const LocalState& local, std::uint32_t usage, std::uint32_t count) {
    if (!local.usages.empty()) {
        for (std::size_t i = 0; i < local.usages.size() && i < count; ++i) {
            if (local.usages[i] == usage) {
                return i;
            }
        }
        return std::nullopt;
    }
    if (local.hasMinimum && local.hasMaximum && local.minimum <= usage && usage <= local.maximum &&
        usage - local.minimum < count) {
        return usage - local.minimum;
    }
    return std::nullopt;
}

// Bit positions found so far in one output report, counted from the first bit after the report id.
// A report qualifies only once all three are set.
struct LampBits {
    std::optional<std::size_t> num, caps, scroll;
};

} // namespace

bool operator==(const TopLevelUsage& a, const TopLevelUsage& b) {
    return a.usagePage == b.usagePage && a.usage == b.usage;
}

bool operator==(const LampReport& a, const LampReport& b) {
    return a.reportId == b.reportId && a.dataBytes == b.dataBytes && a.numLockBit == b.numLockBit &&
           a.capsLockBit == b.capsLockBit && a.scrollLockBit == b.scrollLockBit;
}

std::vector<TopLevelUsage> applicationCollections(const std::vector<std::uint8_t>& descriptor) {
    std::vector<TopLevelUsage> collections;
    std::uint32_t usagePage = 0;
    std::optional<DescriptorItem> usage;  // the first Usage since the last main item names the collection
    std::size_t depth = 0;
    std::size_t offset = 0;
    while (const auto item = nextItem(descriptor, offset)) {
        switch (item->tag) {
        case kItemUsagePage:
            usagePage = item->data & 0xFFFFu;
            break;
        case kItemUsage:
            if (!usage) {
                usage = item;
            }
            break;
        case kItemCollection:
            // Depth counts the collections still open, so an application collection nested in
            // another one is not listed.
            if (depth == 0 && item->data == kCollectionApplication) {
                // The page is read here, not at the Usage: a Usage Page item may follow the Usage.
                const std::uint32_t full = usage ? fullUsage(*usage, usagePage) : usagePage << 16;
                collections.push_back(
                    TopLevelUsage{static_cast<std::int32_t>(full >> 16), static_cast<std::int32_t>(full & 0xFFFFu)});
            }
            ++depth;
            usage.reset();
            break;
        case kItemEndCollection:
            // A surplus End Collection leaves the depth at 0; the unsigned count would otherwise
            // wrap, and no later collection would count as top-level.
            depth = depth > 0 ? depth - 1 : 0;
            usage.reset();
            break;
        // Main items use up the pending usage, so one that belonged to a field cannot name a later
        // collection.
        case kItemInput:
        case kItemOutput:
        case kItemFeature:
            usage.reset();
            break;
        default:
            break;
        }
    }
    return collections;
}

std::optional<LampReport> lampOutputReport(const std::vector<std::uint8_t>& descriptor) {
    GlobalState global;
    std::vector<GlobalState> pushed;
    LocalState local;
    std::map<std::uint8_t, std::uint64_t> outputBits;  // per report id: bits declared so far
    std::map<std::uint8_t, LampBits> lamps;
    std::size_t offset = 0;
    while (const auto item = nextItem(descriptor, offset)) {
        switch (item->tag) {
        case kItemUsagePage:
            global.usagePage = item->data & 0xFFFFu;
            break;
        case kItemReportSize:
            global.reportSize = item->data;
            break;
        case kItemReportCount:
            global.reportCount = item->data;
            break;
        case kItemReportId:
            global.reportId = static_cast<std::uint8_t>(item->data);
            break;
        case kItemPush:
            pushed.push_back(global);
            break;
        case kItemPop:
            if (!pushed.empty()) {
                global = pushed.back();
                pushed.pop_back();
            }
            break;
        case kItemUsage:
            local.usages.push_back(fullUsage(*item, global.usagePage));
            break;
        case kItemUsageMinimum:
            local.minimum = fullUsage(*item, global.usagePage);
            local.hasMinimum = true;
            break;
        case kItemUsageMaximum:
            local.maximum = fullUsage(*item, global.usagePage);
            local.hasMaximum = true;
            break;
        case kItemOutput: {
            const std::uint64_t bits = std::uint64_t{global.reportSize} * global.reportCount;
            std::uint64_t& declared = outputBits[global.reportId];
            if (bits > kMaxReportBits || declared + bits > kMaxReportBits) {
                return std::nullopt;
            }
            if ((item->data & kMainConstant) == 0 && (item->data & kMainVariable) != 0) {
                LampBits& found = lamps[global.reportId];
                const auto place = [&](std::optional<std::size_t>& bit, std::uint32_t usage) {
                    const auto field = fieldWithUsage(local, (kPageLeds << 16) | usage, global.reportCount);
                    if (!bit && field && global.reportSize == 1) {
                        bit = static_cast<std::size_t>(declared + *field);
                    }
                };
                place(found.num, kUsageNumLock);
                place(found.caps, kUsageCapsLock);
                place(found.scroll, kUsageScrollLock);
            }
            declared += bits;
            local = LocalState();
            break;
        }
        case kItemInput:
        case kItemFeature:
        case kItemCollection:
        case kItemEndCollection:
            local = LocalState();
            break;
        default:
            break;
        }
    }
    for (const auto& [reportId, found] : lamps) {
        if (found.num && found.caps && found.scroll) {
            return LampReport{reportId, static_cast<std::size_t>((outputBits[reportId] + 7) / 8), *found.num,
                              *found.caps, *found.scroll};
        }
    }
    return std::nullopt;
}

// With report id 0, one data byte and the lamps at bits 0, 1 and 2, symbol 5 gives the bytes 0x00
// 0x05. Each lamp bit must be below `dataBytes * 8`, which holds for reports from
// `lampOutputReport`.
std::vector<std::uint8_t> lampReportBytes(const LampReport& report, std::uint8_t symbol) {
    std::vector<std::uint8_t> bytes(1 + report.dataBytes, 0);
    bytes[0] = report.reportId;
    const auto light = [&bytes](std::size_t bit, bool on) {
        if (on) {
            // The 1 skips the report id byte; bits count from the least significant end of each
            // byte, so bit 9 is the second bit of the second data byte.
            bytes[1 + bit / 8] = static_cast<std::uint8_t>(bytes[1 + bit / 8] | (1u << (bit % 8)));
        }
    };
    light(report.numLockBit, (symbol & 0x01) != 0);
    light(report.capsLockBit, (symbol & 0x02) != 0);
    light(report.scrollLockBit, (symbol & 0x04) != 0);
    return bytes;
}

} // namespace zelvo
