// A write and its acknowledgement in the order a run makes them: listening first, then exclusive access, then the
// lamp sequence, then the wait for the letter. Against the real kernel, whose input core sends a desktop's lamp
// changes to every keyboard, the foot switch included.
#include "device_identity.h"
#include "hid_backend_linux.h"
#include "kernel_rig.h"
#include "kernel_rig_support.h"
#include "late_handing_hid_backend.h"
#include "programming_run_rules.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo {
namespace {

using std::chrono::milliseconds;

// Waits that end as soon as the awaited thing happens; long, because QEMU without KVM on a busy machine is slow.
constexpr milliseconds kPatience{10'000};

// The name of the input device ("input5") behind the foot switch's event node; its lamps are LED class devices.
std::string inputDeviceOf(const std::string& phys) {
    const std::string node = eventNodeOf(phys);
    char target[256] = {};
    const ssize_t length = ::readlink(("/sys/class/input/" + node.substr(node.rfind('/') + 1) + "/device").c_str(),
                                      target, sizeof target - 1);
    const std::string link(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    return link.substr(link.rfind('/') + 1);
}

bool turnLampsOffThroughInputCore(const std::string& phys, const std::vector<std::uint16_t>& lamps) {
    for (const KernelNode& node : nodesOfDevice(phys)) {
        if (node.path.find("/input/event") == std::string::npos) {
            continue;
        }
        const int fd = ::open(node.path.c_str(), O_WRONLY | O_CLOEXEC);
        std::vector<input_event> events;
        for (const std::uint16_t lamp : lamps) {
            input_event off{};
            off.type = EV_LED;
            off.code = lamp;
            events.push_back(off);
        }
        events.push_back(input_event{});  // EV_SYN, SYN_REPORT
        const auto size = static_cast<ssize_t>(events.size() * sizeof(input_event));
        const bool written = fd >= 0 && ::write(fd, events.data(), static_cast<std::size_t>(size)) == size;
        if (fd >= 0) {
            ::close(fd);
        }
        return written;
    }
    return false;
}

struct Outcome {
    bool written = false;
    std::optional<std::uint8_t> letter;  // usage of the first key the device typed back
    std::string error;
};

class ExclusiveAccessRigBase : public KernelRigBase {
protected:
    // A foot switch running `firmware` that answers the moment it has taken the end symbol. Its timing matters,
    // so the case begins once udev is done with the new device.
    RigFootSwitch& plugInFootSwitch(EmulatedFirmware firmware = heldStartFirmware()) {
        FootSwitchIdentity identity;
        identity.serial = "1234567";
        RigFootSwitch& device = plugIn(identity);
        firmware.answerDelay = Millis(0);
        device.withModel([&](EmulatedFootSwitch& model) { model.firmware() = firmware; });
        const bool listed = eventually(
            [&] {
                for (const HidDeviceInfo& info : backend.listDevices()) {
                    if (info.serialNumber == identity.serial && info.usagePage == kUsagePageGenericDesktop &&
                        info.usage == kUsageKeyboard) {
                        keyboard = info;
                        return nodesOfDevice(device.phys()).size() >= 2;
                    }
                }
                return false;
            },
            kPatience);
        EXPECT_TRUE(listed) << "the backend does not list the foot switch's keyboard";
        waitForUdev();
        return device;
    }

    // The payload a run writes for `press`, and the letter that confirms it.
    void prepare(Keycode press) {
        std::vector<Keycode> keys;
        mergePressReleaseKeys({press}, {0}, 1, keys);
        payload = buildZelvo48Payload(static_cast<std::uint32_t>(dllSerialNumber(keyboard.serialNumber)),
                                      kZelvo48TypeByte, 0, keys);
        states = encodeClockedLedSequence(payload, false);
        expectedLetter = static_cast<std::uint8_t>(checksumByte(payload) - 0x5D);
    }

    // Listening, exclusive access, the write, then `afterWrite` (a front end's slow step) and the wait.
    Outcome writeAndVerify(bool exclusive, const LedProgressCallback& progress,
                           const std::function<void()>& afterWrite = {}) {
        Outcome outcome;
        recorder.clear();
        if (!backend.startListening({keyboard}, recorder.callback(), outcome.error)) {
            return outcome;
        }
        if (exclusive && !backend.takeExclusiveAccess(outcome.error)) {
            backend.stopListening();
            return outcome;
        }
        outcome.written = backend.writeLedSequence(keyboard, states, kLampStepMs, kLampFirstStepMs, outcome.error, progress);
        if (afterWrite) {
            afterWrite();
        }
        if (outcome.written) {
            const std::vector<ReceivedReport> keys = recorder.waitForKeyPresses(1, kPatience);
            if (!keys.empty()) {
                outcome.letter = keys[0].report[2];
            }
        }
        backend.stopListening();
        return outcome;
    }

    bool verified(const Outcome& outcome) const { return outcome.written && outcome.letter == expectedLetter; }

    HidDeviceInfo keyboard;
    ReportRecorder recorder;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> states;
    std::uint8_t expectedLetter = 0;
};

class ExclusiveAccessRig : public ExclusiveAccessRigBase, public testing::WithParamInterface<DeviceKind> {
protected:
    DeviceKind kind() const override { return GetParam(); }
};

// The desktop turns Num Lock on (another keyboard's key) around state 41, writing the change to the foot
// switch's event node as libinput does; its report reaches the device among the states. Unnoticed, the device
// reads the Num-only report as a clock step with data 01, stores Shift+A with 0x40 added to its modifiers, and
// answers with the expected letter all the same. Noticed, the write still plays to its end symbol, so that a
// device reading until its frame is whole does not take the retry as the rest of this one, and then fails.
TEST_P(ExclusiveAccessRig, ALampChangeFromTheDesktopDuringAWriteNeverLeavesAWrongAssignmentVerified) {
    RigFootSwitch& device = plugInFootSwitch();
    prepare(0x0204);
    bool injected = false;
    const std::size_t reportsBefore = device.lampReports().size();
    const auto desktopAtState41 = [&](std::uint64_t done, std::uint64_t) {
        if (done >= 42 && !injected) {
            injected = setLampsThroughInputCore(device.phys(), {LED_NUML});
        }
    };

    const Outcome outcome = writeAndVerify(true, desktopAtState41);

    ASSERT_TRUE(injected) << "the desktop's lamp change could not be written to the event node";
    // The device stores a payload only at the end symbol; give a late one the time to arrive.
    device.waitFor([](const EmulatedFootSwitch& model) { return model.acceptedPayloads() > 0; }, milliseconds(1500));
    const Keycode stored = device.assignment().press;
    EXPECT_TRUE(stored == 0x0204 || !verified(outcome)) << "verified, but the device holds 0x" << std::hex << stored;
    EXPECT_FALSE(outcome.written) << "a spoiled write counted as written";
    EXPECT_EQ(outcome.error, lampsChangedError(keyboard.path));
    EXPECT_GE(device.lampReports().size(), reportsBefore + states.size() + 1)
        << "every state of the sequence, and the desktop's report among them, reached the device";
}

// Where the grab helps and where it cannot: the input core drops lamp changes that other input handlers inject
// (the LED class here; the console's keyboard handler likewise), but a change written to the grabbed event node
// itself goes through the grabbed handle and reaches the device.
TEST_P(ExclusiveAccessRig, TheGrabDropsOtherHandlersLampChangesButNotThoseWrittenToItsOwnNode) {
    RigFootSwitch& device = plugInFootSwitch();
    const std::string ledClass = "/sys/class/leds/" + inputDeviceOf(device.phys()) + "::capslock/brightness";
    const struct {
        const char* what;
        std::function<bool()> setCapsLock;
        bool reachesTheDevice;
    } cases[] = {
        {"through the LED class", [&] { return writeFile(ledClass, "1"); }, false},
        {"through the event node", [&] { return setLampsThroughInputCore(device.phys(), {LED_CAPSL}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        ASSERT_TRUE(backend.startListening({keyboard}, recorder.callback(), error)) << error;
        ASSERT_TRUE(backend.takeExclusiveAccess(error)) << error;
        const std::size_t reportsBefore = device.outputReports();

        ASSERT_TRUE(c.setCapsLock());
        backend.stopListening();
        // Num Lock after the grab: its report carries Caps Lock too exactly when the input core took that change.
        ASSERT_TRUE(setLampsThroughInputCore(device.phys(), {LED_NUML}));
        const std::size_t expectedReports = reportsBefore + (c.reachesTheDevice ? 2 : 1);
        ASSERT_TRUE(eventually([&] { return device.outputReports() >= expectedReports; }, kPatience));
        EXPECT_EQ(device.lampReports().back().lamps & 0x07, c.reachesTheDevice ? 0x03 : 0x01);
        EXPECT_EQ(device.outputReports(), expectedReports);

        // Back to all lamps off for the next case, as seen by the input core, the LED class and the device.
        ASSERT_TRUE(writeFile(ledClass, "0"));
        ASSERT_TRUE(turnLampsOffThroughInputCore(device.phys(), {LED_NUML, LED_CAPSL}));
        ASSERT_TRUE(eventually([&] { return (device.lampReports().back().lamps & 0x07) == 0; }, kPatience));
    }
}

// The letter typed the moment the end symbol arrives, and a front end that takes 70 ms for each step and again
// before it waits: listening began before the write, so the letter is already in. It reaches the grabbing
// handle alone; the desktop, reading the same event node, never sees it.
TEST_P(ExclusiveAccessRig, AnAnswerTypedAtOnceAfterTheEndSymbolIsNotLostAndReachesNobodyElse) {
    RigFootSwitch& device = plugInFootSwitch();
    prepare(0x013A);
    const auto slowStep = [](std::uint64_t, std::uint64_t) { std::this_thread::sleep_for(milliseconds(70)); };
    const auto slowRowUpdate = [] { std::this_thread::sleep_for(milliseconds(70)); };
    const int desktop = ::open(eventNodeOf(device.phys()).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(desktop, 0) << "the desktop's reader could not open the event node";

    const Outcome outcome = writeAndVerify(true, slowStep, slowRowUpdate);

    ASSERT_TRUE(outcome.written) << outcome.error;
    EXPECT_EQ(device.acceptedPayloads(), 1);
    EXPECT_TRUE(verified(outcome)) << "letter " << (outcome.letter ? int(*outcome.letter) : -1);
    const KeyEventsRead desktopKeys = keyEventsReadFrom(desktop);
    EXPECT_EQ(desktopKeys.presses, 0u) << "the letter reached the desktop's reader";
    EXPECT_EQ(desktopKeys.releases, 0u) << "the letter's release reached the desktop's reader";
    ::close(desktop);
}

// A front end stalls 160 ms in its progress call around state 5: the lamps play on meanwhile, and as the device
// sees them every state stays at least its pause. The device reads each report before the writer runs on (see
// RigFootSwitch), so the only slack is its stamps being whole milliseconds.
TEST_P(ExclusiveAccessRig, AStalledProgressCallHoldsNoStateLongerAndShortensNoHoldAtTheDevice) {
    RigFootSwitch& device = plugInFootSwitch();
    prepare(0x0204);
    constexpr milliseconds kStampMargin{1};
    bool stalled = false;
    const auto stallAroundState5 = [&stalled](std::uint64_t done, std::uint64_t) {
        if (done >= 6 && !stalled) {
            stalled = true;
            std::this_thread::sleep_for(milliseconds(160));
        }
    };
    const std::size_t reportsBefore = device.lampReports().size();

    const Outcome outcome = writeAndVerify(true, stallAroundState5);

    ASSERT_TRUE(outcome.written) << outcome.error;
    ASSERT_TRUE(eventually([&] { return device.lampReports().size() >= reportsBefore + states.size(); }, kPatience));
    const std::vector<ShownLamps> all = device.lampReports();
    const std::vector<ShownLamps> shown(all.begin() + static_cast<std::ptrdiff_t>(reportsBefore), all.end());
    ASSERT_EQ(shown.size(), states.size());
    long long shortest = 1'000'000;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        EXPECT_EQ(shown[i].lamps & 0x07, states[i]) << "state " << i;
        const long long hold = (shown[i + 1].at - shown[i].at).count();
        const long long pause = i == 0 ? kLampFirstStepMs : kLampStepMs;
        EXPECT_GE(hold, pause - kStampMargin.count()) << "state " << i << " held " << hold << " ms";
        shortest = std::min(shortest, hold - pause);
    }
    long long longest = 0;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        const long long beyondPause = (shown[i + 1].at - shown[i].at).count() - (i == 0 ? kLampFirstStepMs : kLampStepMs);
        longest = std::max(longest, beyondPause);
    }
    std::printf("holds at the device with a 160 ms stall in progress: %+lld to %+lld ms against their pause\n",
                shortest, longest);
    EXPECT_TRUE(stalled);
    EXPECT_LT(longest, 160) << "the progress call's stall held a lamp state";
    EXPECT_TRUE(verified(outcome));
}

// The input core holds Num Lock for the foot switch (the desktop set it), a sequence leaves all lamps off on the
// device, and hidraw writes never tell the input core. A probe that sent the input core's lamps would light Num
// Lock on the device; it has to send what the device shows.
TEST_P(ExclusiveAccessRig, AProbeAfterASequenceLeavesTheDevicesLampsAsTheSequenceLeftThem) {
    RigFootSwitch& device = plugInFootSwitch();
    // A gadget also got the lamp report usbhid sends when it takes the device on.
    const std::size_t start = device.outputReports();
    ASSERT_TRUE(setLampsThroughInputCore(device.phys(), {LED_NUML}));
    ASSERT_TRUE(eventually([&] { return device.outputReports() >= start + 1; }, kPatience));
    std::string error;
    const std::vector<std::uint8_t> sequence = encodeClockedLedSequence({0xB4}, false);
    ASSERT_TRUE(backend.writeLedSequence(keyboard, sequence, kLampStepMs, kLampFirstStepMs, error, {})) << error;
    const std::size_t reportsAfterSequence = start + 1 + sequence.size();
    ASSERT_TRUE(eventually([&] { return device.outputReports() >= reportsAfterSequence; }, kPatience));

    EXPECT_TRUE(backend.probeLedChannel(keyboard, error)) << error;

    ASSERT_TRUE(eventually([&] { return device.outputReports() > reportsAfterSequence; }, kPatience))
        << "the probe sent nothing the device could see";
    EXPECT_EQ(device.lampReports().back().lamps & 0x07, 0x00) << "the probe changed the device's lamps";
}

INSTANTIATE_TEST_SUITE_P(BothKinds, ExclusiveAccessRig, kDeviceKinds,
                         [](const testing::TestParamInfo<DeviceKind>& info) { return nameOf(info.param); });

// `duringWrite` sees each attempt's progress.
class RealTimeFrontEnd : public SteadyClockFrontEnd {
public:
    void writeStarted(std::size_t, std::uint64_t) override { ++attempts; }
    void writeProgress(std::size_t, std::uint64_t done, std::uint64_t total) override {
        if (duringWrite) {
            duringWrite(attempts, done, total);
        }
    }

    std::function<void(int attempt, std::uint64_t done, std::uint64_t total)> duringWrite;
    int attempts = 0;
};

// The run over firmwares that read each lamp report the moment it arrives: one that, once a reception began,
// takes every clock step until its frame is full, and one that gives a reception up after a gap. Neither can
// tell a new start from a data symbol with all lamps on, so a write left unfinished would be spliced with the
// next one.
class ExclusiveAccessRunRig : public ExclusiveAccessRigBase,
                              public testing::WithParamInterface<std::tuple<DeviceKind, std::string>> {
protected:
    DeviceKind kind() const override { return std::get<0>(GetParam()); }

    RigFootSwitch& plugInFootSwitchWithItsFirmware() {
        const std::optional<EmulatedFirmware> firmware = firmwareNamed(std::get<1>(GetParam()));
        EXPECT_TRUE(firmware.has_value()) << std::get<1>(GetParam());
        return plugInFootSwitch(firmware.value_or(heldStartFirmware()));
    }

    ProgrammingRunResult program(const KeyAssignment& assignment) {
        return runProgramming(backend, {keyboard}, assignment, frontEnd);
    }

    const KeyAssignment kChosen{0x0204, 0, false};  // Shift + A
    RealTimeFrontEnd frontEnd;
};

// The desktop turns Num Lock on during attempt 1, written to the foot switch's event node as libinput does. The
// attempt plays on to its end symbol, so that the device sees one whole frame that fails its check (or, during
// the end symbol, a frame it may have taken already), and the retry is a frame of its own.
TEST_P(ExclusiveAccessRunRig, ADesktopLampChangeInTheFirstAttemptEndsVerifiedWithExactlyTheChosenAssignment) {
    const struct {
        const char* where;
        std::uint64_t atState;  // the desktop changes the lamps once this many states of attempt 1 have begun
        bool atTheEndSymbol;
        KeyAssignment chosen;  // each case its own, so that none is left over from the case before
    } cases[] = {
        {"early: in the serial digits, before state 37", 10, false, {0x0204, 0, false}},   // Shift + A
        {"in the middle of the payload", 90, false, {0x013A, 0, false}},                   // Ctrl + F1
        {"at the end symbol: in the hold before it", 0, true, {0x0005, 0, false}},         // B
    };
    RigFootSwitch& device = plugInFootSwitchWithItsFirmware();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        bool injected = false;
        frontEnd.attempts = 0;
        frontEnd.duringWrite = [&](int attempt, std::uint64_t done, std::uint64_t total) {
            const std::uint64_t at = c.atTheEndSymbol ? total : c.atState;
            if (attempt == 1 && done >= at && !injected) {
                injected = setLampsThroughInputCore(device.phys(), {LED_NUML});
            }
        };

        const ProgrammingRunResult result = program(c.chosen);

        ASSERT_TRUE(injected) << "the desktop's lamp change could not be written to the event node";
        ASSERT_EQ(result.devices.size(), 1u);
        EXPECT_EQ(result.devices[0].state, DeviceRunState::Verified) << result.devices[0].detail;
        EXPECT_EQ(frontEnd.attempts, 2) << "the spoiled attempt was not followed by exactly one retry";
        EXPECT_EQ(device.assignment(), c.chosen);
        // The next case starts from the lamps off, as the input core knows them.
        ASSERT_TRUE(turnLampsOffThroughInputCore(device.phys(), {LED_NUML}));
    }
}

// A clean run, answered 0 ms after the firmware took the end symbol's report: the letter is taken from the end
// symbol on, before the write has returned.
TEST_P(ExclusiveAccessRunRig, AnAnswerAtOnceAfterTheEndSymbolVerifiesAtTheFirstAttempt) {
    RigFootSwitch& device = plugInFootSwitchWithItsFirmware();

    const ProgrammingRunResult result = program(kChosen);

    ASSERT_EQ(result.devices.size(), 1u);
    EXPECT_EQ(result.devices[0].state, DeviceRunState::Verified) << result.devices[0].detail;
    EXPECT_EQ(frontEnd.attempts, 1);
    EXPECT_EQ(device.assignment(), kChosen);
}

// An earlier grab ends while the input core holds Num Lock for the foot switch: the console's keyboard handler
// re-applies its own lamp state, and the input core keeps that EV_LED until the device's next report. Left
// over from before the run, it is no change made during the run.
TEST_P(ExclusiveAccessRunRig, AStaleLampEventFromAnEarlierGrabSpoilsNothing) {
    RigFootSwitch& device = plugInFootSwitchWithItsFirmware();
    ASSERT_TRUE(setLampsThroughInputCore(device.phys(), {LED_NUML}));
    std::string error;
    ASSERT_TRUE(backend.startListening({keyboard}, recorder.callback(), error)) << error;
    ASSERT_TRUE(backend.takeExclusiveAccess(error)) << error;
    const std::size_t reportsBeforeRelease = device.outputReports();
    backend.stopListening();
    ASSERT_TRUE(eventually([&] { return device.outputReports() > reportsBeforeRelease; }, kPatience))
        << "the console re-applied no lamp state when the grab ended";

    const ProgrammingRunResult result = program(kChosen);

    ASSERT_EQ(result.devices.size(), 1u);
    EXPECT_EQ(result.devices[0].state, DeviceRunState::Verified) << result.devices[0].detail;
    EXPECT_EQ(frontEnd.attempts, 1) << "a lamp event from before the run spoiled attempt 1";
    EXPECT_EQ(device.assignment(), kChosen);
}

// The user presses the pedal in the middle of a write and lets go before its end: the device types its old key,
// which came before the end symbol and so is no answer.
TEST_P(ExclusiveAccessRunRig, APedalPressedDuringAWriteIsNotTakenAsTheAnswer) {
    RigFootSwitch& device = plugInFootSwitchWithItsFirmware();
    bool pressed = false;
    bool released = false;
    frontEnd.duringWrite = [&](int attempt, std::uint64_t done, std::uint64_t) {
        if (attempt == 1 && done >= 60 && !pressed) {
            pressed = true;
            device.pressPedal();
        } else if (attempt == 1 && done >= 80 && pressed && !released) {
            released = true;
            device.releasePedal();
        }
    };

    const ProgrammingRunResult result = program(kChosen);

    ASSERT_TRUE(pressed && released);
    ASSERT_EQ(result.devices.size(), 1u);
    EXPECT_EQ(result.devices[0].state, DeviceRunState::Verified) << result.devices[0].detail;
    EXPECT_EQ(frontEnd.attempts, 1) << "the pedal's key was taken as a wrong answer";
    EXPECT_EQ(device.assignment(), kChosen);
}

INSTANTIATE_TEST_SUITE_P(TwoFirmwares, ExclusiveAccessRunRig,
                         testing::Combine(kDeviceKinds, testing::Values("every-report", "every-report-timeout")),
                         [](const testing::TestParamInfo<std::tuple<DeviceKind, std::string>>& info) {
                             std::string name = nameOf(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A firmware that samples its lamps every 20 ms and never resynchronises, against the real kernel: the desktop's
// lamp report, written to the event node right after a state with the clock on, hides that state and the next
// from it, so it is two clock steps short when the spoiled write ends. The clock steps after the frame it
// rejects bring it back to idle, and the retry is a frame of its own.
using SamplingRunRig = ExclusiveAccessRunRig;

TEST_P(SamplingRunRig, ASamplerTwoStepsShortIsIdleAgainBeforeTheRetry) {
    RigFootSwitch& device = plugInFootSwitchWithItsFirmware();
    bool injected = false;
    // Progress for state 90 comes right after state 88, whose clock is on, was set.
    frontEnd.duringWrite = [&](int attempt, std::uint64_t done, std::uint64_t) {
        if (attempt == 1 && done >= 90 && !injected) {
            injected = setLampsThroughInputCore(device.phys(), {LED_NUML});
        }
    };
    const KeyAssignment chosen{0x013A, 0, false};  // Ctrl + F1

    const ProgrammingRunResult result = program(chosen);

    ASSERT_TRUE(injected) << "the desktop's lamp change could not be written to the event node";
    ASSERT_EQ(result.devices.size(), 1u);
    EXPECT_EQ(result.devices[0].state, DeviceRunState::Verified) << result.devices[0].detail;
    EXPECT_EQ(frontEnd.attempts, 2);
    EXPECT_EQ(device.assignment(), chosen);
    EXPECT_TRUE(turnLampsOffThroughInputCore(device.phys(), {LED_NUML}));
}

// The device types the right letter in the last hold, before the end symbol, and never answers: the reader
// thread stamps the key as it reads it, and a front end that hands it over only after the write does not make it
// an answer.
TEST_P(SamplingRunRig, AKeyReadBeforeTheEndSymbolIsNoAnswerHoweverLateItIsHandedOver) {
    RigFootSwitch& device = plugInFootSwitchWithItsFirmware();
    const KeyAssignment chosen{0x0204, 0, false};  // Shift + A
    prepare(chosen.press);
    device.withModel([&](EmulatedFootSwitch& model) {
        model.faults().unansweredPayloads = 2;
        // The start symbol is held 120 ms, then 171 states of 50 ms come before the last hold.
        model.faults().strayKeyDuringReception = StrayKey{Millis{120 + 171 * 50 + 20}, expectedLetter};
    });
    LateHandingHidBackend late(backend);
    late.handOverAfterWrites = true;

    const ProgrammingRunResult result = runProgramming(late, {keyboard}, chosen, frontEnd);

    ASSERT_EQ(result.devices.size(), 1u);
    EXPECT_GT(late.handedOverLate, 0) << "the letter came after the write, not in its last hold";
    EXPECT_EQ(result.devices[0].state, DeviceRunState::NotConfirmed);
    EXPECT_EQ(result.devices[0].detail, "no-ack");
}

INSTANTIATE_TEST_SUITE_P(SlowSampler, SamplingRunRig,
                         testing::Combine(kDeviceKinds, testing::Values("sampled-slow-never-resync")),
                         [](const testing::TestParamInfo<std::tuple<DeviceKind, std::string>>& info) {
                             std::string name = nameOf(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace zelvo
