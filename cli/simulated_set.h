#pragma once

#include "hid_backend.h"
#include "stepped_clock.h"

#include <memory>
#include <string>

namespace zelvo {

// What the emulated set is to be, from the environment of `zelvo-cli --simulated`.
struct SimulatedSetChoice {
    // ZELVO_SIMULATED_SERIALS: the serials of the programmable devices, e.g. "4711,815,42,7"; empty: the demo's
    // two (4711 and 815). One device from before 2014 is always there too.
    std::string serials;
    // ZELVO_SIMULATED_FAULTS makes devices misbehave, e.g. "815=no-ack" or "4711=mismatch,815=silent":
    //   no-ack    the device stores every payload but never types its acknowledgement
    //   mismatch  it answers every payload with a wrong letter
    //   silent    its lamp channel does not answer
    std::string faults;
    // ZELVO_SIMULATED_PRESSES (for trying `check`) presses and releases a pedal of each listed device once, in
    // that order, e.g. "4711,815,4711:2" (pedal 1 unless a ":N" names another); the keys wait in the devices
    // until they are listened to.
    std::string presses;
    // ZELVO_SIMULATED_FIRMWARE names the firmware every device runs, e.g. "every-report"; empty: held-start.
    std::string firmware;
    // ZELVO_SIMULATED_PEDALS gives devices their pedal count, e.g. "4711=3,815=1"; the others keep theirs (4711
    // of the demo's set has three, every other device one).
    std::string pedals;
    // ZELVO_SIMULATED_STATE names a file in which the devices keep what they store from one process to the
    // next, as real devices keep it; empty: every process starts from what the devices held when made.
    std::string stateFile;
};

// The emulated foot switches of `choice`. With a `steppedClock` (ZELVO_SIMULATED_TIME=instant, for tests) every
// pause passes at once on that clock; without one the devices keep real time, as the demo does.
// Null with `error` set when a serial is empty, `faults` or `presses` names an unknown device or fault, or
// `firmware` an unknown firmware.
std::unique_ptr<HidBackend> createSimulatedSet(const SimulatedSetChoice& choice, SteppedClock* steppedClock,
                                               std::string& error);

} // namespace zelvo
