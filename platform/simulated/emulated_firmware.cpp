#include "emulated_firmware.h"

namespace zelvo {

namespace {

const char* readingName(LampReading reading) {
    switch (reading) {
    case LampReading::EveryReport: return "every report";
    case LampReading::Sampled: return "sampled";
    case LampReading::Held: return "held";
    }
    return "?";
}

const char* framingName(FrameFinding framing) {
    switch (framing) {
    case FrameFinding::NeverResynchronises: return "never resynchronises";
    case FrameFinding::ReceiveTimeout: return "receive timeout";
    case FrameFinding::StartByItsHold: return "start by its hold";
    }
    return "?";
}

EmulatedFirmware everyReportFirmware() {
    EmulatedFirmware firmware;
    firmware.name = "every-report";
    firmware.reading = LampReading::EveryReport;
    firmware.framing = FrameFinding::NeverResynchronises;
    firmware.answerDelay = Millis{0};
    firmware.storesInputsBeyondItsPedals = false;
    return firmware;
}

EmulatedFirmware everyReportTimeoutFirmware() {
    EmulatedFirmware firmware;
    firmware.name = "every-report-timeout";
    firmware.reading = LampReading::EveryReport;
    firmware.framing = FrameFinding::ReceiveTimeout;
    // The shortest timeout the pacing allows: the start symbol alone is held 120 ms.
    firmware.receiveTimeout = Millis{200};
    firmware.answerDelay = Millis{0};
    firmware.letterHeld = Millis{400};
    firmware.badFrame = BadFrame::TypesALetter;
    return firmware;
}

EmulatedFirmware sampledFirmware() {
    EmulatedFirmware firmware;
    firmware.name = "sampled";
    firmware.reading = LampReading::Sampled;
    // Half a data symbol: the slowest look that still sees every 50 ms state.
    firmware.samplePeriod = Millis{25};
    firmware.framing = FrameFinding::ReceiveTimeout;
    firmware.receiveTimeout = Millis{1000};
    firmware.answerDelay = Millis{2400};
    firmware.badFrame = BadFrame::TypesALetter;
    firmware.storesInputsBeyondItsPedals = false;
    return firmware;
}

EmulatedFirmware sampledNeverResynchronisingFirmware() {
    EmulatedFirmware firmware;
    firmware.name = "sampled-never-resync";
    firmware.reading = LampReading::Sampled;
    firmware.samplePeriod = Millis{10};
    firmware.framing = FrameFinding::NeverResynchronises;
    firmware.answerDelay = Millis{600};
    firmware.letterHeld = Millis{100};
    return firmware;
}

// Samples every 20 ms, so the desktop's lamp report that replaces a state with the clock on within a millisecond
// hides that state from it, and the next one, with the clock off as well: it is two clock steps short, and never
// resynchronises, so it takes the next write's first states as the rest of that frame.
EmulatedFirmware slowSampledNeverResynchronisingFirmware() {
    EmulatedFirmware firmware;
    firmware.name = "sampled-slow-never-resync";
    firmware.reading = LampReading::Sampled;
    firmware.samplePeriod = Millis{20};
    firmware.framing = FrameFinding::NeverResynchronises;
    firmware.answerDelay = Millis{100};
    return firmware;
}

// Byte 9 is the XOR of the serial digits, so a firmware that checks its digits has no reason to check it; this
// one takes the 174th symbol as the end, whatever it is.
EmulatedFirmware serialDigitsOnlyFirmware() {
    EmulatedFirmware firmware;
    firmware.name = "serial-digits-only";
    firmware.reading = LampReading::EveryReport;
    firmware.framing = FrameFinding::NeverResynchronises;
    firmware.answerDelay = Millis{30};
    firmware.check = FrameCheck::SerialDigitsOnly;
    return firmware;
}

} // namespace

bool operator==(const EmulatedFirmware& a, const EmulatedFirmware& b) {
    return a.name == b.name && a.reading == b.reading && a.samplePeriod == b.samplePeriod &&
           a.minDataHold == b.minDataHold && a.minStartHold == b.minStartHold && a.framing == b.framing &&
           a.receiveTimeout == b.receiveTimeout && a.answerDelay == b.answerDelay && a.letterHeld == b.letterHeld &&
           a.badFrame == b.badFrame && a.storesInputsBeyondItsPedals == b.storesInputsBeyondItsPedals &&
           a.check == b.check;
}

void PrintTo(const EmulatedFirmware& firmware, std::ostream* out) {
    *out << firmware.name << " {" << readingName(firmware.reading);
    if (firmware.reading == LampReading::Sampled) {
        *out << " every " << firmware.samplePeriod.count() << " ms";
    } else if (firmware.reading == LampReading::Held) {
        *out << " " << firmware.minDataHold.count() << " ms";
    }
    *out << ", " << framingName(firmware.framing);
    if (firmware.framing == FrameFinding::StartByItsHold) {
        *out << " of " << firmware.minStartHold.count() << " ms";
    }
    if (firmware.framing != FrameFinding::NeverResynchronises) {
        *out << ", timeout " << firmware.receiveTimeout.count() << " ms";
    }
    *out << ", answers after " << firmware.answerDelay.count() << " ms, letter down " << firmware.letterHeld.count()
         << " ms, " << (firmware.badFrame == BadFrame::Ignored ? "ignores a bad frame" : "answers a bad frame")
         << (firmware.check == FrameCheck::SerialDigitsOnly ? ", checks only its serial digits" : "") << "}";
}

EmulatedFirmware heldStartFirmware() {
    EmulatedFirmware firmware;
    firmware.name = "held-start";
    firmware.reading = LampReading::Held;
    firmware.minDataHold = Millis{40};
    firmware.minStartHold = Millis{100};
    firmware.framing = FrameFinding::StartByItsHold;
    firmware.receiveTimeout = kReceiveTimeout;
    // It takes the end symbol once it held the data hold.
    firmware.answerDelay = kDefaultAnswerDelay - firmware.minDataHold;
    return firmware;
}

// Not the cross product: each member is one firmware somebody could have written, and together they meet every
// choice the host cannot see. Every reading and every way of finding a frame occurs; a firmware that never
// resynchronises reads each report in one member and samples in another, since the splicing of a broken-off
// sequence does not depend on how states are read. The 0 ms answer goes with reading every report, the only
// reading that takes the end symbol the moment it arrives, so only there the letter can beat the host's return
// from its write. The 2.4 s answer goes with a firmware that answers a bad frame too: its late letter to a
// spoiled attempt falls into the next attempt. The letter stays down from 8 ms (one report) up to 400 ms. A slow
// sampler that never resynchronises is the one a lost clock step leaves short; one that checks only its serial
// digits takes any frame addressed to it, however it ends.
const std::vector<EmulatedFirmware>& firmwareFamily() {
    static const std::vector<EmulatedFirmware> family = {
        heldStartFirmware(),   everyReportFirmware(), everyReportTimeoutFirmware(),
        sampledFirmware(),     sampledNeverResynchronisingFirmware(), slowSampledNeverResynchronisingFirmware(),
        serialDigitsOnlyFirmware()};
    return family;
}

std::optional<EmulatedFirmware> firmwareNamed(const std::string& name) {
    for (const EmulatedFirmware& firmware : firmwareFamily()) {
        if (firmware.name == name) {
            return firmware;
        }
    }
    return std::nullopt;
}

std::string firmwareNames() {
    std::string names;
    for (const EmulatedFirmware& firmware : firmwareFamily()) {
        names += (names.empty() ? "" : ", ") + firmware.name;
    }
    return names;
}

} // namespace zelvo
