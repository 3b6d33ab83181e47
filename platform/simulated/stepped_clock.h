#pragma once

#include "run_clock.h"

#include <functional>
#include <mutex>
#include <utility>

namespace zelvo {

// A clock that moves only when told to: sleeping on it moves it on at once. Tests run the window and the
// simulation on it, so a lamp state, a device's answer and the run's waiting window all fall at exactly the
// times the test sets, however busy the machine is.
class SteppedClock : public RunClock {
public:
    RunTime now() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }
    void sleepUntil(RunTime until) override {
        std::function<void()> follower;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (until <= now_) {
                return;
            }
            now_ = until;
            follower = follower_;
        }
        if (follower) {
            follower();
        }
    }
    void advance(std::chrono::milliseconds by) { sleepUntil(now() + by); }

    // Called on the advancing thread after every move, outside the clock's lock; the simulation hands out
    // what fell due in it before the move returns.
    void setFollower(std::function<void()> follower) {
        const std::lock_guard<std::mutex> lock(mutex_);
        follower_ = std::move(follower);
    }

private:
    std::mutex mutex_;
    RunTime now_{};
    std::function<void()> follower_;
};

} // namespace zelvo
