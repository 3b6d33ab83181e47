// The lamp player over a recording outlet and a clock that moves only when slept on, so that every hold is exact.
#include "lamp_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

using std::chrono::milliseconds;
using Symbols = std::vector<std::uint8_t>;

TEST(LampTimingTest, TheFirstHoldThenTheStep) {
    // The programming run plays its sequences with stepMs 50 and firstStepMs 120.
    const struct {
        std::size_t index;
        LampTiming timing;
        RunTime::duration expected;
    } cases[] = {
        {0, {50, 120}, milliseconds(120)},
        {1, {50, 120}, milliseconds(50)},
        {172, {50, 120}, milliseconds(50)},
        {0, {50, 0}, milliseconds(50)},  // no first hold given: the step
        {0, {50, -7}, milliseconds(50)},
        {3, {-5, 120}, milliseconds(0)},  // a negative step is no pause, not a huge one
        {0, {-5, -5}, milliseconds(0)},
        {1, {50, 120, 0.02}, milliseconds(1)},  // a simulation at 1/50 of the pace
        {0, {50, 120, 0.02}, std::chrono::microseconds(2400)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.timing.holdAfter(c.index), c.expected)
            << "state " << c.index << ", step " << c.timing.stepMs << ", first " << c.timing.firstStepMs
            << ", scale " << c.timing.timeScale;
    }
}

// Moves only when slept on; safe to read from the test while the lamp thread sleeps on it.
class SleptOnClock : public RunClock {
public:
    RunTime now() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }
    void sleepUntil(RunTime until) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        now_ = std::max(now_, until);
    }

private:
    std::mutex mutex_;
    RunTime now_ = RunTime() + std::chrono::hours(1);
};

// Records what was set and when; someone else changes the lamps in the hold of the states listed, and a request
// fails where told.
class RecordingOutlet : public LampOutlet {
public:
    explicit RecordingOutlet(RunClock& clock) : clock_(clock) {}

    std::set<std::size_t> changedInHoldOf;
    std::optional<std::size_t> setFailsAt;
    std::optional<std::size_t> lookFailsAfter;
    std::function<void(std::size_t index)> beforeLook;
    std::function<void(std::size_t index)> whileSetting;  // as a device's answer may come before setLamps returns
    std::set<int> goneCodes{5, 31};

    int setLamps(std::size_t index, std::uint8_t lamps) override {
        if (whileSetting) {
            whileSetting(index);
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        if (setFailsAt == index) {
            return 5;
        }
        set_.push_back(lamps);
        setAt_.push_back(clock_.now());
        changed_.notify_all();
        return 0;
    }

    Look lookAtLamps(std::size_t index, std::uint8_t) override {
        if (beforeLook) {
            beforeLook(index);
        }
        Look look;
        look.failure = lookFailsAfter == index ? 31 : 0;
        look.changedByOthers = changedInHoldOf.count(index) > 0;
        return look;
    }

    bool meansGone(int failure) const override { return goneCodes.count(failure) > 0; }

    Symbols set() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return set_;
    }

    std::vector<milliseconds> holds() {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<milliseconds> holds;
        for (std::size_t i = 1; i < setAt_.size(); ++i) {
            holds.push_back(std::chrono::duration_cast<milliseconds>(setAt_[i] - setAt_[i - 1]));
        }
        return holds;
    }

    std::vector<RunTime> setTimes() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return setAt_;
    }

    // True once `count` states are set, false when that did not happen within a generous bound.
    bool waitForStates(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return set_.size() >= count; });
    }

private:
    RunClock& clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Symbols set_;
    std::vector<RunTime> setAt_;
};

const Symbols kStates = {7, 2, 7, 1, 4, 0, 4, 0, 5, 0};  // "B4 00 10" clocked, as a run's sequences are
const LampTiming kRunTiming{50, 120};

// One sequence alone, played where `threads` says.
LampPlayResult playOne(LampThreads threads, LampOutlet& outlet, const Symbols& states, RunClock& clock,
                       const LedProgressCallback& progress, LampWriteControl* control) {
    std::vector<LampPlay> plays{{&outlet, &states, control, {}}};
    playLampSequences(
        plays, kRunTiming, clock,
        [&](std::size_t, std::uint64_t done, std::uint64_t total) {
            if (progress) {
                progress(done, total);
            }
        },
        threads);
    return plays.front().result;
}

struct PlayerCase {
    const char* name;
    LampThreads threads;
};

void PrintTo(const PlayerCase& c, std::ostream* out) {
    *out << c.name;
}

