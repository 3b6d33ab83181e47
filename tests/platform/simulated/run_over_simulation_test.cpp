// The run's rules against the emulated firmwares, on a clock the test drives: what a device stored is
// compared with what the run said about it.
#include "firmware_tally.h"
#include "forwarding_hid_backend.h"
#include "device_setup.h"
#include "programming_run_rules.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using std::chrono::milliseconds;

const KeyAssignment kOld{kFactoryPressKey, 0, false};
const KeyAssignment kChosen{0x0204, 0, false};  // Shift + A
constexpr std::size_t kStatesPerWrite = 174;

// What the device's pedals send, as many as `setup` has.
DeviceSetup heldBy(const EmulatedFootSwitch& device, int pedalCount) {
    DeviceSetup held;
    held.setPedalCount(pedalCount);
    for (int pedal = 0; pedal < pedalCount; ++pedal) {
        held.setPedal(pedal, device.inputs()[static_cast<std::size_t>(pedal)]);
    }
    return held;
}

// Counts the writes and how many of them found their lamps changed by someone else.
class CountingBackend : public ForwardingHidBackend {
public:
    using ForwardingHidBackend::ForwardingHidBackend;

    void writeLedSequences(std::vector<LampWrite>& group, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        writes += static_cast<int>(group.size());
        EXPECT_TRUE(exclusive) << "a lamp state before exclusive access was taken";
        ForwardingHidBackend::writeLedSequences(group, stepMs, firstStepMs, progress);
        for (const LampWrite& write : group) {
            ++writesTo[write.device.path];
            const bool spoiled = isLampsChangedError(write.error);
            spoiledWrites += spoiled ? 1 : 0;
            spoiledWritesTo[write.device.path] += spoiled ? 1 : 0;
        }
    }
    bool takeExclusiveAccess(std::string& error) override {
        exclusive = ForwardingHidBackend::takeExclusiveAccess(error);
        return exclusive;
    }
    void stopListening() override {
        exclusive = false;
        ForwardingHidBackend::stopListening();
    }

    int writes = 0;
    int spoiledWrites = 0;
    std::map<std::string, int> writesTo;  // by device path
    std::map<std::string, int> spoiledWritesTo;

private:
    bool exclusive = false;
};

// A front end on the stepped clock. Every step it takes outside a lamp write costs `stepCost` of that clock,
// as a busy window's repaint does. (Inside a write it would lengthen the holds, and a data symbol with all
// lamps on held as long as a start symbol is one.) `duringWait` runs at every poll of the acknowledgement wait.
class SteppedFrontEnd : public ProgrammingRunFrontEnd {
public:
    explicit SteppedFrontEnd(SteppedClock& clock) : clock(clock) {}

    bool keepGoing() override {
        if (!writing) {
            clock.advance(stepCost);
        }
        return true;
    }
    void waitForAcknowledgement(RunTime deadline) override {
        clock.sleepUntil(std::min(deadline, clock.now() + milliseconds(15)));
        if (duringWait) {
            duringWait();
        }
    }
    RunTime now() override { return clock.now(); }
    void deviceStateChanged(std::size_t, DeviceRunState state, const std::string&) override {
        writing = false;
        if (onState) {
            onState(state);
        }
    }
    void writeStarted(std::size_t, std::uint64_t) override { writing = true; }
    void writeProgress(std::size_t, std::uint64_t, std::uint64_t) override {}

    milliseconds stepCost{0};
    std::function<void()> duringWait;
    std::function<void(DeviceRunState)> onState;

private:
    SteppedClock& clock;
    bool writing = false;
};

// Emulated foot switches that still hold the factory key, a run's front end and its clock. The run programs
// the first device plugged in.
class RunOverSimulation : public testing::Test {
public:
    SimulatedHidBackend& simulation() { return backend.simulation(); }

