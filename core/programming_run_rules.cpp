#include "programming_run_rules.h"

#include "device_identity.h"
#include "zelvo_protocol.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <stdexcept>

namespace zelvo {
namespace {

constexpr std::uint8_t kFirstAcknowledgeUsage = 0x5D;  // checksum letters 'a'..'p' map to usages A..P
constexpr int kNoResponse = -1;
// The frame's last serial digit is payload byte 8 (states 33 to 36 after the start state), its check byte, the
// XOR of the digits, byte 9.
constexpr std::size_t kLastSerialDigit = 8;
constexpr std::size_t kCheckByte = 9;
constexpr std::size_t kLastSerialDigitState = 1 + 4 * kLastSerialDigit + 3;
// Clock steps after a rejected frame, none of them the start or the end symbol: a device that lost up to this
// many states of the frame (a sampler that missed a state someone else replaced at once, and the one after it,
// which has the same clock) completes its frame within them, and rejects it.
constexpr std::size_t kIdleSteps = 6;
constexpr std::uint8_t kIdleStepSymbols[2] = {0x06, 0x01};
// Ends a frame the device must not take: the clock steps down as at the end symbol, but two lamps stay on.
constexpr std::uint8_t kUnclosingSymbol = 0x03;

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// One device's part of a run: what it is to hold, and how far it got.
struct DeviceWrite {
    std::size_t device = 0;
    const HidDeviceInfo* info = nullptr;
    std::vector<std::uint8_t> sequence;
    std::vector<std::uint8_t> stopRemainder;  // the rest of a frame it rejects, for a run stopped mid-write
    int expected = kNoResponse;               // its acknowledgement letter, as an offset from 'a'
    std::string detail;                       // why its last attempt proved nothing
    bool settled = false;                     // it has its verdict
};

// One device's attempt within a round.
struct Attempt {
    explicit Attempt(DeviceWrite& target) : target(target), control(target.stopRemainder) {}

    DeviceWrite& target;
    LampWriteControl control;
    std::atomic<int> response{kNoResponse};  // the first key after its end symbol, from the backend's thread
    bool refused = false;   // it could not be held for this program alone: not written
    bool written = false;   // a whole frame went out: the device may hold what it read
    bool spoiled = false;   // someone else changed its lamps during the write
    bool awaiting = false;  // written, its letter not yet taken
    std::string error;      // of the write
};

// One run over the devices; keeps the front end and the result together so the steps stay small.
class Run {
public:
    Run(HidBackend& backend, const std::vector<HidDeviceInfo>& devices, ProgrammingRunFrontEnd& frontEnd)
        : backend(backend), devices(devices), frontEnd(frontEnd) {
        result_.devices.resize(devices.size());
    }

    // The devices' attempts run in rounds: each round writes every device still without a verdict at the same
    // time, each on its own lamps, and waits for each one's letter; a device whose attempt proved nothing goes
    // into the next round, while the others keep their verdicts.
    ProgrammingRunResult run(const std::vector<DeviceSetup>& setups) {
        if (!checkChannels()) {
            return result_;
        }
        std::vector<DeviceWrite> writes = prepareWrites(setups);
        if (!frontEnd.keepGoing()) {
            result_.end = RunEnd::Interrupted;
            return result_;
        }
        for (int attempt = 1; attempt <= kAttemptsPerDevice; ++attempt) {
            std::vector<DeviceWrite*> round;
            for (DeviceWrite& write : writes) {
                if (!write.settled) {
                    round.push_back(&write);
                }
            }
            if (round.empty()) {
                break;
            }
            if (!playRound(round, attempt == kAttemptsPerDevice)) {
                result_.end = RunEnd::Interrupted;
                return result_;
            }
        }
        return result_;
    }

private:
    enum class Hold { Held, NotListening, Refused };

    class ListeningEnds {
    public:
        explicit ListeningEnds(HidBackend& backend) : backend_(backend) {}
        ~ListeningEnds() { now(); }
        ListeningEnds(const ListeningEnds&) = delete;
        ListeningEnds& operator=(const ListeningEnds&) = delete;
        void now() {
            if (!ended_) {
                ended_ = true;
                backend_.stopListening();
            }
        }

    private:
        HidBackend& backend_;
        bool ended_ = false;
    };

    void report(std::size_t device, DeviceRunState state, const std::string& detail = {}) {
        result_.devices[device].state = state;
        result_.devices[device].detail = detail;
        frontEnd.deviceStateChanged(device, state, detail);
    }

