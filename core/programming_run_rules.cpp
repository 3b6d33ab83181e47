#include "programming_run_rules.h"

#include "device_identity.h"
#include "zelvo_protocol.h"

#include <atomic>
#include <cctype>
#include <iomanip>

namespace zelvo {
namespace {

constexpr std::uint8_t kFirstAcknowledgeUsage = 0x5D;  // checksum letters 'a'..'p' map to usages A..P
constexpr int kNoResponse = -1;
// The frame's check byte, the XOR of the serial digits, is payload byte 9: states 37 to 40 after the start state.
constexpr std::size_t kCheckByte = 9;
constexpr std::size_t kLastCheckByteState = 1 + 4 * kCheckByte + 3;
// Ends a frame the device must not take: the clock steps down as at the end symbol, but two lamps stay on.
constexpr std::uint8_t kUnclosingSymbol = 0x03;

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// One run over the devices; keeps the front end and the result together so the steps stay small.
class Run {
public:
    Run(HidBackend& backend, const std::vector<HidDeviceInfo>& devices, ProgrammingRunFrontEnd& frontEnd)
        : backend(backend), devices(devices), frontEnd(frontEnd) {
        result_.devices.resize(devices.size());
    }

    ProgrammingRunResult run(const KeyAssignment& assignment) {
        if (!checkChannels()) {
            return result_;
        }
        std::vector<Keycode> keys;
        mergePressReleaseKeys({assignment.press}, {assignment.release}, 1, keys);
        const std::uint8_t repeat = assignment.repeat ? 1 : 0;
        for (std::size_t device = 0; device < devices.size(); ++device) {
            ++result_.attempted;
            if (!programDevice(device, keys, repeat)) {
                result_.end = RunEnd::Interrupted;
                return result_;
            }
        }
        return result_;
    }

private:
    void report(std::size_t device, DeviceRunState state, const std::string& detail = {}) {
        result_.devices[device] = DeviceOutcome{state, detail};
        frontEnd.deviceStateChanged(device, state, detail);
    }

    // Nothing is written unless every device answers: a half-programmed set of pedals is worse than an
    // unchanged one.
    bool checkChannels() {
        bool allAnswered = true;
        for (std::size_t device = 0; device < devices.size(); ++device) {
            report(device, DeviceRunState::CheckingChannel);
            if (!frontEnd.keepGoing()) {
                result_.end = RunEnd::Interrupted;
                return false;
            }
            std::string error;
            if (!backend.probeLedChannel(devices[device], error)) {
                allAnswered = false;
                report(device, DeviceRunState::NotAnswering);
            }
        }
        if (!allAnswered) {
            result_.end = RunEnd::ChannelsNotAnswering;
        }
        return allAnswered;
    }

    // False when the front end stopped the run.
    bool programDevice(std::size_t device, const std::vector<Keycode>& keys, std::uint8_t repeat) {
        const HidDeviceInfo& info = devices[device];
        report(device, DeviceRunState::Programming);
        if (!frontEnd.keepGoing()) {
            return false;
        }
        const std::int64_t serial = dllSerialNumber(info.serialNumber);
        if (serial < 0) {
            report(device, DeviceRunState::Failed);
            return true;
        }
        const std::vector<std::uint8_t> payload =
            buildZelvo48Payload(static_cast<std::uint32_t>(serial & 0xFFFFFFFF), kZelvo48TypeByte, repeat, keys);
        const std::vector<std::uint8_t> sequence = encodeClockedLedSequence(payload, false);
        const int expected = checksumByte(payload) - kFirstAcknowledgeUsage;

        const std::vector<std::uint8_t> stopRemainder = frameTheDeviceRejects(payload);

        std::string detail;
        for (int attempt = 1; attempt <= kAttemptsPerDevice; ++attempt) {
            frontEnd.writeStarted(device, sequence.size());
            const AttemptResult result = attemptOnce(device, sequence, stopRemainder);
            if (result.interrupted) {
                if (result.written && result_.devices[device].state != DeviceRunState::AwaitingAcknowledgement) {
                    report(device, DeviceRunState::AwaitingAcknowledgement);
                }
                return false;
            }
            if (!result.written && !result.worthAnotherAttempt) {
                detail = result.detail;
                break;
            }
            if (result.written && result.response == expected) {
                ++result_.confirmed;
                report(device, DeviceRunState::Verified);
                return frontEnd.keepGoing();
            }
            detail = !result.written                  ? result.detail
                     : result.response == kNoResponse ? "no-ack"
                                                      : "mismatch";
            if (attempt < kAttemptsPerDevice) {
                report(device, DeviceRunState::ResponseDiffers);
                if (!frontEnd.keepGoing()) {
                    return false;
                }
            }
        }
        report(device, DeviceRunState::NotConfirmed, detail);
        return frontEnd.keepGoing();
    }

