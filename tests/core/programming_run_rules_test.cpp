// The run's rules over a scripted backend and a front end whose clock only moves when the run waits.
#include "programming_run_rules.h"

#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPoll(15);

// A device's answer to one write: the usage it types, and when after the end symbol it arrives (0: at once,
// before the write has returned; negative: just before the end symbol, as a pedal pressed during the write).
struct Answer {
    std::optional<std::uint8_t> usage;  // nullopt: silent
    milliseconds after{60};
    // For a key typed during the write (`after` < 0): it reaches the run only once the write is over, as a
    // window's event queue or a message loop pumped after the write hands it over.
    bool handedOverLate = false;
};

constexpr std::uint8_t kTheRightLetter = 0xFF;  // in a case's answers: the letter the device must type

// 174 states: the start state 120 ms, then 172 of 50 ms before the end symbol.
constexpr milliseconds kSequenceTime(120 + 172 * 50);

HidDeviceInfo deviceWithSerial(const std::string& serial) {
    HidDeviceInfo info;
    info.path = "device-" + serial;
    info.productId = kProductCurrent;
    info.usagePage = kUsagePageGenericDesktop;
    info.usage = kUsageKeyboard;
    info.serialNumber = serial;
    return info;
}

std::vector<std::uint8_t> payloadFor(const HidDeviceInfo& info, const KeyAssignment& assignment) {
    std::vector<Keycode> keys;
    mergePressReleaseKeys({assignment.press}, {assignment.release}, 1, keys);
    return buildZelvo48Payload(static_cast<std::uint32_t>(std::stoul(info.serialNumber)), kZelvo48TypeByte,
                               assignment.repeat ? 1 : 0, keys);
}

std::uint8_t acknowledgementFor(const HidDeviceInfo& info, const KeyAssignment& assignment) {
    return static_cast<std::uint8_t>(checksumByte(payloadFor(info, assignment)) - 0x5D);
}

// The bytes a device reads from a whole frame: two data bits per state between the start and the end state,
// the higher pair first.
std::vector<std::uint8_t> bytesOfFrame(const std::vector<std::uint8_t>& states) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i + 4 < states.size(); i += 4) {
        std::uint8_t byte = 0;
        for (std::size_t pair = 0; pair < 4; ++pair) {
            byte = static_cast<std::uint8_t>(byte << 2 | (states[i + pair] & 0x03));
        }
        bytes.push_back(byte);
    }
    return bytes;
}

// The backend and the front end in one: the backend's answers arrive while the run waits on the front end's
// clock, which moves only there.
class ScriptedRun : public HidBackend, public ProgrammingRunFrontEnd {
public:
    // Backend script.
    std::map<std::string, bool> probeAnswers;                  // default: answers
    std::map<std::string, std::vector<Answer>> answers;        // per write, in order; missing: silent
    std::map<std::string, std::string> writeErrors;            // a write to this path fails with this text
    int spoiledWrites = 0;  // the next writes find their lamps changed; they play to the end all the same
    std::string heldPedalOn;  // exclusive access to this device is refused until the first write is over
    bool writeThrows = false;  // as a front end's progress may (a window torn down in the middle)
    // Front end script: keepGoing answers false from this call on (counted from 1).
    std::optional<int> stopAtKeepGoing;

    // What happened.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> writes;
    std::vector<std::string> probed;
    std::vector<std::vector<HidDeviceInfo>> listenedTo;
    std::vector<std::pair<std::size_t, DeviceRunState>> states;
    std::vector<std::uint64_t> writeStarts;
    std::vector<std::size_t> groupSizes;  // devices written at once, per call
    std::vector<milliseconds> listenDurations;
    bool listening = false;
    bool exclusive = false;

