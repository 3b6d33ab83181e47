#include "fake_windows.h"
#include "windows_keyboard_led.h"
#include "zelvo_protocol.h"

#include <ntddkbd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace zelvo {
namespace {

using fake::Completion;
using fake::FakeWindows;
using fake::LampDevice;
using Log = std::vector<std::string>;

constexpr wchar_t kLampPath[] = L"\\\\?\\hid#vid_0d50&pid_0041&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(LedFlagsTest, SymbolBitsLightNumCapsAndScrollLock) {
    // Expected flags: bit 0 → Num Lock (0x0002), bit 1 → Caps Lock (0x0004), bit 2 → Scroll Lock (0x0001).
    const std::uint16_t expected[8] = {0x0000, 0x0002, 0x0004, 0x0006, 0x0001, 0x0003, 0x0005, 0x0007};
    for (std::uint8_t symbol = 0; symbol < 8; ++symbol) {
        EXPECT_EQ(ledFlagsForSymbol(symbol), expected[symbol]) << "symbol " << int(symbol);
        EXPECT_EQ(ledFlagsForSymbol(static_cast<std::uint8_t>(symbol | 0xF8)), expected[symbol])
            << "bits above bit 2 are ignored, symbol " << int(symbol);
    }
}

// One foot switch keyboard collection on unit 3, lamps showing Num and Scroll Lock.
class LampChannelTest : public testing::Test {
protected:
    LampChannelTest() {
        LampDevice lamps;
        lamps.path = kLampPath;
        lamps.unitId = 3;
        lamps.ledFlags = KEYBOARD_NUM_LOCK_ON | KEYBOARD_SCROLL_LOCK_ON;
        world.lampDevices.push_back(lamps);
    }

    LampDevice& lamps() { return world.lampDevices[0]; }

    bool play(const std::vector<std::uint8_t>& states, std::int32_t stepMs = 50, std::int32_t firstStepMs = 120) {
        const ProgressCallback progress = [this](const ProgressEvent& event) {
            events.push_back(event);
            world.log.push_back("progress " + std::to_string(event.current) + "/" + std::to_string(event.total));
        };
        return writeWindowsKeyboardLedSequence(footSwitch, states, stepMs, firstStepMs, progress, world.calls());
    }

    void expectHandlesClosed() const { EXPECT_TRUE(world.openLampHandles.empty()); }

    FakeWindows world;
    WindowsFootSwitch footSwitch{kLampPath, 0x0041};
    std::vector<ProgressEvent> events;
};

// Each state's progress comes before it is set, within the hold of the state before; the lamps are read back
// at the end of every hold.
TEST_F(LampChannelTest, ReportsProgressBeforeEachStateAndHoldsTheFirstLonger) {
    ASSERT_TRUE(play({7, 2, 0}));
    const Log expected{
        "query", "power throttling: timer resolution honoured", "timeBeginPeriod 1",
        "progress 1/3", "set 0x0007 unit 3",
        "progress 2/3", "sleep 120", "query", "set 0x0004 unit 3",
        "progress 3/3", "sleep 50", "query", "set 0x0000 unit 3",
        "sleep 50", "query",  // the end symbol's hold, looked at too
        "power throttling: as the system decides", "timeEndPeriod 1",
    };
    EXPECT_EQ(world.log, expected);
    EXPECT_EQ(lamps().ledFlags, 0);
    expectHandlesClosed();
}

TEST_F(LampChannelTest, ProgressEventsCarryStageCountAndMessage) {
    ASSERT_TRUE(play({7, 0}));
    ASSERT_EQ(events.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].stage, ProgressStage::SendingLedState);
        EXPECT_EQ(static_cast<int>(events[i].stage), 10);
        EXPECT_EQ(events[i].current, i + 1);
        EXPECT_EQ(events[i].total, 2);
        EXPECT_EQ(events[i].message, "Sending device LED state");
        EXPECT_EQ(events[i].code, "");
        EXPECT_EQ(events[i].detail, "");
        EXPECT_EQ(events[i].value1, 0);
        EXPECT_EQ(events[i].value2, 0);
    }
}

