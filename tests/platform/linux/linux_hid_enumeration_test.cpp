// Finding the vendor's HID interfaces in sysfs: string reduction and the walk over a prepared sysfs tree.
#include "fake_system.h"
#include "linux_hid_enumeration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

namespace zelvo {

// Exercises HID discovery against a directory tree that FakeSystem builds in place of the real
// sysfs and /dev. A test fills in a FakeInterface, addInterface puts it into the tree and returns
// its path, and findLinuxHidDevices turns the tree into records whose fields are then checked. The
// same paths feed findHidDirectory, evdevNodesOf and hidrawNodeOf, which lead back to the
// interface and on to its device nodes. Failure cases damage the tree between addInterface and the
// walk, so that order matters. PrintTo lets gtest show a record legibly when a comparison fails.
void PrintTo(const HidDeviceInfo& info, std::ostream* os) {
    *os << "{" << info.path << ", vid 0x" << std::hex << info.vendorId << ", pid 0x" << info.productId << ", rel 0x"
        << info.releaseNumber << ", page 0x" << info.usagePage << ", usage 0x" << info.usage << std::dec << ", serial \""
        << info.serialNumber << "\", product \"" << info.product << "\"}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- strings --------------------------------------------------------------------------------------------

TEST(AsciiFromUtf8, OneQuestionMarkPerUtf16CodeUnit) {
    // Expected values: what reducing the same string unit by unit from UTF-16 gives (one "?" per unit > 0x7F).
    const struct {
        // Literals are split after a hex escape because a hex digit that follows would be read as
        // part of it: "\xAC" "5" written as one literal would hold the single escape \xAC5.
        const char* input;
        const char* expected;
    } cases[] = {
        {"zelvo 123", "zelvo 123"},
        {"Fu\xC3\x9F" "schalter", "Fu?schalter"},           // U+00DF, two UTF-8 bytes, one unit
        {"\xE2\x82\xAC" "5", "?5"},                         // U+20AC, three bytes, one unit
        {"a\xF0\x9F\xA6\xB6" "b", "a??b"},                  // U+1F9B6, four bytes, a surrogate pair
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asciiFromUtf8(c.input), c.expected) << c.input;
    }
}

// ---- sysfs walk -----------------------------------------------------------------------------------------

class LinuxHidEnumeration : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so no interface carries over from one test to the
    // next.
    FakeSystem system;
};

TEST_F(LinuxHidEnumeration, KeepsOnlyTheVendorsUsbInterfacesWithAllTheirFields) {
    FakeInterface footSwitch;
    footSwitch.serial = "2000123";
    const std::string path = system.addInterface(footSwitch);

    FakeInterface otherVendor;
    otherVendor.usbDevice = "1-3";
    // Everything but the vendor id would do for a match, so this id alone has to keep the
    // interface out.
    otherVendor.vendor = 0x046D;
    otherVendor.instance = 2;
    system.addInterface(otherVendor);

    FakeInterface bluetoothNamesake;  // vendor ids of another bus belong to somebody else
    bluetoothNamesake.usbDevice = "1-4";
    // Bus 0x05 is Bluetooth, USB is 0x03. The vendor id stays at the default that matches, so a
    // filter on the vendor alone would let this one through.
    bluetoothNamesake.bus = 0x05;
    bluetoothNamesake.instance = 3;
    system.addInterface(bluetoothNamesake);

    HidDeviceInfo expected;
    expected.path = path;
    expected.vendorId = 0x0D50;
    expected.productId = 0x0041;
    expected.releaseNumber = 0x0102;
    // Page 1 with usage 6 is Generic Desktop, Keyboard. Apart from path and serial number, the
    // expected values rest on the defaults of FakeInterface; changing those defaults means
    // changing them here too.
    expected.usagePage = 1;
    expected.usage = 6;
    expected.serialNumber = "2000123";
    expected.product = "zelvo foot switch";
    // Comparing whole vectors also fails on an extra record, so this one check covers both
    // interfaces that must be dropped.
    EXPECT_EQ(findLinuxHidDevices(system.sysRoot()), std::vector<HidDeviceInfo>{expected});
}