class LampPlayerTest : public testing::TestWithParam<PlayerCase> {
protected:
    LampPlayResult play(const LedProgressCallback& progress = {}, LampWriteControl* control = nullptr) {
        return playOne(GetParam().threads, outlet, kStates, clock, progress, control);
    }
    LampPlayResult playOn(RecordingOutlet& other, LampWriteControl* control) {
        return playOne(GetParam().threads, other, kStates, clock, {}, control);
    }

    SleptOnClock clock;
    RecordingOutlet outlet{clock};
};

TEST_P(LampPlayerTest, HoldsEachStateItsPauseAndTellsTheEndSymbol) {
    LampWriteControl control;
    std::vector<std::uint64_t> told;
    const LampPlayResult result =
        play([&](std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, kStates.size());
            told.push_back(done);
        }, &control);

    EXPECT_EQ(result.failure, 0);
    EXPECT_FALSE(result.spoiledAt);
    EXPECT_EQ(result.lastSet, std::optional<std::uint8_t>(0));
    EXPECT_EQ(outlet.set(), kStates);
    const std::vector<milliseconds> expectedHolds = {milliseconds(120), milliseconds(50), milliseconds(50),
                                                     milliseconds(50),  milliseconds(50), milliseconds(50),
                                                     milliseconds(50),  milliseconds(50), milliseconds(50)};
    EXPECT_EQ(outlet.holds(), expectedHolds);
    EXPECT_TRUE(control.endSymbolSet());
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), kStates.size()) << "the last state begun is always told";
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_LT(told[i - 1], told[i]) << "counts only grow";
    }
}

// Someone else's lamp change in the middle: a device that has begun reading a frame reads on until it is whole,
// so the sequence is played to its end and only then reported as spoiled.
TEST_P(LampPlayerTest, ASpoiledSequencePlaysToItsEndSymbol) {
    const struct {
        const char* what;
        std::set<std::size_t> changedInHoldOf;
        std::size_t spoiledAt;
    } cases[] = {
        {"in the start state's hold", {0}, 0},
        {"in the middle", {4}, 4},
        {"in the last hold, before the end symbol", {8}, 8},
        {"twice: the first counts", {2, 6}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOutlet caseOutlet(clock);
        caseOutlet.changedInHoldOf = c.changedInHoldOf;
        LampWriteControl control;

        const LampPlayResult result = playOn(caseOutlet, &control);

        EXPECT_EQ(result.failure, 0);
        EXPECT_EQ(result.spoiledAt, std::optional<std::size_t>(c.spoiledAt));
        EXPECT_EQ(caseOutlet.set(), kStates);
        EXPECT_TRUE(control.endSymbolSet());
    }
}

// A device may type its letter the moment the end symbol's report reaches it, before setLamps has returned
// (a kernel device's reader can run ahead of the writer): from then on a key may be the answer, never before.
// Windows may push the lock keys' state to the foot switch at any moment, the end symbol's hold included: an outlet
// that asks for it gets one more look a pause after the end symbol, and a change there spoils the frame.
class EndSymbolLookingOutlet : public RecordingOutlet {
public:
    using RecordingOutlet::RecordingOutlet;
    bool looksAtTheEndSymbol() const override { return true; }
};

TEST_P(LampPlayerTest, AnOutletThatLooksAtTheEndSymbolSeesAChangeInItsHold) {
    const std::size_t last = kStates.size() - 1;
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed in the end symbol's hold" : "left alone");
        EndSymbolLookingOutlet looking(clock);
        std::vector<std::size_t> looked;
        RunTime lastLookAt;
        looking.beforeLook = [&](std::size_t index) {
            looked.push_back(index);
            lastLookAt = clock.now();
        };
        if (changed) {
            looking.changedInHoldOf = {last};
        }
        LampWriteControl control;

        const LampPlayResult result = playOn(looking, &control);

        EXPECT_EQ(result.failure, 0);
        EXPECT_EQ(looking.set(), kStates) << "nothing is set after the end symbol";
        ASSERT_FALSE(looked.empty());
        EXPECT_EQ(looked.back(), last);
        EXPECT_EQ(lastLookAt - looking.setTimes().back(), milliseconds(50));
        EXPECT_EQ(result.spoiledAt, changed ? std::optional<std::size_t>(last) : std::nullopt);
    }
    // The others are not held after their end symbol.
    std::vector<std::size_t> looked;
    outlet.beforeLook = [&](std::size_t index) { looked.push_back(index); };
    play();
    ASSERT_FALSE(looked.empty());
    EXPECT_EQ(looked.back(), last - 1);
}