    bool ensureInputAccess(std::string& message) override {
        message.clear();
        return true;
    }
    std::vector<HidDeviceInfo> listDevices() override { return {}; }
    // Plays every write's states as a lamp player does, state by state side by side, each write's rest
    // diverted when the run asks; the clock moves on by one sequence's time. A device still typing the letter of
    // its write before misses this frame's start and stays silent.
    void writeLedSequences(std::vector<LampWrite>& group, std::int32_t, std::int32_t,
                           const LampWritesProgress& progress) override {
        EXPECT_TRUE(listening && exclusive) << "lamps written before the run listened and took exclusive access";
        groupSizes.push_back(group.size());
        heldPedalOn.clear();
        if (writeThrows) {
            throw std::runtime_error("the window went away");
        }
        std::vector<Answer> groupAnswers(group.size());
        std::vector<std::vector<std::uint8_t>> played(group.size());
        std::size_t longest = 0;
        for (std::size_t w = 0; w < group.size(); ++w) {
            LampWrite& write = group[w];
            EXPECT_NE(write.control, nullptr);
            write.error.clear();
            const Pending& pending = pendingAnswers[write.device.path];
            const bool busyWithALetter = pending.answer.usage && pending.at > clock;
            const std::size_t writeNumber = writesTo(write.device.path) + countBefore(group, w);
            const std::vector<Answer>& script = answers[write.device.path];
            groupAnswers[w] = writeNumber < script.size() && !busyWithALetter ? script[writeNumber] : Answer{};
            if (writeErrors.count(write.device.path) == 0) {
                longest = std::max(longest, write.states.size());
            }
        }
        for (std::size_t i = 0; i < longest || anyLonger(group, i); ++i) {
            for (std::size_t w = 0; w < group.size(); ++w) {
                LampWrite& write = group[w];
                if (writeErrors.count(write.device.path) != 0 || i >= write.control->length(write.states)) {
                    continue;
                }
                progress(w, i + 1, write.control->length(write.states));
                if (i + 1 == write.states.size() && groupAnswers[w].after < milliseconds(0)) {
                    if (groupAnswers[w].handedOverLate) {
                        heldBack.emplace_back(write.device, groupAnswers[w].usage);
                    } else {
                        typeNow(write.device, groupAnswers[w].usage);
                    }
                }
                played[w].push_back(write.control->stateAt(i, write.states));
            }
        }
        heldBackSince = clock;
        clock += kSequenceTime;
        answerWindowFrom = clock;
        for (std::size_t w = 0; w < group.size(); ++w) {
            LampWrite& write = group[w];
            const auto failure = writeErrors.find(write.device.path);
            writes.emplace_back(write.device.path, played[w]);
            if (failure != writeErrors.end()) {
                write.error = failure->second;
                write.written = false;
                continue;
            }
            if (!write.control->divertedFrom()) {
                write.control->markEndSymbolSet(clock);
            }
            const Answer& answer = groupAnswers[w];
            if (answer.after == milliseconds(0)) {
                typeNow(write.device, answer.usage);
            }
            for (const auto& [device, usage] : heldBack) {
                typeNow(device, usage, heldBackSince);
            }
            heldBack.clear();
            Pending& pending = pendingAnswers[write.device.path];
            pending.device = write.device;
            pending.answer = answer.after > milliseconds(0) ? answer : Answer{};
            pending.at = clock + pending.answer.after;
            write.written = spoiledWrites == 0;
            if (spoiledWrites > 0) {
                --spoiledWrites;
                write.error = lampsChangedError(write.device.path);
            }
        }
    }
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        probed.push_back(device.path);
        const auto it = probeAnswers.find(device.path);
        const bool answers = it == probeAnswers.end() || it->second;
        error = answers ? "" : "the device did not answer its programming channel";
        return answers;
    }
    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override {
        error.clear();
        listenedTo.push_back(devices);
        listening = true;
        answerWindowFrom = clock;
        callback = onReport;
        return true;
    }
    bool takeExclusiveAccess(std::string& error) override {
        error.clear();
        for (const HidDeviceInfo& device : listenedTo.back()) {
            if (device.path == heldPedalOn) {
                error = "a key of " + device.path + " is held (0x0010)";
                return false;
            }
        }
        exclusive = listening;
        return exclusive;
    }
    void stopListening() override {
        exclusive = false;
        if (listening) {
            listenDurations.push_back(std::chrono::duration_cast<milliseconds>(clock - answerWindowFrom));
        }
        listening = false;
        callback = nullptr;
    }
    bool listen(const std::vector<HidDeviceInfo>&, std::int32_t, const DeviceReportCallback&,
                std::string& error) override {
        error = "not used";
        return false;
    }

    bool keepGoing() override {
        ++keepGoingCalls;
        return !stopAtKeepGoing || keepGoingCalls < *stopAtKeepGoing;
    }
    void waitForAcknowledgement(RunTime deadline) override {
        clock = std::min(deadline, clock + kPoll);
        for (auto& entry : pendingAnswers) {
            Pending& pending = entry.second;
            if (pending.answer.usage && clock >= pending.at) {
                typeNow(pending.device, pending.answer.usage);
                pending.answer.usage.reset();
            }
        }
    }
    RunTime now() override { return clock; }
    void deviceStateChanged(std::size_t device, DeviceRunState state, const std::string&) override {
        states.emplace_back(device, state);
    }
    void writeStarted(std::size_t, std::uint64_t total) override { writeStarts.push_back(total); }
    void writeProgress(std::size_t, std::uint64_t, std::uint64_t) override {}

    std::size_t writesTo(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& write : writes) {
            count += write.first == path ? 1 : 0;
        }
        return count;
    }