TEST_F(LinuxHidEnumeration, CompositeDevicesGiveOneRecordPerInterfaceInPathByteOrder) {
    // Names under bus/hid/devices sort differently from the paths: instance 1 is interface 1 of port 1-9,
    // and port 1-10 sorts before 1-9 byte by byte.
    FakeInterface vendorPart;
    vendorPart.usbDevice = "1-9";
    vendorPart.interfaceNumber = 1;
    vendorPart.instance = 1;
    vendorPart.descriptor = vendorDescriptor();
    // The copy keeps the port 1-9, which makes both parts interfaces of one USB device; only
    // interface number, instance and descriptor differ.
    FakeInterface keyboardPart = vendorPart;
    keyboardPart.interfaceNumber = 0;
    keyboardPart.instance = 2;
    keyboardPart.descriptor = keyboardDescriptor();
    FakeInterface secondDevice;
    secondDevice.usbDevice = "1-10";
    secondDevice.instance = 3;
    secondDevice.product = 0x0141;

    const std::string vendorPath = system.addInterface(vendorPart);
    const std::string keyboardPath = system.addInterface(keyboardPart);
    const std::string secondPath = system.addInterface(secondDevice);

    const auto devices = findLinuxHidDevices(system.sysRoot());
    ASSERT_EQ(devices.size(), 3u);
    // The expected order is the reverse of the order of adding and of the instances 1, 2, 3, so a
    // result left in either of those orders fails.
    EXPECT_EQ(devices[0].path, secondPath);
    EXPECT_EQ(devices[0].productId, 0x0141);
    EXPECT_EQ(devices[1].path, keyboardPath);
    EXPECT_EQ(devices[1].usagePage, 0x01);
    EXPECT_EQ(devices[1].usage, 0x06);
    EXPECT_EQ(devices[2].path, vendorPath);
    EXPECT_EQ(devices[2].usagePage, 0xFF00);
    EXPECT_EQ(devices[2].usage, 0x01);
    // Product id and serial number belong to the USB device, so its two interfaces must agree on
    // them.
    EXPECT_EQ(devices[1].productId, devices[2].productId);
    EXPECT_EQ(devices[1].serialNumber, devices[2].serialNumber);
}

TEST_F(LinuxHidEnumeration, EveryTopLevelCollectionOfAnInterfaceGetsARecordOfItsOwn) {
    // Consumer Control (report id 2) first, the keyboard (report id 1) second, in one interface.
    FakeInterface composite;
    composite.descriptor = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x75, 0x01, 0x95, 0x08, 0x09, 0xE9,
                            0x81, 0x02, 0xC0, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95,
                            0x01, 0x81, 0x03, 0xC0};
    const std::string path = system.addInterface(composite);

    const auto devices = findLinuxHidDevices(system.sysRoot());
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].path, path);
    EXPECT_EQ(devices[0].usagePage, 0x0C);
    // The first collection keeps the bare interface path; a later one gets "#" and its position,
    // counted from 1, so that paths stay unique within an interface.
    EXPECT_EQ(devices[1].path, path + "#2");
    EXPECT_EQ(devices[1].usagePage, 0x01);
    EXPECT_EQ(devices[1].usage, 0x06);
    EXPECT_EQ(devices[1].serialNumber, devices[0].serialNumber);
    EXPECT_EQ(findHidDirectory(system.sysRoot(), devices[1].path), path) << "both records lead to the interface";
    // A suffix that is no number gives no directory, instead of being cut off and taken for the
    // interface.
    EXPECT_FALSE(findHidDirectory(system.sysRoot(), path + "#x"));
}