TEST_F(LampChannelTest, PausesFollowFirstStepAndStepTimes) {
    struct Case {
        std::size_t states;
        std::int32_t stepMs;
        std::int32_t firstStepMs;
        Log pauses;
    };
    // Expected pauses: after state 0 firstStepMs when it is > 0, else stepMs; the last state (the end symbol) is
    // held too, for one more look at the lamps.
    const Case cases[] = {
        {4, 50, 120, {"sleep 120", "sleep 50", "sleep 50", "sleep 50"}},
        {3, 50, 0, {"sleep 50", "sleep 50", "sleep 50"}},
        {3, 50, -7, {"sleep 50", "sleep 50", "sleep 50"}},
        {1, 50, 120, {"sleep 120"}},
        {0, 50, 120, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.states << " states, step " << c.stepMs << ", first " << c.firstStepMs);
        world.log.clear();
        ASSERT_TRUE(play(std::vector<std::uint8_t>(c.states, 5), c.stepMs, c.firstStepMs));
        Log pauses;
        for (const std::string& entry : world.log) {
            if (entry.rfind("sleep", 0) == 0) pauses.push_back(entry);
        }
        EXPECT_EQ(pauses, c.pauses);
    }
}

// The finer timer is asked for once per sequence, after the channel answered, and given back on every way
// out, also when a request fails or times out; a refused request is not given back.
struct TimerResolutionCase {
    const char* name;
    std::function<Completion(int setIndex)> completion;
    bool refuseResolution;
    bool result;
    Log timerCalls;
};

void PrintTo(const TimerResolutionCase& c, std::ostream* out) { *out << c.name; }

std::function<Completion(int)> always(Completion completion) {
    return [completion](int) { return completion; };
}

std::function<Completion(int)> atSet(int failing, Completion completion) {
    return [failing, completion](int setIndex) { return setIndex == failing ? completion : Completion::AtOnce; };
}

const Log kRaisedAndRestored{"timeBeginPeriod 1", "timeEndPeriod 1"};

const TimerResolutionCase kTimerResolutionCases[] = {
    {"CompleteSequence", always(Completion::AtOnce), false, true, kRaisedAndRestored},
    {"SetRefusedAtState2", atSet(2, Completion::Fails), false, false, kRaisedAndRestored},
    {"SetTimedOutAtState1", atSet(1, Completion::Hangs), false, false, kRaisedAndRestored},
    {"QueryRefusedNothingToTime", always(Completion::Fails), false, false, {}},
    {"FinerTimerRefusedPlaysAnyway", always(Completion::AtOnce), true, true, {"timeBeginPeriod 1"}},
};

class TimerResolutionTest : public LampChannelTest, public testing::WithParamInterface<TimerResolutionCase> {};

TEST_P(TimerResolutionTest, IsRaisedForTheSequenceAndRestoredOnEveryPath) {
    const TimerResolutionCase& c = GetParam();
    lamps().completion = c.completion;
    world.refuseTimerResolution = c.refuseResolution;
    testing::internal::CaptureStderr();
    EXPECT_EQ(play({7, 3, 5, 0}), c.result);
    testing::internal::GetCapturedStderr();

    Log timerCalls;
    for (const std::string& entry : world.log) {
        if (entry.rfind("time", 0) == 0) timerCalls.push_back(entry);
    }
    EXPECT_EQ(timerCalls, c.timerCalls);
    if (c.timerCalls == kRaisedAndRestored) {
        EXPECT_EQ(world.log.back(), "timeEndPeriod 1") << "restored only after the last request";
    }
    EXPECT_EQ(world.raisedTimerPeriods, 0);
    expectHandlesClosed();
}

INSTANTIATE_TEST_SUITE_P(Paths, TimerResolutionTest, testing::ValuesIn(kTimerResolutionCases),
                         [](const testing::TestParamInfo<TimerResolutionCase>& info) { return info.param.name; });

