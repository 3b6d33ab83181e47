#include "simulated_hid_backend.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo {

void PrintTo(const HidDeviceInfo& info, std::ostream* out) {
    *out << "{" << info.path << ", page 0x" << std::hex << info.usagePage << ", usage 0x" << info.usage << std::dec
         << ", serial " << info.serialNumber << "}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kStepMs = 50;

double millisBetween(RunTime from, RunTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

HidDeviceInfo withPath(std::string path) {
    HidDeviceInfo info;
    info.path = std::move(path);
    return info;
}

struct Delivered {
    HidDeviceInfo device;
    KeyReport report;
};

class SimulatedBackendTest : public testing::Test {
protected:
    HidDeviceInfo keyboardInfo(const std::string& keyboardPath) {
        for (const HidDeviceInfo& info : backend.listDevices()) {
            if (info.path == keyboardPath) {
                return info;
            }
        }
        ADD_FAILURE() << "no record for " << keyboardPath;
        return {};
    }

    DeviceReportCallback recorder(std::vector<Delivered>& into) {
        return [&into](const HidDeviceInfo& device, const KeyReport& report) { into.push_back({device, report}); };
    }

    // Lets device time pass; reports due by then have been handed out when it returns.
    void letTimePass(int ms) { clock.advance(std::chrono::milliseconds(ms)); }

    SteppedClock clock;
    SimulatedHidBackend backend{clock};
    const std::string first = backend.plugIn({kProductCurrent, 0x0107, "4711", "zelvo foot switch"});
    const std::string second = backend.plugIn({kProductCurrent, 0x0107, "4712", "zelvo foot switch"});
    std::string error = "stale text";
};

TEST_F(SimulatedBackendTest, ListsTwoCollectionsPerDeviceSortedByPath) {
    const std::string older = backend.plugIn({kProductOlder, 0x0100, "815", "old switch"});
    const std::vector<HidDeviceInfo> devices = backend.listDevices();

    // Byte order of the paths: pid_0041 before pid_0141, then mi_00 (keyboard) before mi_01 (vendor collection),
    // then the instance part in plug-in order.
    const std::vector<std::pair<std::string, std::int32_t>> expectedOrder = {
        {"4711", kUsagePageGenericDesktop}, {"4712", kUsagePageGenericDesktop}, {"4711", kUsagePageVendorDefined},
        {"4712", kUsagePageVendorDefined},  {"815", kUsagePageGenericDesktop},  {"815", kUsagePageVendorDefined}};
    ASSERT_EQ(devices.size(), expectedOrder.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(devices[i].path);
        EXPECT_EQ(devices[i].serialNumber, expectedOrder[i].first);
        EXPECT_EQ(devices[i].usagePage, expectedOrder[i].second);
        EXPECT_EQ(devices[i].usage, expectedOrder[i].second == kUsagePageGenericDesktop ? kUsageKeyboard : 1);
        EXPECT_EQ(devices[i].vendorId, kZelvoVendorId);
    }
    std::vector<HidDeviceInfo> resorted = devices;
    sortByPath(resorted);
    EXPECT_EQ(resorted, devices);

    EXPECT_EQ(devices[0].path, first);
    EXPECT_EQ(devices[1].path, second);
    EXPECT_EQ(devices[4].path, older);
    EXPECT_EQ(devices[4], (HidDeviceInfo{older, kZelvoVendorId, kProductOlder, 0x0100, kUsagePageGenericDesktop,
                                         kUsageKeyboard, "815", "old switch"}));
#ifdef _WIN32
    EXPECT_EQ(first.rfind("\\\\?\\hid#vid_0d50&pid_0041&mi_00#", 0), 0u) << first;
    EXPECT_EQ(older.rfind("\\\\?\\hid#vid_0d50&pid_0141&mi_00#", 0), 0u) << older;
#else
    EXPECT_EQ(first.rfind("/sys/devices/virtual/misc/uhid/0003:0D50:0041.", 0), 0u) << first;
    EXPECT_EQ(older.rfind("/sys/devices/virtual/misc/uhid/0003:0D50:0141.", 0), 0u) << older;
#endif
    EXPECT_NE(devices[2].path, first);
    EXPECT_EQ(backend.keyboardPaths(), (std::vector<std::string>{first, second, older}));
}

TEST_F(SimulatedBackendTest, UnpluggedDeviceLeavesTheList) {
    backend.unplug(first);
    EXPECT_EQ(backend.device(first), nullptr);
    EXPECT_NE(backend.device(second), nullptr);
    const std::vector<HidDeviceInfo> devices = backend.listDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].serialNumber, "4712");
    EXPECT_EQ(devices[1].serialNumber, "4712");

    backend.unplug(second);
    EXPECT_TRUE(backend.listDevices().empty());
    EXPECT_TRUE(backend.keyboardPaths().empty());
}