TEST_F(LinuxHidEnumeration, ManyCollectionsAndCutOffDescriptorsGiveWhatCanBeRead) {
    FakeInterface many;
    many.descriptor.clear();
    for (int i = 0; i < 1365; ++i) {
        many.descriptor.insert(many.descriptor.end(), {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0});
    }
    // 1365 * 7 = 9555 bytes shrink to 4096. 585 collections fill 4095 of them, and the one byte
    // left of the 586th must neither give a record nor spoil those before it.
    many.descriptor.resize(4096);  // the kernel's limit cuts the last collection off
    system.addInterface(many);

    const auto devices = findLinuxHidDevices(system.sysRoot());
    ASSERT_EQ(devices.size(), 585u);  // 4096 / 7 whole collections
    EXPECT_TRUE(std::all_of(devices.begin(), devices.end(), [](const HidDeviceInfo& d) { return d.usage == 6; }));
    // Paths compare as strings, where "#10" comes before "#2", so path order need not be the order
    // of the collections in the descriptor.
    EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(),
                               [](const HidDeviceInfo& a, const HidDeviceInfo& b) { return a.path < b.path; }));
}

TEST_F(LinuxHidEnumeration, WithoutAUsbParentTheReleaseComesFromTheInputDevice) {
    // A uhid device has no USB parent: the kernel shows the version it was given in the input devices' id/.
    const struct {
        const char* what;
        std::optional<std::string> bcdDevice;
        std::optional<std::string> inputVersion;
        std::int32_t expected;
    } cases[] = {
        {"bcdDevice wins over the input version", std::string("0102"), std::string("0100"), 0x0102},
        {"input version without bcdDevice", std::nullopt, std::string("0100"), 0x0100},
        {"neither", std::nullopt, std::nullopt, -1},
    };
    for (const auto& c : cases) {
        // Each row needs a tree of its own, or the interfaces of earlier rows would be found too
        // and the size check would fail.
        FakeSystem fresh;
        FakeInterface device;
        device.bcdDevice = c.bcdDevice;
        const std::string hid = fresh.addInterface(device);
        // Input number, event number, lamps: this makes input4 with event2. The 4 has to match the
        // input4 directory that gets the version file below.
        fresh.addInputDevice(hid, 4, 2, true);
        if (c.inputVersion) {
            std::filesystem::create_directories(hid + "/input/input4/id");
            // The line break imitates sysfs, whose text attributes usually end in one; the parser
            // has to accept it after the digits.
            writeFile(hid + "/input/input4/id/version", *c.inputVersion + "\n");
        }
        const auto devices = findLinuxHidDevices(fresh.sysRoot());
        ASSERT_EQ(devices.size(), 1u) << c.what;
        EXPECT_EQ(devices[0].releaseNumber, c.expected) << c.what;
        EXPECT_EQ(devices[0].vendorId, 0x0D50) << c.what;
    }
}

TEST_F(LinuxHidEnumeration, MissingUsbAttributesGiveUnknownReleaseAndTheHidName) {
    FakeInterface bare;
    // With bcdDevice gone and no input device added, neither source of a release number is left,
    // which gives -1.
    bare.bcdDevice.reset();
    bare.usbProduct.reset();
    bare.serial = "";
    bare.hidName = "zelvo Fu\xC3\x9F" "schalter";
    system.addInterface(bare);

    const auto devices = findLinuxHidDevices(system.sysRoot());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].releaseNumber, -1);
    // The HID name stands in for the missing USB product string and goes through the same
    // reduction to ASCII: the two bytes of U+00DF become one "?".
    EXPECT_EQ(devices[0].product, "zelvo Fu?schalter");
    EXPECT_EQ(devices[0].serialNumber, "");
}

TEST_F(LinuxHidEnumeration, ReleaseNumberIsTheHexBcdDevice) {
    const struct {
        const char* bcdDevice;
        // Wider than the 16-bit bcdDevice and signed, so -1 for "unknown" cannot collide with a
        // real release, not even 0xFFFF.
        std::int32_t expected;
    } cases[] = {{"0102", 0x0102}, {"1999", 0x1999}, {"00a1", 0x00A1}, {"", -1}, {"12zz", -1}};
    for (const auto& c : cases) {
        FakeSystem fresh;
        FakeInterface device;
        device.bcdDevice = std::string(c.bcdDevice);
        fresh.addInterface(device);
        const auto devices = findLinuxHidDevices(fresh.sysRoot());
        ASSERT_EQ(devices.size(), 1u) << c.bcdDevice;
        // "0102" is read as hex, 0x0102, not as decimal 102. "12zz" gives -1 and not 0x12: the
        // whole text has to be a number. A bad release costs only this field, the record itself
        // stays.
        EXPECT_EQ(devices[0].releaseNumber, c.expected) << c.bcdDevice;
    }
}

