// Every fault a programming run can meet, one row each, over two devices written together of which the second
// misbehaves (in some rows both, as a lamp change of the desktop reaches every keyboard), and
// every row on devices of every emulated firmware: the run has to work with a firmware nobody here has seen.
// Each row ends with the verdicts and the box the run's rules name, and is checked against what the
// emulated devices really stored: a row reads "verified" exactly when its device holds the chosen assignment;
// any other device kept its old assignment or got the new one.
#include "firmware_tally.h"
#include "programming_run_rules.h"
#include "window_test_support.h"
#include "zelvo_protocol.h"

#include <wx/checkbox.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

namespace zelvo {
namespace {

const KeyAssignment kOld{kFactoryPressKey, 0, false};
const KeyAssignment kChosen{0x0104, 0, false};  // Ctrl + A
// The healthy device is a three-pedal one with a setup of its own, pedal 1 the same as the faulty device's one
// pedal: two different setups in flight in every row.
const KeyAssignment kHealthyPedal2{0x003F, 0, true};   // F6, repeating
const KeyAssignment kHealthyPedal3{0x0040, 0x0241, false};  // F7, Shift + F8 on release
constexpr std::size_t kStatesPerWrite = 174;
// A spoiled write plays on to the end of the frame the device rejects and the clock steps after it.
const std::size_t kStatesOfASpoiledWrite =
    frameTheDeviceRejects(std::vector<std::uint8_t>(kZelvo48PayloadSize)).size();

// What a row can reach from the test: the two devices, the backend that records the lamp operations, the
// window and the clock.
struct Stage {
    RecordingBackend& backend;
    SimulatedHidBackend& simulation;
    const std::vector<std::string>& paths;
    SteppedClock& clock;
    MainFrame& frame;

