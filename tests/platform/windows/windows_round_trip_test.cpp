#include "fake_windows.h"
#include "hid_backend_windows.h"
#include "windows_keyboard_led.h"
#include "windows_raw_input.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zelvo {
namespace {

// The keyboard collection of `footSwitch`, whose lamps it reads.
void addFootSwitchLamps(fake::FakeWindows& world, EmulatedFootSwitch& footSwitch, const std::wstring& path) {
    fake::LampDevice lamps;
    lamps.path = path;
    lamps.footSwitch = &footSwitch;
    world.lampDevices.push_back(lamps);
}

// Programming as the window does it, against the device's side of the protocol: the sequence goes out
// through the lamp channel, the acknowledgement letter and later the pedal come back through raw input.
TEST(WindowsRoundTripTest, AcknowledgementAndPedalComeBackAsReports) {
    fake::FakeWindows world;
    EmulatedFootSwitch footSwitch("1234567");
    addFootSwitchLamps(world, footSwitch, fake::kFootSwitchWidePath);
    HANDLE keyboard = world.addKeyboard(fake::kFootSwitchRawName);

    HidDeviceInfo device;
    device.path = fake::kFootSwitchPath;
    std::vector<KeyReport> reports;
    RawInputListener listener(world.calls());
    std::string error;
    ASSERT_TRUE(listener.start({device}, [&](const HidDeviceInfo&, const KeyReport& r) { reports.push_back(r); },
                               error));

    const Keycode shiftA = makeKeycode(static_cast<std::uint8_t>(ModifierBit::Shift), 0x04);
    std::vector<Keycode> keys;
    mergePressReleaseKeys({shiftA}, {0}, 1, keys);
    const auto payload = buildZelvo48Payload(1234567, kZelvo48TypeByte, 0, keys);
    ASSERT_TRUE(writeWindowsKeyboardLedSequence(WindowsFootSwitch{fake::kFootSwitchWidePath, 0x41},
                                                encodeClockedLedSequence(payload, false), 50, 120, nullptr,
                                                world.calls()));
    world.type(keyboard, footSwitch.takeTypedReports(world.now + Millis(2500)));
    fake::dispatchPendingMessages();

    // The letter key A..P whose usage is 0x04 plus the low four bits of the complemented byte sum.
    const std::uint8_t acknowledgement = static_cast<std::uint8_t>(0x04 + (checksumByte(payload) - 'a'));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (KeyReport{0, 0, acknowledgement, 0, 0, 0, 0, 0}));

    reports.clear();
    footSwitch.pressPedal(world.now + Millis(3000));
    footSwitch.releasePedal(world.now + Millis(3100));
    world.type(keyboard, footSwitch.takeTypedReports(world.now + Millis(4000)));
    fake::dispatchPendingMessages();
    EXPECT_EQ(reports, (std::vector<KeyReport>{{0x02, 0, 0x04, 0, 0, 0, 0, 0}}));
}

// The device abandons a reception that sees no clock step for a second. A window busy for longer inside one
// progress call (a title bar held with the mouse) must not cost the device its payload: the progress call
// blocks until the lamps have gone on for longer than the device waits, on the device's (fake) clock.
TEST(WindowsRoundTripTest, ThePayloadArrivesWhileTheCallerIsBusyLongerThanTheDeviceWaits) {
    fake::FakeWindows world;
    EmulatedFootSwitch footSwitch("1234567");
    addFootSwitchLamps(world, footSwitch, fake::kFootSwitchWidePath);
    const auto backend = createWindowsHidBackend(world.calls());

    HidDeviceInfo device;
    device.path = fake::kFootSwitchPath;
    device.productId = 0x41;
    std::vector<Keycode> keys;
    mergePressReleaseKeys({0x0005}, {0}, 1, keys);
    const auto payload = buildZelvo48Payload(1234567, kZelvo48TypeByte, 0, keys);
    constexpr std::int32_t kStepMs = 50;
    constexpr std::size_t kBusyFrom = 20;
    // States set while the caller is busy: more than the device's timeout and half a second more.
    const std::size_t busyFor = static_cast<std::size_t>((kReceiveTimeout + Millis(500)) / Millis(kStepMs)) + 1;
    bool busy = false;
    bool lampsWentOn = false;
    std::string error;
    ASSERT_TRUE(backend->writeLedSequence(device, encodeClockedLedSequence(payload, false), kStepMs, 120, error,
                                          [&](std::uint64_t done, std::uint64_t) {
                                              if (!busy && done >= kBusyFrom) {
                                                  busy = true;
                                                  lampsWentOn = world.waitForSets(kBusyFrom + busyFor,
                                                                                  std::chrono::seconds(60));
                                              }
                                          }))
        << error;
    ASSERT_TRUE(busy);
    EXPECT_TRUE(lampsWentOn) << "the lamps stood still while the caller was busy";
    footSwitch.catchUpTo(world.clock() + Millis(200));
    EXPECT_EQ(footSwitch.acceptedPayloads(), 1);
    EXPECT_EQ(footSwitch.lastReceivedBytes(), payload);
}

