#include "window_test_support.h"

#include "info_symbol.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace zelvo {
namespace {

constexpr std::uint8_t kUsageB = 0x05;
constexpr std::uint8_t kUsageF5 = 0x3E;

const char* const kAllProgrammed =
    "All devices programmed.\n\nPlease press each device once and check the configuration shown.";
const char* const kOneOfTwoProgrammed =
    "1 of 2 devices programmed.\n\nThe others could not be confirmed. This is usually the USB connection: unplug "
    "the device and reconnect it \xE2\x80\x94 ideally to a different port directly on the computer rather than "
    "through a hub or dock, then program again.";
const char* const kNotAnsweringHelp =
    "The devices marked in red are not answering on the programming channel. Unplug them briefly and plug them "
    "back in, then press Program again.\n\nThey keep working as foot switches \xE2\x80\x94 only programming needs "
    "the fresh connection.";

class ProgrammingRunTest : public WindowTest {};

TEST_F(ProgrammingRunTest, WritesTheChosenCombinationIntoEveryProgrammableDevice) {
    openWindow({programmable("4711"), programmable("815"), older()});
    access().pressModifier(kControlBox).SetValue(true);
    chooseKey(access().pressField(), kUsageA);
    access().releaseModifier(kShiftBox).SetValue(true);
    chooseKey(access().releaseField(), kUsageF5);
    access().repeatBox().SetValue(true);

    const ShownMessage summary = programAndConfirm();

    EXPECT_EQ(summary.message, wxString::FromUTF8(kAllProgrammed));
    EXPECT_EQ(summary.caption, "zelvo Configurator");
    EXPECT_TRUE(summary.style & wxICON_INFORMATION);
    const KeyAssignment written{0x0104, 0x023E, true};
    EXPECT_EQ(device(0).assignment(), written);
    EXPECT_EQ(device(1).assignment(), written);
    EXPECT_EQ(device(2).acceptedPayloads(), 0);
    EXPECT_EQ(rowText(access().deviceList(), 0), "verified");
    EXPECT_EQ(rowText(access().deviceList(), 1), "verified");
    EXPECT_EQ(rowText(access().deviceList(), 2), "Not supported - made before 2014");
    EXPECT_EQ(rowTextColour(access().deviceList(), 2), kProblemColour);
    EXPECT_FALSE(access().progressGauge().IsShown());
}

TEST_F(ProgrammingRunTest, OnlyAReleaseKeyLeavesThePressSlotEmpty) {
    openWindow({programmable("4711")});
    access().pressModifier(kControlBox).SetValue(true);  // without a key, modifiers are not written
    chooseKey(access().releaseField(), kUsageB);

    programAndConfirm();

    const KeyAssignment written{0, kUsageB, false};
    EXPECT_EQ(device(0).assignment(), written);
}

// After a run the window listens again, so pressing a pedal shows what it now sends.
TEST_F(ProgrammingRunTest, APedalPressedAfterTheRunShowsTheNewCombination) {
    openWindow({programmable("4711")});
    access().pressModifier(kControlBox).SetValue(true);
    chooseKey(access().pressField(), kUsageA);
    programAndConfirm();
    EXPECT_EQ(access().liveLabel().GetLabelText(), "Press a device to see its current configuration.");

    simulation->pressPedal(paths[0]);
    simulation->releasePedal(paths[0]);
    // The run verified the device, so the Check area names the pedal that sends it.
    EXPECT_TRUE(pumpEventsUntil(
        [this] { return access().liveLabel().GetLabelText() == "#1 zelvo foot switch, pedal 1: Ctrl + a"; }));
    EXPECT_TRUE(access().pressField().acceptsKeys);
}

// How one misbehaving device ends, next to a well-behaved one. The faults come from the emulated firmware;
// the row texts and counts are the run's verdicts.
struct VerdictCase {
    const char* name;
    int wrongLetters;      // payloads answered with a wrong letter
    int silentPayloads;    // payloads never answered
    const char* rowText;
    bool confirmed;
    int payloadsReceived;  // one retry after a missing or wrong answer
};

void PrintTo(const VerdictCase& verdict, std::ostream* out) {
    *out << verdict.name;
}

class RunVerdictTest : public ProgrammingRunTest, public testing::WithParamInterface<VerdictCase> {};

TEST_P(RunVerdictTest, EndsTheRowWithItsVerdict) {
    const VerdictCase& verdict = GetParam();
    RecordingBackend& backend = openRecordedWindow({programmable("4711"), programmable("815")});
    device(1).faults().wrongLetterPayloads = verdict.wrongLetters;
    device(1).faults().unansweredPayloads = verdict.silentPayloads;
    chooseKey(access().pressField(), kUsageA);
    // What the rows show whenever a group of writes starts: both devices together, then device 1's retry alone.
    std::vector<std::vector<wxString>> rowsAtWrites;
    std::vector<std::vector<std::string>> groupsWritten;
    backend.beforeWrite = [&] {
        rowsAtWrites.push_back({rowText(access().deviceList(), 0), rowText(access().deviceList(), 1)});
        groupsWritten.push_back(backend.writingPaths);
    };

    const ShownMessage summary = programAndConfirm();

    std::vector<std::vector<wxString>> expectedAtWrites{{"programming ...", "programming ..."}};
    std::vector<std::vector<std::string>> expectedGroups{paths};
    if (verdict.payloadsReceived == 2) {
        expectedAtWrites.push_back({"verified", "response differs, trying again ..."});
        expectedGroups.push_back({paths[1]});
    }
    EXPECT_EQ(rowsAtWrites, expectedAtWrites);
    EXPECT_EQ(groupsWritten, expectedGroups);

    EXPECT_EQ(rowText(access().deviceList(), 0), "verified");
    EXPECT_EQ(rowText(access().deviceList(), 1), verdict.rowText);
    EXPECT_EQ(device(1).acceptedPayloads(), verdict.payloadsReceived);
    if (verdict.confirmed) {
        EXPECT_EQ(summary.message, wxString::FromUTF8(kAllProgrammed));
        EXPECT_NE(rowTextColour(access().deviceList(), 1), kProblemColour);
    } else {
        EXPECT_EQ(summary.message, wxString::FromUTF8(kOneOfTwoProgrammed));
        EXPECT_TRUE(summary.style & wxICON_WARNING);
        EXPECT_EQ(rowTextColour(access().deviceList(), 1), kProblemColour);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, RunVerdictTest,
                         testing::Values(VerdictCase{"AnswersRight", 0, 0, "verified", true, 1},
                                         VerdictCase{"WrongThenRight", 1, 0, "verified", true, 2},
                                         VerdictCase{"AlwaysWrong", 2, 0, "not confirmed (mismatch)", false, 2},
                                         VerdictCase{"NeverAnswers", 0, 2, "not confirmed (no-ack)", false, 2}),
                         [](const testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

TEST_F(ProgrammingRunTest, AChannelThatDoesNotAnswerStopsTheRunBeforeAnythingIsWritten) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711"), programmable("815"), older()});
    device(1).faults().channelNotAnswering = true;
    chooseKey(access().pressField(), kUsageA);

    const ShownMessage help = programAndConfirm();

    EXPECT_EQ(help.message, wxString::FromUTF8(kNotAnsweringHelp));
    EXPECT_EQ(help.caption, "zelvo Configurator");
    EXPECT_TRUE(help.style & wxICON_WARNING);
    EXPECT_EQ(backend.probes, 2);  // the older device is never probed
    EXPECT_EQ(backend.writes, 0);
    EXPECT_EQ(device(0).acceptedPayloads(), 0);
    wxListCtrl& list = access().deviceList();
    EXPECT_EQ(rowText(list, 0), "zelvo foot switch");
    EXPECT_EQ(rowText(list, 1), wxString::FromUTF8("not answering \xE2\x80\x94 please reconnect"));
    EXPECT_EQ(rowTextColour(list, 1), kProblemColour);
    EXPECT_EQ(rowText(list, 2), "Not supported - made before 2014");

    // The window is back to normal: it listens to the pedals again, and the next run (after a replug) writes.
    simulation->pressPedal(paths[0]);
    EXPECT_TRUE(pumpEventsUntil([this] { return access().liveLabel().GetLabelText() == "b"; }));
    device(1).faults().channelNotAnswering = false;
    const ShownMessage summary = programAndConfirm();
    EXPECT_EQ(summary.message, wxString::FromUTF8(kAllProgrammed));
    EXPECT_EQ(rowText(list, 1), "verified");
    EXPECT_NE(rowTextColour(list, 1), kProblemColour);
}

TEST_F(ProgrammingRunTest, ASerialWithoutANumberFailsWithoutBeingWritten) {
    // 20 decimal digits still classify as the current generation but overflow the serial number.
    RecordingBackend& backend = openRecordedWindow({programmable("4711"), programmable("99999999999999999999")});
    chooseKey(access().pressField(), kUsageA);

    const ShownMessage summary = programAndConfirm();

    EXPECT_EQ(summary.message, wxString::FromUTF8(kOneOfTwoProgrammed));
    EXPECT_EQ(backend.writes, 1);
    wxListCtrl& list = access().deviceList();
    const long failedRow = rowText(list, 0) == "failed" ? 0 : 1;
    EXPECT_EQ(rowText(list, failedRow), "failed");
    EXPECT_EQ(rowText(list, 1 - failedRow), "verified");
}

TEST_F(ProgrammingRunTest, AFailedWriteShowsTheCodeFromTheErrorTextAndIsNotRetried) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711")});
    backend.failWritesWith = "writing the LED sequence to /dev/x failed (error 0x0000001f)";
    chooseKey(access().pressField(), kUsageA);

    const ShownMessage summary = programAndConfirm();

    EXPECT_EQ(backend.writes, 1);
    EXPECT_EQ(rowText(access().deviceList(), 0), "not confirmed (0x001f)");
    EXPECT_EQ(rowTextColour(access().deviceList(), 0), kProblemColour);
    EXPECT_EQ(summary.message.BeforeFirst('\n'), "0 of 1 devices programmed.");
}

TEST_F(ProgrammingRunTest, CountsDownInTheRowAndDrivesTheGaugeWhileWriting) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711")});
    chooseKey(access().pressField(), kUsageA);
    std::vector<wxString> rowTexts;
    bool gaugeFollowed = true;
    backend.duringWrite = [&](const std::string&, std::uint64_t done, std::uint64_t total) {
        rowTexts.push_back(rowText(access().deviceList(), 0));
        // The bar may trail by less than one 2 % step and is full at the end.
        const wxGauge& gauge = access().progressGauge();
        const int lag = int(done) - gauge.GetValue();
        gaugeFollowed = gaugeFollowed && gauge.IsShown() && gauge.GetRange() == int(total) && lag >= 0 &&
                        lag < std::max(1, int(total) / 50) && (done < total || lag == 0);
    };

    programAndConfirm();

    ASSERT_EQ(rowTexts.size(), 174u);  // 43 bytes encode to 174 lamp states
    EXPECT_EQ(rowTexts.front(), "programming, 9 s left");
    EXPECT_EQ(rowTexts[172], "programming, 1 s left");
    EXPECT_EQ(rowTexts.back(), "programming, 0 s left");
    EXPECT_TRUE(gaugeFollowed);
}

// A screen reader speaks the changes of the focused row only, and reads the bar by its name and value: the row
// being written has the focus (not the older device's row above it), and the bar says how far the run is.
TEST_F(ProgrammingRunTest, TheWrittenRowHasTheFocusAndTheGaugeIsNamed) {
    RecordingBackend& backend = openRecordedWindow({older(), programmable("4711")}, Language::German);
    chooseKey(access().pressField(), kUsageA);
    const wxListCtrl& list = access().deviceList();
    const long both = wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED;
    std::vector<long> focusedRows;
    std::set<wxString> gaugeNames;
    backend.duringWrite = [&](const std::string&, std::uint64_t, std::uint64_t) {
        for (long row = 0; row < list.GetItemCount(); ++row) {
            if (list.GetItemState(row, both) == both) {
                focusedRows.push_back(row);
            }
        }
        gaugeNames.insert(access().progressGauge().GetName());
    };

    programAndConfirm();

    ASSERT_EQ(list.GetItemCount(), 2);
    const long written = rowText(list, 0) == wxText(Text::Verified, Language::German) ? 0 : 1;
    ASSERT_EQ(rowText(list, written), wxText(Text::Verified, Language::German));
    ASSERT_EQ(focusedRows.size(), 174u);
    EXPECT_EQ(std::count(focusedRows.begin(), focusedRows.end(), written), 174);
    EXPECT_EQ(gaugeNames.count(wxS("Fortschritt")), 1u);
    EXPECT_EQ(gaugeNames.size(), 1u);
}

// Written together, each row counts down its own write, and the gauge follows the states of both.
TEST_F(ProgrammingRunTest, EachRowCountsDownItsOwnWriteWhileTheGaugeSumsThem) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711"), programmable("815")});
    chooseKey(access().pressField(), kUsageA);
    std::map<std::string, std::vector<wxString>> rowTextsByPath;
    std::map<std::string, std::uint64_t> doneByPath;
    bool gaugeFollowed = true;
    backend.duringWrite = [&](const std::string& path, std::uint64_t done, std::uint64_t total) {
        const long row = path == paths[0] ? 0 : 1;
        rowTextsByPath[path].push_back(rowText(access().deviceList(), row));
        doneByPath[path] = done;
        const int doneInRun = int(doneByPath[paths[0]] + doneByPath[paths[1]]);
        const wxGauge& gauge = access().progressGauge();
        const int lag = doneInRun - gauge.GetValue();
        gaugeFollowed = gaugeFollowed && gauge.GetRange() == int(2 * total) && lag >= 0 &&
                        lag < std::max(1, int(2 * total) / 50);
    };