    std::string plugIn(const std::string& serial) {
        paths.push_back(simulation().plugIn({kProductCurrent, 0x0107, serial, "zelvo foot switch"}));
        return paths.back();
    }

protected:
    RunOverSimulation() : backend(std::make_unique<SimulatedHidBackend>(clock)) {}

    EmulatedFootSwitch& device(std::size_t i) { return *simulation().device(paths.at(i)); }
    const EmulatedFootSwitch& deviceEvenIfGone(std::size_t i) { return *simulation().deviceEvenIfUnplugged(paths.at(i)); }

    ProgrammingRunResult program() {
        HidDeviceInfo first;
        for (const HidDeviceInfo& info : backend.listDevices()) {
            if (info.path == paths.at(0)) {
                first = info;
            }
        }
        return runProgramming(backend, {first}, kChosen, frontEnd);
    }

    SteppedClock clock;
    CountingBackend backend;
    SteppedFrontEnd frontEnd{clock};
    std::vector<std::string> paths;
};

// Another party sets the lamps once in one state's hold, at every data state: the moment the state was set (a
// sampler then never sees it), in the middle of the hold, and just before the next state, with each lamp
// combination a desktop mirrors; on one device alone, and on two devices of every firmware written together, on
// one keyboard only or on both at once, as a desktop's lamp change reaches every keyboard. With the lamps read
// back after every hold, an attempt whose lamps were changed is spoiled, its device brought back to idle, and
// written once more: the change comes once, so the retry verifies, whatever the firmware; the device beside it
// verifies at its first attempt; none may end "verified" unless the device holds its own setup, and none may be
// left with anything but its old setup or its own. The two have setups of their own: three pedals on the first,
// one on the second. The program prints the table of its rows when it ends.
class ForeignLampSweep : public testing::TestWithParam<EmulatedFirmware> {};

// The first few rows of a list of failing rows, and how many there are.
std::string firstRows(const std::vector<std::string>& rows) {
    constexpr std::size_t kShown = 8;
    std::string text = std::to_string(rows.size()) + " rows:";
    for (std::size_t i = 0; i < rows.size() && i < kShown; ++i) {
        text += "\n  " + rows[i];
    }
    return text + (rows.size() > kShown ? "\n  ..." : "");
}

