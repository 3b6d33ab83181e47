// The whole Linux backend against the real kernel, once with foot switches made with uhid (the kernel's HID,
// hidraw, input and lamp code) and once with foot switches on a USB bus (the same, with usbhid and the USB core
// below). Runs in the QEMU guest of scripts/kernel-test.sh.
#include "device_identity.h"
#include "hid_backend_linux.h"
#include "kernel_rig.h"
#include "kernel_rig_support.h"
#include "programming_run_rules.h"
#include "rig_foot_switch.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <linux/input.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>
#include <utility>

namespace zelvo {
namespace {

using std::chrono::milliseconds;

// The programming run's pacing.
constexpr const char* kAtKeyboard = "AT Translated Set 2 keyboard";

FootSwitchIdentity footSwitch(std::string serial) {
    FootSwitchIdentity identity;
    identity.serial = std::move(serial);
    return identity;
}

// Another vendor's keyboard with lamps, as a user has one beside the foot switch.
FootSwitchIdentity otherKeyboard() {
    FootSwitchIdentity identity;
    identity.name = "other keyboard";
    identity.serial = "OTHER-KBD";
    identity.vendor = 0x046D;
    identity.product = 0xC31C;
    identity.version = 0x0110;
    identity.vendorCollections = 0;
    return identity;
}

// The lamp states of one programming run for `device`: the payload as the window composes it.
struct Programming {
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> states;
    std::uint8_t answerUsage = 0;
};

Programming programmingFor(const HidDeviceInfo& device, Keycode press, Keycode release) {
    std::vector<Keycode> keys;
    mergePressReleaseKeys({press}, {release}, 1, keys);
    Programming p;
    const auto serial = static_cast<std::uint32_t>(dllSerialNumber(device.serialNumber));
    p.payload = buildZelvo48Payload(serial, kZelvo48TypeByte, 0, keys);
    p.states = encodeClockedLedSequence(p.payload, false);
    // The acknowledgement key: the letter that checksumByte names, as a usage.
    p.answerUsage = static_cast<std::uint8_t>(checksumByte(p.payload) - 0x5D);
    return p;
}

// The text names the device; the backend may add the system's reason after it.
void expectWriteFailureText(const std::string& error, const HidDeviceInfo& device) {
    const std::string expected = "writing the LED sequence to " + device.path + " failed";
    EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
}

// How far the lamp states reached the device from their places in the schedule, counted from the start symbol:
// the load on the machine shows here. Printed for the record; the device itself judges whether it could read them.
void printScheduleSpread(const std::vector<ShownLamps>& reports, const std::string& device) {
    const auto start = std::find_if(reports.begin(), reports.end(),
                                    [](const ShownLamps& report) { return report.lamps == kLedStartSymbol; });
    if (start == reports.end()) {
        return;
    }
    long long earliest = 0;
    long long latest = 0;
    for (auto it = start + 1; it != reports.end(); ++it) {
        const auto index = static_cast<long long>(it - start);
        const long long off = (it->at - start->at).count() - (kLampFirstStepMs + kLampStepMs * (index - 1));
        earliest = std::min(earliest, off);
        latest = std::max(latest, off);
    }
    std::printf("lamp schedule at device %s: %td states, from %lld to %+lld ms off their places\n", device.c_str(),
                reports.end() - start, earliest, latest);
}

// --- Enumeration ---

struct EnumerationCase {
    const char* name;
    std::string serial;
    std::uint16_t product;
    std::uint16_t version;
    int vendorCollections;
    bool keyboardLast;
};

void PrintTo(const EnumerationCase& c, std::ostream* out) { *out << c.name; }

using EnumerationTest = KernelRigWith<EnumerationCase>;

// The identity comes from where each kind keeps it: a uhid device has it from its creation request; a USB device
// from its USB parent (bcdDevice, the product string) and the serial string descriptor, which usbhid hands on.
// On a USB device the input device's version is bcdHID (0x0101 here), not the release number, and the HID name
// is manufacturer and product together.
TEST_P(EnumerationTest, ListsEveryCollectionOfTheFootSwitchWithItsIdentityAndNoOtherKeyboard) {
    const EnumerationCase& c = rigCase();
    FootSwitchIdentity identity = footSwitch(c.serial);
    identity.product = c.product;
    identity.version = c.version;
    identity.vendorCollections = c.vendorCollections;
    identity.keyboardLast = c.keyboardLast;
    plugIn(identity);
    ASSERT_TRUE(eventNodeNamed(kAtKeyboard)) << "QEMU's keyboard is missing from the guest";

    const std::vector<HidDeviceInfo> records = backend.listDevices();

    // One record per top-level collection of the descriptor: the keyboard (1, 6) and each vendor collection
    // (page 0xFF00, usage 1); nothing of QEMU's keyboard.
    ASSERT_EQ(records.size(), 1u + static_cast<std::size_t>(c.vendorCollections)) << testing::PrintToString(records);
    std::multiset<std::pair<std::int32_t, std::int32_t>> usages;
    std::set<std::string> paths;
    for (const HidDeviceInfo& info : records) {
        SCOPED_TRACE(testing::PrintToString(info));
        EXPECT_EQ(info.vendorId, 0x0D50);
        EXPECT_EQ(info.productId, c.product);
        EXPECT_EQ(info.releaseNumber, c.version);
        EXPECT_EQ(info.serialNumber, c.serial);
        EXPECT_EQ(info.product, identity.name);
        usages.insert({info.usagePage, info.usage});
        paths.insert(info.path);
    }
    EXPECT_EQ(usages.count({0x01, 0x06}), 1u);
    EXPECT_EQ(usages.count({0xFF00, 0x01}), static_cast<std::size_t>(c.vendorCollections));
    EXPECT_EQ(paths.size(), records.size()) << "every collection has a path of its own";
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                               [](const HidDeviceInfo& a, const HidDeviceInfo& b) { return a.path < b.path; }))
        << "records come sorted by path";
}