private:
    struct Pending {
        HidDeviceInfo device;
        Answer answer{std::nullopt};
        RunTime at{};
    };

    // The device types its letter (key down, key up) and one more key; only the first key counts.
    void typeNow(const HidDeviceInfo& device, std::optional<std::uint8_t> usage,
                 std::optional<RunTime> arrivedAt = std::nullopt) {
        if (callback && usage) {
            for (KeyReport report : {KeyReport{0, 0, *usage, 0, 0, 0, 0, 0}, KeyReport{0, 0, 0, 0, 0, 0, 0, 0},
                                     KeyReport{0, 0, 0x05, 0, 0, 0, 0, 0}}) {
                report.arrivedAt = arrivedAt.value_or(clock);
                callback(device, report);
            }
        }
    }

    // A diverted write plays on past the sequence's length.
    static bool anyLonger(const std::vector<LampWrite>& group, std::size_t i) {
        return std::any_of(group.begin(), group.end(),
                           [i](const LampWrite& write) { return i < write.control->length(write.states); });
    }

    static std::size_t countBefore(const std::vector<LampWrite>& group, std::size_t w) {
        std::size_t count = 0;
        for (std::size_t before = 0; before < w; ++before) {
            count += group[before].device.path == group[w].device.path ? 1 : 0;
        }
        return count;
    }

    RunTime clock{};
    RunTime answerWindowFrom{};  // when listening began or, once a write ended, its end symbol
    std::map<std::string, Pending> pendingAnswers;
    std::vector<std::pair<HidDeviceInfo, std::optional<std::uint8_t>>> heldBack;  // typed, not yet handed over
    RunTime heldBackSince{};
    DeviceReportCallback callback;
    int keepGoingCalls = 0;
};

const KeyAssignment kCtrlA{0x0104, 0, false};

// How one device ends for what it answers. Verdicts, details and the retry are the run's rules.
struct AnswerCase {
    const char* name;
    std::vector<std::optional<Answer>> answers;  // per write; nullopt: the right letter after 60 ms
    std::string writeError;                      // non-empty: every write fails with it
    DeviceRunState verdict;
    std::string detail;
    std::size_t writes;
    int spoiledWrites = 0;  // the first writes find their lamps changed by someone else
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

const Answer kSilentDevice{std::nullopt};

class RunAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(RunAnswerTest, EndsWithItsVerdict) {
    const AnswerCase& c = GetParam();
    ScriptedRun run;
    const HidDeviceInfo device = deviceWithSerial("4711");
    const std::uint8_t right = acknowledgementFor(device, kCtrlA);
    for (const std::optional<Answer>& answer : c.answers) {
        Answer given = answer ? *answer : Answer{right};
        if (given.usage == kTheRightLetter) {
            given.usage = right;
        }
        run.answers[device.path].push_back(given);
    }
    if (!c.writeError.empty()) {
        run.writeErrors[device.path] = c.writeError;
    }
    run.spoiledWrites = c.spoiledWrites;

    const ProgrammingRunResult result = runProgramming(run, {device}, kCtrlA, run);