TEST_P(ForeignLampSweep, AForeignLampChangeAtAnyDataStateIsWrittenAgainAndVerifiedAtTheRetry) {
    struct Lamps {
        const char* name;
        std::uint8_t lamps;
    };
    const Lamps kEveryMirror[] = {{"Num", 0x01}, {"Caps", 0x02}, {"Num+Caps", 0x03}};
    const Lamps kBoth[] = {{"Num+Caps", 0x03}};
    // Where in the 50 ms hold the desktop's report lands: at once (a sampler never sees the state it replaces),
    // in the middle, and just before the next state.
    struct Flight {
        const char* name;
        std::size_t devices;
        std::size_t keyboardsReached;
    };
    const Flight kOne{"one device", 1, 1};
    const Flight kBothReached{"two in flight, both reached", 2, 2};
    // The device beside a spoiled one verifies at its first attempt wherever in the hold the change lands; the
    // sweep shows it once.
    const Flight kOneReached{"two in flight, one reached", 2, 1};
    const struct {
        const char* name;
        milliseconds after;
        std::vector<Lamps> lamps;
        std::vector<Flight> flights;
    } kOffsets[] = {
        {"at once",
         milliseconds(0),
         {std::begin(kEveryMirror), std::end(kEveryMirror)},
         {kOne, kOneReached, kBothReached}},
        {"mid-hold", milliseconds(25), {std::begin(kBoth), std::end(kBoth)}, {kOne, kBothReached}},
        {"just before the next state", milliseconds(49), {std::begin(kBoth), std::end(kBoth)}, {kOne, kBothReached}}};
    const std::array<const char*, 2> kSerials{"4711", "815"};
    const std::array<DeviceSetup, 2> kSetups{DeviceSetup(3, {kChosen, {0x3F, 0, true}, {0x40, 0x0241, false}}),
                                             DeviceSetup(KeyAssignment{0x013A, 0, false})};
    std::array<DeviceSetup, 2> factory;
    for (std::size_t d = 0; d < factory.size(); ++d) {
        factory[d] = heldBy(EmulatedFootSwitch(kSerials[d], GetParam(), kSetups[d].pedalCount()), kSetups[d].pedalCount());
    }
    int spoiled = 0;
    std::vector<std::string> wrongAndVerified;
    std::vector<std::string> leftWithAWrongKey;
    std::vector<std::string> notVerifiedAtTheRetry;
    std::vector<std::string> notVerifiedUnspoiled;
    for (const auto& offset : kOffsets) {
        for (const Flight& flight : offset.flights) {
            FirmwareTallyRow& tally = FirmwareTally::of("Foreign lamp sweep")
                                          .row(std::string(GetParam().name) + ", " + offset.name + ", " +
                                               flight.name);
            for (const Lamps& foreign : offset.lamps) {
                for (std::size_t state = 1; state + 1 < kStatesPerWrite; ++state) {
                    SteppedClock rowClock;
                    CountingBackend rowBackend(std::make_unique<SimulatedHidBackend>(rowClock));
                    SteppedFrontEnd rowFrontEnd(rowClock);
                    std::vector<std::string> paths;
                    for (std::size_t d = 0; d < flight.devices; ++d) {
                        paths.push_back(rowBackend.simulation().plugIn(
                            {kProductCurrent, 0x0107, kSerials[d], "zelvo", GetParam(), kSetups[d].pedalCount()}));
                    }
                    for (std::size_t d = 0; d < flight.keyboardsReached; ++d) {
                        rowBackend.simulation().device(paths[d])->faults().foreignLampChange =
                            ForeignLampChange{state, foreign.lamps, offset.after};
                    }
                    std::vector<HidDeviceInfo> keyboards;
                    for (const HidDeviceInfo& info : rowBackend.listDevices()) {
                        if (info.usagePage == kUsagePageGenericDesktop) {
                            keyboards.push_back(info);
                        }
                    }
                    ASSERT_EQ(keyboards.size(), flight.devices);
                    ASSERT_EQ(keyboards[0].serialNumber, kSerials[0]);
                    const auto firstSetups = kSetups.begin() + static_cast<std::ptrdiff_t>(flight.devices);
                    const std::vector<DeviceSetup> setups(kSetups.begin(), firstSetups);

                    const ProgrammingRunResult result = runProgramming(rowBackend, keyboards, setups, rowFrontEnd);

                    for (std::size_t d = 0; d < keyboards.size(); ++d) {
                        const std::string& path = keyboards[d].path;
                        const int writes = rowBackend.writesTo[path];
                        const std::string row = std::string(foreign.name) + " " + offset.name + " after state " +
                                                std::to_string(state) + ", " + flight.name + ", device " +
                                                keyboards[d].serialNumber + ": " +
                                                testing::PrintToString(result.devices[d].state) + " " +
                                                result.devices[d].detail + " after " + std::to_string(writes) +
                                                " writes";
                        const DeviceSetup stored =
                            heldBy(*rowBackend.simulation().device(path), kSetups[d].pedalCount());
                        const bool isVerified = result.devices[d].state == DeviceRunState::Verified;
                        const bool firstSpoiled = rowBackend.spoiledWritesTo[path] > 0;
                        ++tally.rows;
                        tally.verified += isVerified ? 1 : 0;
                        tally.firstAttemptSpoiled += firstSpoiled ? 1 : 0;
                        tally.verifiedAtTheRetry += isVerified && writes == 2 ? 1 : 0;
                        tally.notConfirmed += result.devices[d].state == DeviceRunState::NotConfirmed ? 1 : 0;
                        spoiled += rowBackend.spoiledWritesTo[path];
                        if (isVerified && stored != kSetups[d]) {
                            ++tally.wrongAndVerified;
                            wrongAndVerified.push_back(row + ", holds " + testing::PrintToString(stored));
                        }
                        if (stored != factory[d] && stored != kSetups[d]) {
                            ++tally.leftWithAnotherKey;
                            leftWithAWrongKey.push_back(row + ", holds " + testing::PrintToString(stored));
                        }
                        if (firstSpoiled && !(isVerified && writes == 2)) {
                            notVerifiedAtTheRetry.push_back(row);
                        }
                        if (!firstSpoiled && !(isVerified && writes == 1)) {
                            notVerifiedUnspoiled.push_back(row);
                        }
                    }
                }
            }
        }
    }
    // A change to the lamps the state already shows is no change; every other one is caught.
    EXPECT_GT(spoiled, 0);
    EXPECT_TRUE(wrongAndVerified.empty()) << "verified with a wrong assignment in " << firstRows(wrongAndVerified);
    EXPECT_TRUE(leftWithAWrongKey.empty()) << "a wrong assignment stored in " << firstRows(leftWithAWrongKey);
    EXPECT_TRUE(notVerifiedAtTheRetry.empty())
        << "only the first attempt spoiled, not verified at the retry in " << firstRows(notVerifiedAtTheRetry);
    EXPECT_TRUE(notVerifiedUnspoiled.empty())
        << "nothing spoiled, not verified at the first attempt in " << firstRows(notVerifiedUnspoiled);
}