    programAndConfirm();

    EXPECT_EQ(backend.groups, 1);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<wxString>& texts = rowTextsByPath[path];
        ASSERT_EQ(texts.size(), 174u);
        EXPECT_EQ(texts.front(), "programming, 9 s left");
        EXPECT_EQ(texts[172], "programming, 1 s left");
        EXPECT_EQ(texts.back(), "programming, 0 s left");
    }
    EXPECT_TRUE(gaugeFollowed);
    EXPECT_EQ(access().progressGauge().GetValue(), 2 * 174);
}

TEST_F(ProgrammingRunTest, ASecondProgramCommandDuringARunIsRefused) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711"), programmable("815")});
    chooseKey(access().pressField(), kUsageA);
    int probesSeenAtSecondClick = -1;
    backend.duringWrite = [&](const std::string&, std::uint64_t done, std::uint64_t) {
        if (done == 1 && probesSeenAtSecondClick < 0) {
            probesSeenAtSecondClick = backend.probes;
            access().clickProgram();
        }
    };

    const ShownMessage summary = programAndConfirm();

    EXPECT_EQ(probesSeenAtSecondClick, 2);
    EXPECT_EQ(backend.probes, 2);
    EXPECT_EQ(backend.groups, 1);
    EXPECT_EQ(backend.writes, 2);
    EXPECT_EQ(summary.message, wxString::FromUTF8(kAllProgrammed));
}

