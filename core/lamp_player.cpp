#include "lamp_player.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace zelvo {

namespace {

// The states the lamp thread has begun, handed to the thread that waits for it. Only the newest count is kept: a
// caller that was held up is told where the sequence is now, not every state it missed.
class ProgressRelay {
public:
    void announce(std::uint64_t done, std::uint64_t total) {
        const std::lock_guard<std::mutex> lock(mutex_);
        latestDone_ = done;
        latestTotal_ = total;
        changed_.notify_one();
    }

    void finish() {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        changed_.notify_one();
    }

    // Calls `progress` on this thread with each newer count until the lamp thread has finished, the last count
    // included; `progress` runs without the lock, so it may take as long as it likes.
    void relayUntilFinished(const LedProgressCallback& progress) {
        std::uint64_t told = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return latestDone_ != told || finished_; });
            if (latestDone_ == told) {
                return;
            }
            told = latestDone_;
            const std::uint64_t total = latestTotal_;
            lock.unlock();
            if (progress) {
                progress(told, total);
            }
            lock.lock();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t latestDone_ = 0;
    std::uint64_t latestTotal_ = 0;
    bool finished_ = false;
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

// The sequence itself; `announce(i + 1, n)` comes before state i is set, within the hold of the state before.
// The device samples its lamps on a clock of its own, so what it needs is each state held for its pause. A late
// wake-up or a slow announcement therefore delays everything after it; it never eats into a hold.
LampPlayResult play(LampOutlet& outlet, const std::vector<std::uint8_t>& states, const LampTiming& timing,
                    RunClock& clock, const LedProgressCallback& announce, LampWriteControl* control) {
    LampPlayResult result;
    RunTime lastSetAt;
    const std::size_t count = states.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (announce) {
            announce(i + 1, count);
        }
        if (i > 0) {
            clock.sleepUntil(lastSetAt + timing.holdAfter(i - 1));
            const LampOutlet::Look look = outlet.lookAtLamps(i - 1, *result.lastSet);
            if (look.failure != 0) {
                result.failure = look.failure;
                return result;
            }
            if (look.changedByOthers && !result.spoiledAt) {
                result.spoiledAt = i - 1;
                if (control) {
                    control->divert();  // the device read something else: better a frame it rejects
                }
            }
        }
        const std::uint8_t lamps = control ? control->stateAt(i, states) : states[i];
        // A device that answers the moment the end symbol's report arrives may do so before setLamps returns:
        // on a kernel device its reader can run ahead of this thread.
        if (control && i + 1 == count) {
            control->markEndSymbolSet();
        }
        if ((result.failure = outlet.setLamps(i, lamps)) != 0) {
            return result;
        }
        lastSetAt = clock.now();
        result.lastSet = lamps;
    }
    return result;
}

} // namespace

RunTime::duration LampTiming::holdAfter(std::size_t index) const {
    const std::int32_t step = stepMs > 0 ? stepMs : 0;
    const std::int32_t pauseMs = index == 0 && firstStepMs > 0 ? firstStepMs : step;
    return std::chrono::ceil<RunTime::duration>(
        std::chrono::duration<double, std::milli>(pauseMs * (timeScale > 0 ? timeScale : 0.0)));
}

LampPlayResult playLampSequence(LampOutlet& outlet, const std::vector<std::uint8_t>& states,
                                const LampTiming& timing, RunClock& clock, const LedProgressCallback& progress,
                                LampWriteControl* control) {
    ProgressRelay relay;
    LampPlayResult result;
    std::exception_ptr failure;
    {
        std::optional<JoiningThread> lampThread;
        try {
            lampThread.emplace([&] {
                try {
                    result = play(outlet, states, timing, clock,
                                  [&relay](std::uint64_t done, std::uint64_t total) { relay.announce(done, total); },
                                  control);
                } catch (...) {
                    failure = std::current_exception();
                }
                relay.finish();
            });
        } catch (const std::system_error& error) {
            std::fputs(("Starting the lamp thread failed: " + std::string(error.what()) + "\n").c_str(), stderr);
            result.failure = kLampThreadFailed;
            return result;
        }
        relay.relayUntilFinished(progress);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}

LampPlayResult playLampSequenceHere(LampOutlet& outlet, const std::vector<std::uint8_t>& states,
                                    const LampTiming& timing, RunClock& clock, const LedProgressCallback& progress,
                                    LampWriteControl* control) {
    return play(outlet, states, timing, clock, progress, control);
}

} // namespace zelvo
