#include "lamp_player.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace zelvo {

namespace {

// The states each lamp thread has begun, handed to the thread that waits for them. Only the newest count of each
// is kept: a caller that was held up is told where a sequence is now, not every state it missed.
class ProgressRelay {
public:
    explicit ProgressRelay(std::size_t sequences) : slots_(sequences) {}

    void announce(std::size_t sequence, std::uint64_t done, std::uint64_t total) {
        const std::lock_guard<std::mutex> lock(mutex_);
        slots_[sequence].latestDone = done;
        slots_[sequence].latestTotal = total;
        changed_.notify_one();
    }

    void finish(std::size_t sequence) {
        const std::lock_guard<std::mutex> lock(mutex_);
        slots_[sequence].finished = true;
        changed_.notify_one();
    }

    // Calls `progress` on this thread with each newer count until every lamp thread has finished, the last counts
    // included; `progress` runs without the lock, so it may take as long as it likes.
    void relayUntilFinished(const LampWritesProgress& progress) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return anythingNew() || allFinished(); });
            if (!anythingNew()) {
                return;
            }
            for (std::size_t sequence = 0; sequence < slots_.size(); ++sequence) {
                Slot& slot = slots_[sequence];
                if (slot.latestDone == slot.told) {
                    continue;
                }
                slot.told = slot.latestDone;
                const std::uint64_t done = slot.told;
                const std::uint64_t total = slot.latestTotal;
                lock.unlock();
                if (progress) {
                    progress(sequence, done, total);
                }
                lock.lock();
            }
        }
    }

private:
    struct Slot {
        std::uint64_t latestDone = 0;
        std::uint64_t latestTotal = 0;
        std::uint64_t told = 0;
        bool finished = false;
    };

    bool anythingNew() const {
        return std::any_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.latestDone != slot.told; });
    }
    bool allFinished() const {
        return std::all_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.finished; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
};

// Joins on every way out of the scope, an exception from the caller's progress included.
class JoiningThread {
public:
    template <typename Function>
    explicit JoiningThread(Function&& function) : thread_(std::forward<Function>(function)) {}
    ~JoiningThread() { thread_.join(); }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;

private:
    std::thread thread_;
};

// How many states a play plays: a diverted one plays to its remainder's end.
std::size_t lengthOf(const LampPlay& play) {
    return play.control ? play.control->length(*play.states) : play.states->size();
}

// How many steps a play takes: its states, and a last look for an outlet that looks at the end symbol too.
std::size_t stepsOf(const LampPlay& play) {
    const std::size_t length = lengthOf(play);
    return length + (length > 0 && play.outlet->looksAtTheEndSymbol() ? 1 : 0);
}

// Where a play stands between two states.
struct Played {
    RunTime lastSetAt;
    bool lastSetFailed = false;
};

// Ends the hold of state `i - 1` by looking at the lamps (i > 0), then sets state i; i = the number of states
// only looks, for an outlet that looks at the end symbol too. False once the sequence is over or ends early: a
// request failed and the device is gone, or there is no rejected remainder to go on with. Someone else's lamp
// change, or a request that failed while the device is still there, diverts the rest of the sequence to the
// remainder, which is still played: a device that has begun the frame reads on until it is whole. The first
// failure stays in the result. The look comes right before the set: a change that lands between the two is
// overwritten unseen.
bool setState(std::size_t i, LampPlay& play, RunClock& clock, Played& played) {
    LampOutlet& outlet = *play.outlet;
    LampWriteControl* control = play.control;
    LampPlayResult& result = play.result;
    const auto failed = [&](int failure) {
        if (result.failure == 0) {
            result.failure = failure;
        }
        if (outlet.meansGone(failure) || control == nullptr || !control->canDivert(*play.states)) {
            return false;
        }
        control->divert();
        return true;
    };
    if (i > 0 && !played.lastSetFailed) {
        const LampOutlet::Look look = outlet.lookAtLamps(i - 1, *result.lastSet);
        if (look.failure != 0) {
            if (!failed(look.failure)) {
                return false;
            }
        } else if (look.changedByOthers && !result.spoiledAt) {
            result.spoiledAt = i - 1;
            if (control) {
                control->divert();  // the device read something else: better a frame it rejects
            }
        }
    }
    if (i == lengthOf(play)) {
        return false;
    }
    const std::uint8_t lamps = control ? control->stateAt(i, *play.states) : (*play.states)[i];
    // A device that answers the moment the end symbol's report arrives may do so before setLamps returns: on a
    // kernel device its reader can run ahead of this thread.
    if (control && i + 1 == play.states->size() && !control->divertedFrom()) {
        control->markEndSymbolSet(clock.now());
    }
    const int failure = outlet.setLamps(i, lamps);
    played.lastSetAt = clock.now();
    played.lastSetFailed = failure != 0;
    if (failure != 0) {
        return failed(failure);
    }
    result.lastSet = lamps;
    return true;
}

