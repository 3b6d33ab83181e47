#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zelvo {

// Device time. The emulated device never looks at a clock of its own; every input carries its time stamp.
using Millis = std::chrono::milliseconds;

// How long the held-start firmware takes from the end symbol being set to typing its acknowledgement letter.
constexpr Millis kDefaultAnswerDelay{60};
// A reception of the held-start firmware that sees no clock step for longer than this is abandoned.
constexpr Millis kReceiveTimeout{1000};

// How a firmware turns the lamp reports its keyboard interface receives into lamp states.
enum class LampReading {
    EveryReport,  // each report that changes the lamps is a state, the moment it arrives
    Sampled,      // the lamps are looked at every `samplePeriod`; a state between two looks is missed
    Held,         // a state counts once it stayed `minDataHold`; anything shorter is missed
};

// How a firmware tells where a frame begins.
enum class FrameFinding {
    // All lamps on while idle begins a reception, which then takes every clock step until its frame is full,
    // however long it waits for the next one.
    NeverResynchronises,
    // The same, but a reception that sees no clock step for longer than `receiveTimeout` is abandoned.
    ReceiveTimeout,
    // Only all lamps on held `minStartHold` begins a reception, also in the middle of one; a data symbol that
    // lights all three lamps is shorter. A reception without a step for `receiveTimeout` is abandoned too.
    StartByItsHold,
};

// What a firmware does with a frame whose end symbol is missing or whose serial digits or check byte are wrong.
enum class BadFrame {
    Ignored,
    TypesALetter,  // types the check letter of what it received, stores nothing
};

// What a firmware checks of a frame it has read in full.
enum class FrameCheck {
    Whole,              // closed by all lamps off, its serial digits its own, its check byte their XOR
    SerialDigitsOnly,   // its serial digits; the 174th symbol closes the frame, whatever it is
};

// One firmware a foot switch may run: the protocol fixes the lamp sequence and the letter, the rest is the
// maker's choice, and the host must work with every reasonable choice.
struct EmulatedFirmware {
    std::string name;
    LampReading reading = LampReading::Held;
    Millis samplePeriod{10};
    Millis minDataHold{40};
    Millis minStartHold{100};
    FrameFinding framing = FrameFinding::StartByItsHold;
    Millis receiveTimeout{1000};
    // From the moment the firmware has taken the state that completes its frame to the letter's key going down.
    Millis answerDelay{20};
    // From the letter's key going down to all keys up.
    Millis letterHeld{8};
    BadFrame badFrame = BadFrame::Ignored;
    // A device has fewer pedals than the payload has inputs: some firmwares store the inputs beyond their
    // pedals all the same, others keep them as they were.
    bool storesInputsBeyondItsPedals = true;
    FrameCheck check = FrameCheck::Whole;
};
bool operator==(const EmulatedFirmware& a, const EmulatedFirmware& b);
void PrintTo(const EmulatedFirmware& firmware, std::ostream* out);

// The firmware the emulated devices ran before there was a choice: a state counts after 40 ms, a start after
// 100 ms, and the letter comes 60 ms after the end symbol was set.
EmulatedFirmware heldStartFirmware();

// The named firmwares the tests, the demo and the command line choose from; the first is heldStartFirmware().
const std::vector<EmulatedFirmware>& firmwareFamily();
std::optional<EmulatedFirmware> firmwareNamed(const std::string& name);
// "held-start, every-report, ..." for messages that list the choices.
std::string firmwareNames();

} // namespace zelvo