INSTANTIATE_TEST_SUITE_P(
    Identities, EnumerationTest,
    testing::Combine(
        kDeviceKinds,
        testing::Values(
            // A current device: decimal serial, product 0x0041.
            EnumerationCase{"CurrentGeneration", "1234567", 0x0041, 0x0120, 1, false},
            // An older device: product 0x0141, hexadecimal serial with a leading zero.
            EnumerationCase{"OlderProduct", "0A1B2C3", 0x0141, 0x0100, 1, false},
            // A device without a serial string is still listed, with the serial empty.
            EnumerationCase{"WithoutSerial", "", 0x0041, 0x0213, 1, false},
            // The keyboard behind the vendor collection, and behind forty of them.
            EnumerationCase{"KeyboardSecond", "1234567", 0x0041, 0x0120, 1, true},
            EnumerationCase{"KeyboardAfterFortyCollections", "1234567", 0x0041, 0x0120, 40, true})),
    kindAndCaseName<EnumerationCase>);

// An interface without a keyboard gets no input device from the kernel, so there is no other number to fall back
// on: its release number is the USB device's bcdDevice, like its siblings'. (Where there is an input device, its
// version is the HID class version of the interface, bcdHID, which the enumeration cases above tell apart.) Only
// a USB device has interfaces.
TEST_F(GadgetKernelRig, AnInterfaceWithoutInputDeviceHasTheReleaseNumberOfItsUsbDevice) {
    FootSwitchIdentity identity = footSwitch("1234567");
    identity.version = 0x0107;
    identity.vendorInterface = true;
    plugIn(identity);
    std::vector<HidDeviceInfo> records;
    // The second interface's HID device may come a moment after the first.
    eventually([&] { return (records = backend.listDevices()).size() >= 3; }, kDeviceAppears);

    ASSERT_EQ(records.size(), 3u) << "the keyboard and vendor collection of one interface, the vendor collection "
                                     "of the other: "
                                  << testing::PrintToString(records);
    std::set<std::string> interfaces;
    for (const HidDeviceInfo& info : records) {
        SCOPED_TRACE(testing::PrintToString(info));
        EXPECT_EQ(info.releaseNumber, 0x0107);
        EXPECT_EQ(info.serialNumber, "1234567");
        EXPECT_EQ(info.product, identity.name);
        interfaces.insert(info.path.substr(0, info.path.find('#')));
    }
    EXPECT_EQ(interfaces.size(), 2u) << "two HID interfaces, each with its own sysfs directory";
}

