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

        std::string detail;
        for (int attempt = 1; attempt <= kAttemptsPerDevice; ++attempt) {
            frontEnd.writeStarted(device, sequence.size());
            const AttemptResult result = attemptOnce(device, sequence);
            if (result.interrupted) {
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
        bool written = false;
        bool worthAnotherAttempt = false;  // not written, but the channel works: nothing proven either way
        std::string detail;                // why it was not written
        int response = kNoResponse;        // the first key after the end symbol
    };

    // One write and the wait for its letter. Listening starts before the first lamp state, so a letter that
    // comes at once is not lost in the time a backend needs to start listening; a key that arrives before the
    // write has set its end symbol cannot answer it (a late letter of an earlier attempt, a pedal) and is not
    // taken. A device needs far longer to answer than the write needs to return after its last state. The
    // backend may hand reports out on a thread of its own, hence the atomics.
    AttemptResult attemptOnce(std::size_t device, const std::vector<std::uint8_t>& sequence) {
        const HidDeviceInfo& info = devices[device];
        std::atomic<bool> endSymbolSet{false};
        std::atomic<int> response{kNoResponse};
        const DeviceReportCallback takeFirstKey = [&endSymbolSet, &response](const HidDeviceInfo&,
                                                                             const KeyReport& report) {
            int none = kNoResponse;
            if (endSymbolSet.load() && report.size() >= 3 && report[2] != 0) {
                response.compare_exchange_strong(none, report[2]);
            }
        };
        const LedProgressCallback progress = [this, device](std::uint64_t done, std::uint64_t total) {
            frontEnd.writeProgress(device, done, total);
            // A write in flight is finished even when the user asks to stop: the run stops right after it.
            frontEnd.keepGoing();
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
        if (!backend.writeLedSequence(info, sequence, kLampStepMs, kLampFirstStepMs, error, progress)) {
            backend.stopListening();
            result.worthAnotherAttempt = isLampsChangedError(error);
            result.detail = result.worthAnotherAttempt ? "lamps-changed" : writeErrorDetail(error);
            return result;
        }
        endSymbolSet.store(true);
        result.written = true;
        report(device, DeviceRunState::AwaitingAcknowledgement);
        const RunTime deadline = frontEnd.now() + kAcknowledgeTimeout;
        bool goOn = frontEnd.keepGoing();
        while (goOn && response.load() == kNoResponse && frontEnd.now() < deadline) {
            frontEnd.waitForAcknowledgement(deadline);
            goOn = frontEnd.keepGoing();
        }
        backend.stopListening();
        result.interrupted = !goOn;
        result.response = response.load();
        return result;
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

int secondsLeft(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t remaining = total > done ? total - done : 0;
    return static_cast<int>((remaining * kLampStepMs + 999) / 1000);
}

} // namespace zelvo
