#pragma once

#include "hid_backend.h"
#include "linux_evdev_queries.h"
#include "linux_hid_enumeration.h"
#include "linux_report_descriptor.h"

#include <cstddef>
#include <cstdint>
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
// The input core's lamp state is left alone by hidraw writes; the probe sends that state back unchanged.
namespace zelvo {

// Where one interface's lamps are reached.
struct LampChannel {
    std::optional<DeviceNode> hidraw;
    std::optional<LampReport> report;       // nothing: the descriptor has no lamp report
    std::optional<EvdevNode> lampEvents;    // the input device with the lamps, whose state the probe sends
};

// When state `index` is set, in milliseconds after the first: the first state is held `firstStepMs` when that is
// > 0, else `stepMs`; every later one `stepMs` (a negative step counts as 0).
std::int64_t stateOffsetMs(std::size_t index, std::int32_t stepMs, std::int32_t firstStepMs);

// Plays `states` on the channel on an absolute schedule, calling `progress(i + 1, n)` before state i is set.
// Returns 0, or the errno of the failure, after writing one line about it to stderr.
int writeLampSequence(const LampChannel& channel, const std::vector<std::uint8_t>& states, std::int32_t stepMs,
                      std::int32_t firstStepMs, const LedProgressCallback& progress);

// Sends the device the lamp state the input core holds for it: the lamps do not change, but the report has to
// reach the device.
bool probeLamps(const LampChannel& channel, const EvdevQueries& queries);

} // namespace zelvo