// --- Programming and listening ---

// Programs every device with its own combination in one run, as the window does: write, then wait for the
// acknowledgement through listening; afterwards each pedal types what its device stored.
TEST_P(KernelRig, ProgramsTwoFootSwitchesInOneRunAndTheirPedalsTypeWhatEachStored) {
    struct Target {
        std::string serial;
        Keycode press;
        Keycode release;
    };
    const std::vector<Target> targets = {
        {"1234567", 0x0204, 0x0005},  // Shift+A on press, B on release
        {"7654321", 0x013A, 0},       // Control+F1 on press only
    };
    std::vector<RigFootSwitch*> devices;
    std::vector<HidDeviceInfo> keyboards;
    for (const Target& target : targets) {
        devices.push_back(&plugIn(footSwitch(target.serial)));
        keyboards.push_back(listedKeyboardOf(target.serial));
    }
    ReportRecorder recorder;
    std::string error;
    ASSERT_TRUE(backend.startListening(keyboards, recorder.callback(), error)) << error;
    waitForUdev();

    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i].serial);
        recorder.clear();
        const Programming programming = programmingFor(keyboards[i], targets[i].press, targets[i].release);
        ASSERT_EQ(programming.states.size(), 174u);
        std::vector<std::size_t> outputReportsBefore;
        for (const RigFootSwitch* device : devices) {
            outputReportsBefore.push_back(device->outputReports());
        }
        std::vector<std::uint64_t> progress;
        const bool written = backend.writeLedSequence(
            keyboards[i], programming.states, kLampStepMs, kLampFirstStepMs, error,
            [&](std::uint64_t done, std::uint64_t total) { progress.push_back(done * 1000 + total); });
        ASSERT_TRUE(written) << error;
        EXPECT_TRUE(error.empty());
        // Relayed while the lamps play on: a call that comes late skips what came and went, the last is told.
        ASSERT_FALSE(progress.empty());
        EXPECT_LE(progress.size(), 174u);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 174 * 1000 + 174u);

        // The device reads its reports on a thread of its own; the last may still be on its way.
        devices[i]->waitFor([](const EmulatedFootSwitch& model) { return !model.lastReceivedBytes().empty(); },
                            kReportArrives);
        EXPECT_EQ(devices[i]->lastReceivedBytes(), programming.payload);
        printScheduleSpread(devices[i]->lampReports(), targets[i].serial);
        for (std::size_t other = 0; other < devices.size(); ++other) {
            if (other != i) {
                EXPECT_EQ(devices[other]->outputReports(), outputReportsBefore[other])
                    << "lamp states reached " << targets[other].serial;
            }
        }
        EXPECT_EQ(devices[i]->assignment(), (KeyAssignment{targets[i].press, targets[i].release, false}));
        const std::vector<ReceivedReport> answer = recorder.waitForKeyPresses(1, kReportArrives);
        ASSERT_EQ(answer.size(), 1u) << "no acknowledgement letter came through listening";
        EXPECT_EQ(answer[0].path, keyboards[i].path);
        EXPECT_EQ(answer[0].report.size(), 8u);
        EXPECT_EQ(answer[0].report[0], 0x00);
        EXPECT_EQ(answer[0].report[2], programming.answerUsage);
    }
    // Each device took its own payload only: a payload names the serial it is for.
    for (RigFootSwitch* device : devices) {
        EXPECT_EQ(device->acceptedPayloads(), 1) << device->identity().serial;
    }

    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(targets[i].serial);
        recorder.clear();
        devices[i]->pressPedal();
        devices[i]->releasePedal();
        const std::size_t expected = targets[i].release != 0 ? 2 : 1;
        const std::vector<ReceivedReport> keys = recorder.waitForKeyPresses(expected, kReportArrives);
        ASSERT_EQ(keys.size(), expected);
        EXPECT_EQ(keys[0].path, keyboards[i].path);
        EXPECT_EQ(keys[0].report[0], targets[i].press >> 8);
        EXPECT_EQ(keys[0].report[2], targets[i].press & 0xFF);
        if (expected == 2) {
            EXPECT_EQ(keys[1].path, keyboards[i].path);
            EXPECT_EQ(keys[1].report[0], targets[i].release >> 8);
            EXPECT_EQ(keys[1].report[2], targets[i].release & 0xFF);
        }
    }
}

