#include "fake_windows.h"
#include "hid_backend_windows.h"

#include <ntddkbd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace zelvo {
namespace {

using fake::Completion;
using fake::FakeWindows;
using fake::HidInterface;

HidInterface collection(const std::string& path, std::uint16_t usagePage, std::uint16_t usage) {
    return fake::hidInterface(path, 0x0D50, 0x0141, 0xFFFF, usagePage, usage, L"A1", L"FS");
}

class WindowsBackendTest : public testing::Test {
protected:
    // Must stay declared before the backend: members are destroyed in reverse order, and the
    // backend's destructor still makes calls into this world when it stops listening.
    FakeWindows world;
    std::unique_ptr<HidBackend> backend = createWindowsHidBackend(world.calls());
};

TEST_F(WindowsBackendTest, ListsRecordsOfTheVendorSortedByPathBytes) {
    // Five collections go in and three come out, because the two from Wine carry another vendor
    // id.
    world.hidInterfaces = fake::wineVirtualDevices();
    // Added in the order b, a, c, with c in upper case, so neither the order of arrival nor a sort
    // that ignores case (a, b, c) would pass.
    world.hidInterfaces.push_back(collection("\\\\?\\hid#b", 1, 6));
    world.hidInterfaces.push_back(collection("\\\\?\\hid#a", 0xFF00, 1));
    world.hidInterfaces.push_back(collection("\\\\?\\HID#c", 1, 6));

    const auto devices = backend->listDevices();
    ASSERT_EQ(devices.size(), 3u);
    // Byte order: upper case before lower case.
    EXPECT_EQ(devices[0].path, "\\\\?\\HID#c");
    EXPECT_EQ(devices[1].path, "\\\\?\\hid#a");
    EXPECT_EQ(devices[2].path, "\\\\?\\hid#b");

    // One record is compared as a whole, which also covers the conversion of the wide serial and
    // product strings to narrow ones.
    HidDeviceInfo expected;
    expected.path = "\\\\?\\hid#a";
    expected.vendorId = 0x0D50;
    expected.productId = 0x0141;
    expected.releaseNumber = 0xFFFF;  // widened without sign
    expected.usagePage = 0xFF00;
    expected.usage = 1;
    expected.serialNumber = "A1";
    expected.product = "FS";
    EXPECT_TRUE(devices[1] == expected);
}

TEST_F(WindowsBackendTest, WithoutHidLibraryNothingIsListedAndNothingCanBeListenedTo) {
    world.hidInterfaces.push_back(collection("\\\\?\\hid#a", 1, 6));
    // The fixture has already built the backend, so this takes effect only because the library is
    // looked for when listing, not at construction.
    world.hidLibraryPresent = false;
    const auto devices = backend->listDevices();
    EXPECT_TRUE(devices.empty());
    std::string error;
    // The empty list is passed on as it is: starting on no device must fail with a text rather
    // than succeed and stay silent.
    EXPECT_FALSE(backend->startListening(devices, [](const HidDeviceInfo&, const KeyReport&) {}, error));
    EXPECT_EQ(error, "no device to listen on");
}

TEST_F(WindowsBackendTest, InputAccessIsAlwaysGranted) {
    // Starts non-empty to show that success clears the message.
    std::string message = "left over";
    EXPECT_TRUE(backend->ensureInputAccess(message));
    EXPECT_EQ(message, "");
}

class BackendLampTest : public WindowsBackendTest {
protected:
    // The same path is given twice, wide for the scripted lamps and narrow for the backend, and
    // both must agree or the backend opens nothing. Tests change the script in place through
    // lampDevices[0].
    BackendLampTest() {
        fake::LampDevice lamps;
        lamps.path = L"\\\\?\\hid#pedal";
        world.lampDevices.push_back(lamps);
        device.path = "\\\\?\\hid#pedal";
        device.productId = 0x41;
    }
    HidDeviceInfo device;
};

using Progress = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The caller may fall behind the lamps and skip states, but its counts only grow and end at the last state begun.
void expectCountsGrowTo(const Progress& progress, std::uint64_t last, std::uint64_t total) {
    // Guards the back() call below, which is undefined on an empty vector. A failed assertion
    // leaves only this helper; the calling test runs on.
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i].second, total) << "call " << i;
        if (i > 0) {
            // Strictly growing: counts 1, 3 pass because a state may be skipped, while 1, 1 fail
            // because a state was reported twice.
            EXPECT_LT(progress[i - 1].first, progress[i].first) << "call " << i;
        }
    }
    EXPECT_EQ(progress.back().first, last);
}

