// Reading report descriptors: the top-level collections an interface shows, and where its lamp report puts the
// three lock lamps. Descriptors come from devices, so cut-off and oversized ones are part of the table.
#include "fake_system.h"
#include "linux_report_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace zelvo {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in the named namespace; that
// lookup would not reach into the unnamed one below. std::hex sticks to the stream, hence the
// std::dec at the end.
void PrintTo(const TopLevelUsage& usage, std::ostream* os) {
    *os << "{page 0x" << std::hex << usage.usagePage << ", usage 0x" << usage.usage << std::dec << "}";
}

// The id goes through int() because a one-byte integer would be streamed as a character, and id 0
// would be unreadable in a failure message.
void PrintTo(const LampReport& report, std::ostream* os) {
    *os << "{id " << int(report.reportId) << ", " << report.dataBytes << " bytes, num bit " << report.numLockBit
        << ", caps bit " << report.capsLockBit << ", scroll bit " << report.scrollLockBit << "}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Usages = std::vector<TopLevelUsage>;

// Lets a table row join descriptors. Both operands are standard vectors, so argument-dependent
// lookup searches only std, and the tests find this operator because they share its namespace.
// Taking `a` by value leaves the caller's bytes unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Cuts a descriptor off after `count` bytes. A count beyond the size would append zero bytes
// instead of failing, so callers must stay within the length.
Bytes firstBytes(Bytes bytes, std::size_t count) {
    bytes.resize(count);
    return bytes;
}

// Consumer Control collection with report id 2 (HID Usage Tables: Consumer page 0x0C, usage 0x01).
Bytes consumerControlWithId() {
    // 21 bytes whose only data item is an Input, so they add nothing to a lamp report. Page,
    // report id, size and count are global items that outlive the collection; whatever is appended
    // has to set its own.
    return {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x00, 0x25, 0x01,
            0x75, 0x01, 0x95, 0x08, 0x09, 0xE9, 0x81, 0x02, 0xC0};
}

// A boot keyboard under report id 1: modifier byte, then the five lamps and three bits of padding.
Bytes keyboardWithId() {
    // The usage range 1 to 5 is dealt out in order, which puts Num, Caps and Scroll Lock in bits 0
    // to 2. Five lamp bits and three of padding make one data byte.
    return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
            0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x05, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05,
            0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x03, 0xC0};
}

