// A write and its acknowledgement in the order a run makes them: listening first, then exclusive access, then the
// lamp sequence, then the wait for the letter. Against the real kernel, whose input core sends a desktop's lamp
// changes to every keyboard, the foot switch included.
#include "device_identity.h"
#include "hid_backend_linux.h"
#include "kernel_rig_support.h"
#include "uhid_foot_switch.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zelvo {
namespace {

using std::chrono::milliseconds;

// Waits that end as soon as the awaited thing happens; long, because QEMU without KVM on a busy machine is slow.
constexpr milliseconds kPatience{10'000};
constexpr std::int32_t kStepMs = 50;
constexpr std::int32_t kFirstStepMs = 120;

struct Outcome {
    bool written = false;
    std::optional<std::uint8_t> letter;  // usage of the first key the device typed back
    std::string error;
};

class ExclusiveAccessRig : public testing::Test {
protected:
    void TearDown() override { backend.stopListening(); }

    // A foot switch that answers the moment the end symbol arrives.
    UhidFootSwitch& plugIn() {
        UhidIdentity identity;
        identity.serial = "1234567";
        std::string error;
        device_ = UhidFootSwitch::plugIn(identity, error);
        if (!device_) {
            throw std::runtime_error(error);
        }
        device_->withModel([&](EmulatedFootSwitch& model) { model.faults().answerDelay = Millis(0); });
        const bool listed = eventually(
            [&] {
                for (const HidDeviceInfo& info : backend.listDevices()) {
                    if (info.serialNumber == identity.serial && info.usagePage == kUsagePageGenericDesktop &&
                        info.usage == kUsageKeyboard) {
                        keyboard = info;
                        return nodesOfDevice(device_->phys()).size() >= 2;
                    }
                }
                return false;
            },
            kPatience);
        EXPECT_TRUE(listed) << "the backend does not list the foot switch's keyboard";
        return *device_;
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
        outcome.written = backend.writeLedSequence(keyboard, states, kStepMs, kFirstStepMs, outcome.error, progress);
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

    LinuxHidBackend backend;
    HidDeviceInfo keyboard;
    ReportRecorder recorder;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> states;
    std::uint8_t expectedLetter = 0;

private:
    std::unique_ptr<UhidFootSwitch> device_;
};

// The desktop turns Num Lock on (another keyboard's key) while state 40 shows: its report reaches the foot switch
// between states 40 and 41. Without the grab the device reads a Num-only report as a clock step with data 01,
// stores Shift+A with 0x40 added to its modifiers, and answers with the expected letter all the same.
TEST_F(ExclusiveAccessRig, ALampChangeFromTheDesktopDuringAWriteNeverLeavesAWrongAssignmentVerified) {
    UhidFootSwitch& device = plugIn();
    prepare(0x0204);
    bool injected = false;
    const auto desktopAtState41 = [&](std::uint64_t done, std::uint64_t) {
        if (done == 42) {
            injected = setLampsThroughInputCore(device.phys(), {LED_NUML});
        }
    };

    const Outcome outcome = writeAndVerify(true, desktopAtState41);

    ASSERT_TRUE(injected) << "the desktop's lamp change could not be written to the event node";
    ASSERT_TRUE(outcome.written) << outcome.error;
    device.waitFor([](const EmulatedFootSwitch& model) { return !model.lastReceivedBytes().empty(); }, kPatience);
    const bool storedExactly = device.lastReceivedBytes() == payload && device.assignment().press == 0x0204;
    EXPECT_TRUE(storedExactly || !verified(outcome)) << "verified, but the device holds 0x" << std::hex
                                                     << device.assignment().press;
    EXPECT_TRUE(storedExactly) << "the desktop's change reached the device";
    EXPECT_TRUE(verified(outcome)) << "letter " << (outcome.letter ? int(*outcome.letter) : -1);
}

// What the grab does in the input core: a lamp change written by another handle is dropped, not kept for later,
// and once the grab ends the next one goes through as usual.
TEST_F(ExclusiveAccessRig, WhileGrabbedTheInputCoreDropsLampChangesFromOtherHandles) {
    UhidFootSwitch& device = plugIn();
    std::string error;
    ASSERT_TRUE(backend.startListening({keyboard}, recorder.callback(), error)) << error;
    ASSERT_TRUE(backend.takeExclusiveAccess(error)) << error;
    const std::size_t reportsBefore = device.outputReports();

    ASSERT_TRUE(setLampsThroughInputCore(device.phys(), {LED_CAPSL}));
    backend.stopListening();
    ASSERT_TRUE(setLampsThroughInputCore(device.phys(), {LED_NUML}));

    ASSERT_TRUE(eventually([&] { return device.outputReports() > reportsBefore; }, kPatience));
    const std::vector<ShownLamps> reports = device.lampReports();
    // Had Caps Lock been taken, the input core would hold it and the report would carry Num and Caps.
    EXPECT_EQ(reports.back().lamps & 0x07, 0x01);
    EXPECT_EQ(device.outputReports(), reportsBefore + 1) << "the change made while grabbed reached the device";
}

// The letter typed the moment the end symbol arrives, and a front end that takes 70 ms for each step and again
// before it waits: listening began before the write, so the letter is already in.
TEST_F(ExclusiveAccessRig, AnAnswerTypedAtOnceAfterTheEndSymbolIsNotLost) {
    UhidFootSwitch& device = plugIn();
    prepare(0x013A);
    const auto slowStep = [](std::uint64_t, std::uint64_t) { std::this_thread::sleep_for(milliseconds(70)); };
    const auto slowRowUpdate = [] { std::this_thread::sleep_for(milliseconds(70)); };

    const Outcome outcome = writeAndVerify(true, slowStep, slowRowUpdate);

    ASSERT_TRUE(outcome.written) << outcome.error;
    EXPECT_EQ(device.acceptedPayloads(), 1);
    EXPECT_TRUE(verified(outcome)) << "letter " << (outcome.letter ? int(*outcome.letter) : -1);
}

// A front end stalls 160 ms before state 5: as the device sees them, every state stays at least its pause. The
// device stamps a report when its thread reads it, a few milliseconds after the write at most; the margin allows
// for that and is far from the holds of 0 ms that a schedule counted from the first state gives here.
TEST_F(ExclusiveAccessRig, AStalledStepDelaysTheRestAndShortensNoHoldAtTheDevice) {
    UhidFootSwitch& device = plugIn();
    prepare(0x0204);
    constexpr milliseconds kStampMargin{15};
    const auto stallBeforeState5 = [](std::uint64_t done, std::uint64_t) {
        if (done == 6) {
            std::this_thread::sleep_for(milliseconds(160));
        }
    };
    const std::size_t reportsBefore = device.lampReports().size();

    const Outcome outcome = writeAndVerify(true, stallBeforeState5);

    ASSERT_TRUE(outcome.written) << outcome.error;
    ASSERT_TRUE(eventually([&] { return device.lampReports().size() >= reportsBefore + states.size(); }, kPatience));
    const std::vector<ShownLamps> all = device.lampReports();
    const std::vector<ShownLamps> shown(all.begin() + static_cast<std::ptrdiff_t>(reportsBefore), all.end());
    ASSERT_EQ(shown.size(), states.size());
    long long shortest = 1'000'000;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        EXPECT_EQ(shown[i].lamps & 0x07, states[i]) << "state " << i;
        const long long hold = (shown[i + 1].at - shown[i].at).count();
        const long long pause = i == 0 ? kFirstStepMs : kStepMs;
        EXPECT_GE(hold, pause - kStampMargin.count()) << "state " << i << " held " << hold << " ms";
        shortest = std::min(shortest, hold - pause);
    }
    std::printf("holds at the device after a 160 ms stall: the shortest %+lld ms against its pause\n", shortest);
    EXPECT_GE((shown[5].at - shown[4].at).count(), 160 - kStampMargin.count()) << "the stall was not in a hold";
    EXPECT_TRUE(verified(outcome));
}

} // namespace
} // namespace zelvo