// The lamps are set where nothing the window does can hold them; progress stays on the calling thread, where
// the window's yields and test hooks belong.
TEST_F(BackendLampTest, SetsTheLampsOnAnotherThreadAndReportsProgressOnTheCallingThread) {
    const DWORD caller = GetCurrentThreadId();
    std::set<DWORD> settingThreads;  // the lamp thread's, read once the write returned
    world.lampDevices[0].completion = [&settingThreads](int setIndex) {
        // Queries arrive with -1 and are left out, so the set holds only threads that really set
        // lamps.
        if (setIndex >= 0) {
            settingThreads.insert(GetCurrentThreadId());
        }
        return Completion::AtOnce;
    };
    Progress progress;
    std::set<DWORD> progressThreads;
    std::string error = "stale";
    // The numbers after the states are the pause between states and the longer pause after the
    // first one: 7 is held for at least 120 ms, 3 for at least 50 ms, and 0 stays. This is fake
    // time, so the test does not really wait.
    ASSERT_TRUE(backend->writeLedSequence(device, {7, 3, 0}, 50, 120, error,
                                          [&](std::uint64_t done, std::uint64_t total) {
                                              progress.emplace_back(done, total);
                                              progressThreads.insert(GetCurrentThreadId());
                                          }));
    EXPECT_EQ(error, "");
    EXPECT_EQ(progressThreads, std::set<DWORD>{caller});
    ASSERT_EQ(settingThreads.size(), 1u);
    EXPECT_NE(*settingThreads.begin(), caller);
    expectCountsGrowTo(progress, 3, 3);
    EXPECT_EQ(world.lampDevices[0].ledFlags, 0);
    EXPECT_TRUE(world.openLampHandles.empty());

    // The smallest case: a single state has no successor to wait for, so symbol 7 stays lit, and a
    // null progress callable is accepted.
    EXPECT_TRUE(backend->writeLedSequence(device, {7}, 50, 120, error, nullptr));
    EXPECT_EQ(world.lampDevices[0].ledFlags, ledFlagsForSymbol(7));
}

TEST_F(BackendLampTest, AnUnplugInTheMiddleFailsTheWriteAndTheCallerHearsOfTheFailedState) {
    EmulatedFootSwitch footSwitch("1234567");
    // States count from 0, so states 0 to 3 succeed and the request for state 4 fails with 31,
    // ERROR_GEN_FAILURE. That makes five states begun out of eight, and five recorded set times,
    // as the failed request is recorded too.
    footSwitch.faults().unplugAfterState = 3;
    world.lampDevices[0].footSwitch = &footSwitch;
    Progress progress;
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->writeLedSequence(device, {7, 0, 4, 0, 4, 0, 4, 0}, 50, 120, error,
                                           [&](std::uint64_t done, std::uint64_t total) {
                                               progress.emplace_back(done, total);
                                           }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "IOCTL_KEYBOARD_SET_INDICATORS failed at state 4: 31\n");
    EXPECT_EQ(error, "writing the LED sequence to \\\\?\\hid#pedal failed");
    expectCountsGrowTo(progress, 5, 8);
    EXPECT_EQ(world.setTimes.size(), 5u) << "nothing is set after the failed state";
    EXPECT_TRUE(world.openLampHandles.empty());
}

// A progress callable that throws still finds the lamp thread joined: the sequence ends, the handles close,
// and the exception reaches the caller instead of ending the program.
TEST_F(BackendLampTest, AnExceptionFromProgressWaitsForTheLampThread) {
    std::string error;
    EXPECT_THROW(backend->writeLedSequence(device, {7, 4, 0}, 50, 120, error,
                                           [](std::uint64_t, std::uint64_t) { throw std::runtime_error("hook"); }),
                 std::runtime_error);
    // All three states were set although the very first progress call threw: the exception is held
    // back until the sequence has reached its end symbol, so the lamps are not left in the middle.
    EXPECT_EQ(world.setTimes.size(), 3u);
    EXPECT_TRUE(world.openLampHandles.empty());
}

