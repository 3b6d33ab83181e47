#include "run_clock.h"

#include <thread>

namespace zelvo {
namespace {

class SteadyRunClock : public RunClock {
public:
    RunTime now() override { return std::chrono::steady_clock::now(); }
    // A single sleep may end early (Wine rounds its timer), so it sleeps towards the deadline.
    void sleepUntil(RunTime until) override {
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_until(until);
        }
    }
};

} // namespace

RunClock& steadyRunClock() {
    static SteadyRunClock clock;
    return clock;
}

} // namespace zelvo