INSTANTIATE_TEST_SUITE_P(EveryFirmware, ForeignLampSweep, testing::ValuesIn(firmwareFamily()),
                         [](const testing::TestParamInfo<EmulatedFirmware>& info) {
                             return firmwareTestName(info.param.name);
                         });

// The letter comes as soon as the firmware has taken the end symbol, and every step of the front end costs
// 70 ms: listening started before the write, so the letter is not lost in the front end's steps.
TEST_F(RunOverSimulation, AnImmediateLetterVerifiesThoughTheFrontEndIsSlow) {
    plugIn("4711");
    device(0).firmware().answerDelay = milliseconds(0);
    frontEnd.stepCost = milliseconds(70);

    const ProgrammingRunResult result = program();

    EXPECT_EQ(result.devices[0].state, DeviceRunState::Verified) << result.devices[0].detail;
    EXPECT_EQ(backend.writes, 1);
    EXPECT_EQ(device(0).assignment(), kChosen);
}

// A backend whose write returns only some time after it set the end symbol, as the Linux channel does after its
// final read of the kernel's lamp state (10-100 ms measured under QEMU).
class LateReturningBackend : public CountingBackend {
public:
    LateReturningBackend(std::unique_ptr<SimulatedHidBackend> simulation, SteppedClock& clock, milliseconds lag)
        : CountingBackend(std::move(simulation)), clock(clock), lag(lag) {}

    void writeLedSequences(std::vector<LampWrite>& group, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        CountingBackend::writeLedSequences(group, stepMs, firstStepMs, progress);
        clock.advance(lag);
    }

private:
    SteppedClock& clock;
    milliseconds lag;
};

// The device's letter may come before the write returns: it answers the end symbol, not the host's return.
// Every firmware verifies at the first attempt, however fast it answers.
class LateReturnTest : public testing::TestWithParam<EmulatedFirmware> {};

TEST_P(LateReturnTest, ALetterBeforeTheWriteReturnsIsTheAnswer) {
    SteppedClock clock;
    LateReturningBackend backend(std::make_unique<SimulatedHidBackend>(clock), clock, milliseconds(100));
    SteppedFrontEnd frontEnd(clock);
    backend.simulation().plugIn({kProductCurrent, 0x0107, "4711", "zelvo", GetParam()});
    const std::vector<HidDeviceInfo> keyboard{backend.listDevices()[0]};

    const ProgrammingRunResult result = runProgramming(backend, keyboard, kChosen, frontEnd);

    EXPECT_EQ(result.devices[0].state, DeviceRunState::Verified) << result.devices[0].detail;
    EXPECT_EQ(backend.writes, 1);
    EXPECT_EQ(backend.simulation().device(keyboard[0].path)->assignment(), kChosen);
}