// Hold times as the device sees them: the time from one state to the next.
TEST_F(LampChannelTest, EachStateIsHeldItsPauseToTheMillisecondAndNeverShorter) {
    struct Case {
        const char* name;
        bool refuseResolution;
        Millis earlyWake;
        std::vector<Millis> holds;
    };
    const Case cases[] = {
        // Sleeps end on the 1 ms tick the sequence asked for.
        {"finer timer", false, Millis(0), {Millis(120), Millis(50), Millis(50)}},
        // Sleeps that wake early are slept out to their time.
        {"early wake-ups", false, Millis(3), {Millis(120), Millis(50), Millis(50)}},
        // Without the finer timer each pause runs on to a 16 ms tick: later than asked, never earlier.
        {"finer timer refused", true, Millis(0), {Millis(128), Millis(64), Millis(64)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.now = Millis(0);
        world.refuseTimerResolution = c.refuseResolution;
        world.earlyWake = c.earlyWake;
        world.setTimes.clear();
        ASSERT_TRUE(writeWindowsKeyboardLedSequence(footSwitch, {7, 3, 5, 0}, 50, 120, nullptr, world.calls()));

        const std::vector<Millis>& setAt = world.setTimes;
        std::vector<Millis> holds;
        for (std::size_t i = 1; i < setAt.size(); ++i) holds.push_back(setAt[i] - setAt[i - 1]);
        EXPECT_EQ(holds, c.holds);
    }
}

// The system mirrors another keyboard's lamps onto the foot switch: the lamps read back at the end of a hold
// differ from the state set. The write says so, plays on to its end symbol (a device that has begun reading the
// frame reads on until it is whole) and then fails.
struct ForeignLampsCase {
    const char* name;
    USHORT othersSet;  // flags another party sets during the hold of state 1 (Num and Caps Lock: 0x0006)
    bool spoiled;
};

void PrintTo(const ForeignLampsCase& c, std::ostream* out) { *out << c.name; }

class ForeignLampsTest : public LampChannelTest, public testing::WithParamInterface<ForeignLampsCase> {};

TEST_P(ForeignLampsTest, AreFoundAtTheEndOfTheHold) {
    const ForeignLampsCase& c = GetParam();
    int queries = 0;
    // The first query comes before the sequence, the second at the end of the hold of state 0, the third at
    // the end of the hold of state 1: the change falls between the set of state 1 and that query.
    lamps().completion = [this, &c, &queries](int setIndex) {
        if (setIndex < 0 && ++queries == 3) {
            lamps().ledFlags = c.othersSet;
        }
        return Completion::AtOnce;
    };
    bool lampsChanged = true;
    testing::internal::CaptureStderr();
    const bool ok = writeWindowsKeyboardLedSequence(footSwitch, {7, 3, 5, 0}, 50, 120, nullptr, world.calls(),
                                                    &lampsChanged);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(ok, !c.spoiled);
    EXPECT_EQ(lampsChanged, c.spoiled);
    EXPECT_EQ(errors, c.spoiled ? "Lamps changed by another party during state 1: flags " +
                                      std::to_string(c.othersSet) + "\n"
                                : "");
    int sets = 0;
    for (const std::string& entry : world.log) {
        sets += entry.rfind("set", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(sets, 4) << "every state is set, spoiled or not";
    expectHandlesClosed();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ForeignLampsTest,
    testing::Values(ForeignLampsCase{"NumLockOff", KEYBOARD_CAPS_LOCK_ON, true},
                    ForeignLampsCase{"AllOff", 0, true},
                    // Kana is no lamp of the foot switch: only the three lamps count.
                    ForeignLampsCase{"KanaOnly", KEYBOARD_NUM_LOCK_ON | KEYBOARD_CAPS_LOCK_ON | KEYBOARD_KANA_LOCK_ON,
                                     false}),
    [](const testing::TestParamInfo<ForeignLampsCase>& info) { return info.param.name; });

// Windows pushes the lock keys' state to every keyboard at any moment. One that lands right after a look, before the
// next state is set, is overwritten at once and never seen: nothing but the set request may stand between the two.
// One that lands in the end symbol's hold is seen by the look at its end.
TEST_F(LampChannelTest, AChangeRightAfterALookIsOverwrittenAtOnceAndOneInTheEndSymbolsHoldIsSeen) {
    const struct {
        const char* when;
        int pushBeforeSet;    // the push comes just before this set request...
        int pushBeforeQuery;  // ...or just before this query (1: the one before the sequence)
        bool spoiled;
        std::string line;
    } cases[] = {
        {"right after the look that ends state 1's hold", 2, 0, false, ""},
        {"right after the look before the end symbol", 3, 0, false, ""},
        {"in the end symbol's hold", -1, 5, true, "Lamps changed by another party during state 3: flags 6\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        world.log.clear();
        world.setTimes.clear();
        lamps().ledFlags = KEYBOARD_NUM_LOCK_ON;
        int queries = 0;
        int sets = 0;
        lamps().completion = [&](int setIndex) {
            const bool push = setIndex < 0 ? ++queries == c.pushBeforeQuery : sets++ == c.pushBeforeSet;
            if (push) {
                lamps().ledFlags = KEYBOARD_NUM_LOCK_ON | KEYBOARD_CAPS_LOCK_ON;
            }
            return Completion::AtOnce;
        };
        bool lampsChanged = false;
        testing::internal::CaptureStderr();
        const bool ok = writeWindowsKeyboardLedSequence(footSwitch, {7, 3, 5, 0}, 50, 120, nullptr, world.calls(),
                                                        &lampsChanged);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(ok, !c.spoiled);
        EXPECT_EQ(lampsChanged, c.spoiled);
        EXPECT_EQ(queries, 5) << "before the sequence, at the end of each of the four holds";
        // Every set but the first follows its look directly: no sleep, wait or line in between.
        for (std::size_t i = 0; i < world.log.size(); ++i) {
            if (world.log[i].rfind("set 0x", 0) == 0 && world.log[i] != "set 0x0007 unit 3") {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(world.log[i - 1], "query") << world.log[i];
            }
        }
    }
}

// The writes of one run play at the same time, and Windows keeps one throttling setting for the whole process: a
// write that ends while another still plays leaves the opt-out in place.
TEST_F(LampChannelTest, TheThrottlingOptOutLastsUntilTheLastWriteOfTheProcessEnds) {
    LampDevice second;
    second.path = L"\\\\?\\hid#vid_0d50&pid_0041&mi_00#7&9f9f9f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    world.lampDevices.push_back(second);
    const WindowsFootSwitch secondSwitch{second.path, 0x0041};
    bool secondWritten = false;
    const ProgressCallback startTheOther = [&](const ProgressEvent& event) {
        if (event.current == 2) {
            world.log.push_back("the other write begins");
            secondWritten =
                writeWindowsKeyboardLedSequence(secondSwitch, {7, 0}, 50, 120, nullptr, world.calls());
            world.log.push_back("the other write ended");
        }
    };
    ASSERT_TRUE(writeWindowsKeyboardLedSequence(footSwitch, {7, 3, 0}, 50, 120, startTheOther, world.calls()));
    ASSERT_TRUE(secondWritten);

    const auto at = [&](const std::string& entry) {
        return std::find(world.log.begin(), world.log.end(), entry) - world.log.begin();
    };
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "power throttling: timer resolution honoured"), 1);
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "power throttling: as the system decides"), 1);
    EXPECT_LT(at("power throttling: timer resolution honoured"), at("the other write begins"));
    EXPECT_GT(at("power throttling: as the system decides"), at("the other write ended"));
    EXPECT_EQ(world.log.back(), "timeEndPeriod 1");
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "timeBeginPeriod 1"), 2) << "counted by Windows itself";
}

