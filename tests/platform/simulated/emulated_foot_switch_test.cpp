#include "emulated_foot_switch.h"
#include "device_setup.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Millis kFirstStep{120};
constexpr Millis kStep{50};
// Far enough after any sequence for every answer and keystroke to be due.
constexpr Millis kLongAfter{60'000};

// Plays `states` with the host's pacing from `start`; returns the time stamp of the last state.
Millis play(EmulatedFootSwitch& device, const Bytes& states, Millis start, Millis firstStep = kFirstStep,
            Millis step = kStep) {
    Millis at = start;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (i > 0) {
            at += (i == 1 ? firstStep : step);
        }
        device.showLamps(states[i], at);
    }
    // The host holds the last state, so the firmware takes it.
    device.catchUpTo(at + step);
    return at;
}

Bytes sequenceFor(const Bytes& payload) { return encodeClockedLedSequence(payload, false); }

KeyReport report(std::uint8_t modifiers, std::uint8_t usage) { return KeyReport{modifiers, 0, usage, 0, 0, 0, 0, 0}; }

// The keystroke of an acknowledgement letter: key down, then all keys up one report later.
std::vector<TypedReport> letterKeystroke(std::uint8_t usage, Millis due) {
    return {TypedReport{due, report(0, usage)}, TypedReport{due + kReportInterval, report(0, 0)}};
}

std::uint8_t expectedAnswerUsage(const Bytes& payload) {
    return static_cast<std::uint8_t>(checksumByte(payload) - 0x5D);
}

TEST(EmulatedFootSwitchTest, DecodesTheWorkedExampleAndAnswersWithA) {
    const Bytes payload = buildZelvo48Payload(123456, 0x0A, 1, {0x0105, 0});
    const Bytes states = sequenceFor(payload);
    ASSERT_EQ(states.size(), 174u);

    EmulatedFootSwitch device("123456");
    const Millis end = play(device, states, Millis{1000});

    EXPECT_EQ(device.lastReceivedBytes(), payload);
    EXPECT_EQ(device.assignment(), (KeyAssignment{0x0105, 0, true}));
    EXPECT_EQ(device.acceptedPayloads(), 1);
    // Checksum letter "a" of this payload: usage 0x04.
    EXPECT_EQ(device.takeTypedReports(kLongAfter), letterKeystroke(0x04, end + kDefaultAnswerDelay));
}

struct RoundTripCase {
    const char* name;
    std::string usbSerial;
    std::uint32_t serialValue;  // what the host derives from the USB serial string
    Keycode press;
    Keycode release;
    std::uint8_t repeatMask;
    std::uint8_t handAnswerUsage;  // 0x04 + low nibble of the complemented byte sum, worked out by hand
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, StoresTheAssignmentAndTypesTheChecksumLetter) {
    const RoundTripCase& c = GetParam();
    const Bytes payload = buildZelvo48Payload(c.serialValue, kZelvo48TypeByte, c.repeatMask, {c.press, c.release});
    ASSERT_EQ(expectedAnswerUsage(payload), c.handAnswerUsage);

    EmulatedFootSwitch device(c.usbSerial);
    const Millis end = play(device, sequenceFor(payload), Millis{0});

    EXPECT_EQ(device.assignment(), (KeyAssignment{c.press, c.release, c.repeatMask != 0}));
    EXPECT_EQ(device.takeTypedReports(kLongAfter), letterKeystroke(c.handAnswerUsage, end + kDefaultAnswerDelay));
}