    // Once an attempt's write is over: what the device may hold from it, whatever comes after.
    void noteWhatItMayHold(const Attempt& attempt) {
        const auto divertedFrom = attempt.control.divertedFrom();
        const bool reached = attempt.written || attempt.spoiled || divertedFrom.has_value();
        StopLeaves leaves = StopLeaves::OldAssignment;
        if (attempt.spoiled) {
            leaves = StopLeaves::MayHoldWrong;
        } else if (reached && !(divertedFrom && *divertedFrom <= kLastSerialDigitState)) {
            leaves = StopLeaves::MayHoldNew;
        }
        StopLeaves& held = result_.devices[attempt.target.device].leaves;
        held = std::max(held, leaves);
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

    // Every device's payload; one whose serial string gives no number is settled as failed, nothing written.
    std::vector<DeviceWrite> prepareWrites(const std::vector<DeviceSetup>& setups) {
        std::vector<DeviceWrite> writes(devices.size());
        for (std::size_t device = 0; device < devices.size(); ++device) {
            DeviceWrite& write = writes[device];
            write.device = device;
            write.info = &devices[device];
            ++result_.attempted;
            report(device, DeviceRunState::Programming);
            const std::int64_t serial = dllSerialNumber(devices[device].serialNumber);
            if (serial < 0) {
                write.settled = true;
                report(device, DeviceRunState::Failed);
                continue;
            }
            const std::vector<std::uint8_t> payload =
                setupPayload(static_cast<std::uint32_t>(serial & 0xFFFFFFFF), setups.at(device));
            write.sequence = encodeClockedLedSequence(payload, false);
            write.stopRemainder = frameTheDeviceRejects(payload);
            write.expected = checksumByte(payload) - kFirstAcknowledgeUsage;
        }
        return writes;
    }

    // One attempt of every device in `round`, all at once. False when the front end stopped the run.
    //
    // A write, once begun, is never cut short: a device that has begun a frame may read on until it is whole,
    // and would take the next attempt's states as the rest of it. When the user stops the run in the middle,
    // each write's rest comes from its device's stopRemainder, a frame the device rejects.
    bool playRound(const std::vector<DeviceWrite*>& round, bool lastAttempt) {
        std::deque<Attempt> attempts;
        for (DeviceWrite* write : round) {
            attempts.emplace_back(*write);
            frontEnd.writeStarted(write->device, write->sequence.size());
        }
        // The callbacks point into `attempts`: listening ends before they go, on every way out of the round.
        ListeningEnds listeningEnds{backend};
        holdForThisProgram(attempts);
        const bool wholeRound = writeAll(attempts);
        for (const Attempt& attempt : attempts) {
            noteWhatItMayHold(attempt);
        }
        if (!wholeRound) {
            listeningEnds.now();
            reportWrittenOnStop(attempts);
            return false;
        }
        for (Attempt& attempt : attempts) {
            takeWriteOutcome(attempt, lastAttempt);
        }
        const bool goOn = awaitLetters(attempts, lastAttempt);
        listeningEnds.now();
        if (!goOn) {
            for (Attempt& attempt : attempts) {
                if (attempt.awaiting || (attempt.spoiled && !attempt.target.settled)) {
                    reportAwaiting(attempt.target.device);
                }
            }
            return false;
        }
        for (Attempt& attempt : attempts) {
            if (attempt.awaiting) {
                settle(attempt, lastAttempt);
            } else if (attempt.spoiled) {
                attemptProvedNothing(attempt.target, lastAttempt);
            }
        }
        return frontEnd.keepGoing();
    }

    void reportAwaiting(std::size_t device) {
        if (result_.devices[device].state != DeviceRunState::AwaitingAcknowledgement) {
            report(device, DeviceRunState::AwaitingAcknowledgement);
        }
    }

    // Listens to every device of the round and holds them for this program alone, before the first lamp state,
    // so that a letter that comes at once is not lost in the time a backend needs to start listening. When the
    // hold is refused (most likely a pedal held down), each device is tried alone to find which: only those
    // are not written this round; by the next one the pedal may be let go. Without listening at all the writes
    // still go ahead, as the devices may well take them; they just cannot answer.
    void holdForThisProgram(std::deque<Attempt>& attempts) {
        std::string refusal;
        if (listenAndHold(attempts, refusal) != Hold::Refused) {
            return;
        }
        if (attempts.size() > 1) {
            for (Attempt& attempt : attempts) {
                std::string error;
                std::string aloneRefusal;
                if (backend.startListening({*attempt.target.info}, [](const HidDeviceInfo&, const KeyReport&) {},
                                           error) &&
                    !backend.takeExclusiveAccess(aloneRefusal)) {
                    refuse(attempt, aloneRefusal);
                }
                backend.stopListening();
            }
            if (listenAndHold(attempts, refusal) != Hold::Refused) {
                return;
            }
        }
        for (Attempt& attempt : attempts) {
            if (!attempt.refused) {
                refuse(attempt, refusal);
            }
        }
    }

    static void refuse(Attempt& attempt, const std::string& refusal) {
        attempt.refused = true;
        attempt.target.detail = isHeldElsewhereError(refusal) ? kHeldElsewhereDetail : writeErrorDetail(refusal);
    }

    // Each device's letter is taken only from that device, and only if it arrived once its write was setting its
    // end symbol: a key before it cannot answer it (a late letter of an earlier attempt, a pedal), however late
    // it is handed over (a window's event queue, a message loop pumped only now). The write tells that moment
    // itself, from whatever thread sets the lamps, since a device may answer before the write has returned; the
    // backend may hand reports out on a thread of its own, hence the atomics.
    Hold listenAndHold(std::deque<Attempt>& attempts, std::string& refusal) {
        std::vector<HidDeviceInfo> listened;
        std::vector<Attempt*> listeners;
        for (Attempt& attempt : attempts) {
            if (!attempt.refused) {
                listened.push_back(*attempt.target.info);
                listeners.push_back(&attempt);
            }
        }
        if (listened.empty()) {
            return Hold::Held;
        }
        const DeviceReportCallback takeFirstKey = [listeners](const HidDeviceInfo& device, const KeyReport& report) {
            for (Attempt* attempt : listeners) {
                int none = kNoResponse;
                if (device.path == attempt->target.info->path && attempt->control.answeredBy(report.arrivedAt) &&
                    report.size() >= 3 && report[2] != 0) {
                    attempt->response.compare_exchange_strong(none, report[2]);
                }
            }
        };
        std::string error;
        if (!backend.startListening(listened, takeFirstKey, error)) {
            return Hold::NotListening;
        }
        if (!backend.takeExclusiveAccess(refusal)) {
            backend.stopListening();
            return Hold::Refused;
        }
        return Hold::Held;
    }

    // Writes every attempt that was not refused at once, relaying each one's progress. False when the front end
    // asked to stop meanwhile: every write then diverts to its rejected frame and plays on to its end.
    bool writeAll(std::deque<Attempt>& attempts) {
        std::vector<LampWrite> writes;
        std::vector<Attempt*> writing;
        for (Attempt& attempt : attempts) {
            if (!attempt.refused) {
                writes.push_back(LampWrite{*attempt.target.info, attempt.target.sequence, &attempt.control, false, {}});
                writing.push_back(&attempt);
            }
        }
        bool stopAsked = false;
        const LampWritesProgress progress = [&](std::size_t write, std::uint64_t done, std::uint64_t total) {
            frontEnd.writeProgress(writing[write]->target.device, done, total);
            if (!stopAsked && !frontEnd.keepGoing()) {
                stopAsked = true;
                for (Attempt* attempt : writing) {
                    attempt->control.divert();
                }
            }
        };
        if (!writes.empty()) {
            backend.writeLedSequences(writes, kLampStepMs, kLampFirstStepMs, progress);
        }
        for (std::size_t w = 0; w < writes.size(); ++w) {
            writing[w]->written = writes[w].written;
            writing[w]->spoiled = !writes[w].written && isLampsChangedError(writes[w].error);
            writing[w]->error = writes[w].error;
        }
        return !stopAsked;
    }

    // A write whose rest broke a serial digit still to come leaves its device with the old assignment, whatever
    // its firmware checks besides; one diverted later may have left the new one, unconfirmed, with a firmware
    // that checks its digits and nothing else. A device that was never reached keeps its old one. What an
    // earlier attempt may have left stays in the outcome's `leaves`.
    void reportWrittenOnStop(std::deque<Attempt>& attempts) {
        for (Attempt& attempt : attempts) {
            if (result_.devices[attempt.target.device].leaves != StopLeaves::OldAssignment) {
                reportAwaiting(attempt.target.device);
            }
        }
    }

    // A spoiled write's device read something else than the payload; it may answer that all the same, up to
    // the end of its answering time, so its letter is waited out (the device still held) and never taken.
    void takeWriteOutcome(Attempt& attempt, bool lastAttempt) {
        if (attempt.refused) {
            attemptProvedNothing(attempt.target, lastAttempt);
        } else if (attempt.spoiled) {
            attempt.target.detail = "lamps-changed";
        } else if (!attempt.written) {
            attempt.target.settled = true;
            report(attempt.target.device, DeviceRunState::NotConfirmed, writeErrorDetail(attempt.error));
        } else {
            attempt.awaiting = true;
            report(attempt.target.device, DeviceRunState::AwaitingAcknowledgement);
        }
    }

    // Until every written device has answered and every spoiled one's answering time is over; each answer is
    // judged as it comes. False when the user stopped the run meanwhile.
    bool awaitLetters(std::deque<Attempt>& attempts, bool lastAttempt) {
        const RunTime deadline = frontEnd.now() + kAcknowledgeTimeout;
        // A spoiled write's device may still answer what it read; a device another program held gets the
        // time before it is tried again, as that program may let it go.
        const bool anySpoiled = std::any_of(attempts.begin(), attempts.end(), [&](const Attempt& attempt) {
            return attempt.spoiled || (attempt.refused && !lastAttempt);
        });
        bool goOn = frontEnd.keepGoing();
        while (goOn) {
            bool anyAwaiting = false;
            for (Attempt& attempt : attempts) {
                if (attempt.awaiting && attempt.response.load() != kNoResponse) {
                    settle(attempt, lastAttempt);
                }
                anyAwaiting = anyAwaiting || attempt.awaiting;
            }
            if ((!anyAwaiting && !anySpoiled) || frontEnd.now() >= deadline) {
                break;
            }
            frontEnd.waitForAcknowledgement(deadline);
            goOn = frontEnd.keepGoing();
        }
        return goOn;
    }

    void settle(Attempt& attempt, bool lastAttempt) {
        attempt.awaiting = false;
        const int response = attempt.response.load();
        if (response == attempt.target.expected) {
            attempt.target.settled = true;
            ++result_.confirmed;
            report(attempt.target.device, DeviceRunState::Verified);
            return;
        }
        attempt.target.detail = response == kNoResponse ? "no-ack" : "mismatch";
        attemptProvedNothing(attempt.target, lastAttempt);
    }

    void attemptProvedNothing(DeviceWrite& write, bool lastAttempt) {
        if (lastAttempt) {
            write.settled = true;
            report(write.device, DeviceRunState::NotConfirmed, write.detail);
        } else {
            report(write.device, DeviceRunState::ResponseDiffers, write.detail);
        }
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

void PrintTo(DeviceRunState state, std::ostream* out) {
    *out << stateName(state);
}

void PrintTo(StopLeaves leaves, std::ostream* out) {
    switch (leaves) {
    case StopLeaves::OldAssignment: *out << "OldAssignment"; return;
    case StopLeaves::MayHoldNew: *out << "MayHoldNew"; return;
    case StopLeaves::MayHoldWrong: *out << "MayHoldWrong"; return;
    }
}

void PrintTo(RunEnd end, std::ostream* out) {
    switch (end) {
    case RunEnd::Finished: *out << "Finished"; return;
    case RunEnd::ChannelsNotAnswering: *out << "ChannelsNotAnswering"; return;
    case RunEnd::Interrupted: *out << "Interrupted"; return;
    }
}

ProgrammingRunResult runProgramming(HidBackend& backend, const std::vector<HidDeviceInfo>& devices,
                                    const std::vector<DeviceSetup>& setups, ProgrammingRunFrontEnd& frontEnd) {
    if (setups.size() != devices.size()) {
        throw std::invalid_argument("runProgramming: one setup per device");
    }
    return Run(backend, devices, frontEnd).run(setups);
}

ProgrammingRunResult runProgramming(HidBackend& backend, const std::vector<HidDeviceInfo>& devices,
                                    const KeyAssignment& assignment, ProgrammingRunFrontEnd& frontEnd) {
    return runProgramming(backend, devices, std::vector<DeviceSetup>(devices.size(), DeviceSetup(assignment)),
                          frontEnd);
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
    // Inverting a byte changes every one of its bit pairs, so whatever part of it is still to come differs.
    for (const std::size_t broken : {kLastSerialDigit, kCheckByte}) {
        if (rejected.size() > broken) {
            rejected[broken] = static_cast<std::uint8_t>(~rejected[broken]);
        }
    }
    std::vector<std::uint8_t> sequence = encodeClockedLedSequence(rejected, false);
    if (sequence.empty()) {
        return sequence;
    }
    sequence.back() = kUnclosingSymbol;
    for (std::size_t step = 0; step < kIdleSteps; ++step) {
        sequence.push_back(kIdleStepSymbols[step % 2]);
    }
    return sequence;
}

std::string notConfirmedText(const std::string& detail, Language language) {
    const std::string shown = detail == kHeldElsewhereDetail ? text(Text::HeldElsewhere, language) : detail;
    return std::string(text(Text::NotConfirmed, language)) + " (" + shown + ")";
}

int secondsLeft(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t remaining = total > done ? total - done : 0;
    return static_cast<int>((remaining * kLampStepMs + 999) / 1000);
}

} // namespace zelvo