    struct AttemptResult {
        bool interrupted = false;
        bool written = false;              // the device may hold what it read: a whole frame went out
        bool worthAnotherAttempt = false;  // not verified, but the channel works: nothing proven either way
        std::string detail;                // why it was not written
        int response = kNoResponse;        // the first key after the end symbol
    };

    // One write and the wait for its letter. Listening starts before the first lamp state, so a letter that
    // comes at once is not lost in the time a backend needs to start listening; a key that arrives before the
    // write has set its end symbol cannot answer it (a late letter of an earlier attempt, a pedal) and is not
    // taken. The write tells that moment itself, from whatever thread sets the lamps: a device may answer before
    // the write has returned. The backend may hand reports out on a thread of its own, hence the atomics.
    //
    // A write, once begun, is never cut short: a device that has begun a frame may read on until it is whole,
    // and would take the next attempt's states as the rest of it. When the user stops the run in the middle, the
    // rest comes from `stopRemainder`, a frame the device rejects as long as its check byte is still to come.
    AttemptResult attemptOnce(std::size_t device, const std::vector<std::uint8_t>& sequence,
                              const std::vector<std::uint8_t>& stopRemainder) {
        const HidDeviceInfo& info = devices[device];
        LampWriteControl control(stopRemainder);
        std::atomic<int> response{kNoResponse};
        const DeviceReportCallback takeFirstKey = [&control, &response](const HidDeviceInfo&,
                                                                        const KeyReport& report) {
            int none = kNoResponse;
            if (control.endSymbolSet() && report.size() >= 3 && report[2] != 0) {
                response.compare_exchange_strong(none, report[2]);
            }
        };
        bool stopAsked = false;
        const LedProgressCallback progress = [this, device, &control, &stopAsked](std::uint64_t done,
                                                                                  std::uint64_t total) {
            frontEnd.writeProgress(device, done, total);
            if (!stopAsked && !frontEnd.keepGoing()) {
                stopAsked = true;
                control.divert();
            }
        };

        AttemptResult result;
        std::string error;
        // Without listening the write still goes ahead, as the device may well take it; it just cannot answer.
        if (backend.startListening({info}, takeFirstKey, error) && !backend.takeExclusiveAccess(error)) {
            // Most likely a pedal held down; by the next attempt it may be let go.
            backend.stopListening();
            result.worthAnotherAttempt = true;
            result.detail = writeErrorDetail(error);
            return result;
        }
        const bool written =
            backend.writeLedSequence(info, sequence, kLampStepMs, kLampFirstStepMs, error, progress, &control);
        const bool spoiled = !written && isLampsChangedError(error);
        if (stopAsked) {
            backend.stopListening();
            const auto divertedFrom = control.divertedFrom();
            result.interrupted = true;
            result.written = (written || spoiled) && !(divertedFrom && *divertedFrom <= kLastCheckByteState);
            return result;
        }
        if (spoiled) {
            // The device read something else than the payload; it may answer that all the same, up to the end of
            // its answering time. The letter is waited out, with the device still held, and never taken.
            result.worthAnotherAttempt = true;
            result.detail = "lamps-changed";
            result.interrupted = !waitUntil(frontEnd.now() + kAcknowledgeTimeout, [] { return false; });
            result.written = result.interrupted;
            backend.stopListening();
            return result;
        }
        if (!written) {
            backend.stopListening();
            result.detail = writeErrorDetail(error);
            return result;
        }
        result.written = true;
        report(device, DeviceRunState::AwaitingAcknowledgement);
        result.interrupted =
            !waitUntil(frontEnd.now() + kAcknowledgeTimeout, [&response] { return response.load() != kNoResponse; });
        backend.stopListening();
        result.response = response.load();
        return result;
    }