// A progress call that blocks, as the window's yield does while the user drags the title bar or opens a menu,
// holds no lamp state: it blocks until the lamps' thread has set every state, which it would never do if it
// waited for the caller, and every hold is its pause on the lamps' clock.
TEST_F(BackendLampTest, AProgressCallThatBlocksHoldsNoLampState) {
    constexpr std::int32_t kStepMs = 50;
    constexpr std::int32_t kFirstStepMs = 120;
    std::vector<std::uint8_t> states{7};
    for (int i = 1; i < 40; ++i) {
        states.push_back(i % 2 == 1 ? 0 : 4);
    }

    bool blocked = false;
    bool lampsWentOn = false;
    std::string error;
    ASSERT_TRUE(backend->writeLedSequence(device, states, kStepMs, kFirstStepMs, error,
                                          [&](std::uint64_t done, std::uint64_t) {
                                              if (!blocked && done >= 5) {
                                                  blocked = true;
                                                  lampsWentOn = world.waitForSets(states.size(), std::chrono::seconds(60));
                                              }
                                          }));

    ASSERT_TRUE(blocked);
    EXPECT_TRUE(lampsWentOn) << "the lamps stood still while the caller was blocked";
    ASSERT_EQ(world.setTimes.size(), states.size());
    for (std::size_t i = 1; i < states.size(); ++i) {
        const auto pause = Millis(i == 1 ? kFirstStepMs : kStepMs);
        EXPECT_EQ((world.setTimes[i] - world.setTimes[i - 1]).count(), pause.count()) << "ms, state " << i - 1;
    }
}

TEST_F(BackendLampTest, FailuresBecomeTheBackendTexts) {
    // Queries and set requests both fail here. The write's details go to stderr, which is
    // captured, while the caller gets only the backend's own text.
    world.lampDevices[0].completion = [](int) { return Completion::Fails; };
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->writeLedSequence(device, {7, 0}, 50, 120, error, nullptr));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "writing the LED sequence to \\\\?\\hid#pedal failed");

    EXPECT_FALSE(backend->probeLedChannel(device, error));
    EXPECT_EQ(error, "the device did not answer its programming channel");
}

// Lamps changed by someone else are no broken channel: the run retries such a write, so its text says so.
TEST_F(BackendLampTest, LampsChangedByOthersBecomeTheirOwnError) {
    int queries = 0;
    world.lampDevices[0].completion = [this, &queries](int setIndex) {
        // The first query comes before any state is set, the second during the hold of state 0.
        // The short circuit keeps set requests out of the count.
        if (setIndex < 0 && ++queries == 2) {
            world.lampDevices[0].ledFlags = KEYBOARD_NUM_LOCK_ON;
        }
        return Completion::AtOnce;
    };
    std::string error;
    LampWriteControl control;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->writeLedSequence(device, {7, 3, 5, 0}, 50, 120, error, nullptr, &control));
    testing::internal::GetCapturedStderr();
    // Both the exact text and its recogniser are checked, since a caller tells this failure from
    // others only by the text.
    EXPECT_EQ(error, lampsChangedError(device.path));
    EXPECT_TRUE(isLampsChangedError(error));
    // Spoiled in the start state's hold, and played to its end symbol all the same.
    EXPECT_EQ(world.setTimes.size(), 4u);
    EXPECT_EQ(world.lampDevices[0].ledFlags, 0);
    // True although the write returned false: the result and the end symbol are separate answers,
    // and a caller needs both to know how the lamps were left.
    EXPECT_TRUE(control.endSymbolSet());
}

// A stopped run finishes the frame in flight with another rest of the same length. The caller diverts when it
// hears of state 2, which comes after state 1 was set; the lamp thread waits for that at its look after state
// 1's hold, before it picks state 2.
TEST_F(BackendLampTest, ADivertedWriteSetsTheRestFromTheOtherSequence) {
    LampWriteControl control({7, 1, 6, 2, 5, 0});
    std::mutex mutex;
    std::condition_variable divertedNow;
    bool diverted = false;
    int queries = 0;
    world.lampDevices[0].completion = [&](int setIndex) {
        if (setIndex < 0 && ++queries == 3) {
            std::unique_lock<std::mutex> lock(mutex);
            EXPECT_TRUE(divertedNow.wait_for(lock, std::chrono::seconds(20), [&] { return diverted; }));
        }
        return Completion::AtOnce;
    };
    std::string error;
    ASSERT_TRUE(backend->writeLedSequence(device, {7, 2, 7, 1, 4, 0}, 50, 120, error,
                                          [&](std::uint64_t done, std::uint64_t) {
                                              if (done >= 3) {
                                                  control.divert();
                                                  const std::lock_guard<std::mutex> lock(mutex);
                                                  diverted = true;
                                                  divertedNow.notify_all();
                                              }
                                          },
                                          &control));
    std::vector<unsigned> flagsSet;
    for (const std::string& entry : world.log) {
        if (entry.rfind("set 0x", 0) == 0) {
            flagsSet.push_back(static_cast<unsigned>(std::stoul(entry.substr(6, 4), nullptr, 16)));
        }
    }
    const std::size_t from = 2;
    EXPECT_EQ(control.divertedFrom(), std::optional<std::size_t>(from));
    ASSERT_EQ(flagsSet.size(), 6u);
    const std::vector<std::uint8_t> mine = {7, 2, 7, 1, 4, 0}, other = {7, 1, 6, 2, 5, 0};
    for (std::size_t i = 0; i < flagsSet.size(); ++i) {
        EXPECT_EQ(flagsSet[i], ledFlagsForSymbol(i < from ? mine[i] : other[i])) << "state " << i;
    }
    EXPECT_FALSE(control.endSymbolSet()) << "a diverted write's last state answers nothing";
}