TEST_F(LinuxHidEnumeration, UnreadableInterfacesAreLeftOut) {
    FakeInterface noDescriptor;
    noDescriptor.instance = 1;
    // The file can only go after addInterface has laid out the directory; the same holds for the
    // uevent overwritten below.
    std::filesystem::remove(system.addInterface(noDescriptor) + "/report_descriptor");

    FakeInterface noCollection;
    noCollection.usbDevice = "1-3";
    noCollection.instance = 2;
    // Readable, but without a collection. Records are made per top-level collection, so none comes
    // out.
    noCollection.descriptor = {0x05, 0x01, 0x09, 0x06};
    system.addInterface(noCollection);

    FakeInterface garbledUevent;
    garbledUevent.usbDevice = "1-4";
    garbledUevent.instance = 3;
    // The kernel writes HID_ID as bus:vendor:product. Without those numbers nothing shows that the
    // interface is the vendor's.
    writeFile(system.addInterface(garbledUevent) + "/uevent", "HID_ID=zelvo\n");

    EXPECT_TRUE(findLinuxHidDevices(system.sysRoot()).empty());
}

TEST_F(LinuxHidEnumeration, EntriesPointingOutsideTheSysfsRootAreNotFollowed) {
    // A complete interface outside the root, linked into the bus directory.
    FakeSystem elsewhere;
    const std::string outside = elsewhere.addInterface(FakeInterface());
    // Entries of the real bus directory are symlinks as well, so being a link cannot be the reason
    // to refuse; what counts is where the target lies.
    std::filesystem::create_symlink(outside, system.sysRoot() + "/bus/hid/devices/0003:0D50:0041.0099");

    EXPECT_TRUE(findLinuxHidDevices(system.sysRoot()).empty());
    // The same boundary holds for a path handed in directly, without the bus directory.
    EXPECT_FALSE(findHidDirectory(system.sysRoot(), outside));
}

TEST(LinuxHidEnumerationWithoutTree, NoBusDirectoryMeansNoDevices) {
    // A missing directory is an ordinary empty result, not an error the caller has to catch.
    EXPECT_TRUE(findLinuxHidDevices("/nonexistent-zelvo-root").empty());
}

TEST_F(LinuxHidEnumeration, EventNodesAreFoundPerInputDeviceWithTheirLamps) {
    const std::string hid = system.addInterface(FakeInterface());
    const std::string consumerNode = system.addInputDevice(hid, 5, 3, false);
    const std::string keyboardNode = system.addInputDevice(hid, 6, 4, true);
    // This third input device stays in sysfs and loses only its node, so the two results below
    // show that a sysfs entry alone is not enough.
    system.addInputDevice(hid, 7, 9, false);
    std::filesystem::remove(system.devRoot() + "/input/event9");  // udev has not created it (yet)

    const auto nodes = evdevNodesOf(system.sysRoot(), system.devRoot(), hid);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].node, consumerNode);
    EXPECT_FALSE(nodes[0].hasLamps);
    EXPECT_EQ(nodes[1].node, keyboardNode);
    EXPECT_TRUE(nodes[1].hasLamps);
    // The directory is built from the numbers given above: input 6, event 4.
    EXPECT_EQ(nodes[1].sysDirectory, hid + "/input/input6/event4");

    const auto hidraw = hidrawNodeOf(system.sysRoot(), system.devRoot(), hid);
    ASSERT_TRUE(hidraw);
    EXPECT_EQ(hidraw->node, system.devRoot() + "/hidraw0");
    EXPECT_EQ(hidraw->sysDirectory, hid + "/hidraw/hidraw0");
    // Only the node goes, the sysfs entry stays: hidraw nodes follow the same rule as event nodes.
    std::filesystem::remove(hidraw->node);
    EXPECT_FALSE(hidrawNodeOf(system.sysRoot(), system.devRoot(), hid)) << "udev has not created it (yet)";
}

} // namespace
} // namespace zelvo