TEST_F(SimulatedBackendTest, WriteReportsProgressBeforeEachStateAndProgramsTheDevice) {
    const Bytes payload = buildZelvo48Payload(4711, kZelvo48TypeByte, 1, {0x0204, 0x0005});
    const Bytes states = encodeClockedLedSequence(payload, false);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    int acceptedBeforeLastState = -1;
    const bool ok = backend.writeLedSequence(keyboardInfo(first), states, 50, 120, error,
                                             [&](std::uint64_t done, std::uint64_t total) {
                                                 calls.emplace_back(done, total);
                                                 if (done == total) {
                                                     acceptedBeforeLastState = backend.device(first)->acceptedPayloads();
                                                 }
                                             });
    ASSERT_TRUE(ok);
    EXPECT_EQ(error, "");
    ASSERT_EQ(calls.size(), states.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i], std::make_pair(std::uint64_t{i + 1}, std::uint64_t{states.size()}));
    }
    // The end symbol had not been shown when its progress came.
    EXPECT_EQ(acceptedBeforeLastState, 0);
    letTimePass(kStepMs);  // the device reads the end symbol once it stayed
    EXPECT_EQ(backend.device(first)->acceptedPayloads(), 1);
    EXPECT_EQ(backend.device(first)->assignment(), (KeyAssignment{0x0204, 0x0005, true}));
    EXPECT_EQ(backend.device(second)->acceptedPayloads(), 0);
}

// Every hold is counted from when its state was really set, and the progress step for a state runs while the
// state before it is held: a slow step lengthens that one hold (and moves the rest later), never shortens one.
struct HoldCase {
    const char* name;
    std::size_t slowStep;  // 1-based number of the state whose progress step is slow
    int stepMs;            // how long that step takes
};