TEST_F(BackendLampTest, ProbeUsesFourHundredMilliseconds) {
    // Requests have to go pending for the time limit to be used and to appear in the log.
    world.lampDevices[0].completion = [](int) { return Completion::PendingThenDone; };
    std::string error = "stale";
    EXPECT_TRUE(backend->probeLedChannel(device, error));
    EXPECT_EQ(error, "");
    // Each request waits with its own limit of 400. The probe sets 0x0000, which the lamps already
    // show, so nothing changes visibly.
    EXPECT_EQ(world.log, (std::vector<std::string>{"wait 400", "query", "wait 400", "set 0x0000 unit 0"}));
}

class BackendListenTest : public WindowsBackendTest {
protected:
    // The two names of one pedal differ in letter case and in the trailing interface GUID, so the
    // backend has to match them by the part between.
    BackendListenTest() {
        device.path = "\\\\?\\HID#VID_0D50&PID_0041#1#{4d1e55b2-f16f-11cf-88cb-001111000030}";
        pedal = world.addKeyboard("\\\\?\\hid#vid_0d50&pid_0041#1#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}");
    }
    HidDeviceInfo device;
    HANDLE pedal = nullptr;
    std::vector<KeyReport> reports;
    DeviceReportCallback onReport = [this](const HidDeviceInfo&, const KeyReport& report) { reports.push_back(report); };
    std::string error;
};

TEST_F(BackendListenTest, ListenDeliversWhileItPumpsAndStopsAfterwards) {
    // A pedal pressed while the backend listens.
    world.pressOnRegistration = {{pedal, fake::kLeftShift}, {pedal, fake::kKeyA}};
    EXPECT_TRUE(backend->listen({device}, 50, onReport, error));
    // Two key events give one report: shift alone delivers nothing and appears as modifier bit
    // 0x02 in the report for A, whose HID usage is 0x04.
    EXPECT_EQ(reports, (std::vector<KeyReport>{{0x02, 0, 0x04, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(fake::listenerWindow(), nullptr) << "listen stops afterwards";
}

TEST_F(BackendListenTest, NothingArrivesAfterStopListening) {
    ASSERT_TRUE(backend->startListening({device}, onReport, error));
    // Only queues the message. Listening stops before it is dispatched, so even input already in
    // the queue must not reach the callback.
    world.press(pedal, fake::kKeyA);
    backend->stopListening();
    fake::dispatchPendingMessages();
    EXPECT_TRUE(reports.empty());
}

TEST_F(BackendListenTest, DestroyingTheBackendStopsListening) {
    ASSERT_TRUE(backend->startListening({device}, onReport, error));
    backend.reset();
    EXPECT_EQ(fake::listenerWindow(), nullptr);
    ASSERT_FALSE(world.registrations.empty());
    // The last registration call must be the removal, because raw input is registered for the
    // process and would outlast the window.
    EXPECT_EQ(world.registrations.back().flags, static_cast<DWORD>(RIDEV_REMOVE));
}

TEST_F(WindowsBackendTest, ListenWithNothingToListenToReturnsAtOnce) {
    std::string error;
    const DWORD before = GetTickCount();
    EXPECT_FALSE(backend->listen({}, 5000, [](const HidDeviceInfo&, const KeyReport&) {}, error));
    // Unsigned subtraction stays right when the tick counter wraps. The limit of 1000 ms is far
    // below the 5000 ms asked for, so a full wait cannot pass.
    EXPECT_LT(GetTickCount() - before, 1000u);
    EXPECT_EQ(error, "no device to listen on");
}

// The real backend under Wine: Wine's virtual HID devices are not ours.
TEST(RealWindowsBackendTest, ListsNoneOfWinesVirtualDevices) {
    // Takes no call table, so the listing asks the system itself. It expects that no device of the
    // vendor is attached.
    const auto backend = createHidBackend();
    EXPECT_TRUE(backend->listDevices().empty());
}

} // namespace
} // namespace zelvo