// The pacing as the device sees it: no state comes sooner than the schedule allows, counted from the moment the
// write was called. A report may arrive late under load, never early.
TEST_P(KernelRig, TheDeviceSeesTheSequenceAtTheRunsPace) {
    RigFootSwitch& device = plugIn(footSwitch("1234567"));
    const HidDeviceInfo keyboard = listedKeyboardOf("1234567");
    // A short sequence: start symbol, the bytes 0xB4 0x00, end symbol.
    const std::vector<std::uint8_t> states = encodeClockedLedSequence({0xB4, 0x00}, false);
    std::string error;
    const std::size_t before = device.lampReports().size();
    const Millis calledAt = device.now();
    ASSERT_TRUE(backend.writeLedSequence(keyboard, states, kLampStepMs, kLampFirstStepMs, error, {})) << error;
    ASSERT_TRUE(eventually([&] { return device.lampReports().size() >= before + states.size(); }, kReportArrives));

    // A channel that sets the lamps one at a time moves the data lamps first; each symbol ends with its clock.
    std::vector<ShownLamps> symbols;
    for (const ShownLamps& report : device.lampReports()) {
        if (symbols.empty() ? report.lamps == kLedStartSymbol
                            : ((report.lamps ^ symbols.back().lamps) & 0x04) != 0) {
            symbols.push_back(report);
        }
    }
    std::vector<std::uint8_t> seen;
    for (const ShownLamps& symbol : symbols) {
        seen.push_back(symbol.lamps);
    }
    ASSERT_EQ(seen, states);
    for (std::size_t i = 1; i < symbols.size(); ++i) {
        const long long due = kLampFirstStepMs + kLampStepMs * static_cast<long long>(i - 1);
        EXPECT_GE((symbols[i].at - calledAt).count(), due) << "symbol " << i << " came early";
    }
}

// --- Probe ---

// Where the keyboard sits among the device's top-level collections; its lamp report is number 1 either way.
struct CollectionLayout {
    const char* name;
    int vendorCollections;
    bool keyboardLast;
};

void PrintTo(const CollectionLayout& layout, std::ostream* out) { *out << layout.name; }

using ProbeTest = KernelRigWith<CollectionLayout>;

