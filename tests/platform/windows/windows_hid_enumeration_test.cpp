/*
 * Checks findWindowsHidDevices and narrow, mostly against a scripted machine. The fixture fills a
 * FakeWindows with interfaces, a test spoils one aspect of it, and the enumeration then runs
 * through world.calls(). Several tests finish by comparing the fake's counters, so a handle,
 * preparsed data block, device info set or library reference left behind fails them too. The last
 * test uses the default system calls instead and so sees the real Wine prefix.
 */
#include "fake_windows.h"
#include "windows_hid_enumeration.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

using fake::FakeWindows;
using fake::HidInterface;

constexpr char kKeyboardPath[] =
    "\\\\?\\hid#vid_0d50&pid_0041&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr char kVendorPath[] =
    "\\\\?\\hid#vid_0d50&pid_0041&mi_01#7&4d5e6f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

HidInterface zelvoCollection(const char* path, std::uint16_t usagePage, std::uint16_t usage) {
    return fake::hidInterface(path, 0x0D50, 0x0041, 0x0310, usagePage, usage, L"1234567", L"zelvo Fu\u00DFschalter");
}

HidInterface otherVendorKeyboard() {
    // Usage page 1 and usage 6 match the foot switch's own keyboard collection, so only the vendor
    // id can keep this one out of the result.
    return fake::hidInterface("\\\\?\\hid#vid_046d&pid_c31c#8&aa&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                              0x046D, 0xC31C, 0, 1, 6, L"", L"USB Keyboard");
}

// The machine as Wine shows it, plus one composite foot switch (keyboard and vendor collection) and
// another vendor's keyboard.
class EnumerationTest : public testing::Test {
protected:
    void SetUp() override {
        // Tests address entries by position, so the push order matters: 0 and 1 are Wine's
        // devices, 2 the keyboard collection, 3 the other vendor's keyboard, 4 the vendor
        // collection.
        world.hidInterfaces = fake::wineVirtualDevices();
        world.hidInterfaces.push_back(zelvoCollection(kKeyboardPath, 0x01, 0x06));
        world.hidInterfaces.push_back(otherVendorKeyboard());
        world.hidInterfaces.push_back(zelvoCollection(kVendorPath, 0xFF00, 0x01));
    }

    void expectEverythingReleased() const {
        EXPECT_TRUE(world.openHidHandles.empty());
        EXPECT_EQ(world.outstandingPreparsedData, 0);
        EXPECT_EQ(world.openDeviceInfoSets, 0);
        // Compares the two counts rather than expecting a fixed number, so it also holds after
        // several enumerations on one fake.
        EXPECT_EQ(world.libraryFrees, world.libraryLoads);
    }

    FakeWindows world;
};

TEST_F(EnumerationTest, KeepsEveryCollectionOfTheVendorAndNothingElse) {
    // The product is scripted with U+00DF, which narrowing turns into a single '?'.
    const std::vector<WindowsHidDevice> expected{
        {kKeyboardPath, "1234567", "zelvo Fu?schalter", 0x0041, 0x0310, 0x01, 0x06},
        {kVendorPath, "1234567", "zelvo Fu?schalter", 0x0041, 0x0310, 0xFF00, 0x01},
    };
    EXPECT_EQ(findWindowsHidDevices(world.calls()), expected);
    expectEverythingReleased();
}

TEST_F(EnumerationTest, LeavesOutInterfacesThatCannotBeOpenedOrDescribed) {
    world.hidInterfaces[2].opens = false;          // keyboard collection unplugged after the listing
    world.hidInterfaces[4].detailReadable = false;  // vendor collection without a readable path
    // Both matching collections are spoiled, each in its own way, so one wrongly kept would show
    // up here.
    EXPECT_TRUE(findWindowsHidDevices(world.calls()).empty());
    expectEverythingReleased();
}

TEST_F(EnumerationTest, DeviceWithoutSerialOrProductStringIsKeptWithEmptyTexts) {
    world.hidInterfaces[2].serial.clear();
    world.hidInterfaces[2].product.clear();
    const auto devices = findWindowsHidDevices(world.calls());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].serialNumber, "");
    EXPECT_EQ(devices[0].product, "");
}

TEST_F(EnumerationTest, MissingProductStringEntryPointLeavesOnlyProductsEmpty) {
    // Unlike the entry points in the required list below, this one may be absent without emptying
    // the result.
    world.missingEntryPoints = {"HidD_GetProductString"};
    const auto devices = findWindowsHidDevices(world.calls());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].serialNumber, "1234567");
    EXPECT_EQ(devices[0].product, "");
}

TEST_F(EnumerationTest, WithoutTheHidLibraryTheListIsEmpty) {
    world.hidLibraryPresent = false;
    EXPECT_TRUE(findWindowsHidDevices(world.calls()).empty());
    expectEverythingReleased();
}

TEST_F(EnumerationTest, MissingRequiredEntryPointGivesEmptyListAndFreesTheLibrary) {
    for (const char* name : {"HidD_GetHidGuid", "HidD_GetAttributes", "HidD_GetSerialNumberString",
                             "HidD_GetPreparsedData", "HidD_FreePreparsedData", "HidP_GetCaps"}) {
        SCOPED_TRACE(name);
        // Assignment replaces the set, so exactly one entry point is missing in each round.
        world.missingEntryPoints = {name};
        EXPECT_TRUE(findWindowsHidDevices(world.calls()).empty());
        expectEverythingReleased();
    }
    // Without a single load, the balance check above would pass trivially as 0 == 0.
    EXPECT_GT(world.libraryLoads, 0);
}

TEST(NarrowTest, ReducesToAsciiUnitByUnit) {
    struct Case {
        const wchar_t* text;
        const char* expected;
    };
    // Expected values: every code unit above 0x7F becomes one '?', so a surrogate pair becomes two.
    const Case cases[] = {
        {L"", ""},
        {L"Footswitch 3", "Footswitch 3"},
        {L"Fu\u00DFschalter f\u00FCr \u00C4rzte", "Fu?schalter f?r ?rzte"},
        {L"\u007F\u0080", "\x7F?"},
        {L"pedal \U0001F9B6", "pedal ??"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(narrow(c.text), c.expected);
    }
}

// Wine's own prefix: two virtual HID devices of vendor 0x845E and nothing of ours.
TEST(RealEnumerationTest, WineShowsNoDeviceOfTheVendor) {
    EXPECT_TRUE(findWindowsHidDevices().empty());
}

} // namespace
} // namespace zelvo