// The user stops the run at every state of the write: what the run then says of each device is true of what the
// device holds, whatever its firmware. "Old assignment kept" must mean it; "may hold the new one" allows the
// new one or the old one, and nothing else.
class StopClaimTest : public testing::TestWithParam<EmulatedFirmware> {};

class StoppingFrontEnd : public SteppedFrontEnd {
public:
    StoppingFrontEnd(SteppedClock& clock, std::uint64_t stopAtState) : SteppedFrontEnd(clock), stopAt(stopAtState) {}
    bool keepGoing() override { return SteppedFrontEnd::keepGoing() && !stopped; }
    void writeProgress(std::size_t, std::uint64_t done, std::uint64_t) override { stopped = stopped || done >= stopAt; }

private:
    std::uint64_t stopAt;
    bool stopped = false;
};

TEST_P(StopClaimTest, TheClaimAfterAStopIsTrueAtEveryState) {
    std::map<StopLeaves, int> claims;
    for (std::uint64_t state = 1; state <= kStatesPerWrite; ++state) {
        SteppedClock rowClock;
        CountingBackend rowBackend(std::make_unique<SimulatedHidBackend>(rowClock));
        StoppingFrontEnd rowFrontEnd(rowClock, state);
        std::vector<HidDeviceInfo> keyboards;
        for (const char* serial : {"4711", "815"}) {
            rowBackend.simulation().plugIn({kProductCurrent, 0x0107, serial, "zelvo", GetParam()});
        }
        for (const HidDeviceInfo& info : rowBackend.listDevices()) {
            if (info.usagePage == kUsagePageGenericDesktop) {
                keyboards.push_back(info);
            }
        }

        const ProgrammingRunResult result = runProgramming(rowBackend, keyboards, kChosen, rowFrontEnd);
        rowClock.advance(milliseconds(3000));  // whatever the devices still do with what they read

        ASSERT_EQ(result.end, RunEnd::Interrupted) << "stopped at state " << state;
        for (std::size_t d = 0; d < keyboards.size(); ++d) {
            const KeyAssignment stored = rowBackend.simulation().device(keyboards[d].path)->assignment();
            const StopLeaves claim = result.devices[d].leaves;
            ++claims[claim];
            // Stopped before the last serial digit was through, a device keeps its old assignment.
            if (state <= 37) {
                EXPECT_EQ(claim, StopLeaves::OldAssignment) << "stopped at state " << state;
            }
            if (claim == StopLeaves::OldAssignment) {
                EXPECT_EQ(stored, kOld) << "stopped at state " << state << ", device " << keyboards[d].serialNumber;
            } else {
                EXPECT_TRUE(stored == kOld || stored == kChosen)
                    << "stopped at state " << state << ", device " << keyboards[d].serialNumber << " holds "
                    << testing::PrintToString(stored);
            }
        }
    }
    EXPECT_GT(claims[StopLeaves::MayHoldNew], 0);
    EXPECT_EQ(claims[StopLeaves::MayHoldWrong], 0) << "nobody else changed the lamps";
}

INSTANTIATE_TEST_SUITE_P(EveryFirmware, StopClaimTest, testing::ValuesIn(firmwareFamily()),
                         [](const testing::TestParamInfo<EmulatedFirmware>& info) {
                             return firmwareTestName(info.param.name);
                         });