TEST_P(LampPlayerTest, TheEndSymbolCountsAsSetFromTheMomentItIsBeingSet) {
    LampWriteControl control;
    std::vector<bool> gateWhileSetting;
    outlet.whileSetting = [&](std::size_t) { gateWhileSetting.push_back(control.endSymbolSet()); };

    play({}, &control);

    std::vector<bool> expected(kStates.size(), false);
    expected.back() = true;
    EXPECT_EQ(gateWhileSetting, expected);
}

// What the device read of a spoiled sequence is not the payload; with a remainder it rejects at hand, the rest
// comes from that one, from the state after the hold that was spoiled.
TEST_P(LampPlayerTest, ASpoiledSequenceTakesTheRestFromTheRemainderWhenThereIsOne) {
    const Symbols remainder = {7, 1, 6, 2, 5, 3, 6, 1, 4, 0};
    outlet.changedInHoldOf = {4};
    LampWriteControl control(remainder);

    const LampPlayResult result = play({}, &control);

    EXPECT_EQ(result.spoiledAt, std::optional<std::size_t>(4));
    EXPECT_EQ(outlet.set(), (Symbols{7, 2, 7, 1, 4, 3, 6, 1, 4, 0}));
    EXPECT_EQ(control.divertedFrom(), std::optional<std::size_t>(5));
}