TEST_F(LampChannelTest, AFailedReadBackIsAFailedWriteNotAChange) {
    int queries = 0;
    lamps().completion = [&queries](int setIndex) {
        return setIndex < 0 && ++queries == 2 ? Completion::Fails : Completion::AtOnce;
    };
    bool lampsChanged = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeWindowsKeyboardLedSequence(footSwitch, {7, 3, 0}, 50, 120, nullptr, world.calls(),
                                                 &lampsChanged));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "IOCTL_KEYBOARD_QUERY_INDICATORS failed after state 0: " + std::to_string(ERROR_GEN_FAILURE) + "\n");
    EXPECT_FALSE(lampsChanged);
    expectHandlesClosed();
}

TEST_F(LampChannelTest, EmptySequenceOnlyQueries) {
    EXPECT_TRUE(play({}));
    EXPECT_EQ(world.log, (Log{"query", "power throttling: timer resolution honoured", "timeBeginPeriod 1", "power throttling: as the system decides", "timeEndPeriod 1"}));
    expectHandlesClosed();
}

TEST_F(LampChannelTest, WithoutProgressCallableTheSequenceStillPlays) {
    ASSERT_TRUE(writeWindowsKeyboardLedSequence(footSwitch, {7, 1}, 50, 120, nullptr, world.calls()));
    EXPECT_EQ(world.log, (Log{"query", "power throttling: timer resolution honoured", "timeBeginPeriod 1", "set 0x0007 unit 3", "sleep 120",
                              "query", "set 0x0002 unit 3", "sleep 50", "query", "power throttling: as the system decides",
                              "timeEndPeriod 1"}));
}

