#pragma once

#include "hid_backend.h"
#include "stepped_clock.h"

#include <memory>
#include <string>

namespace zelvo {

// The demo's emulated foot switches: two programmable ones (serials 4711 and 815) and one from before 2014.
//
// `faults` (from ZELVO_SIMULATED_FAULTS) makes devices misbehave, e.g. "815=no-ack" or "4711=mismatch,815=silent":
//   no-ack    the device stores every payload but never types its acknowledgement
//   mismatch  it answers every payload with a wrong letter
//   silent    its lamp channel does not answer
// `presses` (from ZELVO_SIMULATED_PRESSES, for trying `check`) presses and releases the pedal of each listed
// device once, in that order, e.g. "4711,815,4711"; the keys wait in the devices until they are listened to.
// `firmware` (from ZELVO_SIMULATED_FIRMWARE) names the firmware every device runs, e.g. "every-report"; empty
// means held-start.
// With a `steppedClock` (ZELVO_SIMULATED_TIME=instant, for tests) every pause passes at once on that clock;
// without one the devices keep real time, as the demo does.
// Null with `error` set when `faults` or `presses` names an unknown device or fault, or `firmware` an unknown
// firmware.
std::unique_ptr<HidBackend> createSimulatedSet(const std::string& faults, const std::string& presses,
                                               const std::string& firmware, SteppedClock* steppedClock,
                                               std::string& error);

} // namespace zelvo