// Another program holds the foot switch to itself (a key remapper, a second instance's check): the device gets
// that reason, nothing is written to it, and it is tried again only after a pause, in which the program may let
// it go.
class TimedExclusiveAccess : public CountingBackend {
public:
    TimedExclusiveAccess(std::unique_ptr<SimulatedHidBackend> simulation, SteppedClock& clock)
        : CountingBackend(std::move(simulation)), clock(clock) {}
    bool takeExclusiveAccess(std::string& error) override {
        tries.push_back(clock.now());
        return CountingBackend::takeExclusiveAccess(error);
    }
    std::vector<RunTime> tries;

private:
    SteppedClock& clock;
};

TEST(HeldElsewhereTest, NotWrittenWithItsOwnReasonAndTriedAgainOnlyAfterAPause) {
    SteppedClock clock;
    TimedExclusiveAccess backend(std::make_unique<SimulatedHidBackend>(clock), clock);
    SteppedFrontEnd frontEnd(clock);
    const std::string path = backend.simulation().plugIn({kProductCurrent, 0x0107, "4711", "zelvo"});
    backend.simulation().device(path)->faults().heldByAnotherProgram = true;
    const std::vector<HidDeviceInfo> keyboard{backend.listDevices()[0]};

    const ProgrammingRunResult result = runProgramming(backend, keyboard, kChosen, frontEnd);

    EXPECT_EQ(result.devices[0].state, DeviceRunState::NotConfirmed);
    EXPECT_EQ(result.devices[0].detail, kHeldElsewhereDetail);
    EXPECT_EQ(notConfirmedText(result.devices[0].detail, Language::English),
              "not confirmed (another program has this foot switch to itself)");
    EXPECT_EQ(backend.writes, 0);
    ASSERT_EQ(backend.tries.size(), 2u);
    EXPECT_GE(backend.tries[1] - backend.tries[0], kAcknowledgeTimeout);
}

INSTANTIATE_TEST_SUITE_P(EveryFirmware, LateReturnTest, testing::ValuesIn(firmwareFamily()),
                         [](const testing::TestParamInfo<EmulatedFirmware>& info) {
                             return firmwareTestName(info.param.name);
                         });

// What each fault leaves: the verdict and what the device holds. Expected values follow from the fault: a
// reception the device cannot complete stores nothing, one it completes stores the payload, and the letter
// alone decides only within the acknowledgement window, after the end symbol.
struct SimulatedFaultCase {
    const char* name;
    std::function<void(EmulatedFootSwitch&, SteppedFrontEnd&, RunOverSimulation&)> arrange;
    DeviceRunState verdict;
    const char* detail;
    KeyAssignment holds;
    int writes;
};