TEST_P(ProbeTest, ReachesALiveDeviceAndLeavesItsLampsAsTheyWere) {
    FootSwitchIdentity identity = footSwitch("1234567");
    identity.vendorCollections = rigCase().vendorCollections;
    identity.keyboardLast = rigCase().keyboardLast;
    RigFootSwitch& device = plugIn(identity);
    const HidDeviceInfo keyboard = listedKeyboardOf("1234567");
    // The lamps as the desktop set them (Caps Lock on), which the probe must leave as they are.
    ASSERT_TRUE(setLampsThroughInputCore(device.phys(), {LED_CAPSL}));
    const auto capsLockShown = [&] {
        const auto reports = device.lampReports();
        return !reports.empty() && (reports.back().lamps & 0x07) == 0x02;
    };
    // The input core's reports trail its call; all of them are in before the probe starts.
    ASSERT_TRUE(eventually(capsLockShown, kReportArrives));
    std::string error;
    const std::size_t before = device.lampReports().size();

    EXPECT_TRUE(backend.probeLedChannel(keyboard, error)) << error;
    EXPECT_TRUE(error.empty());

    EXPECT_TRUE(eventually([&] { return device.lampReports().size() > before && capsLockShown(); }, kReportArrives))
        << "the probe sent nothing the device could see, or changed the lamps: last state "
        << int(device.lampReports().back().lamps & 0x07);
    EXPECT_EQ(device.strayOutputReports(), 0u) << "reports went to a report number other than the lamps'";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ProbeTest,
    testing::Combine(kDeviceKinds,
                     testing::Values(CollectionLayout{"KeyboardFirst", 1, false},
                                     // The first collection's report number (2) is not the lamps'.
                                     CollectionLayout{"KeyboardAfterFortyCollections", 40, true})),
    kindAndCaseName<CollectionLayout>);

TEST_P(KernelRig, ProbeFailsForAnUnpluggedDevice) {
    RigFootSwitch& device = plugIn(footSwitch("1234567"));
    const HidDeviceInfo keyboard = listedKeyboardOf("1234567");
    device.unplug();

    std::string error;
    EXPECT_FALSE(backend.probeLedChannel(keyboard, error));
    EXPECT_EQ(error, "the device did not answer its programming channel");
}

// The lamp self-test through the kernel: Scroll Lock toggled on the foot switch's own lamp report and put back,
// the other foot switch's lamps watched in the input core and left alone. hidraw cannot read the lamps back, so the
// result cannot say more than that.
TEST_P(KernelRig, TheLampSelfTestTogglesScrollLockOnTheFootSwitchAloneAndPutsItBack) {
    RigFootSwitch& device = plugIn(footSwitch("1234567"));
    RigFootSwitch& other = plugIn(footSwitch("7654321"));
    const HidDeviceInfo keyboard = listedKeyboardOf("1234567");
    const HidDeviceInfo otherKeyboard = listedKeyboardOf("7654321");
    ASSERT_TRUE(setLampsThroughInputCore(device.phys(), {LED_CAPSL}));
    const auto lastLamps = [](const RigFootSwitch& foot) {
        const auto reports = foot.lampReports();
        return reports.empty() ? -1 : reports.back().lamps & 0x07;
    };
    ASSERT_TRUE(eventually([&] { return lastLamps(device) == 0x02; }, kReportArrives));
    const std::size_t before = device.lampReports().size();
    const std::size_t otherBefore = other.lampReports().size();

    const LampSelfTest result = backend.testLampChannel(keyboard, {otherKeyboard});

    EXPECT_EQ(result.before, std::optional<std::uint8_t>(0x02));
    EXPECT_TRUE(result.toggleSent);
    EXPECT_FALSE(result.toggleReadBack.has_value());
    EXPECT_TRUE(result.putBack);
    EXPECT_EQ(result.othersWatched, 1u);
    EXPECT_TRUE(result.othersChanged.empty());
    EXPECT_TRUE(result.failures.empty());
    ASSERT_TRUE(eventually([&] { return device.lampReports().size() >= before + 2; }, kReportArrives));
    const auto reports = device.lampReports();
    EXPECT_EQ(reports[before].lamps & 0x07, 0x06) << "Caps Lock kept, Scroll Lock on";
    EXPECT_EQ(reports[before + 1].lamps & 0x07, 0x02) << "and back";
    EXPECT_EQ(other.lampReports().size(), otherBefore) << "nothing reached the other foot switch";
}

// --- Unplug and other keyboards ---