void PrintTo(const HoldCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatedHoldTest : public SimulatedBackendTest, public testing::WithParamInterface<HoldCase> {};

TEST_P(SimulatedHoldTest, NoStateIsHeldShorterThanItsPause) {
    const HoldCase& c = GetParam();
    const Bytes states = encodeClockedLedSequence(buildZelvo48Payload(4711, kZelvo48TypeByte, 0, {0x0004}), false);
    // Progress for state k+1 comes right after state k was set, so it tells when each state went out.
    std::vector<RunTime> setAt;
    ASSERT_TRUE(backend.writeLedSequence(keyboardInfo(first), states, 50, 120, error,
                                         [&](std::uint64_t done, std::uint64_t) {
                                             if (done > 1) {
                                                 setAt.push_back(clock.now());
                                             }
                                             if (done == c.slowStep) {
                                                 letTimePass(c.stepMs);
                                             }
                                         }));
    setAt.push_back(clock.now());  // the last state; nothing is held after it
    ASSERT_EQ(setAt.size(), states.size());
    for (std::size_t i = 0; i + 1 < setAt.size(); ++i) {
        const int pause = i == 0 ? 120 : 50;
        const int expected = i + 2 == c.slowStep ? std::max(pause, c.stepMs) : pause;
        EXPECT_EQ(millisBetween(setAt[i], setAt[i + 1]), expected) << "state " << i;
    }
    letTimePass(kStepMs);
    EXPECT_EQ(backend.device(first)->acceptedPayloads(), 1);
}

INSTANTIATE_TEST_SUITE_P(Steps, SimulatedHoldTest,
                         testing::Values(HoldCase{"Quick", 0, 0},
                                         // A 160 ms stall before state 5 (1-based) lengthens the hold of state 3.
                                         HoldCase{"StallBeforeState5", 5, 160},
                                         // A step shorter than the pause costs nothing.
                                         HoldCase{"StepOf30msBeforeState80", 80, 30},
                                         HoldCase{"StallOfTheLastStep", 174, 300}),
                         [](const testing::TestParamInfo<HoldCase>& info) { return info.param.name; });

TEST_F(SimulatedBackendTest, FirstPauseFallsBackToTheStepAndNoPauseFollowsTheLastState) {
    int progressCalls = 0;
    const RunTime start = clock.now();
    ASSERT_TRUE(backend.writeLedSequence(keyboardInfo(first), {7, 0}, 3000, 0, error,
                                         [&](std::uint64_t, std::uint64_t) { ++progressCalls; }));
    EXPECT_EQ(progressCalls, 2);
    EXPECT_EQ(millisBetween(start, clock.now()), 3000);
}

// A host that stalls between two states longer than the device's receive time-out loses the reception, even
// though it asked for short pauses: the device reads the time a state is really set.
struct StallCase {
    const char* name;
    std::int32_t stepMs;
    int stallMs;  // spent inside the progress callback of state 80, while state 79 (1-based) is held
    int acceptedPayloads;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatedStallTest : public SimulatedBackendTest, public testing::WithParamInterface<StallCase> {};

TEST_P(SimulatedStallTest, TheDeviceSeesTheRealPauses) {
    const StallCase& c = GetParam();
    const Bytes states = encodeClockedLedSequence(buildZelvo48Payload(4711, kZelvo48TypeByte, 0, {0x0004}), false);
    ASSERT_TRUE(backend.writeLedSequence(keyboardInfo(first), states, c.stepMs, 120, error,
                                         [&](std::uint64_t done, std::uint64_t) {
                                             if (done == 80) {
                                                 letTimePass(c.stallMs);
                                             }
                                         }));
    letTimePass(kStepMs);
    EXPECT_EQ(backend.device(first)->acceptedPayloads(), c.acceptedPayloads);
}

// The device abandons a reception after 1000 ms without a lamp change.
INSTANTIATE_TEST_SUITE_P(Pauses, SimulatedStallTest,
                         testing::Values(StallCase{"NoStall", 50, 0, 1},
                                         StallCase{"ShortStall", 50, 900, 1},
                                         StallCase{"StallBeyondTheTimeOut", 50, 1001, 0},
                                         StallCase{"ModalBoxForFiveSeconds", 50, 5000, 0},
                                         StallCase{"StepsBeyondTheTimeOut", 1100, 0, 0}),
                         [](const testing::TestParamInfo<StallCase>& info) { return info.param.name; });

TEST_F(SimulatedBackendTest, EmptySequenceSucceedsWithoutProgress) {
    int calls = 0;
    EXPECT_TRUE(backend.writeLedSequence(keyboardInfo(first), {}, 50, 120, error,
                                         [&calls](std::uint64_t, std::uint64_t) { ++calls; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(error, "");
}

TEST_F(SimulatedBackendTest, WriteFailures) {
    const Bytes states = encodeClockedLedSequence(buildZelvo48Payload(4711, kZelvo48TypeByte, 0, {0x0004}), false);
    const HidDeviceInfo firstInfo = keyboardInfo(first);
    const HidDeviceInfo secondInfo = keyboardInfo(second);
    const HidDeviceInfo vendorCollection = backend.listDevices()[2];

    struct Case {
        const char* name;
        HidDeviceInfo device;
        std::function<void()> arrange;
        LedProgressCallback progress;
        std::uint64_t expectedProgressCalls;
    };
    std::uint64_t progressCalls = 0;
    const auto counting = [&progressCalls](std::uint64_t, std::uint64_t) { ++progressCalls; };
    const std::vector<Case> cases = {
        {"unknown path", withPath("\\\\?\\hid#nothing"), [] {}, counting, 0},
        {"vendor collection has no lamps", vendorCollection, [] {}, counting, 0},
        {"channel not answering", firstInfo, [&] { backend.device(first)->faults().channelNotAnswering = true; },
         counting, 0},
        // Vanishes after state 10; the progress of state 11 comes, the state itself fails.
        {"unplugged mid-sequence", firstInfo,
         [&] {
             backend.device(first)->faults().channelNotAnswering = false;
             backend.device(first)->faults().unplugAfterState = 10;
         },
         counting, 12},
        {"unplugged from inside progress", secondInfo, [] {},
         [&](std::uint64_t done, std::uint64_t) {
             ++progressCalls;
             if (done == 5) {
                 backend.unplug(second);
             }
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        progressCalls = 0;
        error = "stale text";
        EXPECT_FALSE(backend.writeLedSequence(c.device, states, 50, 120, error, c.progress));
        EXPECT_EQ(error, "writing the LED sequence to " + c.device.path + " failed");
        EXPECT_EQ(progressCalls, c.expectedProgressCalls);
    }
    EXPECT_TRUE(backend.keyboardPaths().empty());
}

TEST_F(SimulatedBackendTest, ProbeAnswersOnlyForAPresentDeviceWithAWorkingChannel) {
    EXPECT_TRUE(backend.probeLedChannel(keyboardInfo(first), error));
    EXPECT_EQ(error, "");

    backend.device(first)->faults().channelNotAnswering = true;
    EXPECT_FALSE(backend.probeLedChannel(keyboardInfo(first), error));
    EXPECT_EQ(error, "the device did not answer its programming channel");

    const HidDeviceInfo gone = keyboardInfo(second);
    backend.unplug(second);
    error.clear();
    EXPECT_FALSE(backend.probeLedChannel(gone, error));
    EXPECT_EQ(error, "the device did not answer its programming channel");
}

TEST_F(SimulatedBackendTest, InputAccessAnswersTheGrantedFlag) {
    std::string message = "stale";
    EXPECT_TRUE(backend.ensureInputAccess(message));
    EXPECT_EQ(message, "");
    backend.setInputAccessGranted(false);
    EXPECT_FALSE(backend.ensureInputAccess(message));
    backend.setInputAccessGranted(true);
    EXPECT_TRUE(backend.ensureInputAccess(message));
}

TEST_F(SimulatedBackendTest, DeliversPressesOfListenedDevicesOnlyOnceTimePasses) {
    std::vector<Delivered> delivered;
    const HidDeviceInfo listened = keyboardInfo(first);
    ASSERT_TRUE(backend.startListening({listened}, recorder(delivered), error));
    EXPECT_EQ(error, "");

    backend.pressPedal(first);
    backend.pressPedal(second);
    backend.releasePedal(first);
    backend.releasePedal(second);
    EXPECT_TRUE(delivered.empty()) << "delivered from inside the call that typed it";

    letTimePass(60);
    // The factory key of the first device only; releases (byte 2 = 0) are not delivered.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].device, listened);
    EXPECT_EQ(delivered[0].report, (KeyReport{0, 0, 0x05, 0, 0, 0, 0, 0}));
    backend.stopListening();
}

TEST_F(SimulatedBackendTest, TheVendorCollectionOfADeviceTypesNothing) {
    std::vector<Delivered> delivered;
    ASSERT_TRUE(backend.startListening({backend.listDevices()[2]}, recorder(delivered), error));
    backend.pressPedal(first);
    letTimePass(60);
    EXPECT_TRUE(delivered.empty());
    backend.stopListening();
}

TEST_F(SimulatedBackendTest, DeliversTheAcknowledgementOfAWrite) {
    const Bytes payload = buildZelvo48Payload(4711, kZelvo48TypeByte, 0, {0x0204});
    ASSERT_TRUE(backend.writeLedSequence(keyboardInfo(first), encodeClockedLedSequence(payload, false), 50, 120, error,
                                         nullptr));
    std::vector<Delivered> delivered;
    ASSERT_TRUE(backend.startListening({keyboardInfo(first)}, recorder(delivered), error));
    letTimePass(60);
    backend.stopListening();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].report[2], checksumByte(payload) - 0x5D);
}

TEST_F(SimulatedBackendTest, DeviceDelaysPassOnTheClock) {
    // 10 s after the end symbol was set, which the firmware takes once it held 40 ms.
    backend.device(first)->firmware().answerDelay = Millis{9'960};
    const Bytes payload = buildZelvo48Payload(4711, kZelvo48TypeByte, 0, {0x0204});
    std::vector<Delivered> delivered;
    ASSERT_TRUE(backend.startListening({keyboardInfo(first)}, recorder(delivered), error));
    ASSERT_TRUE(backend.writeLedSequence(keyboardInfo(first), encodeClockedLedSequence(payload, false), 50, 120, error,
                                         nullptr));
    letTimePass(9'999);
    EXPECT_TRUE(delivered.empty());
    letTimePass(1);
    EXPECT_EQ(delivered.size(), 1u);
    backend.stopListening();
}

// On the steady clock the thread sleeps until a report is due. Only the lower bound is exact; the upper one
// leaves a loaded machine room. The report is a key the device types 200 ms into a reception, which the start
// symbol begins once it stayed 100 ms: a longer hold on a slow machine only makes it later.
TEST(SimulatedBackendRealTimeTest, HandsOutAReportWhenItFallsDue) {
    SimulatedHidBackend backend(1.0);
    const std::string path = backend.plugIn({kProductCurrent, 0x0107, "4711", "zelvo foot switch"});
    backend.device(path)->faults().strayKeyDuringReception = StrayKey{Millis{200}, 0x04};
    std::mutex mutex;
    std::optional<RunTime> deliveredAt;
    std::string error;
    HidDeviceInfo info;
    info.path = path;
    ASSERT_TRUE(backend.startListening({info}, [&](const HidDeviceInfo&, const KeyReport&) {
        const std::lock_guard<std::mutex> lock(mutex);
        deliveredAt = std::chrono::steady_clock::now();
    }, error));
    // Taken before the start symbol is set, so the key is due at least 200 ms later.
    const RunTime beforeStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(backend.writeLedSequence(info, {kLedStartSymbol}, 50, 120, error, nullptr));
    const auto received = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return deliveredAt.has_value();
    };
    for (int waited = 0; waited < 5000 && !received(); waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    backend.stopListening();
    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_TRUE(deliveredAt.has_value());
    EXPECT_GE(millisBetween(beforeStart, *deliveredAt), 199);  // device time counts whole milliseconds
}

// A real host never sees what was typed while it did not read: a letter that fell due before listening began
// is gone, also when listening starts before the letter's keystroke has ended.
TEST_F(SimulatedBackendTest, ALetterTypedWhileNobodyListenedIsGone) {
    const Bytes payload = buildZelvo48Payload(4711, kZelvo48TypeByte, 0, {0x0204});
    ASSERT_TRUE(backend.writeLedSequence(keyboardInfo(first), encodeClockedLedSequence(payload, false), 50, 120, error,
                                         nullptr));
    letTimePass(static_cast<int>(kDefaultAnswerDelay.count()));  // the letter's key goes down now
    std::vector<Delivered> delivered;
    ASSERT_TRUE(backend.startListening({keyboardInfo(first)}, recorder(delivered), error));
    letTimePass(1000);
    backend.stopListening();
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(backend.device(first)->acceptedPayloads(), 1);
}

// The backend reads the lamps back at the end of each hold, like a host that cannot keep others off them.
struct ForeignChangeCase {
    const char* name;
    std::uint8_t lamps;        // set by the other party 5 ms after state 40 (symbol 6: Caps and Scroll Lock)
    bool spoiled;
};

void PrintTo(const ForeignChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatedForeignChangeTest : public SimulatedBackendTest,
                                   public testing::WithParamInterface<ForeignChangeCase> {};

TEST_P(SimulatedForeignChangeTest, FailsTheWriteOnceItHasPlayedToItsEnd) {
    const ForeignChangeCase& c = GetParam();
    const Bytes states = encodeClockedLedSequence(buildZelvo48Payload(4711, kZelvo48TypeByte, 0, {0x0204}), false);
    ASSERT_EQ(states[40], 6);
    backend.device(first)->faults().foreignLampChange = ForeignLampChange{40, c.lamps, Millis{5}};
    std::size_t lastProgress = 0;
    const bool ok = backend.writeLedSequence(keyboardInfo(first), states, 50, 120, error,
                                             [&](std::uint64_t done, std::uint64_t) { lastProgress = done; });
    EXPECT_EQ(ok, !c.spoiled);
    EXPECT_EQ(error, c.spoiled ? lampsChangedError(first) : "");
    EXPECT_EQ(isLampsChangedError(error), c.spoiled);
    EXPECT_EQ(lastProgress, states.size()) << "a spoiled write plays on to its end symbol";
}

INSTANTIATE_TEST_SUITE_P(Lamps, SimulatedForeignChangeTest,
                         testing::Values(ForeignChangeCase{"NumLock", 0x01, true},
                                         ForeignChangeCase{"CapsLockAlone", 0x02, true},
                                         // The lamps the state already shows: no change at all.
                                         ForeignChangeCase{"SameLamps", 0x06, false}),
                         [](const testing::TestParamInfo<ForeignChangeCase>& info) { return info.param.name; });

TEST_F(SimulatedBackendTest, ExclusiveAccessNeedsListeningFirst) {
    EXPECT_FALSE(backend.takeExclusiveAccess(error));
    EXPECT_NE(error, "");
    ASSERT_TRUE(backend.startListening({keyboardInfo(first)}, [](const HidDeviceInfo&, const KeyReport&) {}, error));
    EXPECT_TRUE(backend.takeExclusiveAccess(error));
    EXPECT_EQ(error, "");
    backend.stopListening();
    EXPECT_FALSE(backend.takeExclusiveAccess(error));
}

TEST_F(SimulatedBackendTest, ADeviceUnpluggedRightAfterTheProbeFailsTheWrite) {
    backend.device(first)->faults().unplugAfterProbe = true;
    const HidDeviceInfo info = keyboardInfo(first);
    EXPECT_TRUE(backend.probeLedChannel(info, error));
    EXPECT_EQ(backend.device(first), nullptr);
    EXPECT_FALSE(backend.writeLedSequence(info, {7, 0}, 50, 120, error, nullptr));
    EXPECT_EQ(error, "writing the LED sequence to " + first + " failed");
}

TEST_F(SimulatedBackendTest, StopMeansNoMoreCallbacks) {
    std::vector<Delivered> delivered;
    ASSERT_TRUE(backend.startListening({keyboardInfo(first)}, recorder(delivered), error));
    backend.pressPedal(first);
    backend.stopListening();
    backend.stopListening();
    letTimePass(60);
    EXPECT_TRUE(delivered.empty());
}

// The delivery thread starts with the backend; however late the scheduler first runs it, it must not hand out
// a report before the clock moves. Fresh backends each time, since only the thread's very first round raced.
TEST(SimulatedBackendSteppedTest, NothingIsHandedOutBeforeTheClockMovesFromTheFirstMomentOn) {
    for (int round = 0; round < 50; ++round) {
        SteppedClock clock;
        SimulatedHidBackend backend(clock);
        HidDeviceInfo info;
        info.path = backend.plugIn({kProductCurrent, 0x0107, "4711", "zelvo foot switch"});
        std::atomic<int> delivered{0};
        std::string error;
        ASSERT_TRUE(backend.startListening({info}, [&](const HidDeviceInfo&, const KeyReport&) { ++delivered; },
                                           error));
        backend.pressPedal(info.path);
        std::this_thread::yield();
        ASSERT_EQ(delivered.load(), 0) << "round " << round << ": handed out while the clock stood still";
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_EQ(delivered.load(), 1) << "round " << round;
        backend.stopListening();
    }
}

TEST_F(SimulatedBackendTest, StopFromInsideTheCallbackEndsDeliveryAtOnce) {
    // Program a repeating key, then hold the pedal long enough for several repeats to fall due together.
    const Bytes payload = buildZelvo48Payload(4711, kZelvo48TypeByte, 1, {0x0004});
    ASSERT_TRUE(backend.writeLedSequence(keyboardInfo(first), encodeClockedLedSequence(payload, false), 50, 120, error,
                                         nullptr));
    letTimePass(200);  // the letter comes while nobody listens

    int calls = 0;
    ASSERT_TRUE(backend.startListening(
        {keyboardInfo(first)},
        [&](const HidDeviceInfo&, const KeyReport&) {
            ++calls;
            backend.stopListening();
        },
        error));
    backend.pressPedal(first);
    letTimePass(600);  // the key and four repeats in one step
    EXPECT_EQ(calls, 1);
}

TEST_F(SimulatedBackendTest, StartingAgainReplacesTheEarlierListening) {
    std::vector<Delivered> earlier;
    std::vector<Delivered> later;
    ASSERT_TRUE(backend.startListening({keyboardInfo(first)}, recorder(earlier), error));
    ASSERT_TRUE(backend.startListening({keyboardInfo(second)}, recorder(later), error));
    backend.pressPedal(first);
    backend.pressPedal(second);
    letTimePass(60);
    EXPECT_TRUE(earlier.empty());
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].device.path, second);
    backend.stopListening();
}

TEST_F(SimulatedBackendTest, StartingWithNoDeviceFailsAndEndsEarlierListening) {
    std::vector<Delivered> earlier;
    ASSERT_TRUE(backend.startListening({keyboardInfo(first)}, recorder(earlier), error));
    EXPECT_FALSE(backend.startListening({}, recorder(earlier), error));
    EXPECT_EQ(error, "no device to listen on");
    backend.pressPedal(first);
    letTimePass(60);
    EXPECT_TRUE(earlier.empty());
}

TEST_F(SimulatedBackendTest, ListenDeliversOnTheCallingThreadForItsTimeThenStops) {
    std::vector<Delivered> delivered;
    std::vector<std::thread::id> threads;
    const Bytes payload = buildZelvo48Payload(4711, kZelvo48TypeByte, 0, {0x0204});
    ASSERT_TRUE(backend.writeLedSequence(keyboardInfo(first), encodeClockedLedSequence(payload, false), 50, 120, error,
                                         nullptr));
    const RunTime start = clock.now();
    EXPECT_TRUE(backend.listen({keyboardInfo(first)}, 80,
                               [&](const HidDeviceInfo& device, const KeyReport& report) {
                                   delivered.push_back({device, report});
                                   threads.push_back(std::this_thread::get_id());
                               },
                               error));
    EXPECT_EQ(millisBetween(start, clock.now()), 80);
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(threads, std::vector<std::thread::id>(delivered.size(), std::this_thread::get_id()));

    backend.pressPedal(second);
    backend.releasePedal(first);
    backend.pressPedal(first);
    letTimePass(60);
    EXPECT_EQ(delivered.size(), 1u);

    const RunTime failedStart = clock.now();
    EXPECT_FALSE(backend.listen({}, 1000, recorder(delivered), error));
    EXPECT_EQ(error, "no device to listen on");
    EXPECT_EQ(clock.now(), failedStart);
}

} // namespace
} // namespace zelvo