// The rows pin down the item state. Main items such as Input use up the pending usages, while the
// usage page stays. An entry counts from its Collection item on, so a missing End Collection does
// not lose it. In the long item row, FE 02 10 announces two data bytes, 06 A1, and that A1 must
// not open a collection.
TEST(ApplicationCollections, OneEntryPerTopLevelApplicationCollection) {
    // Item encodings from the HID 1.11 class definition (6.2.2); usage numbers from the HID Usage Tables
    // (Generic Desktop: Mouse 0x02, Keyboard 0x06, X 0x30; Consumer page 0x0C, Consumer Control 0x01).
    const struct {
        const char* what;
        Bytes descriptor;
        // Page first, then usage, in descriptor order. A collection that was given no usage is
        // expected with usage 0, not left out.
        Usages expected;
    } cases[] = {
        {"boot keyboard", keyboardDescriptor(), {{0x01, 0x06}}},
        {"vendor page with a two-byte Usage Page item", vendorDescriptor(), {{0xFF00, 0x01}}},
        {"keyboard after a consumer control collection is kept", consumerControlWithId() + keyboardWithId(),
         {{0x0C, 0x01}, {0x01, 0x06}}},
        {"collections nested in an application collection are not top-level",
         {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x01, 0xC0, 0xC0}, {{0x01, 0x02}}},
        {"top-level physical collection is not an application collection",
         {0x05, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x09, 0x30, 0xA1, 0x01, 0xC0, 0xC0, 0x09, 0x06, 0xA1, 0x01, 0xC0},
         {{0x01, 0x06}}},
        {"four-byte usage carries its own page", {0x0B, 0x06, 0x00, 0x01, 0x00, 0xA1, 0x01, 0xC0}, {{0x01, 0x06}}},
        {"Usage Page after the Usage still applies to it", {0x09, 0x06, 0x05, 0x01, 0xA1, 0x01, 0xC0},
         {{0x01, 0x06}}},
        {"first of several usages names the collection", {0x05, 0x01, 0x09, 0x06, 0x09, 0x02, 0xA1, 0x01, 0xC0},
         {{0x01, 0x06}}},
        {"usage consumed by an earlier Input item", {0x05, 0x01, 0x09, 0x30, 0x81, 0x02, 0x09, 0x02, 0xA1, 0x01},
         {{0x01, 0x02}}},
        {"long item is skipped", {0xFE, 0x02, 0x10, 0x06, 0xA1, 0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0},
         {{0x01, 0x02}}},
        {"collection without usage", {0x05, 0x0C, 0xA1, 0x01, 0xC0}, {{0x0C, 0x00}}},
        {"End Collection without a collection does not go below the top level",
         {0xC0, 0xC0, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0}, {{0x01, 0x06}}},
        {"empty descriptor", {}, {}},
        {"no collection at all", {0x05, 0x01, 0x09, 0x06, 0x81, 0x02}, {}},
        {"Collection item cut off before its data", {0x05, 0x01, 0x09, 0x06, 0xA1}, {}},
        {"long item running past the end", {0xFE, 0x08, 0x10, 0x00}, {}},
        {"cut off after the first collection", consumerControlWithId() + Bytes{0x05, 0x01, 0x09}, {{0x0C, 0x01}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(applicationCollections(c.descriptor), c.expected) << c.what;
    }
}

TEST(ApplicationCollections, EveryTruncationOfARealDescriptorReadsAsAPrefix) {
    // 21 + 41 = 62 bytes. By the table above, the first entry appears at length 6 and the second
    // at 27, when each Collection item has its data byte.
    const Bytes full = consumerControlWithId() + keyboardWithId();
    const Usages all = applicationCollections(full);
    // Both ends are included: the empty descriptor and the uncut one.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        const Usages found = applicationCollections(firstBytes(full, length));
        // Has to stop the test on failure: std::equal below takes no end for `all` and would read
        // past it if more were found.
        ASSERT_LE(found.size(), all.size()) << length;
        EXPECT_TRUE(std::equal(found.begin(), found.end(), all.begin())) << length;
    }
}

TEST(ApplicationCollections, ADescriptorOfThousandsOfCollectionsIsReadWhole) {
    Bytes many;
    for (int i = 0; i < 1365; ++i) {  // the most that fit into the kernel's 4096-byte descriptor limit
        // Three bytes each, 4095 in total; one more would need 4098. Each collection closes before
        // the next opens, so all of them are top-level.
        many = many + Bytes{0xA1, 0x01, 0xC0};
    }
    EXPECT_EQ(applicationCollections(many).size(), 1365u);
    Bytes deep(4000, 0xA1);  // collections opened and never closed, with their data byte
    // Every odd index becomes the data byte, which gives 2000 items A1 01, each nested in the one
    // before.
    for (std::size_t i = 1; i < deep.size(); i += 2) {
        deep[i] = 0x01;
    }
    // Only the outermost is top-level; the other 1999 lie inside it.
    EXPECT_EQ(applicationCollections(deep).size(), 1u);
}

// Bits are counted through the report's output items, padding included. Three padding bits
// followed by usages 3, 1, 2 put Scroll in bit 3, Num in 4 and Caps in 5. 3 + 8 = 11 bits need two
// bytes. In the overflow row, 0x80000000 times 2 would wrap to 0 in 32 bits and must not pass as a
// tiny report.
TEST(LampOutputReport, FindsTheReportAndBitOfEachLamp) {
    // Lamp usages from the HID Usage Tables, LED page 0x08: Num Lock 1, Caps Lock 2, Scroll Lock 3.
    const struct {
        const char* what;
        Bytes descriptor;
        // No value unless a single output report holds all three lamps as bits of their own.
        std::optional<LampReport> expected;
    } cases[] = {
        {"boot keyboard: one byte, lamps in bits 0 to 2", keyboardDescriptor(), LampReport{0, 1, 0, 1, 2}},
        {"report id 1 behind another collection's report id 2", consumerControlWithId() + keyboardWithId(),
         LampReport{1, 1, 0, 1, 2}},
        {"lamps listed one by one in another order, after three padding bits",
         {0x05, 0x08, 0x75, 0x03, 0x95, 0x01, 0x91, 0x03, 0x75, 0x01, 0x95, 0x03, 0x09, 0x03, 0x09, 0x01, 0x09,
          0x02, 0x91, 0x02},
         LampReport{0, 1, 4, 5, 3}},
        {"a lamp report longer than a byte rounds up",
         {0x05, 0x08, 0x75, 0x01, 0x95, 0x03, 0x19, 0x01, 0x29, 0x03, 0x91, 0x02, 0x75, 0x08, 0x95, 0x01, 0x91,
          0x03},
         LampReport{0, 2, 0, 1, 2}},
        {"Push and Pop restore the report size",
         {0x05, 0x08, 0x75, 0x01, 0xA4, 0x75, 0x08, 0xB4, 0x95, 0x03, 0x19, 0x01, 0x29, 0x03, 0x91, 0x02},
         LampReport{0, 1, 0, 1, 2}},
        {"lamps in input reports are no lamp report",
         {0x05, 0x08, 0x75, 0x01, 0x95, 0x03, 0x19, 0x01, 0x29, 0x03, 0x81, 0x02}, std::nullopt},
        {"only Num and Caps Lock", {0x05, 0x08, 0x75, 0x01, 0x95, 0x02, 0x19, 0x01, 0x29, 0x02, 0x91, 0x02},
         std::nullopt},
        {"lamps as an array are not settable bits",
         {0x05, 0x08, 0x75, 0x08, 0x95, 0x01, 0x19, 0x01, 0x29, 0x03, 0x91, 0x00}, std::nullopt},
        {"lamps split over two report ids",
         {0x05, 0x08, 0x75, 0x01, 0x85, 0x01, 0x95, 0x02, 0x19, 0x01, 0x29, 0x02, 0x91, 0x02, 0x85, 0x02, 0x95,
          0x01, 0x09, 0x03, 0x91, 0x02},
         std::nullopt},
        {"report count beyond any report the kernel takes",
         {0x05, 0x08, 0x75, 0x01, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x19, 0x01, 0x29, 0x03, 0x91, 0x02}, std::nullopt},
        {"report size times count overflowing 32 bits",
         {0x05, 0x08, 0x77, 0x00, 0x00, 0x00, 0x80, 0x95, 0x02, 0x19, 0x01, 0x29, 0x03, 0x91, 0x02}, std::nullopt},
        {"cut off inside the lamp item", firstBytes(keyboardDescriptor(), 31),
         std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lampOutputReport(c.descriptor), c.expected) << c.what;
    }
}

// Symbol bits 0, 1 and 2 stand for Num, Caps and Scroll Lock, wherever the report puts them. In
// the boot layout symbol and data byte coincide, so only the scattered one shows a wrong mapping.
TEST(LampReportBytes, EachSymbolBitLightsItsLamp) {
    const LampReport boot{0, 1, 0, 1, 2};
    // Bit 9 is bit 1 of the second data byte, 0x02. Symbol 6 sets bits 4 and 0 of the first: 0x10
    // + 0x01 = 0x11.
    const LampReport scattered{7, 2, 9, 4, 0};  // Num Lock in the second byte
    const struct {
        const char* what;
        LampReport report;
        std::uint8_t symbol;
        // The report id comes first, even when it is 0, followed by all data bytes, so the length
        // is dataBytes + 1.
        Bytes expected;
    } cases[] = {
        {"boot: all on", boot, 7, {0x00, 0x07}},
        {"boot: clock only", boot, 4, {0x00, 0x04}},
        {"boot: bits above bit 2 are ignored", boot, 0xFD, {0x00, 0x05}},
        {"scattered: Num Lock", scattered, 1, {0x07, 0x00, 0x02}},
        {"scattered: Caps and Scroll Lock", scattered, 6, {0x07, 0x11, 0x00}},
        {"scattered: off", scattered, 0, {0x07, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lampReportBytes(c.report, c.symbol), c.expected) << c.what;
    }
}

} // namespace
} // namespace zelvo