TEST_P(KernelRig, UnplugDuringAWriteFailsTheWriteAndNoLampReachesAnotherKeyboard) {
    const auto atKeyboard = eventNodeNamed(kAtKeyboard);
    ASSERT_TRUE(atKeyboard) << "QEMU's keyboard is missing from the guest";
    LampWatch atLamps(atKeyboard->path);
    ASSERT_TRUE(atLamps.valid());
    const std::uint32_t atLampsBefore = atLamps.lamps();
    const std::size_t atLampEventsBefore = atLamps.lampEventsSoFar();

    RigFootSwitch& device = plugIn(footSwitch("1234567"));
    const HidDeviceInfo keyboard = listedKeyboardOf("1234567");
    // The device vanishes after its 40th lamp report, some way into the sequence.
    const std::size_t before = device.lampReports().size();
    device.withModel([&](EmulatedFootSwitch& model) { model.faults().unplugAfterState = before + 39; });
    const Programming programming = programmingFor(keyboard, 0x0204, 0);

    std::string error;
    std::uint64_t lastProgress = 0;
    const bool written = backend.writeLedSequence(keyboard, programming.states, kLampStepMs, kLampFirstStepMs, error,
                                                  [&](std::uint64_t done, std::uint64_t) { lastProgress = done; });

    EXPECT_FALSE(written);
    expectWriteFailureText(error, keyboard);
    EXPECT_FALSE(device.plugged());
    EXPECT_LT(lastProgress, programming.states.size()) << "the write went on after the device was gone";
    EXPECT_EQ(device.lampReports().size(), before + 40);
    EXPECT_EQ(atLamps.lampEventsSoFar(), atLampEventsBefore) << "lamp events reached QEMU's keyboard";
    EXPECT_EQ(atLamps.lamps(), atLampsBefore);
}

// A private /dev for a backend under test: the event and hidraw nodes of the real /dev under the same names and
// device numbers, except those left out. It lets a test decide what a lookup by node name meets.
class PrivateDev {
public:
    explicit PrivateDev(std::string root) : root_(std::move(root)) {
        ::mkdir(root_.c_str(), 0755);
        ::mkdir((root_ + "/input").c_str(), 0755);
    }

    void mirror(const std::vector<KernelNode>& leftOut) {
        for (const std::string& pattern : {std::string("/dev/input/event"), std::string("/dev/hidraw")}) {
            for (int number = 0; number < 64; ++number) {
                const std::string path = pattern + std::to_string(number);
                struct stat info {};
                const bool excluded = std::any_of(leftOut.begin(), leftOut.end(),
                                                  [&](const KernelNode& node) { return node.path == path; });
                if (!excluded && ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
                    place(path, info.st_rdev);
                }
            }
        }
    }

    // Makes the node named `path` (a /dev path) stand for device number `number`.
    void place(const std::string& path, dev_t number) {
        const std::string target = root_ + path.substr(std::string("/dev").size());
        ::unlink(target.c_str());
        EXPECT_EQ(::mknod(target.c_str(), S_IFCHR | 0600, number), 0) << target;
    }

    const std::string& root() const { return root_; }

private:
    std::string root_;
};

bool isEventNode(const KernelNode& node) { return node.path.find("/input/event") != std::string::npos; }

// The foot switch's node name now leads to another keyboard (its number was handed out again after an unplug,
// between the lookup and the open). Whatever the backend opens by that name must prove to be the foot switch.
TEST_P(KernelRig, AWriteNeverReachesAKeyboardThatTookOverTheFootSwitchsNodeName) {
    RigFootSwitch& footSwitchDevice = plugIn(footSwitch("1234567"));
    const HidDeviceInfo keyboard = listedKeyboardOf("1234567");
    RigFootSwitch& other = plugIn(otherKeyboard(), DeviceKind::Uhid);
    const std::size_t footSwitchReportsBefore = footSwitchDevice.outputReports();
    // Every node of the foot switch now stands for the other keyboard's node of the same kind.
    PrivateDev dev("/tmp/taken-over-dev");
    dev.mirror({});
    const std::vector<KernelNode> otherNodes = nodesOfDevice(other.phys());
    for (const KernelNode& node : nodesOfDevice(footSwitchDevice.phys())) {
        const auto sameKind = std::find_if(otherNodes.begin(), otherNodes.end(), [&](const KernelNode& candidate) {
            return isEventNode(candidate) == isEventNode(node);
        });
        ASSERT_NE(sameKind, otherNodes.end());
        dev.place(node.path, sameKind->number);
    }
    LinuxHidBackend misled("/sys", dev.root());

    std::string error;
    const std::vector<std::uint8_t> states = encodeClockedLedSequence({0xB4}, false);
    EXPECT_FALSE(misled.writeLedSequence(keyboard, states, kLampStepMs, kLampFirstStepMs, error, {}));
    expectWriteFailureText(error, keyboard);
    EXPECT_FALSE(misled.probeLedChannel(keyboard, error));

    EXPECT_EQ(other.outputReports(), 0u) << "lamp states reached the other keyboard";
    EXPECT_EQ(footSwitchDevice.outputReports(), footSwitchReportsBefore);
}