// A close during a run must not destroy the frame under the run: the run stops at its next step, writes
// nothing more, shows no summary, and the frame goes afterwards.
struct CloseCase {
    const char* name;
    bool force;  // the Close button and Quit force; the title bar's close box may be vetoed
};

void PrintTo(const CloseCase& close, std::ostream* out) {
    *out << close.name;
}

class CloseDuringRunTest : public ProgrammingRunTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringRunTest, EndsTheRunAndThenTheWindow) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711"), programmable("815")});
    chooseKey(access().pressField(), kUsageA);
    backend.duringWrite = [&](const std::string&, std::uint64_t done, std::uint64_t) {
        if (done == 10 && frame->IsShown()) {
            frame->Close(GetParam().force);
            EXPECT_TRUE(frame);
        }
    };

    {
        NoDialogExpected noSummary;
        access().clickProgram();
    }

    // Both devices were written together; the stopped writes ended in frames the devices reject.
    EXPECT_EQ(backend.groups, 1);
    EXPECT_EQ(backend.writtenPaths, paths);
    EXPECT_EQ(device(0).acceptedPayloads(), 0);
    EXPECT_EQ(device(1).acceptedPayloads(), 0);
    EXPECT_TRUE(pumpEventsUntil([this] { return !frame; }));
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseDuringRunTest,
                         testing::Values(CloseCase{"CloseButtonOrQuit", true}, CloseCase{"TitleBar", false}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// The gauge shows the whole run: a retry adds its states to the way still to go, so the bar never moves back,
// while the retried row counts down its own nine seconds again.
TEST_F(ProgrammingRunTest, TheGaugeNeverMovesBackWhenOneDeviceIsRetried) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711"), programmable("815")});
    device(1).faults().unansweredPayloads = 1;
    chooseKey(access().pressField(), kUsageA);
    std::vector<int> gaugeValues;
    std::vector<int> gaugeRanges;
    std::vector<wxString> retriedRowAtItsFirstStates;
    backend.duringWrite = [&](const std::string& path, std::uint64_t done, std::uint64_t) {
        gaugeValues.push_back(access().progressGauge().GetValue());
        gaugeRanges.push_back(access().progressGauge().GetRange());
        if (path == paths[1] && done == 1) {
            retriedRowAtItsFirstStates.push_back(rowText(access().deviceList(), 1));
        }
    };

    programAndConfirm();

    EXPECT_TRUE(std::is_sorted(gaugeValues.begin(), gaugeValues.end()));
    ASSERT_EQ(gaugeRanges.size(), 3u * 174u);
    EXPECT_EQ(gaugeRanges.front(), 2 * 174);
    EXPECT_EQ(gaugeValues[2 * 174 - 1], 2 * 174);  // full at the end of the first round
    EXPECT_EQ(gaugeRanges.back(), 3 * 174);
    EXPECT_EQ(gaugeValues.back(), 3 * 174);
    EXPECT_EQ(retriedRowAtItsFirstStates,
              (std::vector<wxString>{"programming, 9 s left", "programming, 9 s left"}));
    EXPECT_EQ(rowText(access().deviceList(), 0), "verified");
    EXPECT_EQ(rowText(access().deviceList(), 1), "verified");
}

