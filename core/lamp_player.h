#pragma once

#include "hid_backend.h"
#include "run_clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Playing a lamp sequence on one device, the same on every platform: the platform only sets a state and says
// whether someone else changed it; when to set the next one, what the caller hears meanwhile and what a spoiled
// or stopped sequence still owes the device are decided here. Players keep no state beyond their call, so several
// devices may be played at once.
namespace zelvo {

// What the platform offers for one device's lamps. Called on the player's thread only.
class LampOutlet {
public:
    virtual ~LampOutlet() = default;
    // Sets state `index` of the sequence to `lamps`: 0, or the platform's code for the failure (its line is
    // printed already).
    virtual int setLamps(std::size_t index, std::uint8_t lamps) = 0;
    // At the end of state `index`'s hold: whether anyone else changed the lamps since the write began, or the
    // code of a failed look (which ends the sequence like a failed set).
    struct Look {
        int failure = 0;
        bool changedByOthers = false;
    };
    virtual Look lookAtLamps(std::size_t index, std::uint8_t lamps) = 0;
};

// How long state `index` stays before the next is set: the first `firstStepMs` when that is > 0, else `stepMs`;
// every later one `stepMs` (a negative step counts as 0); all of it times `timeScale` (a simulation's pace).
struct LampTiming {
    std::int32_t stepMs = 0;
    std::int32_t firstStepMs = 0;
    double timeScale = 1.0;

    RunTime::duration holdAfter(std::size_t index) const;
};

// How a sequence ended. `failure`: 0, or the code of the request that ended it early (kLampThreadFailed when
// the player could not start); `spoiledAt`: the first state in whose hold someone else changed the lamps.
struct LampPlayResult {
    int failure = 0;
    std::optional<std::size_t> spoiledAt;
    std::optional<std::uint8_t> lastSet;
};
constexpr int kLampThreadFailed = -1;

// Plays `states` through `outlet`, each state held its pause on `clock` counted from when it was really set, on a
// thread of the player's own, so that nothing the caller does holds a lamp state longer. Meanwhile the calling
// thread relays progress: `progress(done, total)` with the newest state begun, counts only growing, the last
// state included. Someone else's lamp change does not stop the sequence: a device reading it has begun a frame
// and takes what follows as part of it, so it is played to its end symbol and the change is reported in
// `spoiledAt`. Only a failed request ends it early. `control` (optional) may divert the rest of the sequence
// and hears the moment the end symbol is set; a spoiled sequence is diverted from the next state on.
LampPlayResult playLampSequence(LampOutlet& outlet, const std::vector<std::uint8_t>& states,
                                const LampTiming& timing, RunClock& clock, const LedProgressCallback& progress,
                                LampWriteControl* control);

// The same on the calling thread, `progress` called within the hold of the state before (before state i is
// set, `progress(i + 1, n)`): for a clock that moves only when someone sleeps on it, which a thread of its
// own would race through while the caller still looks at the first state.
LampPlayResult playLampSequenceHere(LampOutlet& outlet, const std::vector<std::uint8_t>& states,
                                    const LampTiming& timing, RunClock& clock, const LedProgressCallback& progress,
                                    LampWriteControl* control);

// One device's sequence among several played at once.
struct LampPlay {
    LampOutlet* outlet = nullptr;
    const std::vector<std::uint8_t>* states = nullptr;
    LampWriteControl* control = nullptr;
    LampPlayResult result;
};

// Several devices' sequences at once on the calling thread, for a clock that moves only when someone sleeps on
// it: each sequence keeps its own holds, counted from its own states, and whichever state falls due next is set
// next (at the same moment, in the order given). `progress(play, i + 1, n)` comes within the hold before state i
// of that play, as in playLampSequenceHere; a failed request ends only its own play.
void playLampSequencesHere(std::vector<LampPlay>& plays, const LampTiming& timing, RunClock& clock,
                           const LampWritesProgress& progress);

// Runs `writeOne` for every write at the same time, each on a thread of its own (one write: on the calling
// thread), so that no device's write waits for another's or is held up by it; meanwhile the calling thread relays
// each write's progress, the newest count of each, as playLampSequence does for one. An exception from a write is
// rethrown once all have ended; a write whose thread cannot start fails on its own.
using WriteOne = std::function<void(LampWrite& write, const LedProgressCallback& progress)>;
void writeEachAtOnce(std::vector<LampWrite>& writes, const WriteOne& writeOne, const LampWritesProgress& progress);

} // namespace zelvo