INSTANTIATE_TEST_SUITE_P(
    HandChecked, RoundTripTest,
    testing::Values(
        // digits 0001267, XOR 0x32; byte sum 0xA2, complement nibble 0xD.
        RoundTripCase{"ShiftA", "4711", 4711, 0x0204, 0, 0, 0x11},
        // digits 5F5E0FF; byte sum 0x6C, complement nibble 0x3.
        RoundTripCase{"AltGrQThenControlEnter", "99999999", 99999999, 0x4014, 0x0128, 1, 0x07},
        // 268435457 = 0x10000001: bit 28 is not carried, both sides compare the digits 0000001.
        RoundTripCase{"SerialAbove28Bits", "268435457", 268435457, 0x0204, 0, 0, 0x11},
        // No press key, only a release key; byte sum 0x93, nibble 0xC.
        RoundTripCase{"ReleaseKeyOnly", "1", 1, 0, 0x0006, 1, 0x10},
        // 0x12345678 -> digits 2345678; byte sum 0x35, nibble 0xA.
        RoundTripCase{"AllModifiers", "305419896", 305419896, 0x0F3A, 0x0A2C, 0, 0x0E}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(EmulatedFootSwitchTest, RoundTripSweepOverSerialsModifiersKeysAndRepeat) {
    const std::vector<std::uint32_t> serials = {1, 4711, 123456, 98765432};
    const std::vector<std::uint8_t> modifierSets = {0x00, 0x02, 0x05, 0x48};
    const std::vector<std::uint8_t> usages = {0x04, 0x28, 0x65};
    const std::vector<Keycode> releaseKeys = {0, 0x0105};
    for (const std::uint32_t serial : serials) {
        for (const std::uint8_t modifiers : modifierSets) {
            for (const std::uint8_t usage : usages) {
                for (const std::uint8_t repeatMask : {0, 1}) {
                    for (const Keycode release : releaseKeys) {
                        SCOPED_TRACE(testing::Message() << "serial " << serial << " modifiers " << int{modifiers}
                                                        << " usage " << int{usage} << " repeat " << int{repeatMask}
                                                        << " release " << release);
                        const Keycode press = makeKeycode(modifiers, usage);
                        const Bytes payload = buildZelvo48Payload(serial, kZelvo48TypeByte, repeatMask, {press, release});
                        EmulatedFootSwitch device(std::to_string(serial));
                        const Millis end = play(device, sequenceFor(payload), Millis{0});

                        EXPECT_EQ(device.assignment(), (KeyAssignment{press, release, repeatMask != 0}));
                        EXPECT_EQ(device.takeTypedReports(kLongAfter),
                                  letterKeystroke(expectedAnswerUsage(payload), end + kDefaultAnswerDelay));
                    }
                }
            }
        }
    }
}

TEST(EmulatedFootSwitchTest, ProgramsAgainOverAnEarlierAssignment) {
    EmulatedFootSwitch device("4711");
    const Millis firstEnd = play(device, sequenceFor(buildZelvo48Payload(4711, 0x0A, 1, {0x0204, 0x0005})), Millis{0});
    play(device, sequenceFor(buildZelvo48Payload(4711, 0x0A, 0, {0x0006, 0})), firstEnd + Millis{3000});

    EXPECT_EQ(device.assignment(), (KeyAssignment{0x0006, 0, false}));
    EXPECT_EQ(device.acceptedPayloads(), 2);
    EXPECT_EQ(device.takeTypedReports(kLongAfter).size(), 4u);
}

// Everything the device must refuse: nothing stored, nothing typed.
struct RejectionCase {
    const char* name;
    Bytes states;
};

void PrintTo(const RejectionCase& c, std::ostream* out) { *out << c.name; }

Bytes validPayloadFor4711() { return buildZelvo48Payload(4711, kZelvo48TypeByte, 1, {0x0204, 0x0005}); }

Bytes withByte(Bytes payload, std::size_t index, std::uint8_t value) {
    payload[index] = value;
    return sequenceFor(payload);
}

Bytes withState(Bytes states, std::size_t index, std::uint8_t value) {
    states[index] = value;
    return states;
}

Bytes firstStates(const Bytes& states, std::size_t count) { return Bytes(states.begin(), states.begin() + count); }

std::vector<RejectionCase> rejectionCases() {
    const Bytes payload = validPayloadFor4711();
    const Bytes valid = sequenceFor(payload);
    Bytes noEndSymbol = valid;
    noEndSymbol.back() = 1;  // clock 0 like the end symbol, but a lamp still on
    return {
        {"WrongSerial", sequenceFor(buildZelvo48Payload(4712, kZelvo48TypeByte, 1, {0x0204, 0x0005}))},
        {"CorruptedXorByte", withByte(payload, 9, static_cast<std::uint8_t>(payload[9] ^ 0x01))},
        {"CorruptedSerialDigit", withByte(payload, 8, 'A')},
        {"ByteZeroNotZero", withByte(payload, 0, 0x01)},
        {"TruncatedAfter42Bytes", sequenceFor(Bytes(payload.begin(), payload.end() - 1))},
        {"CutOffMidway", firstStates(valid, 100)},
        {"NoEndSymbol", noEndSymbol},
        // State 20 carries clock 1 (an even data index after the start); dropping the clock lamp breaks the frame.
        {"ClockNotToggled", withState(valid, 20, static_cast<std::uint8_t>(valid[20] & 0x03))},
        {"MissingStartSymbol", Bytes(valid.begin() + 1, valid.end())},
    };
}

class RejectionTest : public testing::TestWithParam<RejectionCase> {};

TEST_P(RejectionTest, StoresNothingAndStaysSilent) {
    EmulatedFootSwitch device("4711");
    play(device, GetParam().states, Millis{0});

    EXPECT_EQ(device.acceptedPayloads(), 0);
    EXPECT_EQ(device.assignment(), (KeyAssignment{kFactoryPressKey, 0, false}));
    EXPECT_TRUE(device.takeTypedReports(kLongAfter).empty());
}

INSTANTIATE_TEST_SUITE_P(Invalid, RejectionTest, testing::ValuesIn(rejectionCases()),
                         [](const testing::TestParamInfo<RejectionCase>& info) { return std::string(info.param.name); });

TEST(EmulatedFootSwitchTest, ADeviceWithoutDecimalSerialAcceptsNoPayload) {
    // An older hexadecimal serial string: the host would send 0xA1B2C3, which this device has no claim to.
    EmulatedFootSwitch device("0A1B2C3");
    EXPECT_FALSE(device.serialValue().has_value());
    play(device, sequenceFor(buildZelvo48Payload(0xA1B2C3, kZelvo48TypeByte, 0, {0x0204, 0})), Millis{0});
    EXPECT_EQ(device.acceptedPayloads(), 0);
}

// How the receiver reads the lamps besides the plain sequence.
class LampReceptionTest : public testing::Test {
protected:
    const Bytes payload = validPayloadFor4711();
    const Bytes states = sequenceFor(payload);
    EmulatedFootSwitch device{"4711"};
};

TEST_F(LampReceptionTest, IgnoresAStateSetAgainUnchanged) {
    Millis at{0};
    for (std::size_t i = 0; i < states.size(); ++i) {
        device.showLamps(states[i], at);
        device.showLamps(states[i], at + Millis{20});
        at += i == 0 ? kFirstStep : kStep;
    }
    device.catchUpTo(at);
    EXPECT_EQ(device.acceptedPayloads(), 1);
}

TEST_F(LampReceptionTest, IgnoresBitsAboveTheThreeLamps) {
    Bytes noisy = states;
    for (std::uint8_t& state : noisy) {
        state = static_cast<std::uint8_t>(state | 0xF8);
    }
    play(device, noisy, Millis{0});
    EXPECT_EQ(device.lastReceivedBytes(), payload);
    EXPECT_EQ(device.acceptedPayloads(), 1);
}

// A host that sets one lamp per request (as the Linux input layer passes lamp changes on): every change of a
// symbol arrives as its own state, in the order the host sets the lamps, `gap` apart; the symbol itself is then
// held its full time.
void playOneLampAtATime(EmulatedFootSwitch& device, const Bytes& symbols, const std::vector<std::uint8_t>& lampOrder,
                        Millis gap) {
    Millis at{0};
    std::uint8_t shown = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        for (const std::uint8_t lamp : lampOrder) {
            if (((shown ^ symbols[i]) & lamp) != 0) {
                at += gap;
                shown = static_cast<std::uint8_t>(shown ^ lamp);
                device.showLamps(shown, at);
            }
        }
        at += i == 0 ? kFirstStep : kStep;
    }
    device.catchUpTo(at);
}

struct LampOrderCase {
    const char* name;
    std::vector<std::uint8_t> lampOrder;  // Num 0x01, Caps 0x02, Scroll (clock) 0x04
    Millis gap;
    bool accepted;
};

void PrintTo(const LampOrderCase& c, std::ostream* out) { *out << c.name; }

class LampOrderTest : public testing::TestWithParam<LampOrderCase> {};

TEST_P(LampOrderTest, OnlyStatesHeldLongEnoughAreRead) {
    const Bytes payload = validPayloadFor4711();
    EmulatedFootSwitch device("4711");
    playOneLampAtATime(device, sequenceFor(payload), GetParam().lampOrder, GetParam().gap);
    EXPECT_EQ(device.acceptedPayloads(), GetParam().accepted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    SetOneByOne, LampOrderTest,
    testing::Values(
        // States a millisecond long are missed, whatever order the lamps come in.
        LampOrderCase{"DataBeforeClockFast", {0x01, 0x02, 0x04}, Millis{1}, true},
        LampOrderCase{"ClockBeforeDataFast", {0x04, 0x01, 0x02}, Millis{1}, true},
        // Held a data symbol's minimum, the steps between are read: a data change alone is no step...
        LampOrderCase{"DataBeforeClockSlow", {0x01, 0x02, 0x04}, Millis{40}, true},
        // ...but a clock that toggles first is read with the data lamps of the symbol before.
        LampOrderCase{"ClockBeforeDataSlow", {0x04, 0x01, 0x02}, Millis{40}, false}),
    [](const testing::TestParamInfo<LampOrderCase>& info) { return std::string(info.param.name); });

// The firmware reads a state only once it stayed the minimum hold: 40 ms for a data symbol, 100 ms for the start
// symbol (the defaults). One state of the sequence is held shorter or exactly that long.
struct HoldCase {
    const char* name;
    std::size_t state;
    Millis hold;
    bool accepted;
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class MinimumHoldTest : public testing::TestWithParam<HoldCase> {};

TEST_P(MinimumHoldTest, AShorterStateIsMissed) {
    const Bytes states = sequenceFor(validPayloadFor4711());
    EmulatedFootSwitch device("4711");
    Millis at{0};
    for (std::size_t i = 0; i < states.size(); ++i) {
        device.showLamps(states[i], at);
        at += i == GetParam().state ? GetParam().hold : (i == 0 ? kFirstStep : kStep);
    }
    device.catchUpTo(at);
    EXPECT_EQ(device.acceptedPayloads(), GetParam().accepted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, MinimumHoldTest,
    testing::Values(HoldCase{"StartHeldLikeAData", 0, Millis{50}, false},
                    HoldCase{"StartHeldJustTooShort", 0, Millis{99}, false},
                    HoldCase{"StartHeldItsMinimum", 0, Millis{100}, true},
                    HoldCase{"DataHeldJustTooShort", 80, Millis{39}, false},
                    HoldCase{"DataHeldItsMinimum", 80, Millis{40}, true},
                    HoldCase{"LastDataHeldJustTooShort", 172, Millis{39}, false},
                    HoldCase{"EndHeldJustTooShort", 173, Millis{39}, false},
                    HoldCase{"EndHeldItsMinimum", 173, Millis{40}, true}),
    [](const testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

TEST(MinimumHoldParameterTest, ShorterMinimumsAcceptShorterHolds) {
    EmulatedFootSwitch device("4711");
    device.firmware().minDataHold = Millis{5};
    device.firmware().minStartHold = Millis{10};
    play(device, sequenceFor(validPayloadFor4711()), Millis{0}, Millis{10}, Millis{5});
    EXPECT_EQ(device.acceptedPayloads(), 1);
}

TEST_F(LampReceptionTest, ASequenceThatStartsAgainBeginsAnew) {
    // Cut after an odd and after an even number of states, so the fresh start follows either clock phase.
    for (const std::size_t cut : {std::size_t{61}, std::size_t{62}}) {
        SCOPED_TRACE(cut);
        EmulatedFootSwitch fresh("4711");
        const Millis cutAt = play(fresh, firstStates(states, cut), Millis{0});
        play(fresh, states, cutAt + kStep);
        EXPECT_EQ(fresh.acceptedPayloads(), 1);
        EXPECT_EQ(fresh.lastReceivedBytes(), payload);
    }
}

TEST_F(LampReceptionTest, APauseLongerThanTheReceiveTimeoutAbandonsTheReception) {
    const Millis cutAt = play(device, firstStates(states, 90), Millis{0});
    play(device, Bytes(states.begin() + 90, states.end()), cutAt + kReceiveTimeout + Millis{1}, kStep, kStep);
    EXPECT_EQ(device.acceptedPayloads(), 0);
}

TEST_F(LampReceptionTest, ANewSequenceWithdrawsAnAnswerNotTypedYet) {
    // The letter 3 s after the end symbol was set, which the firmware takes after its 40 ms hold.
    device.firmware().answerDelay = Millis{2960};
    const Millis firstEnd = play(device, states, Millis{0});
    // The host gave up after 2.5 s and sends again before the late letter came.
    const Millis secondEnd = play(device, states, firstEnd + Millis{2500});

    EXPECT_EQ(device.acceptedPayloads(), 2);
    EXPECT_EQ(device.takeTypedReports(kLongAfter),
              letterKeystroke(expectedAnswerUsage(payload), secondEnd + Millis{3000}));
}

TEST_F(LampReceptionTest, AnAnswerAlreadyTypingIsNotWithdrawn) {
    const Millis firstEnd = play(device, states, Millis{0});
    const Millis secondEnd = play(device, states, firstEnd + kDefaultAnswerDelay);

    std::vector<TypedReport> expected = letterKeystroke(expectedAnswerUsage(payload), firstEnd + kDefaultAnswerDelay);
    const std::vector<TypedReport> second =
        letterKeystroke(expectedAnswerUsage(payload), secondEnd + kDefaultAnswerDelay);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(device.takeTypedReports(kLongAfter), expected);
}

class FaultTest : public LampReceptionTest {};

TEST_F(FaultTest, UnansweredPayloadsAreStoredButNotAnswered) {
    device.faults().unansweredPayloads = 1;
    const Millis firstEnd = play(device, states, Millis{0});
    EXPECT_EQ(device.acceptedPayloads(), 1);
    EXPECT_EQ(device.assignment(), (KeyAssignment{0x0204, 0x0005, true}));
    EXPECT_TRUE(device.takeTypedReports(firstEnd + Millis{5000}).empty());

    const Millis secondEnd = play(device, states, firstEnd + Millis{5000});
    EXPECT_EQ(device.takeTypedReports(kLongAfter),
              letterKeystroke(expectedAnswerUsage(payload), secondEnd + kDefaultAnswerDelay));
    EXPECT_EQ(device.faults().unansweredPayloads, 0);
}

TEST_F(FaultTest, WrongLetterIsAnotherLetterKey) {
    device.faults().wrongLetterPayloads = 1;
    const Millis firstEnd = play(device, states, Millis{0});
    const std::vector<TypedReport> wrong = device.takeTypedReports(firstEnd + Millis{5000});
    ASSERT_EQ(wrong.size(), 2u);
    const std::uint8_t usage = wrong[0].bytes[2];
    EXPECT_NE(usage, expectedAnswerUsage(payload));
    EXPECT_GE(usage, 0x04);
    EXPECT_LE(usage, 0x13);

    const Millis secondEnd = play(device, states, firstEnd + Millis{5000});
    EXPECT_EQ(device.takeTypedReports(kLongAfter),
              letterKeystroke(expectedAnswerUsage(payload), secondEnd + kDefaultAnswerDelay));
}

TEST_F(FaultTest, LateLetterComesAfterTheAnswerDelay) {
    // The letter 3 s after the end symbol was set, which the firmware takes after its 40 ms hold.
    device.firmware().answerDelay = Millis{2960};
    const Millis end = play(device, states, Millis{0});
    EXPECT_TRUE(device.takeTypedReports(end + Millis{2500}).empty());
    EXPECT_EQ(device.takeTypedReports(kLongAfter), letterKeystroke(expectedAnswerUsage(payload), end + Millis{3000}));
}

TEST_F(FaultTest, ChannelNotAnsweringRefusesEveryLampState) {
    device.faults().channelNotAnswering = true;
    EXPECT_FALSE(device.answersLampRequests());
    EXPECT_FALSE(device.showLamps(kLedStartSymbol, Millis{0}));
    play(device, states, Millis{100});
    EXPECT_EQ(device.acceptedPayloads(), 0);

    device.faults().channelNotAnswering = false;
    EXPECT_TRUE(device.showLamps(kLedStartSymbol, Millis{20'000}));
}

TEST_F(FaultTest, UnpluggedAfterStateKVanishesAndTypesNothing) {
    device.pressPedal(Millis{0});
    device.faults().unplugAfterState = 10;
    Millis at{1000};
    for (std::size_t i = 0; i <= 10; ++i) {
        EXPECT_TRUE(device.showLamps(states[i], at)) << "state " << i;
        at += kStep;
    }
    EXPECT_FALSE(device.isPresent());
    EXPECT_FALSE(device.answersLampRequests());
    EXPECT_FALSE(device.showLamps(states[11], at));
    // The pedal's pending reports went with it, and it types nothing more.
    device.releasePedal(at);
    device.pressPedal(at);
    EXPECT_TRUE(device.takeTypedReports(kLongAfter).empty());
}

TEST_F(FaultTest, UnpluggedRightAfterTheEndSymbolStoresNothing) {
    device.faults().unplugAfterState = states.size() - 1;
    play(device, states, Millis{0});
    // Gone before the end symbol stayed long enough to be read.
    EXPECT_EQ(device.acceptedPayloads(), 0);
    EXPECT_TRUE(device.takeTypedReports(kLongAfter).empty());
}

// The family of firmwares: every member takes a clean sequence, and each reads, frames and answers its own way.
const EmulatedFirmware& member(const std::string& name) {
    for (const EmulatedFirmware& firmware : firmwareFamily()) {
        if (firmware.name == name) {
            return firmware;
        }
    }
    throw std::invalid_argument("no firmware named " + name);
}

TEST(FirmwareFamilyTest, NamesAreUniqueAndFindTheirMember) {
    ASSERT_FALSE(firmwareFamily().empty());
    EXPECT_EQ(firmwareFamily().front(), heldStartFirmware());
    for (const EmulatedFirmware& firmware : firmwareFamily()) {
        ASSERT_TRUE(firmwareNamed(firmware.name).has_value()) << firmware.name;
        EXPECT_EQ(*firmwareNamed(firmware.name), firmware);
    }
    EXPECT_FALSE(firmwareNamed("").has_value());
    EXPECT_FALSE(firmwareNamed("Held-Start").has_value());
}

struct MemberAnswerCase {
    const char* firmware;
    // From the end symbol being set (at 8720 ms: 120 ms start, then 172 states of 50 ms) to the letter's key
    // going down, and how long it stays down; worked out from the member's description.
    Millis letterAfterEnd;
    Millis letterDown;
};

void PrintTo(const MemberAnswerCase& c, std::ostream* out) { *out << c.firmware; }

class MemberAnswerTest : public testing::TestWithParam<MemberAnswerCase> {};

TEST_P(MemberAnswerTest, StoresACleanSequenceAndAnswersInItsOwnTime) {
    const MemberAnswerCase& c = GetParam();
    const Bytes payload = validPayloadFor4711();
    EmulatedFootSwitch device("4711", member(c.firmware));
    const Millis end = play(device, sequenceFor(payload), Millis{0});
    ASSERT_EQ(end, Millis{8720});

    EXPECT_EQ(device.acceptedPayloads(), 1);
    EXPECT_EQ(device.assignment(), (KeyAssignment{0x0204, 0x0005, true}));
    const Millis down = end + c.letterAfterEnd;
    EXPECT_EQ(device.takeTypedReports(kLongAfter),
              (std::vector<TypedReport>{{down, report(0, expectedAnswerUsage(payload))},
                                        {down + c.letterDown, report(0, 0)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Members, MemberAnswerTest,
    testing::Values(
        // Takes the end symbol once it held 40 ms, answers 20 ms later.
        MemberAnswerCase{"held-start", Millis{60}, Millis{8}},
        // Takes the end symbol's report as it arrives and answers at once.
        MemberAnswerCase{"every-report", Millis{0}, Millis{8}},
        MemberAnswerCase{"every-report-timeout", Millis{0}, Millis{400}},
        // Looks every 25 ms: first sees the end symbol at 8725 ms, answers 2.4 s later.
        MemberAnswerCase{"sampled", Millis{2405}, Millis{8}},
        // Looks every 10 ms, and 8720 ms is a look.
        MemberAnswerCase{"sampled-never-resync", Millis{600}, Millis{100}}),
    [](const testing::TestParamInfo<MemberAnswerCase>& info) {
        std::string name = info.param.firmware;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// How each member reads: state 21 (in the serial digits) is broken for 5 ms by the clock lamp going off and on
// again. A reading that takes the 5 ms as a state of its own sees extra clock steps and loses the payload as sent.
struct GlitchCase {
    const char* firmware;
    Millis glitchFrom;  // state 21 is set at 1120 ms and held to 1170 ms
    bool takenAsSent;
};

void PrintTo(const GlitchCase& c, std::ostream* out) { *out << c.firmware << " glitch at " << c.glitchFrom.count(); }

class MemberReadingTest : public testing::TestWithParam<GlitchCase> {};

TEST_P(MemberReadingTest, AShortGlitchIsSeenOnlyByAReadingThatTakesIt) {
    const GlitchCase& c = GetParam();
    const Bytes payload = validPayloadFor4711();
    const Bytes states = sequenceFor(payload);
    EmulatedFootSwitch device("4711", member(c.firmware));
    Millis at{0};
    for (std::size_t i = 0; i < states.size(); ++i) {
        device.showLamps(states[i], at);
        if (i == 21) {
            ASSERT_EQ(at, Millis{1120});
            device.showLamps(static_cast<std::uint8_t>(states[i] ^ 0x04), c.glitchFrom);
            device.showLamps(states[i], c.glitchFrom + Millis{5});
        }
        at += i == 0 ? kFirstStep : kStep;
    }
    device.catchUpTo(at);
    const bool takenAsSent = device.acceptedPayloads() == 1 && device.lastReceivedBytes() == payload;
    EXPECT_EQ(takenAsSent, c.takenAsSent);
}

INSTANTIATE_TEST_SUITE_P(
    Members, MemberReadingTest,
    testing::Values(
        // 40 ms in: the state has held the 40 ms a held reading needs, and 5 ms are far too short.
        GlitchCase{"held-start", Millis{1160}, true},
        // Every report is a state, however short.
        GlitchCase{"every-report", Millis{1160}, false},
        GlitchCase{"every-report-timeout", Millis{1160}, false},
        // 1160..1165 holds the look at 1160 ms of a 10 ms period, none at a multiple of 25 ms.
        GlitchCase{"sampled", Millis{1160}, true},
        GlitchCase{"sampled-never-resync", Millis{1160}, false},
        // 1 ms in: the state held after the glitch is still long enough for a held reading, and no 10 ms look
        // falls into 1121..1126. The 25 ms look at 1125 ms sees the glitch, but the state itself not yet: the
        // glitch shows the clock of the state before, so it is no step, and the look at 1150 ms takes the state.
        GlitchCase{"held-start", Millis{1121}, true},
        GlitchCase{"sampled", Millis{1121}, true},
        GlitchCase{"sampled-never-resync", Millis{1121}, true},
        // Every report: the state, the glitch and the state again are three steps.
        GlitchCase{"every-report", Millis{1121}, false}));

// How each member finds a frame: a sequence broken off after 62 states, then the whole sequence again after a
// short or a long pause. All lamps on is a data symbol too, so only a start told by its hold, or a reception
// abandoned for the pause, can take the new sequence as it was sent.
struct RestartCase {
    const char* firmware;
    Millis pause;  // from the last state broken off to the new start symbol
    bool takenWhole;
};

void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.firmware << " after " << c.pause.count() << " ms"; }

class MemberFramingTest : public testing::TestWithParam<RestartCase> {};

TEST_P(MemberFramingTest, ASequenceStartedAgainAfterACutIsTakenWholeOnlyWhenTheFramingAllows) {
    const RestartCase& c = GetParam();
    const Bytes payload = validPayloadFor4711();
    const Bytes states = sequenceFor(payload);
    EmulatedFootSwitch device("4711", member(c.firmware));
    const Millis cutAt = play(device, firstStates(states, 62), Millis{0});
    play(device, states, cutAt + c.pause);

    const bool takenWhole = device.acceptedPayloads() == 1 && device.lastReceivedBytes() == payload;
    EXPECT_EQ(takenWhole, c.takenWhole) << testing::PrintToString(device.assignment());
}

INSTANTIATE_TEST_SUITE_P(
    Members, MemberFramingTest,
    testing::Values(
        // The start symbol's 120 ms hold is longer than the 100 ms it looks for, whatever came before.
        RestartCase{"held-start", Millis{50}, true},
        RestartCase{"held-start", Millis{1500}, true},
        // Once receiving it takes every step into the frame, so the new sequence is spliced onto the old one.
        RestartCase{"every-report", Millis{50}, false},
        RestartCase{"every-report", Millis{1500}, false},
        RestartCase{"sampled-never-resync", Millis{1500}, false},
        // A pause shorter than its 200 ms timeout splices too; a longer one abandons the broken reception.
        RestartCase{"every-report-timeout", Millis{50}, false},
        RestartCase{"every-report-timeout", Millis{250}, true},
        // Its timeout is 1 s.
        RestartCase{"sampled", Millis{500}, false},
        RestartCase{"sampled", Millis{1500}, true}));

// What each member does with a frame whose check byte is wrong: nothing stored either way; some type the
// check letter of what they received.
struct BadFrameCase {
    const char* firmware;
    bool typesALetter;
};

void PrintTo(const BadFrameCase& c, std::ostream* out) { *out << c.firmware; }

class MemberBadFrameTest : public testing::TestWithParam<BadFrameCase> {};

TEST_P(MemberBadFrameTest, StoresNothingAndAnswersOnlyIfItsFirmwareDoes) {
    const BadFrameCase& c = GetParam();
    Bytes corrupted = validPayloadFor4711();
    corrupted[9] = static_cast<std::uint8_t>(corrupted[9] ^ 0x01);
    EmulatedFootSwitch device("4711", member(c.firmware));
    play(device, sequenceFor(corrupted), Millis{0});

    EXPECT_EQ(device.acceptedPayloads(), 0);
    EXPECT_EQ(device.assignment(), (KeyAssignment{kFactoryPressKey, 0, false}));
    const std::vector<TypedReport> typed = device.takeTypedReports(kLongAfter);
    if (c.typesALetter) {
        ASSERT_EQ(typed.size(), 2u);
        EXPECT_EQ(typed[0].bytes, report(0, expectedAnswerUsage(corrupted)));
    } else {
        EXPECT_TRUE(typed.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Members, MemberBadFrameTest,
                         testing::Values(BadFrameCase{"held-start", false}, BadFrameCase{"every-report", false},
                                         BadFrameCase{"every-report-timeout", true}, BadFrameCase{"sampled", true},
                                         BadFrameCase{"sampled-never-resync", false}));

// A device programmed with `assignment` (serial 4711), its answer already taken.
class PedalTest : public testing::Test {
protected:
    void program(Keycode press, Keycode release, bool repeat) {
        const Bytes payload = buildZelvo48Payload(4711, kZelvo48TypeByte, repeat ? 1 : 0, {press, release});
        play(device, sequenceFor(payload), Millis{0});
        ASSERT_EQ(device.acceptedPayloads(), 1);
        device.takeTypedReports(kProgrammed);
    }

    static constexpr Millis kProgrammed{20'000};
    EmulatedFootSwitch device{"4711"};
};

TEST_F(PedalTest, FactoryAssignmentTypesB) {
    device.pressPedal(Millis{100});
    device.releasePedal(Millis{300});
    EXPECT_EQ(device.takeTypedReports(kLongAfter),
              (std::vector<TypedReport>{{Millis{100}, report(0, 0x05)}, {Millis{300}, report(0, 0)}}));
}

TEST_F(PedalTest, TypesModifiersFirstThenTheKeyAndTheReleaseCombinationOnRelease) {
    program(0x0204, 0x0128, false);  // Shift+A on press, Control+Enter on release
    const Millis t = kProgrammed + Millis{100};
    device.pressPedal(t);
    device.releasePedal(t + Millis{200});
    const Millis r = t + Millis{200};
    EXPECT_EQ(device.takeTypedReports(kLongAfter), (std::vector<TypedReport>{
                                                       {t, report(0x02, 0)},
                                                       {t + kReportInterval, report(0x02, 0x04)},
                                                       {r, report(0, 0)},
                                                       {r + kReportInterval, report(0x01, 0)},
                                                       {r + 2 * kReportInterval, report(0x01, 0x28)},
                                                       {r + 3 * kReportInterval, report(0, 0)},
                                                   }));
}

TEST_F(PedalTest, ReleaseRightAfterPressStillComesAfterTheKey) {
    program(0x0204, 0, false);
    const Millis t = kProgrammed + Millis{100};
    device.pressPedal(t);
    device.releasePedal(t + Millis{1});
    const std::vector<TypedReport> reports = device.takeTypedReports(kLongAfter);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].bytes, report(0x02, 0x04));
    EXPECT_EQ(reports[2].bytes, report(0, 0));
    EXPECT_GT(reports[2].due, reports[1].due);
}

TEST_F(PedalTest, RepeatsTheKeyWhileHeldWhenRepeatIsSet) {
    program(0x0004, 0, true);
    const Millis t = kProgrammed + Millis{100};
    device.pressPedal(t);
    const Millis releaseAt = t + kTypematicDelay + 3 * kTypematicInterval + Millis{1};
    // Reports are handed out as they fall due, also while the pedal is still down.
    const std::vector<TypedReport> early = device.takeTypedReports(t + kTypematicDelay);
    device.releasePedal(releaseAt);
    const std::vector<TypedReport> late = device.takeTypedReports(kLongAfter);

    EXPECT_EQ(early, (std::vector<TypedReport>{{t, report(0, 0x04)}, {t + kTypematicDelay, report(0, 0x04)}}));
    EXPECT_EQ(late, (std::vector<TypedReport>{
                        {t + kTypematicDelay + kTypematicInterval, report(0, 0x04)},
                        {t + kTypematicDelay + 2 * kTypematicInterval, report(0, 0x04)},
                        {t + kTypematicDelay + 3 * kTypematicInterval, report(0, 0x04)},
                        {releaseAt, report(0, 0)},
                    }));
}

TEST_F(PedalTest, DoesNotRepeatWithoutTheRepeatFlag) {
    program(0x0004, 0, false);
    const Millis t = kProgrammed + Millis{100};
    device.pressPedal(t);
    device.releasePedal(t + Millis{5000});
    EXPECT_EQ(device.takeTypedReports(kLongAfter).size(), 2u);
}

TEST_F(PedalTest, APedalHeldForeverStopsRepeating) {
    program(0x0004, 0, true);
    device.pressPedal(kProgrammed);
    EXPECT_EQ(device.takeTypedReports(Millis::max()).size(), 1u + kMaxRepeatsPerHold);
}

} // namespace
} // namespace zelvo

namespace zelvo {
namespace {

struct InputsCase {
    const char* name;
    EmulatedFirmware firmware;
    int pedalCount;
    int storedInputs;  // how many of the eight inputs the payload replaces
};

void PrintTo(const InputsCase& c, std::ostream* out) {
    *out << c.name;
}

class StoredInputsTest : public testing::TestWithParam<InputsCase> {};

// A payload of eight inputs into devices with fewer pedals: every pedal the device has takes its own keys; what
// becomes of the inputs beyond them is the firmware's choice. Each pedal then types its own combination.
TEST_P(StoredInputsTest, EachPedalTakesItsOwnInputAndTypesIt) {
    const InputsCase& c = GetParam();
    DeviceSetup setup;
    setup.setPedalCount(kMaxPedals);
    for (int i = 0; i < kMaxPedals; ++i) {
        setup.setPedal(i, KeyAssignment{static_cast<Keycode>(0x3A + i), static_cast<Keycode>(0x0200 | (0x1E + i)),
                                        i % 2 == 1});
    }
    EmulatedFootSwitch device("4711", c.firmware, c.pedalCount);
    const std::array<KeyAssignment, kPayloadInputs> before = device.inputs();
    play(device, sequenceFor(setupPayload(4711, setup)), Millis{1000});
    ASSERT_EQ(device.acceptedPayloads(), 1);
    for (int i = 0; i < kPayloadInputs; ++i) {
        const std::size_t input = static_cast<std::size_t>(i);
        EXPECT_EQ(device.inputs()[input], i < c.storedInputs ? setup.pedal(i) : before[input]) << "input " << i;
    }
    device.takeTypedReports(kLongAfter);
    Millis at = kLongAfter;
    for (int pedal = 0; pedal < c.pedalCount; ++pedal) {
        at += Millis{1000};
        device.pressPedal(at, pedal);
        device.releasePedal(at + Millis{100});
        const std::vector<TypedReport> typed = device.takeTypedReports(at + Millis{400});
        ASSERT_FALSE(typed.empty()) << "pedal " << pedal + 1;
        EXPECT_EQ(typed.front().bytes, report(0, static_cast<std::uint8_t>(0x3A + pedal))) << "pedal " << pedal + 1;
        // The release combination: Shift down, then its key.
        EXPECT_TRUE(std::any_of(typed.begin(), typed.end(), [pedal](const TypedReport& r) {
            return r.bytes == report(0x02, static_cast<std::uint8_t>(0x1E + pedal));
        })) << "pedal " << pedal + 1;
    }
    // A pedal the device does not have types nothing.
    device.pressPedal(at + Millis{1000}, c.pedalCount);
    EXPECT_TRUE(device.takeTypedReports(at + Millis{2000}).empty());
}

INSTANTIATE_TEST_SUITE_P(
    PedalsAndFirmwares, StoredInputsTest,
    testing::Values(InputsCase{"OnePedalStoringEveryInput", heldStartFirmware(), 1, 8},
                    InputsCase{"OnePedalIgnoringTheRest", *firmwareNamed("every-report"), 1, 1},
                    InputsCase{"ThreePedalsStoringEveryInput", heldStartFirmware(), 3, 8},
                    InputsCase{"ThreePedalsIgnoringTheRest", *firmwareNamed("sampled"), 3, 3},
                    InputsCase{"EightPedals", *firmwareNamed("every-report"), 8, 8}),
    [](const testing::TestParamInfo<InputsCase>& info) { return info.param.name; });

} // namespace
} // namespace zelvo
