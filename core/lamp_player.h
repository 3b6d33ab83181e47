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
    // Whether a failure code means the device is gone, so that nothing more can reach it. Any other failure (a
    // stalled endpoint, a request past its time limit) may leave the device in the middle of a frame.
    virtual bool meansGone(int failure) const = 0;
    // Whether the end symbol is held its pause too and looked at once more: where the system itself may change a
    // keyboard's lamps at any moment (Windows pushes the lock keys' state to every keyboard), a change during the
    // end symbol's hold spoils the frame like any other.
    virtual bool looksAtTheEndSymbol() const { return false; }
};

// How long state `index` stays before the next is set: the first `firstStepMs` when that is > 0, else `stepMs`;
// every later one `stepMs` (a negative step counts as 0); all of it times `timeScale` (a simulation's pace).
struct LampTiming {
    std::int32_t stepMs = 0;
    std::int32_t firstStepMs = 0;
    double timeScale = 1.0;

    RunTime::duration holdAfter(std::size_t index) const;
};

// How a sequence ended. `failure`: 0, or the code of the first request that failed (kLampThreadFailed when the
// player could not start); `spoiledAt`: the first state in whose hold someone else changed the lamps.
struct LampPlayResult {
    int failure = 0;
    std::optional<std::size_t> spoiledAt;
    std::optional<std::uint8_t> lastSet;
};
constexpr int kLampThreadFailed = -1;

// One device's sequence among those played together.
struct LampPlay {
    LampOutlet* outlet = nullptr;
    const std::vector<std::uint8_t>* states = nullptr;
    LampWriteControl* control = nullptr;  // optional
    LampPlayResult result;
};

// Where the sequences of a write play.
enum class LampThreads {
    // Each on a thread of its own while the calling thread relays progress, so that nothing the caller does (a
    // window's modal loop) holds a lamp state longer; a caller that was held up hears where a sequence is now,
    // not every state it missed.
    OnePerSequence,
    // All on the calling thread, whichever state falls due next first (at the same moment, in the order given),
    // the progress of a state within the hold before it: for a clock that moves only when slept on, which
    // threads of their own would race through while the caller still looks at the first state, and for a
    // caller that wants its pauses slept on its own thread.
    CallingThread,
};

// Plays every play's `states` through its outlet at the same time, each state held its pause on `clock` counted
// from when it was really set, each sequence with its own holds; a failure, a stall or a spoil of one changes
// nothing for the others. Someone else's lamp change does not stop a sequence: a device reading it has begun a
// frame and takes what follows as part of it, so it is played to its end symbol and the change is reported in
// `spoiledAt`. A play's `control` may divert the rest of its sequence and hears the moment its end symbol is set;
// a spoiled sequence is diverted from the next state on. A failed request ends a sequence at once where the
// device is gone or there is no remainder to divert to; otherwise the rest comes from the remainder, each of its
// states at least tried. For an outlet that looks at the end symbol, the sequence returns a pause after its last
// state was set, once that look is done.
//
// `progress(play, done, total)` runs on the calling thread with the newest state begun of that play, counts only
// growing, its last state included. A play whose thread cannot start fails with kLampThreadFailed. An exception
// from `progress` ends no sequence early and comes through once all have ended; one from an outlet comes
// through once the other threads have.
void playLampSequences(std::vector<LampPlay>& plays, const LampTiming& timing, RunClock& clock,
                       const LampWritesProgress& progress, LampThreads threads);

} // namespace zelvo