// What the fields showed when Program was pressed is written, whatever the user does with them during the run.
TEST_F(ProgrammingRunTest, TheAssignmentIsTakenWhenProgramIsPressed) {
    openWindow({programmable("4711")});
    access().pressModifier(kControlBox).SetValue(true);
    chooseKey(access().pressField(), kUsageA);
    access().repeatBox().SetValue(true);
    // Handled at the run's first yield, while the row reads "verifying ...".
    frame->CallAfter([this] {
        chooseKey(access().pressField(), 0);
        access().pressModifier(kControlBox).SetValue(false);
        access().repeatBox().SetValue(false);
        chooseKey(access().releaseField(), kUsageB);
    });

    const ShownMessage summary = programAndConfirm();

    EXPECT_EQ(summary.message, wxString::FromUTF8(kAllProgrammed));
    EXPECT_EQ(device(0).assignment(), (KeyAssignment{0x0104, 0, true}));
}

// A box opened from the window runs an event loop of its own inside the run's yield and would hold the lamp
// sequence still. During a run these commands are refused; afterwards they work as before.
struct RefusedCommand {
    const char* name;
    std::function<void(MainFrameTestAccess)> click;
    Text message;  // what the box shows after the run
};

void PrintTo(const RefusedCommand& command, std::ostream* out) {
    *out << command.name;
}