// Two devices written at once, as a run writes them: each on a thread of its own, neither waiting for the other
// (each is held in the middle of its sequence until the other has gone on past it), each holding its own pauses,
// and each taking its own payload. The process's exemption from power throttling, which keeps the finer timer
// ticks in force, is one setting of the whole process: the device that ends first must not take it from the one
// still playing.
TEST(WindowsRoundTripTest, TwoDevicesWrittenAtOnceGoOnSideBySideAndEachTakesItsPayload) {
    const std::array<std::int64_t, 2> serials{1234567, 7654321};
    const std::array<std::string, 2> paths{"\\\\?\\hid#pedal-a", "\\\\?\\hid#pedal-b"};
    fake::FakeWindows world;
    std::vector<std::unique_ptr<EmulatedFootSwitch>> footSwitches;
    std::vector<std::vector<std::uint8_t>> payloads;
    std::vector<LampWrite> writes;
    for (std::size_t i = 0; i < serials.size(); ++i) {
        footSwitches.push_back(std::make_unique<EmulatedFootSwitch>(std::to_string(serials[i])));
        addFootSwitchLamps(world, *footSwitches[i], std::wstring(paths[i].begin(), paths[i].end()));
        std::vector<Keycode> keys;
        mergePressReleaseKeys({static_cast<Keycode>(0x04 + i)}, {0}, 1, keys);
        payloads.push_back(buildZelvo48Payload(serials[i], kZelvo48TypeByte, 0, keys));
        LampWrite write;
        write.device.path = paths[i];
        write.device.productId = 0x41;
        write.states = encodeClockedLedSequence(payloads[i], false);
        writes.push_back(write);
    }
    const std::size_t lastOfB = writes[1].states.size() - 1;
    constexpr auto kPatience = std::chrono::seconds(60);
    std::array<std::set<DWORD>, 2> settingThreads;
    bool bWentOnWhileAWasHeld = false;
    bool aWentOnWhileBWasHeld = false;
    bool aEndedWhileBWasHeld = false;
    world.lampDevices[0].completion = [&](int setIndex) {
        if (setIndex >= 0) {
            settingThreads[0].insert(GetCurrentThreadId());
        }
        if (setIndex == 10) {
            bWentOnWhileAWasHeld = world.waitForSetsOn(1, 40, kPatience);
        }
        return fake::Completion::AtOnce;
    };
    world.lampDevices[1].completion = [&](int setIndex) {
        if (setIndex >= 0) {
            settingThreads[1].insert(GetCurrentThreadId());
        }
        if (setIndex == 60) {
            aWentOnWhileBWasHeld = world.waitForSetsOn(0, 70, kPatience);
        }
        if (setIndex == static_cast<int>(lastOfB) - 5) {
            aEndedWhileBWasHeld = world.waitForSetsOn(0, writes[0].states.size(), kPatience);
        }
        return fake::Completion::AtOnce;
    };

    const auto backend = createWindowsHidBackend(world.calls());
    std::array<std::uint64_t, 2> lastDone{0, 0};
    backend->writeLedSequences(writes, 50, 120, [&](std::size_t write, std::uint64_t done, std::uint64_t) {
        lastDone.at(write) = done;
    });

    EXPECT_TRUE(bWentOnWhileAWasHeld);
    EXPECT_TRUE(aWentOnWhileBWasHeld);
    EXPECT_TRUE(aEndedWhileBWasHeld);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE("device " + std::to_string(i));
        EXPECT_TRUE(writes[i].written) << writes[i].error;
        EXPECT_EQ(lastDone[i], writes[i].states.size());
        const std::vector<Millis>& setAt = world.lampDevices[i].setTimes;
        ASSERT_EQ(setAt.size(), writes[i].states.size());
        for (std::size_t state = 1; state < setAt.size(); ++state) {
            EXPECT_EQ((setAt[state] - setAt[state - 1]).count(), state == 1 ? 120 : 50) << "ms, state " << state - 1;
        }
        footSwitches[i]->catchUpTo(setAt.back() + Millis(200));
        EXPECT_EQ(footSwitches[i]->acceptedPayloads(), 1);
        EXPECT_EQ(footSwitches[i]->lastReceivedBytes(), payloads[i]);
        ASSERT_EQ(settingThreads[i].size(), 1u);
        EXPECT_NE(*settingThreads[i].begin(), GetCurrentThreadId());
    }
    EXPECT_NE(*settingThreads[0].begin(), *settingThreads[1].begin());

    const std::string givenBack = "power throttling: as the system decides";
    const auto lastSet = std::find_if(world.log.rbegin(), world.log.rend(), [](const std::string& entry) {
        return entry.rfind("set ", 0) == 0;
    });
    ASSERT_NE(lastSet, world.log.rend());
    const auto lastSetAt = world.log.rend() - lastSet - 1;
    const auto givenBackAt = std::find(world.log.begin(), world.log.end(), givenBack) - world.log.begin();
    EXPECT_GT(givenBackAt, lastSetAt) << "the exemption was given back before the last state was set";
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), givenBack), 1);
    EXPECT_EQ(world.raisedTimerPeriods, 0);
}

} // namespace
} // namespace zelvo