void PrintTo(const SimulatedFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class SimulatedFaultTest : public RunOverSimulation, public testing::WithParamInterface<SimulatedFaultCase> {
public:
    using RunOverSimulation::device;
};

TEST_P(SimulatedFaultTest, EndsWithTheTruth) {
    const SimulatedFaultCase& c = GetParam();
    plugIn("4711");
    c.arrange(device(0), frontEnd, *this);

    const ProgrammingRunResult result = program();

    EXPECT_EQ(result.devices[0].state, c.verdict);
    EXPECT_EQ(result.devices[0].detail, c.detail);
    EXPECT_EQ(deviceEvenIfGone(0).assignment(), c.holds);
    EXPECT_EQ(backend.writes, c.writes);
}

std::uint8_t letterFor(const KeyAssignment& assignment, const std::string& serial) {
    std::vector<Keycode> keys;
    mergePressReleaseKeys({assignment.press}, {assignment.release}, 1, keys);
    const auto payload = buildZelvo48Payload(static_cast<std::uint32_t>(std::stoul(serial)), kZelvo48TypeByte,
                                             assignment.repeat ? 1 : 0, keys);
    return static_cast<std::uint8_t>(checksumByte(payload) - 0x5D);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatedFaultTest,
    testing::Values(
        SimulatedFaultCase{"Clean", [](EmulatedFootSwitch&, SteppedFrontEnd&, RunOverSimulation&) {},
                           DeviceRunState::Verified, "", kChosen, 1},
        // Written bits misread in the key byte's top pair: the letter does not change, so the device answers
        // "right" for a wrong key. Only the letter's four bits are checked, which a bit error can pass.
        SimulatedFaultCase{"BitErrorTheLetterCannotSee",
                           [](EmulatedFootSwitch& d, SteppedFrontEnd&, RunOverSimulation&) {
                               // Byte 10 (modifiers of the press key) is symbols 41..44; the top pair first.
                               d.faults().bitError = LampBitError{41, 0x02};
                           },
                           DeviceRunState::Verified, "", KeyAssignment{0x8204, 0, false}, 1},
        // A flipped clock lamp costs the reception: nothing stored, no letter, and the retry writes it.
        SimulatedFaultCase{"BitErrorOnTheClock",
                           [](EmulatedFootSwitch& d, SteppedFrontEnd&, RunOverSimulation&) {
                               d.faults().bitError = LampBitError{60, 0x04};
                           },
                           DeviceRunState::Verified, "", kChosen, 2},
        // Gone after the probe: the write finds no device and is not retried.
        SimulatedFaultCase{"UnplugBetweenTheProbeAndTheWrite",
                           [](EmulatedFootSwitch& d, SteppedFrontEnd&, RunOverSimulation&) {
                               d.faults().unplugAfterProbe = true;
                           },
                           DeviceRunState::NotConfirmed, "io", kOld, 1},
        // No letter to the first write; during the retry the device types the letter it owes, late. It must not
        // pass for the retry's answer, which never comes.
        SimulatedFaultCase{"StaleLetterDuringTheRetry",
                           [](EmulatedFootSwitch& d, SteppedFrontEnd& frontEnd, RunOverSimulation&) {
                               d.faults().unansweredPayloads = 2;
                               frontEnd.onState = [&d](DeviceRunState state) {
                                   if (state == DeviceRunState::ResponseDiffers) {
                                       d.faults().strayKeyDuringReception =
                                           StrayKey{milliseconds(1000), letterFor(kChosen, "4711")};
                                   }
                               };
                           },
                           DeviceRunState::NotConfirmed, "no-ack", kChosen, 2},
        // Another device, which the run does not listen to, types the expected letter while the run waits.
        SimulatedFaultCase{"AnotherDeviceTypesTheLetterDuringTheWait",
                           [](EmulatedFootSwitch& d, SteppedFrontEnd& frontEnd, RunOverSimulation& test) {
                               d.faults().unansweredPayloads = 2;
                               const std::string other = test.plugIn("815");
                               SimulatedHidBackend& simulation = test.simulation();
                               frontEnd.duringWait = [&simulation, other] {
                                   simulation.pressPedal(other);
                                   simulation.releasePedal(other);
                               };
                           },
                           DeviceRunState::NotConfirmed, "no-ack", kChosen, 2},
        // The lamps changed by someone else in both attempts: neither is verified, nothing is stored.
        SimulatedFaultCase{"LampsChangedInBothAttempts",
                           [](EmulatedFootSwitch& d, SteppedFrontEnd& frontEnd, RunOverSimulation&) {
                               d.faults().foreignLampChange = ForeignLampChange{30, 0x03, milliseconds(5)};
                               frontEnd.onState = [&d](DeviceRunState state) {
                                   if (state == DeviceRunState::ResponseDiffers) {
                                       // The first write played to its end: the device saw all its 174 states.
                                       d.faults().foreignLampChange = ForeignLampChange{174 + 30, 0x03, milliseconds(5)};
                                   }
                               };
                           },
                           DeviceRunState::NotConfirmed, "lamps-changed", kOld, 2}),
    [](const testing::TestParamInfo<SimulatedFaultCase>& info) { return info.param.name; });

} // namespace
} // namespace zelvo
