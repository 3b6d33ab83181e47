#pragma once

#include <atomic>
#include <chrono>

namespace zelvo {

// When a foot switch last reported a key, stamped on whichever thread read the report. The report reaches the
// window through its event queue, possibly after the key event that the same keystroke produced; a key field
// that reads this stamp knows of the report before the queue gets to it.
class DeviceReportStamp {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void stamp(TimePoint at) { ticks_.store(at.time_since_epoch().count(), std::memory_order_release); }
    // The zero time point when there was none yet.
    TimePoint last() const { return TimePoint(TimePoint::duration(ticks_.load(std::memory_order_acquire))); }

private:
    std::atomic<TimePoint::rep> ticks_{0};
};

} // namespace zelvo
