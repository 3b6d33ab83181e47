#pragma once

#include <chrono>

namespace zelvo {

using RunTime = std::chrono::steady_clock::time_point;

// The time a programming run measures its waits on. The program uses the steady clock; a test drives a clock
// of its own, so that a busy machine's hiccup cannot pass for a device that kept silent.
class RunClock {
public:
    virtual ~RunClock() = default;
    virtual RunTime now() = 0;
    virtual void sleepUntil(RunTime until) = 0;
};

// The steady clock with real sleeps; one for the whole program.
RunClock& steadyRunClock();

} // namespace zelvo
