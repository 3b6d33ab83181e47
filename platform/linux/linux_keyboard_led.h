#pragma once

#include "hid_backend.h"
#include "linux_hid_enumeration.h"

#include <linux/input.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The programming channel: the Num, Caps and Scroll Lock lamps of one foot switch's keyboard interface,
// set by writing EV_LED events to that interface's event node.
//
// The event node rather than the LED class files (inputN::numlock/brightness): a udev rule can grant the
// user at the seat access to a device node, but it has no way to make sysfs attributes writable, and the
// same node already has to be readable for the pedal keys. One write per symbol also hands the kernel the
// three lamps together.
namespace zelvo {

// The events that show one symbol: bit 0 Num Lock, bit 1 Caps Lock, bit 2 Scroll Lock (the clock), then a
// sync. The data lamps come before the clock lamp, so a device that samples on the clock edge never sees the
// new clock with old data. Bits above bit 2 are ignored.
std::array<input_event, 4> ledEventsForSymbol(std::uint8_t symbol);

// Milliseconds to hold state `index` of `count` states: `firstStepMs` for the first when it is > 0, else
// `stepMs`; nothing after the last state.
std::int32_t pauseAfterState(std::size_t index, std::size_t count, std::int32_t stepMs, std::int32_t firstStepMs);

// Plays `states` on the lamps of `lamps` (nothing: the interface has no lamp node), calling
// `progress(i + 1, n)` before state i is set. Writes one line to stderr for a failed request.
bool writeEvdevLedSequence(const std::optional<EvdevNode>& lamps, const std::vector<std::uint8_t>& states,
                           std::int32_t stepMs, std::int32_t firstStepMs, const LedProgressCallback& progress);

// Reads the lamps' current brightness and sets the same state again: the lamps do not change, but the
// request has to be accepted by the node.
bool probeEvdevLeds(const std::optional<EvdevNode>& lamps);

} // namespace zelvo