TEST_P(LampPlayerTest, AFailedRequestEndsTheSequenceThere) {
    const struct {
        const char* what;
        std::optional<std::size_t> setFailsAt, lookFailsAfter;
        int failure;
        std::size_t statesSet;
    } cases[] = {
        {"setting state 3", 3, std::nullopt, 5, 3},
        {"the look after state 5's hold", std::nullopt, 5, 31, 6},
        {"setting the first state", 0, std::nullopt, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOutlet caseOutlet(clock);
        caseOutlet.setFailsAt = c.setFailsAt;
        caseOutlet.lookFailsAfter = c.lookFailsAfter;
        LampWriteControl control;

        const LampPlayResult result = playOn(caseOutlet, &control);

        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(caseOutlet.set(), Symbols(kStates.begin(), kStates.begin() + static_cast<std::ptrdiff_t>(c.statesSet)));
        EXPECT_FALSE(control.endSymbolSet());
    }
}

// The caller diverts when it hears of state 2 (the third); on the player's thread the lamps wait at the end of
// state 1's hold until it has. The rest from state 2 on is the other sequence's.
TEST_P(LampPlayerTest, ADivertedSequenceTakesTheRestFromTheOtherOne) {
    const Symbols other = {7, 1, 6, 2, 5, 3, 6, 1, 4, 0};
    LampWriteControl control(other);
    std::mutex mutex;
    std::condition_variable diverted;
    bool divertedYet = false;
    outlet.beforeLook = [&](std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex);
        if (index == 1) {
            EXPECT_TRUE(diverted.wait_for(lock, std::chrono::seconds(20), [&] { return divertedYet; }));
        }
    };
    const LampPlayResult result = play(
        [&](std::uint64_t done, std::uint64_t) {
            if (done >= 3) {
                control.divert();
                const std::lock_guard<std::mutex> lock(mutex);
                divertedYet = true;
                diverted.notify_all();
            }
        },
        &control);

    const std::size_t from = 2;
    Symbols expected(kStates.begin(), kStates.begin() + static_cast<std::ptrdiff_t>(from));
    expected.insert(expected.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
    EXPECT_EQ(result.failure, 0);
    EXPECT_EQ(outlet.set(), expected);
    EXPECT_EQ(control.divertedFrom(), std::optional<std::size_t>(from));
    EXPECT_FALSE(control.endSymbolSet()) << "a diverted sequence's last state answers nothing";
}

INSTANTIATE_TEST_SUITE_P(Players, LampPlayerTest,
                         testing::Values(PlayerCase{"OnItsOwnThread", LampThreads::OnePerSequence},
                                         PlayerCase{"OnTheCallingThread", LampThreads::CallingThread}),
                         [](const testing::TestParamInfo<PlayerCase>& info) { return info.param.name; });

// The window's progress call may run a modal loop for as long as the user holds a menu open. The lamps go on
// meanwhile: the whole sequence is set while the first progress call still waits, and the caller then hears of
// the last state.
TEST(LampPlayerOnItsOwnThreadTest, AProgressCallThatBlocksHoldsNoLampState) {
    SleptOnClock clock;
    RecordingOutlet outlet(clock);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::uint64_t> told;
    bool wholeSequenceSetMeanwhile = false;

    playOne(LampThreads::OnePerSequence, outlet, kStates, clock,
            [&](std::uint64_t done, std::uint64_t) {
                EXPECT_EQ(std::this_thread::get_id(), caller) << "progress runs on the calling thread";
                if (told.empty()) {
                    wholeSequenceSetMeanwhile = outlet.waitForStates(kStates.size());
                }
                told.push_back(done);
            },
            nullptr);

    EXPECT_TRUE(wholeSequenceSetMeanwhile);
    EXPECT_EQ(outlet.set(), kStates);
    EXPECT_EQ(told.back(), kStates.size());
    const std::vector<milliseconds> holds = outlet.holds();
    EXPECT_EQ(holds.front(), milliseconds(120));
    for (std::size_t i = 1; i < holds.size(); ++i) {
        EXPECT_EQ(holds[i], milliseconds(50)) << "hold of state " << i;
    }
}

// A window that goes away in the middle of a write leaves no device in the middle of a frame.
TEST_P(LampPlayerTest, AnExceptionFromProgressWaitsForTheLampsAndComesThrough) {
    EXPECT_THROW(play([](std::uint64_t, std::uint64_t) { throw std::runtime_error("window gone"); }),
                 std::runtime_error);
    EXPECT_EQ(outlet.set(), kStates) << "the sequence had played to its end before the call returned";
}

std::vector<milliseconds> runHolds(std::size_t states) {
    std::vector<milliseconds> holds(states > 0 ? states - 1 : 0, milliseconds(50));
    if (!holds.empty()) {
        holds.front() = milliseconds(120);
    }
    return holds;
}

// Several devices on one thread, as the simulation plays them on a stepped clock: they start together, each
// keeps its own holds, and a failure or someone else's lamp change stays with its own device.
TEST(LampSequencesTogetherTest, EachKeepsItsOwnHoldsFailureAndSpoil) {
    SleptOnClock clock;
    RecordingOutlet healthy(clock);
    RecordingOutlet failing(clock);
    RecordingOutlet spoiled(clock);
    RecordingOutlet shorter(clock);
    failing.setFailsAt = 3;
    spoiled.changedInHoldOf = {2};
    const Symbols remainder(kStates.size(), 6);
    LampWriteControl spoiledControl(remainder);
    const Symbols fewer(kStates.begin(), kStates.begin() + 6);
    std::vector<LampPlay> plays{{&healthy, &kStates, nullptr, {}},
                                {&failing, &kStates, nullptr, {}},
                                {&spoiled, &kStates, &spoiledControl, {}},
                                {&shorter, &fewer, nullptr, {}}};
    std::vector<std::vector<std::uint64_t>> announced(plays.size());

    playLampSequences(
        plays, kRunTiming, clock,
        [&](std::size_t play, std::uint64_t done, std::uint64_t total) {
            EXPECT_EQ(total, plays[play].states->size());
            announced[play].push_back(done);
        },
        LampThreads::CallingThread);

    EXPECT_EQ(healthy.set(), kStates);
    EXPECT_EQ(healthy.holds(), runHolds(kStates.size()));
    EXPECT_EQ(announced[0], (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The failed request ends its own sequence, announced up to the state it failed on.
    EXPECT_EQ(plays[1].result.failure, 5);
    EXPECT_EQ(failing.set(), Symbols(kStates.begin(), kStates.begin() + 3));
    EXPECT_EQ(announced[1], (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // The spoiled one diverts from the state after the change, with its holds unchanged.
    EXPECT_EQ(plays[2].result.spoiledAt, std::optional<std::size_t>(2));
    EXPECT_EQ(spoiled.set(), (Symbols{7, 2, 7, 6, 6, 6, 6, 6, 6, 6}));
    EXPECT_EQ(spoiled.holds(), runHolds(kStates.size()));
    EXPECT_FALSE(plays[0].result.spoiledAt);
    EXPECT_EQ(shorter.set(), fewer);
    EXPECT_EQ(shorter.holds(), runHolds(fewer.size()));
    // Played at the same time, not one after the other.
    for (RecordingOutlet* outlet : {&failing, &spoiled, &shorter}) {
        EXPECT_EQ(outlet->setTimes().front(), healthy.setTimes().front());
    }
    EXPECT_EQ(spoiled.setTimes().back(), healthy.setTimes().back());
}

// On threads of their own: a sequence whose request stalls holds up no other, and the caller hears every
// sequence's progress on its own thread.
TEST(LampSequencesOnThreadsTest, AStalledSequenceHoldsUpNoOther) {
    SleptOnClock clock;
    RecordingOutlet stalled(clock);
    RecordingOutlet healthy(clock);
    bool waitedInVain = false;
    // Stalls in its second request until the other sequence is through; played one after the other, it would
    // wait in vain.
    stalled.whileSetting = [&](std::size_t index) {
        if (index == 1) {
            waitedInVain = !healthy.waitForStates(kStates.size());
        }
    };
    std::vector<LampPlay> plays{{&stalled, &kStates, nullptr, {}}, {&healthy, &kStates, nullptr, {}}};
    std::set<std::thread::id> progressThreads;
    std::vector<std::uint64_t> lastDone(plays.size(), 0);

    playLampSequences(
        plays, kRunTiming, clock,
        [&](std::size_t play, std::uint64_t done, std::uint64_t) {
            progressThreads.insert(std::this_thread::get_id());
            lastDone[play] = done;
        },
        LampThreads::OnePerSequence);

    EXPECT_FALSE(waitedInVain);
    EXPECT_EQ(stalled.set(), kStates);
    EXPECT_EQ(healthy.set(), kStates);
    EXPECT_EQ(progressThreads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(lastDone, (std::vector<std::uint64_t>(plays.size(), kStates.size())));
}

class ThrowingOutlet : public LampOutlet {
public:
    int setLamps(std::size_t index, std::uint8_t) override {
        if (index == 2) {
            throw std::runtime_error("the outlet failed");
        }
        return 0;
    }
    Look lookAtLamps(std::size_t, std::uint8_t) override { return {}; }
    bool meansGone(int) const override { return true; }
};

TEST(LampSequencesOnThreadsTest, AnOutletsExceptionComesThroughOnceEverySequenceHasEnded) {
    SleptOnClock clock;
    ThrowingOutlet throwing;
    RecordingOutlet healthy(clock);
    std::vector<LampPlay> plays{{&throwing, &kStates, nullptr, {}}, {&healthy, &kStates, nullptr, {}}};
    EXPECT_THROW(playLampSequences(plays, kRunTiming, clock, {}, LampThreads::OnePerSequence), std::runtime_error);
    EXPECT_EQ(healthy.set(), kStates);
}

#ifdef __linux__
// The threads of this process, as the kernel counts them.
int threadsNow() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "Threads: %d", &threads) == 1) {
            break;
        }
    }
    std::fclose(status);
    return threads;
}

// Many devices in one write: one thread for each, and none more, while all of them play.
TEST(LampSequencesOnThreadsTest, OneThreadPerSequence) {
    constexpr std::size_t kDevices = 64;
    SleptOnClock clock;
    std::mutex mutex;
    std::condition_variable allInside;
    std::size_t inside = 0;
    int threadsWhileAllPlay = -1;
    std::vector<std::unique_ptr<RecordingOutlet>> outlets;
    std::vector<LampPlay> plays;
    for (std::size_t d = 0; d < kDevices; ++d) {
        outlets.push_back(std::make_unique<RecordingOutlet>(clock));
        // Each waits in its second state until all are in theirs; the last one in counts the threads.
        outlets.back()->whileSetting = [&](std::size_t index) {
            if (index != 1) {
                return;
            }
            std::unique_lock<std::mutex> lock(mutex);
            if (++inside == kDevices) {
                threadsWhileAllPlay = threadsNow();
                allInside.notify_all();
            }
            allInside.wait_for(lock, std::chrono::seconds(20), [&] { return inside == kDevices; });
        };
        plays.push_back(LampPlay{outlets.back().get(), &kStates, nullptr, {}});
    }
    // A runtime may start a thread of its own with the process's first other thread (ThreadSanitizer does):
    // one started and joined before the count keeps that out of what the player starts.
    std::thread([] {}).join();
    const int threadsBefore = threadsNow();
    ASSERT_GT(threadsBefore, 0);

    playLampSequences(plays, kRunTiming, clock, {}, LampThreads::OnePerSequence);

    EXPECT_EQ(threadsWhileAllPlay - threadsBefore, static_cast<int>(kDevices));
    for (const auto& outlet : outlets) {
        EXPECT_EQ(outlet->set(), kStates);
    }
}
#endif

} // namespace
} // namespace zelvo