    EmulatedFootSwitch& healthy() const { return *simulation.device(paths[0]); }
    EmulatedFootSwitch& faulty() const { return *simulation.device(paths[1]); }
    bool writingFaulty() const { return backend.writing(paths[1]); }
};

enum class Summary { AllProgrammed, OneOfTwo, NoneOfTwo, NotAnswering, None };

struct FaultRow {
    const char* name;
    std::function<void(Stage&)> arrange;
    // Rows after the run; empty when the window is gone.
    std::vector<const char*> rows;
    Summary summary;
    // What the faulty device holds afterwards; nullopt where that depends on the firmware (the rows' texts
    // still may not say "verified" for anything but the chosen assignment).
    std::optional<KeyAssignment> faultyHolds;
    const char* faultySerial = "815";
    // The firmwares the row is for; every one when null.
    bool (*forFirmware)(const EmulatedFirmware&) = nullptr;
    // How often the healthy device is written: once, unless the fault reaches it too, since the faulty device's
    // retry is its own; nullopt where that depends on the firmware.
    std::optional<int> healthyWrites = 1;
};

bool resynchronises(const EmulatedFirmware& firmware) {
    return firmware.framing != FrameFinding::NeverResynchronises;
}
bool neverResynchronises(const EmulatedFirmware& firmware) {
    return !resynchronises(firmware);
}

void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

const char* const kNotAnswering = "not answering \xE2\x80\x94 please reconnect";

wxString summaryText(Summary summary) {
    switch (summary) {
    case Summary::AllProgrammed:
        return wxText(Text::AllProgrammed, Language::English);
    case Summary::OneOfTwo:
        return wxString::Format(wxText(Text::SomeProgrammed, Language::English), 1, 2);
    case Summary::NoneOfTwo:
        return wxString::Format(wxText(Text::SomeProgrammed, Language::English), 0, 2);
    case Summary::NotAnswering:
        return wxText(Text::NotAnsweringHelp, Language::English);
    case Summary::None:
        break;
    }
    return {};
}

// The letter the faulty device (serial 815) answers the chosen assignment with.
std::uint8_t faultyAcknowledgement() {
    std::vector<Keycode> keys;
    mergePressReleaseKeys({kChosen.press}, {kChosen.release}, 1, keys);
    return static_cast<std::uint8_t>(checksumByte(buildZelvo48Payload(815, kZelvo48TypeByte, 0, keys)) - 0x5D);
}

// The faulty device vanishes right after it received this state of the first write to it.
std::function<void(Stage&)> unplugAfterState(std::size_t state) {
    return [state](Stage& stage) { stage.faulty().faults().unplugAfterState = state; };
}

class RunFaultTest : public WindowTest, public testing::WithParamInterface<std::tuple<FaultRow, EmulatedFirmware>> {
protected:
    EmulatedDeviceSpec withFirmware(EmulatedDeviceSpec spec) const {
        spec.firmware = std::get<1>(GetParam());
        return spec;
    }
};

TEST_P(RunFaultTest, EndsWithTheTruth) {
    const FaultRow& row = std::get<0>(GetParam());
    if (row.forFirmware && !row.forFirmware(std::get<1>(GetParam()))) {
        GTEST_SKIP() << "the row is for other firmwares";
    }
    EmulatedDeviceSpec healthySpec = withFirmware(programmable("4711"));
    healthySpec.pedalCount = 3;
    RecordingBackend& backend = openRecordedWindow({healthySpec, withFirmware(programmable(row.faultySerial))});
    // 4711: its own three pedals.
    access().choose(access().setupTarget(), 1);
    access().choose(access().pedalCount(), 2);
    access().pressModifier(kControlBox).SetValue(true);
    chooseKey(access().pressField(), 0x04);
    access().choose(access().pedalChooser(), 1);
    access().pressModifier(kControlBox).SetValue(false);
    chooseKey(access().pressField(), 0x3F);
    access().repeatBox().SetValue(true);
    access().choose(access().pedalChooser(), 2);
    access().repeatBox().SetValue(false);
    chooseKey(access().pressField(), 0x40);
    access().releaseModifier(kShiftBox).SetValue(true);
    chooseKey(access().releaseField(), 0x41);
    // Every other device: Ctrl + A on its one pedal.
    access().choose(access().setupTarget(), 0);
    access().releaseModifier(kShiftBox).SetValue(false);
    chooseKey(access().releaseField(), 0);
    access().pressModifier(kControlBox).SetValue(true);
    chooseKey(access().pressField(), 0x04);
    Stage stage{backend, *simulation, paths, clock, *frame};
    row.arrange(stage);

    ShownMessage shown;
    if (row.summary == Summary::None) {
        NoDialogExpected noSummary;
        access().clickProgram();
    } else {
        shown = programAndConfirm();
        EXPECT_EQ(shown.message, summaryText(row.summary));
    }

    const EmulatedFootSwitch* devices[] = {simulation->deviceEvenIfUnplugged(paths[0]),
                                           simulation->deviceEvenIfUnplugged(paths[1])};
    ASSERT_TRUE(devices[0] && devices[1]);
    if (row.faultyHolds) {
        EXPECT_EQ(devices[1]->assignment(), *row.faultyHolds);
    }
    if (row.summary == Summary::NotAnswering) {
        // Nothing may be written when a channel does not answer.
        EXPECT_EQ(devices[0]->assignment(), kOld);
        EXPECT_EQ(devices[1]->assignment(), kOld);
    }
    if (!row.rows.empty()) {
        ASSERT_TRUE(frame);
        FirmwareTallyRow& tally = FirmwareTally::of("Fault matrix (every device's row, both written together)")
                                      .row(std::get<1>(GetParam()).name);
        for (long i = 0; i < 2; ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            const wxString text = rowText(access().deviceList(), i);
            EXPECT_EQ(text, wxString::FromUTF8(row.rows[static_cast<std::size_t>(i)]));
            // No third state: verified means stored; anything else kept the old one or got the new one.
            const bool holdsItsOwn = devices[i]->assignment() == kChosen &&
                                     (i != 0 || (devices[i]->inputs()[1] == kHealthyPedal2 &&
                                                 devices[i]->inputs()[2] == kHealthyPedal3));
            if (text == "verified") {
                EXPECT_TRUE(holdsItsOwn) << "pedal 1 " << testing::PrintToString(devices[i]->assignment());
                tally.wrongAndVerified += holdsItsOwn ? 0 : 1;
            } else {
                EXPECT_TRUE(devices[i]->assignment() == kOld || devices[i]->assignment() == kChosen);
                tally.leftWithAnotherKey += devices[i]->assignment() != kOld && devices[i]->assignment() != kChosen;
            }
            ++tally.rows;
            tally.firstAttemptSpoiled += static_cast<int>(std::count(backend.firstWriteSpoiled.begin(),
                                                                     backend.firstWriteSpoiled.end(), paths[i]));
            tally.verified += text == "verified" ? 1 : 0;
            tally.verifiedAtTheRetry += text == "verified" && backend.writesTo(paths[i]) == 2 ? 1 : 0;
            tally.notConfirmed += text.StartsWith("not confirmed") ? 1 : 0;
        }
        if (row.summary != Summary::NotAnswering && row.healthyWrites) {
            EXPECT_EQ(backend.writesTo(paths[0]), *row.healthyWrites);
        }
    } else {
        EXPECT_TRUE(pumpEventsUntil([this] { return !frame; }));
    }
}

const FaultRow kFaultRows[] = {
        FaultRow{"UnplugBeforeTheChannelCheck", [](Stage& s) { s.simulation.unplug(s.paths[1]); },
                 {"zelvo foot switch", kNotAnswering}, Summary::NotAnswering, kOld},
        FaultRow{"UnplugDuringTheWriteAtTheFirstState", unplugAfterState(0),
                 {"verified", "not confirmed (io)"}, Summary::OneOfTwo, kOld},
        FaultRow{"UnplugDuringTheWriteInTheMiddle", unplugAfterState(kStatesPerWrite / 2),
                 {"verified", "not confirmed (io)"}, Summary::OneOfTwo, kOld},
        // The end symbol was set, and the device went at once: a firmware that reads every report as it arrives
        // has taken it and stored the payload, one that waits for a hold or a look has not.
        FaultRow{"UnplugDuringTheWriteAtTheLastState", unplugAfterState(kStatesPerWrite - 1),
                 {"verified", "not confirmed (io)"}, Summary::OneOfTwo, std::nullopt},
        FaultRow{"UnplugBetweenTheProbeAndTheWrite", [](Stage& s) { s.faulty().faults().unplugAfterProbe = true; },
                 {"verified", "not confirmed (io)"}, Summary::OneOfTwo, kOld},
        // The desktop mirrors a lamp toggled on another keyboard: that attempt is spoiled, the retry verifies.
        FaultRow{"LampsChangedByTheDesktopOnce",
                 [](Stage& s) { s.faulty().faults().foreignLampChange = ForeignLampChange{41, 0x01, Millis{5}}; },
                 {"verified", "verified"}, Summary::AllProgrammed, kChosen},
        FaultRow{"LampsChangedByTheDesktopInBothAttempts",
                 [](Stage& s) {
                     s.backend.beforeWrite = [&s, faultyWrites = 0]() mutable {
                         if (s.writingFaulty()) {
                             // The first write plays on to its end: the device has seen all its states then.
                             const std::size_t seenBefore = faultyWrites++ == 0 ? 0 : kStatesOfASpoiledWrite;
                             s.faulty().faults().foreignLampChange =
                                 ForeignLampChange{seenBefore + 41, 0x03, Millis{5}};
                         }
                     };
                 },
                 // A firmware that checks only its serial digits took the rest after them: the chosen assignment.
                 {"verified", "not confirmed (lamps-changed)"}, Summary::OneOfTwo, std::nullopt},
        // The device types its right letter in the last hold, before the end symbol, and stays silent after:
        // the backend hands the key over once the write has returned, but it arrived before the end symbol, so
        // it answers nothing.
        FaultRow{"AKeyInTheLastHoldHandedOverAfterTheEndSymbol",
                 [](Stage& s) {
                     s.backend.handOverAfterWrites = true;
                     s.faulty().faults().unansweredPayloads = 2;
                     // The start symbol is held 120 ms, then 171 states of 50 ms come before the last hold.
                     s.faulty().faults().strayKeyDuringReception =
                         StrayKey{Millis{120 + 171 * 50 + 20}, faultyAcknowledgement()};
                 },
                 {"verified", "not confirmed (no-ack)"}, Summary::OneOfTwo, std::nullopt},
        // A state misread on the clock lamp costs the reception; the retry writes it.
        FaultRow{"BitErrorOnTheClock", [](Stage& s) { s.faulty().faults().bitError = LampBitError{60, 0x04}; },
                 {"verified", "verified"}, Summary::AllProgrammed, kChosen, "815", resynchronises},
        // A firmware that never resynchronises stays behind by the clock steps it lost: it reads the retry's first
        // states as the rest of the broken frame, answers (if at all) while the retry still plays, and misses the
        // retry's own start. The run can only say it is not confirmed; what the device took from the mixed frame
        // depends on where the retry completed it, and the rows' check below still holds: no third assignment.
        FaultRow{"BitErrorOnTheClockWithoutResynchronising",
                 [](Stage& s) { s.faulty().faults().bitError = LampBitError{60, 0x04}; },
                 {"verified", "not confirmed (no-ack)"}, Summary::OneOfTwo, std::nullopt, "815", neverResynchronises},
        // No letter to the first write; the device types it late, during the retry's write. It is no answer to
        // the retry, which never gets one.
        FaultRow{"StaleLetterDuringTheRetry",
                 [](Stage& s) {
                     s.faulty().faults().unansweredPayloads = 2;
                     s.backend.beforeWrite = [&s, faultyWrites = 0]() mutable {
                         if (s.writingFaulty() && faultyWrites++ == 1) {
                             s.faulty().faults().strayKeyDuringReception =
                                 StrayKey{Millis{1000}, faultyAcknowledgement()};
                         }
                     };
                 },
                 {"verified", "not confirmed (no-ack)"}, Summary::OneOfTwo, kChosen},
        // The device verified already types (its pedal) while the run waits for the other one's letter, after
        // that one's retry. (A pedal pressed while both wait is a wrong letter for its own device.)
        FaultRow{"AnotherDeviceTypesDuringTheWait",
                 [](Stage& s) {
                     s.faulty().faults().unansweredPayloads = 2;
                     s.backend.afterWrite = [&s] {
                         if (s.writingFaulty() && !s.backend.writing(s.paths[0])) {
                             s.simulation.pressPedal(s.paths[0]);
                             s.simulation.releasePedal(s.paths[0]);
                         }
                     };
                 },
                 {"verified", "not confirmed (no-ack)"}, Summary::OneOfTwo, kChosen},
        FaultRow{"LetterAtOnce", [](Stage& s) { s.faulty().firmware().answerDelay = Millis{0}; },
                 {"verified", "verified"}, Summary::AllProgrammed, kChosen},
        FaultRow{"UnplugAfterTheWriteBeforeTheLetter",
                 [](Stage& s) {
                     s.faulty().firmware().answerDelay = Millis{1000};
                     s.backend.afterWrite = [&s] {
                         if (s.writingFaulty()) {
                             // Long enough for the device to read the end symbol, not to answer.
                             s.clock.advance(std::chrono::milliseconds(50));
                             s.simulation.unplug(s.paths[1]);
                         }
                     };
                 },
                 {"verified", "not confirmed (io)"}, Summary::OneOfTwo, kChosen},
        FaultRow{"ChannelNotAnswering", [](Stage& s) { s.faulty().faults().channelNotAnswering = true; },
                 {"zelvo foot switch", kNotAnswering}, Summary::NotAnswering, kOld},
        FaultRow{"WrongLetterThenRight", [](Stage& s) { s.faulty().faults().wrongLetterPayloads = 1; },
                 {"verified", "verified"}, Summary::AllProgrammed, kChosen},
        FaultRow{"WrongLetterTwice", [](Stage& s) { s.faulty().faults().wrongLetterPayloads = 2; },
                 {"verified", "not confirmed (mismatch)"}, Summary::OneOfTwo, kChosen},
        FaultRow{"LetterAfterTheWindow", [](Stage& s) { s.faulty().firmware().answerDelay = Millis{2600}; },
                 {"verified", "not confirmed (no-ack)"}, Summary::OneOfTwo, kChosen},
        FaultRow{"LetterJustInsideTheWindow", [](Stage& s) { s.faulty().firmware().answerDelay = Millis{2400}; },
                 {"verified", "verified"}, Summary::AllProgrammed, kChosen},
        FaultRow{"NoLetter", [](Stage& s) { s.faulty().faults().unansweredPayloads = 2; },
                 {"verified", "not confirmed (no-ack)"}, Summary::OneOfTwo, kChosen},
        FaultRow{"WriteFailingWithACode",
                 [](Stage& s) {
                     s.backend.failWritesWith = "writing the LED sequence failed (error 0x0000001f)";
                     s.backend.failingPath = s.paths[1];
                 },
                 {"verified", "not confirmed (0x001f)"}, Summary::OneOfTwo, kOld},
        // 20 decimal digits still classify as the current generation but overflow the serial number.
        FaultRow{"SerialWithoutANumber", [](Stage&) {}, {"verified", "failed"}, Summary::OneOfTwo, kOld,
                 "99999999999999999999"},
        // The window's thread stalls while it shows the faulty device's progress. Over the stepped clock that
        // thread sets the states of every write in flight, so the stall reaches both devices, as a stalled host
        // would; whether one loses its reception over it is its firmware's matter. Both verify, at the latest at
        // their retries.
        FaultRow{"StallOfFiveSecondsInTheMiddleOfTheWrite",
                 [](Stage& s) {
                     s.backend.duringWrite = [&s, stalled = false](const std::string& path, std::uint64_t done,
                                                                   std::uint64_t) mutable {
                         if (path == s.paths[1] && done == kStatesPerWrite / 2 && !stalled) {
                             stalled = true;
                             s.clock.advance(std::chrono::seconds(5));
                         }
                     };
                 },
                 {"verified", "verified"}, Summary::AllProgrammed, kChosen, "815", nullptr, std::nullopt},
        FaultRow{"SecondProgram",
                 [](Stage& s) {
                     s.backend.duringWrite = [&s](const std::string&, std::uint64_t done, std::uint64_t) {
                         if (done == 10) {
                             MainFrameTestAccess(s.frame).clickProgram();
                         }
                     };
                 },
                 {"verified", "verified"}, Summary::AllProgrammed, kChosen},
        // The desktop's lamp change reaches every keyboard at once: both devices in flight are spoiled together,
        // both are written again, together, and both verify.
        FaultRow{"LampsChangedByTheDesktopOnBothKeyboards",
                 [](Stage& s) {
                     for (EmulatedFootSwitch* device : {&s.healthy(), &s.faulty()}) {
                         device->faults().foreignLampChange = ForeignLampChange{41, 0x01, Millis{5}};
                     }
                 },
                 {"verified", "verified"}, Summary::AllProgrammed, kChosen, "815", nullptr, 2},
        FaultRow{"LampsChangedByTheDesktopOnBothKeyboardsInBothAttempts",
                 [](Stage& s) {
                     s.backend.beforeWrite = [&s] {
                         for (const std::string& path : s.backend.writingPaths) {
                             // A spoiled write plays on to its end: the device has seen all its states then.
                             const std::size_t seenBefore = (s.backend.writesTo(path) - 1) * kStatesOfASpoiledWrite;
                             s.simulation.device(path)->faults().foreignLampChange =
                                 ForeignLampChange{seenBefore + 41, 0x03, Millis{5}};
                         }
                     };
                 },
                 {"not confirmed (lamps-changed)", "not confirmed (lamps-changed)"}, Summary::NoneOfTwo, std::nullopt,
                 "815", nullptr, 2},
        // One device goes in the middle of the write while the other's lamps are spoiled: the one retried alone
        // verifies, the one gone is not confirmed.
        FaultRow{"UnplugOneWhileTheOtherIsSpoiled",
                 [](Stage& s) {
                     s.faulty().faults().unplugAfterState = kStatesPerWrite / 2;
                     s.healthy().faults().foreignLampChange = ForeignLampChange{100, 0x02, Millis{5}};
                 },
                 {"verified", "not confirmed (io)"}, Summary::OneOfTwo, kOld, "815", nullptr, 2},
        // Both writes in flight play on to their ends as frames the devices reject; nothing is written after them.
        FaultRow{"CloseDuringTheRun",
                 [](Stage& s) {
                     s.backend.duringWrite = [&s](const std::string&, std::uint64_t done, std::uint64_t) {
                         if (done == 10 && s.frame.IsShown()) {
                             s.frame.Close(true);
                         }
                     };
                 },
                 {}, Summary::None, kOld}};

INSTANTIATE_TEST_SUITE_P(Faults, RunFaultTest, testing::Combine(testing::ValuesIn(kFaultRows),
                                                                testing::ValuesIn(firmwareFamily())),
                         [](const testing::TestParamInfo<std::tuple<FaultRow, EmulatedFirmware>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    firmwareTestName(std::get<1>(info.param).name);
                         });

} // namespace
} // namespace zelvo