// The real sequence of events: the foot switch is unplugged and another keyboard gets its event number.
TEST_P(KernelRig, AWriteToAnUnpluggedFootSwitchNeverReachesTheKeyboardThatGotItsNumber) {
    RigFootSwitch& footSwitchDevice = plugIn(footSwitch("1234567"));
    const HidDeviceInfo keyboard = listedKeyboardOf("1234567");
    const std::vector<KernelNode> footSwitchNodes = nodesOfDevice(footSwitchDevice.phys());
    unplugAndWait(footSwitchDevice);
    RigFootSwitch& other = plugIn(otherKeyboard(), DeviceKind::Uhid);
    const std::vector<KernelNode> otherNodes = nodesOfDevice(other.phys());
    std::set<std::string> footSwitchPaths;
    for (const KernelNode& node : footSwitchNodes) {
        footSwitchPaths.insert(node.path);
    }
    const bool tookOver = std::any_of(otherNodes.begin(), otherNodes.end(),
                                      [&](const KernelNode& node) { return footSwitchPaths.count(node.path) > 0; });
    ASSERT_TRUE(tookOver) << "the kernel handed out other node numbers; the case needs the freed ones";

    std::string error;
    EXPECT_FALSE(backend.writeLedSequence(keyboard, encodeClockedLedSequence({0xB4}, false), kLampStepMs, kLampFirstStepMs,
                                          error, {}));
    EXPECT_FALSE(backend.probeLedChannel(keyboard, error));
    EXPECT_EQ(other.outputReports(), 0u) << "lamp states reached the other keyboard";
}

// --- Hot-plug ---

TEST_P(KernelRig, ADevicePluggedInWhileListeningIsHeardAfterTheNextRefresh) {
    RigFootSwitch& first = plugIn(footSwitch("1234567"));
    ReportRecorder recorder;
    std::string error;
    ASSERT_TRUE(backend.startListening({listedKeyboardOf("1234567")}, recorder.callback(), error)) << error;

    RigFootSwitch& second = plugIn(footSwitch("7654321"));
    // The window's refresh: list again, listen to the new list.
    std::vector<HidDeviceInfo> keyboards;
    for (const HidDeviceInfo& info : backend.listDevices()) {
        if (isKeyboard(info)) {
            keyboards.push_back(info);
        }
    }
    ASSERT_EQ(keyboards.size(), 2u);
    ASSERT_TRUE(backend.startListening(keyboards, recorder.callback(), error)) << error;

    second.pressPedal();
    second.releasePedal();
    std::vector<ReceivedReport> keys = recorder.waitForKeyPresses(1, kReportArrives);
    ASSERT_EQ(keys.size(), 1u) << "the new device was not listened to";
    EXPECT_EQ(keys[0].path, listedKeyboardOf("7654321").path);
    // The factory assignment types B.
    EXPECT_EQ(keys[0].report[2], kFactoryPressKey);

    first.pressPedal();
    first.releasePedal();
    keys = recorder.waitForKeyPresses(2, kReportArrives);
    ASSERT_EQ(keys.size(), 2u) << "the first device is no longer listened to";
    EXPECT_EQ(keys[1].path, listedKeyboardOf("1234567").path);
}