// One sequence on its own thread; `announce(i + 1, n)` comes before state i is set, within the hold of the state
// before. The device samples its lamps on a clock of its own, so what it needs is each state held for its pause.
// A late wake-up or a slow announcement therefore delays everything after it; it never eats into a hold.
void playOne(LampPlay& play, const LampTiming& timing, RunClock& clock, const LedProgressCallback& announce) {
    Played played;
    for (std::size_t i = 0; i < stepsOf(play); ++i) {
        if (i < lengthOf(play)) {
            announce(i + 1, lengthOf(play));
        }
        if (i > 0) {
            clock.sleepUntil(played.lastSetAt + timing.holdAfter(i - 1));
        }
        if (!setState(i, play, clock, played)) {
            return;
        }
    }
}

// Every sequence on the calling thread, for a clock that moves only when slept on: whichever state falls due
// next is set next.
void playInStep(std::vector<LampPlay>& plays, const LampTiming& timing, RunClock& clock,
                const LampWritesProgress& progress) {
    struct Cursor {
        std::size_t next = 0;
        Played played;
        bool announced = false;
        bool ended = false;
    };
    std::vector<Cursor> cursors(plays.size());
    // A caller's exception ends no sequence early: it comes through once all have ended.
    std::exception_ptr failure;
    const auto announce = [&](std::size_t p, std::uint64_t done, std::uint64_t total) {
        if (!progress || failure) {
            return;
        }
        try {
            progress(p, done, total);
        } catch (...) {
            failure = std::current_exception();
        }
    };
    const RunTime start = clock.now();
    for (std::size_t p = 0; p < plays.size(); ++p) {
        cursors[p].ended = plays[p].states->empty();
    }
    for (;;) {
        for (std::size_t p = 0; p < plays.size(); ++p) {
            if (!cursors[p].ended && !cursors[p].announced && cursors[p].next < lengthOf(plays[p])) {
                cursors[p].announced = true;
                announce(p, cursors[p].next + 1, lengthOf(plays[p]));
            }
        }
        std::optional<std::size_t> nextPlay;
        RunTime dueAt;
        for (std::size_t p = 0; p < plays.size(); ++p) {
            const Cursor& cursor = cursors[p];
            if (cursor.ended) {
                continue;
            }
            const RunTime due =
                cursor.next == 0 ? start : cursor.played.lastSetAt + timing.holdAfter(cursor.next - 1);
            if (!nextPlay || due < dueAt) {
                nextPlay = p;
                dueAt = due;
            }
        }
        if (!nextPlay) {
            break;
        }
        clock.sleepUntil(dueAt);
        LampPlay& play = plays[*nextPlay];
        Cursor& cursor = cursors[*nextPlay];
        const bool set = setState(cursor.next, play, clock, cursor.played);
        ++cursor.next;
        cursor.announced = false;
        cursor.ended = !set || cursor.next == stepsOf(play);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// One thread per sequence; the calling thread relays their progress until all have ended.
void playOnThreads(std::vector<LampPlay>& plays, const LampTiming& timing, RunClock& clock,
                   const LampWritesProgress& progress) {
    ProgressRelay relay(plays.size());
    std::vector<std::exception_ptr> failures(plays.size() + 1);
    {
        std::vector<std::unique_ptr<JoiningThread>> threads;
        for (std::size_t p = 0; p < plays.size(); ++p) {
            try {
                threads.push_back(std::make_unique<JoiningThread>([&, p] {
                    try {
                        playOne(plays[p], timing, clock, [&relay, p](std::uint64_t done, std::uint64_t total) {
                            relay.announce(p, done, total);
                        });
                    } catch (...) {
                        failures[p] = std::current_exception();
                    }
                    relay.finish(p);
                }));
            } catch (const std::system_error& error) {
                std::fputs(("Starting the lamp thread failed: " + std::string(error.what()) + "\n").c_str(), stderr);
                plays[p].result.failure = kLampThreadFailed;
                relay.finish(p);
            }
        }
        // The threads are joined on the way out, also when the caller's progress throws.
        try {
            relay.relayUntilFinished(progress);
        } catch (...) {
            failures.back() = std::current_exception();
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

} // namespace

RunTime::duration LampTiming::holdAfter(std::size_t index) const {
    const std::int32_t step = stepMs > 0 ? stepMs : 0;
    const std::int32_t pauseMs = index == 0 && firstStepMs > 0 ? firstStepMs : step;
    return std::chrono::ceil<RunTime::duration>(
        std::chrono::duration<double, std::milli>(pauseMs * (timeScale > 0 ? timeScale : 0.0)));
}

void playLampSequences(std::vector<LampPlay>& plays, const LampTiming& timing, RunClock& clock,
                       const LampWritesProgress& progress, LampThreads threads) {
    if (threads == LampThreads::CallingThread) {
        playInStep(plays, timing, clock, progress);
    } else {
        playOnThreads(plays, timing, clock, progress);
    }
}

} // namespace zelvo