InfoSymbol& infoSymbol(MainFrameTestAccess window, int index) {
    int seen = 0;
    for (wxWindow* child : window.rootPanel().GetChildren()) {
        auto* symbol = dynamic_cast<InfoSymbol*>(child);
        if (symbol && seen++ == index) {
            return *symbol;
        }
    }
    throw std::runtime_error("no info symbol " + std::to_string(index));
}

void clickOn(wxWindow& window) {
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(&window);
    window.ProcessWindowEvent(click);
}

class RunRefusesBoxesTest : public ProgrammingRunTest, public testing::WithParamInterface<RefusedCommand> {};

TEST_P(RunRefusesBoxesTest, RefusesTheBoxDuringTheRunOnly) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711")});
    chooseKey(access().pressField(), kUsageA);
    backend.duringWrite = [this](const std::string&, std::uint64_t done, std::uint64_t) {
        if (done == 80) {
            GetParam().click(access());
        }
    };

    // Only the summary: a box in the middle of the write would be an unexpected dialog.
    const ShownMessage summary = programAndConfirm();

    EXPECT_EQ(summary.message, wxString::FromUTF8(kAllProgrammed));
    EXPECT_EQ(backend.writes, 1);
    ShownMessage afterRun;
    wxTEST_DIALOG(GetParam().click(access()), ExpectMessageBox(afterRun));
    EXPECT_EQ(afterRun.message, wxText(GetParam().message, Language::English));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RunRefusesBoxesTest,
    testing::Values(RefusedCommand{"ModifierInfo", [](MainFrameTestAccess w) { clickOn(infoSymbol(w, 0)); },
                                   Text::ModifierHelpText},
                    RefusedCommand{"DetectionInfo", [](MainFrameTestAccess w) { clickOn(w.infoIcon()); },
                                   Text::DetectionHint}),
    [](const testing::TestParamInfo<RefusedCommand>& info) { return info.param.name; });