// udev makes a new device's nodes, and grants access to them, a moment after the device appears in sysfs. A
// device listed in that gap must not spoil listening to the others, and is heard once its node is there.
TEST_P(KernelRig, ADeviceListedBeforeItsNodeExistsIsHeardOnceTheNodeAppears) {
    RigFootSwitch& first = plugIn(footSwitch("1234567"));
    RigFootSwitch& late = plugIn(footSwitch("7654321"));
    const std::vector<KernelNode> lateNodes = nodesOfDevice(late.phys());
    PrivateDev dev("/tmp/late-node-dev");
    dev.mirror(lateNodes);
    LinuxHidBackend backendWithLateNodes("/sys", dev.root());
    std::vector<HidDeviceInfo> keyboards;
    for (const HidDeviceInfo& info : backendWithLateNodes.listDevices()) {
        if (isKeyboard(info)) {
            keyboards.push_back(info);
        }
    }
    ASSERT_EQ(keyboards.size(), 2u) << "a device is listed from sysfs, before its nodes exist";
    ReportRecorder recorder;
    std::string error;
    ASSERT_TRUE(backendWithLateNodes.startListening(keyboards, recorder.callback(), error)) << error;

    first.pressPedal();
    first.releasePedal();
    ASSERT_EQ(recorder.waitForKeyPresses(1, kReportArrives).size(), 1u) << "the device with a node is not heard";

    for (const KernelNode& node : lateNodes) {
        dev.place(node.path, node.number);
    }
    // The backend picks the node up on a later try of its own; the pedal is pressed until it is heard.
    const std::string latePath = listedKeyboardOf("7654321").path;
    const bool heard = eventually(
        [&] {
            late.pressPedal();
            late.releasePedal();
            const auto keys = recorder.waitForKeyPresses(2, milliseconds(500));
            return std::any_of(keys.begin(), keys.end(),
                               [&](const ReceivedReport& key) { return key.path == latePath; });
        },
        kReportArrives);
    EXPECT_TRUE(heard) << "the device whose node came late is never heard";
    backendWithLateNodes.stopListening();
}

// --- Idle cost ---

TEST_P(KernelRig, ListeningToAnIdleDeviceCostsAlmostNoProcessorTime) {
    RigFootSwitch& device = plugIn(footSwitch("1234567"));
    ReportRecorder recorder;
    std::string error;
    ASSERT_TRUE(backend.startListening({listedKeyboardOf("1234567")}, recorder.callback(), error)) << error;
    // The backend wakes, rightly, when udev announces an input device. Idle begins once udev is done.
    waitForUdev();
    std::this_thread::sleep_for(milliseconds(500));

    constexpr milliseconds kWindow{10'000};
    // What is left is the backend's: the test's own thread (which reads the figures and sleeps) and the device's
    // thread are the rig's.
    const std::vector<pid_t> rigThreads = {static_cast<pid_t>(::syscall(SYS_gettid)), device.threadId()};
    const milliseconds cpuBefore = processCpuTime(rigThreads);
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kWindow);
    const milliseconds cpu = processCpuTime(rigThreads) - cpuBefore;
    const auto wall = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - wallBefore);
    const double percent = 100.0 * static_cast<double>(cpu.count()) / static_cast<double>(wall.count());
    std::printf("idle listening: %lld ms of processor time in %lld ms, %.2f %% of one core\n",
                static_cast<long long>(cpu.count()), static_cast<long long>(wall.count()), percent);
    EXPECT_LE(percent, 0.5);

    // The figure counts only if the backend was listening all along.
    device.pressPedal();
    device.releasePedal();
    EXPECT_EQ(recorder.waitForKeyPresses(1, kReportArrives).size(), 1u) << "the backend was not listening";
}

} // namespace
} // namespace zelvo