TEST_F(LampChannelTest, FailureAtState37PrintsTheStateAndStops) {
    lamps().completion = [](int setIndex) { return setIndex == 37 ? Completion::Fails : Completion::AtOnce; };
    testing::internal::CaptureStderr();
    const bool ok = play(std::vector<std::uint8_t>(60, 6));
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, "IOCTL_KEYBOARD_SET_INDICATORS failed at state 37: 31\n");
    ASSERT_EQ(events.size(), 38u);
    EXPECT_EQ(events.back().current, 38);
    EXPECT_EQ(world.log.at(world.log.size() - 3), "set refused");
    expectHandlesClosed();
}

TEST_F(LampChannelTest, OpenAndQueryFailuresPrintTheirLines) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeWindowsKeyboardLedSequence(WindowsFootSwitch{L"\\\\?\\gone", 0x41}, {7}, 50, 120, nullptr,
                                                 world.calls()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Opening foot switch failed: 2\n");

    lamps().completion = [](int) { return Completion::Fails; };
    lamps().failureError = ERROR_ACCESS_DENIED;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(play({7}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "IOCTL_KEYBOARD_QUERY_INDICATORS failed: 5\n");
    EXPECT_TRUE(events.empty());
    expectHandlesClosed();
}

TEST_F(LampChannelTest, RequestThatTimesOutIsCancelledAndReportedAsTimeout) {
    lamps().completion = [](int setIndex) { return setIndex == 1 ? Completion::Hangs : Completion::PendingThenDone; };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(play({7, 3, 0}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "IOCTL_KEYBOARD_SET_INDICATORS failed at state 1: 258\n");
    const Log expected{
        "wait 1000", "query", "power throttling: timer resolution honoured", "timeBeginPeriod 1",
        "progress 1/3", "wait 1000", "set 0x0007 unit 3",
        "progress 2/3", "sleep 120", "wait 1000", "query", "wait 1000", "cancel", "wait 1000",
        "power throttling: as the system decides", "timeEndPeriod 1",
    };
    EXPECT_EQ(world.log, expected);
    EXPECT_EQ(unfinishedAbandonedRequests(), 0u) << "the cancellation finished within the wait";
    expectHandlesClosed();
}

TEST_F(LampChannelTest, RequestsNeverHandTheDriverStackMemory) {
    lamps().completion = [](int) { return Completion::PendingThenDone; };
    ASSERT_TRUE(play({7, 0}));
    ASSERT_TRUE(probeWindowsKeyboardLed(footSwitch, 400, world.calls()));
    EXPECT_FALSE(world.requestMemoryOnStack);
}

// The driver neither finishes the query nor its cancellation within the waits and writes into the request's
// memory long after the call returned. That memory must still belong to the request then.
TEST_F(LampChannelTest, RequestWhoseCancellationHangsKeepsItsMemoryUntilTheDriverIsDone) {
    lamps().completion = [](int) { return Completion::HangsUncancellable; };
    HANDLE device = openFootSwitch(kLampPath, world.calls());
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    KEYBOARD_INDICATOR_PARAMETERS answer{0x1111, 0x2222};

    EXPECT_FALSE(ioctlWithTimeout(device, event, IOCTL_KEYBOARD_QUERY_INDICATORS, nullptr, 0, &answer, sizeof(answer),
                                  400, world.calls()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(world.log, (Log{"wait 400", "cancel", "wait 1000"}));
    EXPECT_FALSE(world.requestMemoryOnStack);
    EXPECT_EQ(unfinishedAbandonedRequests(), 1u);
    EXPECT_EQ(answer.UnitId, 0x1111) << "a failed request leaves the caller's buffer alone";

    world.finishHungRequests();
    EXPECT_EQ(answer.UnitId, 0x1111) << "the late answer went to the request's own buffer";
    EXPECT_EQ(unfinishedAbandonedRequests(), 0u);

    CloseHandle(event);
    world.calls().closeHandle(device);
}

TEST_F(LampChannelTest, ProbeWritesBackExactlyWhatItRead) {
    ASSERT_TRUE(probeWindowsKeyboardLed(footSwitch, 400, world.calls()));
    EXPECT_EQ(world.log, (Log{"query", "set 0x0003 unit 3"}));
    EXPECT_EQ(lamps().ledFlags, KEYBOARD_NUM_LOCK_ON | KEYBOARD_SCROLL_LOCK_ON);
    expectHandlesClosed();
}

TEST_F(LampChannelTest, ProbeFailsQuietlyAndUsesItsTimeLimit) {
    lamps().completion = [](int) { return Completion::Hangs; };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(probeWindowsKeyboardLed(footSwitch, 400, world.calls()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(world.log, (Log{"wait 400", "cancel", "wait 1000"})) << "no set after a failed query";
    EXPECT_FALSE(probeWindowsKeyboardLed(WindowsFootSwitch{L"\\\\?\\gone", 0x41}, 400, world.calls()));
    expectHandlesClosed();
}

// The whole chain against the device's side of the protocol: payload, lamp symbols, Windows lamp flags,
// hold times. The emulated foot switch only accepts what it decodes from its lamps.
TEST(LampChannelWithFootSwitchTest, EmulatedFootSwitchStoresTheAssignmentPlayedOnItsLamps) {
    FakeWindows world;
    EmulatedFootSwitch footSwitch("1234567");
    LampDevice lamps;
    lamps.path = kLampPath;
    lamps.footSwitch = &footSwitch;
    world.lampDevices.push_back(lamps);

    const Keycode shiftA = makeKeycode(static_cast<std::uint8_t>(ModifierBit::Shift), 0x04);
    std::vector<Keycode> keys;
    mergePressReleaseKeys({shiftA}, {0}, 1, keys);
    const auto payload = buildZelvo48Payload(1234567, kZelvo48TypeByte, 0x01, keys);
    const auto states = encodeClockedLedSequence(payload, false);

    ASSERT_TRUE(writeWindowsKeyboardLedSequence(WindowsFootSwitch{kLampPath, 0x41}, states, 50, 120, nullptr,
                                                world.calls()));
    // The end symbol is held too before the write returns; it stays on, and the device reads it.
    EXPECT_EQ(world.now, Millis(120 + 50 * static_cast<long>(states.size() - 1)));
    footSwitch.catchUpTo(world.now);
    EXPECT_EQ(footSwitch.acceptedPayloads(), 1);
    EXPECT_EQ(footSwitch.assignment(), (KeyAssignment{shiftA, 0, true}));
}

} // namespace
} // namespace zelvo
