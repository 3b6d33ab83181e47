#pragma once

#include "hid_backend.h"
#include "lamp_player.h"
#include "linux_evdev_queries.h"
#include "linux_hid_enumeration.h"
#include "linux_report_descriptor.h"
#include "linux_sysfs.h"
#include "run_clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The programming channel: the Num, Caps and Scroll Lock lamps of one foot switch's keyboard interface, set by
// writing the lamp output report of its descriptor to the interface's hidraw node.
//
// hidraw rather than EV_LED events on the event node, because of what the kernel does with each:
// - through evdev, a write that changes several lamps reaches the device as one report per changed lamp, with
//   the states in between; the device could see a new clock with old data. A hidraw write is one report that
//   changes all three lamps at once.
// - through evdev, an unchanged state sends nothing, so a probe cannot reach the device without changing its
//   lamps. A hidraw write always goes out.
// - evdev writes are asynchronous and never report a device error; a hidraw write is synchronous and fails
//   when the transfer fails or the device has gone.
// The input core's lamp state is left alone by hidraw writes, so after a sequence it differs from what the device
// shows; the backend keeps track of both.
namespace zelvo {

// Where one interface's lamps are reached.
struct LampChannel {
    std::optional<DeviceNode> hidraw;
    std::optional<LampReport> report;       // nothing: the descriptor has no lamp report
    std::optional<EvdevNode> lampEvents;    // the input device with the lamps, whose state the probe sends
};

// One hidraw report per state, on the channel's node, opened for the outlet's life. A lamp report from someone
// else among the states is a symbol the device reads, or a clock step it misses; what it stores then is not the
// payload, and its letter may match all the same: at the end of every hold the outlet asks `lampsUntouched`
// (when given) whether anyone else changed the lamps. On a failure it writes one line to stderr.
class HidrawLampOutlet : public LampOutlet {
public:
    HidrawLampOutlet(const LampChannel& channel, std::function<bool()> lampsUntouched);
    int setLamps(std::size_t index, std::uint8_t lamps) override;
    Look lookAtLamps(std::size_t index, std::uint8_t lamps) override;
    // A stalled endpoint (EPIPE), a transfer that timed out or failed may come from a device that is still there.
    bool meansGone(int failure) const override;

private:
    int openFailure_ = 0;
    ScopedFd node_;
    std::optional<LampReport> report_;
    std::function<bool()> lampsUntouched_;
};

// The lamps as the input core holds them for the channel's keyboard, or nothing when it cannot say.
std::optional<std::uint8_t> kernelLampState(const LampChannel& channel, const EvdevQueries& queries);

// Sends `lamps` as one report and says whether it went out within `bound`. A hidraw write waits for the USB
// transfer, up to the kernel's 5 s time-out on a device that stopped answering; past `bound` the probe gives up
// and the write finishes on its own thread.
bool sendLampsWithin(const LampChannel& channel, std::uint8_t lamps, std::chrono::milliseconds bound);

} // namespace zelvo