    EXPECT_EQ(result.end, RunEnd::Finished);
    ASSERT_EQ(result.devices.size(), 1u);
    EXPECT_EQ(result.devices[0].state, c.verdict);
    EXPECT_EQ(result.devices[0].detail, c.detail);
    EXPECT_EQ(result.attempted, 1);
    EXPECT_EQ(result.confirmed, c.verdict == DeviceRunState::Verified ? 1 : 0);
    EXPECT_EQ(run.writes.size(), c.writes);
    // Every attempt starts the progress again at 0 of all 174 lamp states.
    EXPECT_EQ(run.writeStarts, std::vector<std::uint64_t>(c.writes, 174));
    for (milliseconds listened : run.listenDurations) {
        EXPECT_LE(listened, kAcknowledgeTimeout);
    }
    EXPECT_FALSE(run.listening);
}

const Answer kWrongLetter{0x04};
const Answer kSilent{std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Answers, RunAnswerTest,
    testing::Values(
        AnswerCase{"RightLetter", {std::nullopt}, "", DeviceRunState::Verified, "", 1},
        AnswerCase{"WrongThenRight", {kWrongLetter, std::nullopt}, "", DeviceRunState::Verified, "", 2},
        AnswerCase{"WrongTwice", {kWrongLetter, kWrongLetter}, "", DeviceRunState::NotConfirmed, "mismatch", 2},
        AnswerCase{"SilentTwice", {kSilent, kSilent}, "", DeviceRunState::NotConfirmed, "no-ack", 2},
        AnswerCase{"SilentThenRight", {kSilent, std::nullopt}, "", DeviceRunState::Verified, "", 2},
        // The code is the last "0x" and its hex digits; a write failure is not retried.
        AnswerCase{"WriteFailsWithCode", {}, "failed (error 0x0000001f)", DeviceRunState::NotConfirmed, "0x001f", 1},
        AnswerCase{"WriteFailsWithoutCode", {}, "writing the LED sequence to x failed",
                   DeviceRunState::NotConfirmed, "io", 1},
        // A write whose lamps someone else changed proves nothing either way: it gets the retry.
        AnswerCase{"LampsChangedThenRight", {std::nullopt, std::nullopt}, "", DeviceRunState::Verified, "", 2, 1},
        AnswerCase{"LampsChangedTwice", {}, "", DeviceRunState::NotConfirmed, "lamps-changed", 2, 2},
        // The spoiled attempt's letter, right as it may be, answers a frame the device may have misread.
        AnswerCase{"LampsChangedWithTheRightLetterThenSilent", {std::nullopt, kSilent}, "",
                   DeviceRunState::NotConfirmed, "no-ack", 2, 1},
        // A letter typed 2.4 s after the spoiled frame: the retry waits for it, or the busy device misses
        // the retry's start.
        AnswerCase{"LampsChangedWithALateLetterThenRight", {Answer{kTheRightLetter, milliseconds(2400)}, std::nullopt},
                   "", DeviceRunState::Verified, "", 2, 1},
        // A device that answers the moment its frame is whole, before the write has returned.
        AnswerCase{"RightLetterAtTheEndSymbol", {Answer{kTheRightLetter, milliseconds(0)}}, "",
                   DeviceRunState::Verified, "", 1},
        // A key typed while the write still plays (a pedal) answers nothing.
        AnswerCase{"AKeyBeforeTheEndSymbolThenSilent", {Answer{kTheRightLetter, milliseconds(-1)}, kSilent}, "",
                   DeviceRunState::NotConfirmed, "no-ack", 2},
        // The same key, handed over only after the end symbol was set: it arrived before, so it is no answer.
        AnswerCase{"AKeyBeforeTheEndSymbolHandedOverAfterItThenSilent",
                   {Answer{kTheRightLetter, milliseconds(-1), true}, kSilent}, "", DeviceRunState::NotConfirmed,
                   "no-ack", 2}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// The letter counts only inside the 2.5 s after the write; the run's clock decides, not the machine's.
struct LateLetterCase {
    const char* name;
    milliseconds after;
    DeviceRunState verdict;
};

void PrintTo(const LateLetterCase& c, std::ostream* out) {
    *out << c.name;
}

class AcknowledgementWindowTest : public testing::TestWithParam<LateLetterCase> {};

TEST_P(AcknowledgementWindowTest, TakesALetterOnlyWithinTheWindow) {
    ScriptedRun run;
    const HidDeviceInfo device = deviceWithSerial("4711");
    const Answer late{acknowledgementFor(device, kCtrlA), GetParam().after};
    run.answers[device.path] = {late, late};

    const ProgrammingRunResult result = runProgramming(run, {device}, kCtrlA, run);

    EXPECT_EQ(result.devices[0].state, GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, AcknowledgementWindowTest,
    testing::Values(LateLetterCase{"JustInside", milliseconds(2490), DeviceRunState::Verified},
                    LateLetterCase{"AtTheDeadline", milliseconds(2500), DeviceRunState::Verified},
                    LateLetterCase{"After", milliseconds(2600), DeviceRunState::NotConfirmed}),
    [](const testing::TestParamInfo<LateLetterCase>& info) { return info.param.name; });

TEST(ProgrammingRunRulesTest, WritesTheAssignmentTakenAtTheStartIntoEveryDeviceAtOnce) {
    ScriptedRun run;
    const std::vector<HidDeviceInfo> devices{deviceWithSerial("4711"), deviceWithSerial("815")};
    const KeyAssignment assignment{0x0104, 0x023E, true};
    for (const HidDeviceInfo& device : devices) {
        run.answers[device.path] = {Answer{acknowledgementFor(device, assignment)}};
    }

    const ProgrammingRunResult result = runProgramming(run, devices, assignment, run);

    EXPECT_EQ(result.confirmed, 2);
    EXPECT_EQ(result.attempted, 2);
    EXPECT_EQ(run.groupSizes, std::vector<std::size_t>{2});
    ASSERT_EQ(run.writes.size(), 2u);
    std::vector<Keycode> keys;
    mergePressReleaseKeys({0x0104}, {0x023E}, 1, keys);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(run.writes[i].first, devices[i].path);
        const auto serial = static_cast<std::uint32_t>(std::stoul(devices[i].serialNumber));
        EXPECT_EQ(run.writes[i].second,
                  encodeClockedLedSequence(buildZelvo48Payload(serial, kZelvo48TypeByte, 1, keys), false));
    }
    EXPECT_EQ(run.listenedTo, std::vector<std::vector<HidDeviceInfo>>{devices});
    EXPECT_EQ(run.probed, (std::vector<std::string>{devices[0].path, devices[1].path}));
}

// A three-pedal and a one-pedal device with setups of their own: each is written its own payload in the same
// round and judged by that payload's letter; the other one's letter is no answer.
TEST(ProgrammingRunRulesTest, WritesEveryDeviceItsOwnSetupInOneRound) {
    ScriptedRun run;
    const std::vector<HidDeviceInfo> devices{deviceWithSerial("4711"), deviceWithSerial("815")};
    const std::vector<DeviceSetup> setups{DeviceSetup(3, {{0x3E, 0, false}, {0x3F, 0, true}, {0x40, 0x41, false}}),
                                          DeviceSetup(KeyAssignment{0x0105, 0, false})};
    std::vector<std::vector<std::uint8_t>> payloads;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        payloads.push_back(setupPayload(static_cast<std::uint32_t>(std::stoul(devices[i].serialNumber)), setups[i]));
    }
    const auto letter = [&](std::size_t i) { return static_cast<std::uint8_t>(checksumByte(payloads[i]) - 0x5D); };
    ASSERT_NE(letter(0), letter(1));
    run.answers[devices[0].path] = {Answer{letter(0)}};
    // 815 first answers with 4711's letter, as if it had read 4711's frame; the retry brings its own.
    run.answers[devices[1].path] = {Answer{letter(0)}, Answer{letter(1)}};

    const ProgrammingRunResult result = runProgramming(run, devices, setups, run);

    EXPECT_EQ(result.confirmed, 2);
    EXPECT_EQ(run.groupSizes, (std::vector<std::size_t>{2, 1}));
    ASSERT_EQ(run.writes.size(), 3u);
    EXPECT_EQ(bytesOfFrame(run.writes[0].second), payloads[0]);
    EXPECT_EQ(bytesOfFrame(run.writes[1].second), payloads[1]);
    EXPECT_EQ(run.writes[2].first, devices[1].path);
    EXPECT_EQ(bytesOfFrame(run.writes[2].second), payloads[1]);
    EXPECT_THROW(runProgramming(run, devices, std::vector<DeviceSetup>{setups[0]}, run), std::invalid_argument);
}

// Each device has its own letter and its own retry; a letter counts only for the device that typed it.
TEST(ProgrammingRunRulesTest, EachDeviceIsJudgedByItsOwnLetterAndOnlyTheOneWithoutProofIsWrittenAgain) {
    ScriptedRun run;
    const std::vector<HidDeviceInfo> devices{deviceWithSerial("4711"), deviceWithSerial("42"), deviceWithSerial("2"),
                                             deviceWithSerial("7")};
    const std::uint8_t letterOf4711 = acknowledgementFor(devices[0], kCtrlA);
    ASSERT_NE(letterOf4711, acknowledgementFor(devices[1], kCtrlA));
    run.answers[devices[0].path] = {Answer{letterOf4711}};
    // 42 types 4711's letter at once, then its own after the retry.
    run.answers[devices[1].path] = {Answer{letterOf4711, milliseconds(0)},
                                    Answer{acknowledgementFor(devices[1], kCtrlA)}};
    // 2 stays silent: the others' letters are no answer of its own.
    run.answers[devices[2].path] = {kSilentDevice, kSilentDevice};
    run.answers[devices[3].path] = {Answer{acknowledgementFor(devices[3], kCtrlA), milliseconds(2400)}};

    const ProgrammingRunResult result = runProgramming(run, devices, kCtrlA, run);

    EXPECT_EQ(result.end, RunEnd::Finished);
    EXPECT_EQ(result.confirmed, 3);
    EXPECT_EQ(result.devices[2].state, DeviceRunState::NotConfirmed);
    EXPECT_EQ(result.devices[2].detail, "no-ack");
    EXPECT_EQ(run.groupSizes, (std::vector<std::size_t>{4, 2}));
    EXPECT_EQ(run.writesTo(devices[0].path), 1u);
    EXPECT_EQ(run.writesTo(devices[1].path), 2u);
    EXPECT_EQ(run.writesTo(devices[3].path), 1u);
    // The retry waited for the slow device's letter; no listening outlasted the answering time.
    for (milliseconds listened : run.listenDurations) {
        EXPECT_LE(listened, kAcknowledgeTimeout);
    }
    const std::vector<DeviceRunState> expectedFor42{
        DeviceRunState::CheckingChannel, DeviceRunState::Programming,    DeviceRunState::AwaitingAcknowledgement,
        DeviceRunState::ResponseDiffers, DeviceRunState::AwaitingAcknowledgement, DeviceRunState::Verified};
    std::vector<DeviceRunState> statesOf42;
    for (const auto& state : run.states) {
        if (state.first == 1) {
            statesOf42.push_back(state.second);
        }
    }
    EXPECT_EQ(statesOf42, expectedFor42);
}

// A device gone in the middle of its write (its write fails) gets its verdict; the one beside it is not
// written again, nor held up.
TEST(ProgrammingRunRulesTest, AFailedWriteEndsOnlyItsOwnDevice) {
    ScriptedRun run;
    const std::vector<HidDeviceInfo> devices{deviceWithSerial("4711"), deviceWithSerial("815")};
    run.writeErrors[devices[0].path] = "writing the LED sequence to device-4711 failed: No such device";
    run.answers[devices[1].path] = {Answer{acknowledgementFor(devices[1], kCtrlA)}};

    const ProgrammingRunResult result = runProgramming(run, devices, kCtrlA, run);

    EXPECT_EQ(result.end, RunEnd::Finished);
    EXPECT_EQ(result.devices[0].state, DeviceRunState::NotConfirmed);
    EXPECT_EQ(result.devices[0].detail, "io");
    EXPECT_EQ(result.devices[1].state, DeviceRunState::Verified);
    EXPECT_EQ(run.groupSizes, std::vector<std::size_t>{2});
    EXPECT_EQ(result.confirmed, 1);
}

// A pedal held down keeps one device from being held for the run; the others are written all the same, and
// that one in the next round, once the pedal is let go.
TEST(ProgrammingRunRulesTest, AHeldPedalPutsOffOnlyItsOwnDevice) {
    ScriptedRun run;
    const std::vector<HidDeviceInfo> devices{deviceWithSerial("4711"), deviceWithSerial("815")};
    for (const HidDeviceInfo& device : devices) {
        run.answers[device.path] = {Answer{acknowledgementFor(device, kCtrlA)}};
    }
    run.heldPedalOn = devices[0].path;

    const ProgrammingRunResult result = runProgramming(run, devices, kCtrlA, run);

    EXPECT_EQ(result.confirmed, 2);
    EXPECT_EQ(run.groupSizes, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(run.writes.at(0).first, devices[1].path);
    EXPECT_EQ(run.writes.at(1).first, devices[0].path);
    EXPECT_FALSE(run.listening);
}

TEST(ProgrammingRunRulesTest, ADeviceThatDoesNotAnswerItsChannelStopsTheRunBeforeAnyWrite) {
    ScriptedRun run;
    const std::vector<HidDeviceInfo> devices{deviceWithSerial("4711"), deviceWithSerial("815"),
                                             deviceWithSerial("99")};
    run.probeAnswers[devices[1].path] = false;

    const ProgrammingRunResult result = runProgramming(run, devices, kCtrlA, run);

    EXPECT_EQ(result.end, RunEnd::ChannelsNotAnswering);
    EXPECT_EQ(run.probed.size(), 3u);  // every device is checked, so the user sees all that need a replug
    EXPECT_TRUE(run.writes.empty());
    EXPECT_EQ(result.attempted, 0);
    EXPECT_EQ(result.devices[0].state, DeviceRunState::CheckingChannel);
    EXPECT_EQ(result.devices[1].state, DeviceRunState::NotAnswering);
    EXPECT_EQ(result.devices[2].state, DeviceRunState::CheckingChannel);
}

TEST(ProgrammingRunRulesTest, ASerialWithoutANumberFailsWithoutAWriteAndTheRunGoesOn) {
    ScriptedRun run;
    // 20 decimal digits overflow the serial number.
    const std::vector<HidDeviceInfo> devices{deviceWithSerial("99999999999999999999"), deviceWithSerial("815")};
    run.answers[devices[1].path] = {Answer{acknowledgementFor(devices[1], kCtrlA)}};

    const ProgrammingRunResult result = runProgramming(run, devices, kCtrlA, run);

    EXPECT_EQ(result.devices[0].state, DeviceRunState::Failed);
    EXPECT_EQ(result.devices[1].state, DeviceRunState::Verified);
    EXPECT_EQ(result.attempted, 2);
    EXPECT_EQ(result.confirmed, 1);
    EXPECT_EQ(run.writesTo(devices[0].path), 0u);
}

// A device whose lamps someone else changed may have taken what it misread; a run stopped afterwards says so,
// also when it is stopped in the retry before that write's serial digits are through.
TEST(RunStopTest, AfterASpoiledWriteTheDeviceMayHoldAWrongAssignment) {
    for (const int stopAt : {353, 360}) {
        SCOPED_TRACE(stopAt);
        ScriptedRun run;
        const HidDeviceInfo device = deviceWithSerial("4711");
        run.spoiledWrites = 1;
        run.stopAtKeepGoing = stopAt;

        const ProgrammingRunResult result = runProgramming(run, {device}, kCtrlA, run);

        EXPECT_EQ(result.end, RunEnd::Interrupted);
        EXPECT_EQ(result.devices[0].leaves, StopLeaves::MayHoldWrong);
    }
}

// A write that throws leaves no listening behind whose callback points into the run that is gone.
TEST(RunExceptionTest, ListeningEndsWhenAWriteThrows) {
    ScriptedRun run;
    run.writeThrows = true;
    const HidDeviceInfo device = deviceWithSerial("4711");
    EXPECT_THROW(runProgramming(run, {device}, kCtrlA, run), std::runtime_error);
    EXPECT_FALSE(run.listening);
    EXPECT_EQ(run.listenedTo.size(), 1u);
}

// Where the front end stops the run decides what was still written; nothing after that point is.
struct StopCase {
    const char* name;
    int stopAtKeepGoing;
    std::size_t writes;
    DeviceRunState deviceState;          // of both devices, written together
    bool framesAreThePayload = false;  // the frame's bytes, up to its closing symbol
    bool diverted = true;              // the rest came from the frame the device rejects
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class RunStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(RunStopTest, WritesNothingAfterTheStop) {
    ScriptedRun run;
    const std::vector<HidDeviceInfo> devices{deviceWithSerial("4711"), deviceWithSerial("815")};
    for (const HidDeviceInfo& device : devices) {
        run.answers[device.path] = {Answer{acknowledgementFor(device, kCtrlA)}};
    }
    run.stopAtKeepGoing = GetParam().stopAtKeepGoing;

    const ProgrammingRunResult result = runProgramming(run, devices, kCtrlA, run);

    EXPECT_EQ(result.end, RunEnd::Interrupted);
    EXPECT_EQ(run.writes.size(), GetParam().writes);
    EXPECT_FALSE(run.listening);
    for (std::size_t device = 0; device < devices.size(); ++device) {
        EXPECT_EQ(result.devices[device].state, GetParam().deviceState) << devices[device].path;
        EXPECT_EQ(result.devices[device].leaves, GetParam().deviceState == DeviceRunState::AwaitingAcknowledgement
                                                     ? StopLeaves::MayHoldNew
                                                     : StopLeaves::OldAssignment)
            << devices[device].path;
    }
    for (std::size_t write = 0; write < run.writes.size(); ++write) {
        // A write once begun goes out whole, so that a device reading until its frame is complete is not left
        // waiting for the rest, which the next run's sequence would otherwise become; a diverted one brings a
        // device that lost states back to idle with clock steps after the frame.
        const std::vector<std::uint8_t>& played = run.writes[write].second;
        const std::vector<std::uint8_t> payload = payloadFor(devices[write], kCtrlA);
        const std::size_t frameSize = encodeClockedLedSequence(payload, false).size();
        EXPECT_EQ(played.size() > frameSize, GetParam().diverted);
        ASSERT_GE(played.size(), frameSize);
        const std::vector<std::uint8_t> bytes = bytesOfFrame({played.begin(), played.begin() + frameSize});
        EXPECT_EQ(bytes == payload, GetParam().framesAreThePayload);
        // "Old assignment kept" only where a firmware that checks nothing but its serial digits drops the frame.
        const bool digitsHold = std::equal(bytes.begin() + 2, bytes.begin() + 9, payload.begin() + 2);
        EXPECT_EQ(digitsHold, GetParam().deviceState == DeviceRunState::AwaitingAcknowledgement);
        if (GetParam().deviceState == DeviceRunState::AwaitingAcknowledgement && GetParam().diverted) {
            EXPECT_NE(played[frameSize - 1], 0) << "a diverted frame never closes with the end symbol";
        }
    }
}

// keepGoing is asked after: each channel check's row (1, 2), once all rows show "programming" (3), then for every
// lamp state of the first device (the 1-based state k at call 2k + 2) and of the second (2k + 3) until the stop,
// then once before the letters are awaited (352) and once per acknowledgement poll (353, ...). The last serial
// digit is payload byte 8, 1-based states 34 to 37, the check byte byte 9, states 38 to 41.
INSTANTIATE_TEST_SUITE_P(
    Points, RunStopTest,
    testing::Values(StopCase{"DuringTheChannelCheck", 2, 0, DeviceRunState::CheckingChannel},
                    StopCase{"BeforeTheFirstWrite", 3, 0, DeviceRunState::Programming},
                    StopCase{"InTheSerialDigits", 16, 2, DeviceRunState::Programming},
                    StopCase{"AtTheLastSerialDigitsLastState", 76, 2, DeviceRunState::Programming},
                    // A firmware that checks only its serial digits takes what follows them.
                    StopCase{"AtTheCheckBytesFirstState", 78, 2, DeviceRunState::AwaitingAcknowledgement},
                    StopCase{"AtTheCheckBytesLastState", 84, 2, DeviceRunState::AwaitingAcknowledgement},
                    StopCase{"JustAfterTheCheckByte", 86, 2, DeviceRunState::AwaitingAcknowledgement, true},
                    StopCase{"AtTheEndSymbol", 350, 2, DeviceRunState::AwaitingAcknowledgement, true},
                    StopCase{"AfterTheWrites", 352, 2, DeviceRunState::AwaitingAcknowledgement, true, false},
                    StopCase{"WhileWaitingForTheLetters", 353, 2, DeviceRunState::AwaitingAcknowledgement, true,
                             false}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// Expected values follow the rule for the "not confirmed" detail of a failed write.
struct DetailCase {
    const char* error;
    const char* detail;
};

void PrintTo(const DetailCase& c, std::ostream* out) {
    *out << '"' << c.error << '"';
}

class WriteErrorDetailTest : public testing::TestWithParam<DetailCase> {};

TEST_P(WriteErrorDetailTest, TakesTheLastHexCode) {
    EXPECT_EQ(writeErrorDetail(GetParam().error), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WriteErrorDetailTest,
    testing::Values(DetailCase{"writing the LED sequence to /dev/x failed", "io"},   // no code at all
                    DetailCase{"failed: 0x1F", "0x1F"},                              // case kept
                    DetailCase{"code 0x12 then 0x3456789AB", "0x89AB"},              // last "0x", last four digits
                    DetailCase{"ends in 0x", "io"},                                  // marker without digits
                    DetailCase{"0x1f, status 0xzz", "io"},                           // the last marker decides
                    DetailCase{"", "io"}));

// Remaining symbols at 50 ms each, rounded up to whole seconds.
TEST(SecondsLeftTest, RoundsTheRemainingStepsUp) {
    EXPECT_EQ(secondsLeft(174, 174), 0);
    EXPECT_EQ(secondsLeft(173, 174), 1);
    EXPECT_EQ(secondsLeft(154, 174), 1);  // 20 steps = exactly 1 s
    EXPECT_EQ(secondsLeft(153, 174), 2);
    EXPECT_EQ(secondsLeft(1, 174), 9);
}

} // namespace
} // namespace zelvo
