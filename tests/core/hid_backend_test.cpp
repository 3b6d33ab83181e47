// The device record and the byte order of sortByPath.
#include "hid_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

// These tests pin the default values of HidDeviceInfo, its field-by-field equality and the
// ordering done by sortByPath. sample() builds a fully filled record that the later tests copy and
// change, so a difference found by a comparison comes from the change alone. For the sorting
// tests, withPaths turns a list of strings into otherwise default records, sortByPath reorders
// them in place, and pathsOf reads the strings back for comparison. The release number defaults to
// -1 rather than 0, which keeps "not known" apart from a real release 0.
TEST(HidDeviceInfo, DefaultsAndConstants) {
    // Record defaults; the ids are the foot switch products.
    const HidDeviceInfo d;
    EXPECT_EQ(d.path, "");
    EXPECT_EQ(d.vendorId, 0);
    EXPECT_EQ(d.productId, 0);
    EXPECT_EQ(d.releaseNumber, -1);
    EXPECT_EQ(d.usagePage, 0);
    EXPECT_EQ(d.usage, 0);
    EXPECT_EQ(d.serialNumber, "");
    EXPECT_EQ(d.product, "");
    EXPECT_EQ(kZelvoVendorId, 0x0D50);
    EXPECT_EQ(kProductCurrent, 0x0041);
    EXPECT_EQ(kProductOlder, 0x0141);
    EXPECT_EQ(kUsagePageGenericDesktop, 1);
    EXPECT_EQ(kUsageKeyboard, 6);
}

HidDeviceInfo sample() {
    HidDeviceInfo d;
    d.path = "\\\\?\\hid#vid_0d50&pid_0041&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    d.vendorId = 0x0D50;
    d.productId = 0x41;
    d.releaseNumber = 0x107;
    d.usagePage = 1;
    d.usage = 6;
    d.serialNumber = "4711";
    d.product = "zelvo foot switch";
    return d;
}

TEST(HidDeviceInfo, EqualityComparesEveryField) {
    const HidDeviceInfo base = sample();
    EXPECT_TRUE(base == sample());
    EXPECT_FALSE(base != sample());
    // One copy for each of the eight fields. Each copy differs from the base in a single field, so
    // an equality that forgot, say, releaseNumber would fail at index 3 and nowhere else.
    std::vector<HidDeviceInfo> variants(8, base);
    variants[0].path += "x";
    variants[1].vendorId = 1;
    variants[2].productId = 0x141;
    variants[3].releaseNumber = -1;
    variants[4].usagePage = 0x0C;
    variants[5].usage = 1;
    variants[6].serialNumber = "4712";
    // Only the case of the last letter changes, so a comparison that ignores case would fail here.
    variants[7].product = "zelvo foot switcH";
    for (std::size_t i = 0; i < variants.size(); ++i) {
        EXPECT_FALSE(base == variants[i]) << "field " << i;
        EXPECT_TRUE(base != variants[i]) << "field " << i;
    }
    // Path comparison is byte for byte, case-sensitive.
    HidDeviceInfo upper = base;
    upper.path = "\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&1A2B3C4D&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030}";
    EXPECT_NE(base, upper);
}

std::vector<std::string> pathsOf(const std::vector<HidDeviceInfo>& devices) {
    std::vector<std::string> paths;
    for (const HidDeviceInfo& d : devices) {
        paths.push_back(d.path);
    }
    return paths;
}

std::vector<HidDeviceInfo> withPaths(const std::vector<std::string>& paths) {
    std::vector<HidDeviceInfo> devices;
    for (const std::string& p : paths) {
        HidDeviceInfo d;
        d.path = p;
        devices.push_back(d);
    }
    return devices;
}

TEST(SortByPath, PlainByteOrder) {
    // Ascending byte order, a shorter prefix first, upper case before lower case; bytes are unsigned,
    // so 0x80 and above sort after ASCII.
    std::vector<HidDeviceInfo> devices =
        withPaths({"b", "ab", "a", "", "B", "a\x80", "aZ", "a~", "\xC3\xA4", "A", "col02", "col01", "Col01"});
    sortByPath(devices);
    // The pair "a~" and "a\x80" settles the signedness: 0x7E sorts before 0x80 as unsigned bytes,
    // while a signed char would read 0x80 as -128 and put it first.
    const std::vector<std::string> expected = {"",   "A",      "B", "Col01", "a",     "aZ",       "ab",
                                               "a~", "a\x80", "b", "col01", "col02", "\xC3\xA4"};
    EXPECT_EQ(pathsOf(devices), expected);
}

TEST(SortByPath, EmptyAndSingle) {
    std::vector<HidDeviceInfo> none;
    sortByPath(none);
    EXPECT_TRUE(none.empty());
    std::vector<HidDeviceInfo> one = {sample()};
    sortByPath(one);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], sample());
}

TEST(SortByPath, KeepsRecordsWhole) {
    // A composite device: records that differ in path, usage page and usage travel with their path.
    HidDeviceInfo keyboard = sample();
    keyboard.path = "path#mi_00";
    HidDeviceInfo consumer = sample();
    consumer.path = "path#mi_01&col01";
    consumer.usagePage = 0x0C;
    consumer.usage = 1;
    HidDeviceInfo vendor = sample();
    vendor.path = "path#mi_01&col02";
    vendor.usagePage = 0xFF00;
    // Deliberately out of order. "mi_00" puts the keyboard first, then "col01" precedes "col02".
    // Comparing whole records afterwards catches a sort that moved paths without their usages.
    std::vector<HidDeviceInfo> devices = {vendor, keyboard, consumer};
    sortByPath(devices);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0], keyboard);
    EXPECT_EQ(devices[1], consumer);
    EXPECT_EQ(devices[2], vendor);
}

} // namespace
} // namespace zelvo