// A host that stalls in the middle of a write (a box held open for five seconds, before such boxes were
// refused) loses the device's reception: the attempt is lost and the retry programs the device.
TEST_F(ProgrammingRunTest, AStallInTheMiddleOfAWriteCostsTheAttempt) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711")});
    chooseKey(access().pressField(), kUsageA);
    bool stalled = false;
    backend.duringWrite = [&](const std::string&, std::uint64_t done, std::uint64_t) {
        if (done == 87 && !stalled) {
            stalled = true;
            clock.advance(std::chrono::seconds(5));
        }
    };

    const ShownMessage summary = programAndConfirm();

    EXPECT_EQ(backend.writes, 2);
    EXPECT_EQ(device(0).acceptedPayloads(), 1);
    EXPECT_EQ(rowText(access().deviceList(), 0), "verified");
    EXPECT_EQ(summary.message, wxString::FromUTF8(kAllProgrammed));
}

// The device answers as soon as it has read the end symbol, and the window's steps after the write take 70 ms
// (a slow repaint): the run listened before it wrote, so the letter is not lost in between.
TEST_F(ProgrammingRunTest, AnImmediateLetterVerifiesThoughTheWindowIsSlowAfterTheWrite) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711")});
    chooseKey(access().pressField(), kUsageA);
    device(0).firmware().answerDelay = Millis{0};
    backend.afterWrite = [this] { clock.advance(std::chrono::milliseconds(70)); };

    const ShownMessage summary = programAndConfirm();

    EXPECT_EQ(backend.writes, 1);
    EXPECT_EQ(rowText(access().deviceList(), 0), "verified");
    EXPECT_EQ(device(0).assignment(), (KeyAssignment{kUsageA, 0, false}));
    EXPECT_EQ(summary.message, wxString::FromUTF8(kAllProgrammed));
}

// The list must not change under the run: the refresh timer rests while it writes and runs again after it.
TEST_F(ProgrammingRunTest, TheRefreshTimerRestsDuringARunOnly) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711")});
    chooseKey(access().pressField(), kUsageA);
    ASSERT_TRUE(access().timerRunning());
    std::vector<bool> runningDuringWrite;
    backend.duringWrite = [&](const std::string&, std::uint64_t done, std::uint64_t) {
        if (done == 1) {
            runningDuringWrite.push_back(access().timerRunning());
        }
    };

    programAndConfirm();

    EXPECT_EQ(runningDuringWrite, std::vector<bool>{false});
    EXPECT_TRUE(access().timerRunning());
}

TEST_F(ProgrammingRunTest, ProgramWithoutAKeyDoesNothing) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711")});
    NoDialogExpected noBox;
    access().clickProgram();
    EXPECT_EQ(backend.probes, 0);
}

} // namespace
} // namespace zelvo