    // Lets the front end wait until `deadline` or until `done`; false when the user stopped the run meanwhile.
    template <typename Done>
    bool waitUntil(RunTime deadline, const Done& done) {
        bool goOn = frontEnd.keepGoing();
        while (goOn && !done() && frontEnd.now() < deadline) {
            frontEnd.waitForAcknowledgement(deadline);
            goOn = frontEnd.keepGoing();
        }
        return goOn;
    }

    HidBackend& backend;
    const std::vector<HidDeviceInfo>& devices;
    ProgrammingRunFrontEnd& frontEnd;
    ProgrammingRunResult result_;
};

const char* stateName(DeviceRunState state) {
    switch (state) {
    case DeviceRunState::CheckingChannel: return "CheckingChannel";
    case DeviceRunState::NotAnswering: return "NotAnswering";
    case DeviceRunState::Programming: return "Programming";
    case DeviceRunState::Failed: return "Failed";
    case DeviceRunState::AwaitingAcknowledgement: return "AwaitingAcknowledgement";
    case DeviceRunState::ResponseDiffers: return "ResponseDiffers";
    case DeviceRunState::Verified: return "Verified";
    case DeviceRunState::NotConfirmed: return "NotConfirmed";
    }
    return "?";
}

} // namespace

bool operator==(const KeyAssignment& a, const KeyAssignment& b) {
    return a.press == b.press && a.release == b.release && a.repeat == b.repeat;
}

void PrintTo(const KeyAssignment& assignment, std::ostream* out) {
    const auto flags = out->flags();
    *out << std::hex << std::setfill('0') << "{press 0x" << std::setw(4) << assignment.press << ", release 0x"
         << std::setw(4) << assignment.release << ", repeat " << (assignment.repeat ? "on" : "off") << "}";
    out->flags(flags);
}

void PrintTo(DeviceRunState state, std::ostream* out) {
    *out << stateName(state);
}

void PrintTo(RunEnd end, std::ostream* out) {
    switch (end) {
    case RunEnd::Finished: *out << "Finished"; return;
    case RunEnd::ChannelsNotAnswering: *out << "ChannelsNotAnswering"; return;
    case RunEnd::Interrupted: *out << "Interrupted"; return;
    }
}

ProgrammingRunResult runProgramming(HidBackend& backend, const std::vector<HidDeviceInfo>& devices,
                                    const KeyAssignment& assignment, ProgrammingRunFrontEnd& frontEnd) {
    return Run(backend, devices, frontEnd).run(assignment);
}

std::string writeErrorDetail(const std::string& error) {
    const std::string::size_type marker = error.rfind("0x");
    if (marker == std::string::npos) {
        return "io";
    }
    std::string digits;
    for (std::string::size_type i = marker + 2; i < error.size() && isHexDigit(error[i]); ++i) {
        digits += error[i];
    }
    if (digits.empty()) {
        return "io";
    }
    if (digits.size() > 4) {
        digits = digits.substr(digits.size() - 4);
    }
    return "0x" + digits;
}

std::vector<std::uint8_t> frameTheDeviceRejects(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> rejected = payload;
    if (rejected.size() > kCheckByte) {
        rejected[kCheckByte] = static_cast<std::uint8_t>(~rejected[kCheckByte]);
    }
    std::vector<std::uint8_t> sequence = encodeClockedLedSequence(rejected, false);
    if (!sequence.empty()) {
        sequence.back() = kUnclosingSymbol;
    }
    return sequence;
}

int secondsLeft(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t remaining = total > done ? total - done : 0;
    return static_cast<int>((remaining * kLampStepMs + 999) / 1000);
}

} // namespace zelvo
