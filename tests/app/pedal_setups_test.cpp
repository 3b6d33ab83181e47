// Several pedals and several devices in the window: a setup per device with its own pedal count, the devices a
// run writes, the warning before pedals of unknown keys get none, and what the rows and the Check area say after.
#include "window_test_support.h"

#include "assignment_file.h"

#include <wx/choice.h>
#include <wx/listctrl.h>

#include <chrono>
#include <filesystem>

namespace zelvo {
namespace {

constexpr std::uint8_t kF5 = 0x3E;
constexpr std::uint8_t kF6 = 0x3F;
constexpr std::uint8_t kF7 = 0x40;
constexpr std::uint8_t kF8 = 0x41;
constexpr int kThreePedals = 2;  // the entry of the pedal count choice: 1, 2, 3, 8

// Answers one message box with `answer` and records what it showed.
class AnswerMessageBox : public wxExpectModalBase<wxMessageDialog, AnswerMessageBox> {
public:
    AnswerMessageBox(ShownMessage& record, int answer) : record(&record), answer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        record->message = dialog->GetMessage();
        return answer;
    }

private:
    ShownMessage* record;
    int answer;
};

class PedalSetupsTest : public WindowTest {
protected:
    // A transcriptionist's three-pedal foot switch and a one-pedal one.
    void openDesk() {
        EmulatedDeviceSpec three = programmable("4711");
        three.pedalCount = 3;
        openWindow({three, programmable("815")});
    }

    void choosePedal(int pedal, std::uint8_t usage) {
        access().choose(access().pedalChooser(), pedal);
        chooseKey(access().pressField(), usage);
    }
};

TEST_F(PedalSetupsTest, AThreePedalAndAOnePedalDeviceGetTheirOwnSetupsInOneRun) {
    openDesk();
    access().choose(access().setupTarget(), 1);  // #1, 4711
    access().choose(access().pedalCount(), kThreePedals);
    choosePedal(0, kF5);
    choosePedal(1, kF6);
    choosePedal(2, kF7);
    access().choose(access().setupTarget(), 2);  // #2, 815
    EXPECT_FALSE(access().pedalChooser().IsEnabled()) << "a one-pedal setup has no pedal to choose";
    chooseKey(access().pressField(), kF8);
    // Back to the first: its pedals are as they were left.
    access().choose(access().setupTarget(), 1);
    access().choose(access().pedalChooser(), 1);
    EXPECT_EQ(access().pressField().usage, kF6);

    const ShownMessage shown = programAndConfirm();

    EXPECT_EQ(shown.message, wxText(Text::AllProgrammed, Language::English));
    for (int pedal = 0; pedal < 3; ++pedal) {
        EXPECT_EQ(device(0).inputs()[static_cast<std::size_t>(pedal)].press, Keycode(kF5 + pedal)) << pedal;
    }
    EXPECT_EQ(device(1).assignment(), (KeyAssignment{kF8, 0, false}));
    EXPECT_EQ(rowText(access().deviceList(), 0, 2), "4711");
    EXPECT_EQ(rowText(access().deviceList(), 0, 3), "3");
    EXPECT_EQ(rowText(access().deviceList(), 0, 4), wxString::FromUTF8("F5 \xC2\xB7 F6 \xC2\xB7 F7"));
    EXPECT_EQ(rowText(access().deviceList(), 1, 4), "F8");

    simulation->pressPedal(paths[0], Millis(0), 1);
    simulation->releasePedal(paths[0], Millis(100));
    EXPECT_TRUE(pumpEventsUntil(
        [this] { return access().liveLabel().GetLabelText() == "#1 zelvo foot switch, pedal 2: F6"; }))
        << access().liveLabel().GetLabelText();
}

TEST_F(PedalSetupsTest, ADeviceWhoseBoxIsUntickedIsNotWritten) {
    openDesk();
    chooseKey(access().pressField(), kF5);
    access().chooseDevice(1, false);

    programAndConfirm();

    EXPECT_EQ(device(0).acceptedPayloads(), 1);
    EXPECT_EQ(device(1).acceptedPayloads(), 0);
    EXPECT_EQ(rowText(access().deviceList(), 1), "zelvo foot switch");
    access().chooseDevice(0, false);
    EXPECT_FALSE(access().programButton().IsEnabled()) << "no device is chosen";
}

// Only looking at a device's setup gives it none of its own: a later change for all devices still reaches it.
TEST_F(PedalSetupsTest, ADeviceOnlyPickedFollowsTheSetupForAll) {
    openDesk();
    chooseKey(access().pressField(), kF5);
    access().choose(access().setupTarget(), 1);  // #1, 4711, looked at and left as it is
    access().choose(access().setupTarget(), 0);  // all devices alike
    chooseKey(access().pressField(), kF6);
    programAndConfirm();
    EXPECT_EQ(device(0).inputs()[0].press, kF6);
    EXPECT_EQ(device(1).inputs()[0].press, kF6);
}

// 4711 is known to have three pedals, but nothing of what they send: a run of pedal 1 alone asks first.
TEST_F(PedalSetupsTest, PedalsOfUnknownKeysGetNoneOnlyAfterTheUserAgrees) {
    openDesk();
    access().choose(access().setupTarget(), 1);
    access().choose(access().pedalCount(), kThreePedals);
    access().choose(access().setupTarget(), 0);  // all devices alike, one pedal
    chooseKey(access().pressField(), kF5);
    ASSERT_EQ(access().memory().find("4711")->pedalCount, 3);

    ShownMessage warning;
    wxTEST_DIALOG(access().clickProgram(), AnswerMessageBox(warning, wxID_NO));
    EXPECT_EQ(warning.message, wxString::FromUTF8("#1 zelvo foot switch has 3 pedals; this program does not know what "
                                                  "pedal 2, 3 sends, and the run writes no key into it.\n\nWrite anyway?"));
    EXPECT_EQ(device(0).acceptedPayloads(), 0);
    EXPECT_EQ(device(1).acceptedPayloads(), 0);

    ShownMessage summary;
    wxTEST_DIALOG(access().clickProgram(), AnswerMessageBox(warning, wxID_YES), ExpectMessageBox(summary));
    EXPECT_EQ(summary.message, wxText(Text::AllProgrammed, Language::English));
    EXPECT_EQ(device(0).inputs()[0].press, kF5);
    EXPECT_EQ(device(0).inputs()[1], KeyAssignment{});
    EXPECT_EQ(rowText(access().deviceList(), 0, 4), wxString::FromUTF8("F5 \xC2\xB7 \xE2\x80\x93 \xC2\xB7 \xE2\x80\x93"));

    // Now all three are known: pedal 1 alone keeps the other two and needs no question.
    chooseKey(access().pressField(), kF6);
    programAndConfirm();
    EXPECT_EQ(device(0).inputs()[0].press, kF6);
}

// File → Save writes every setup as version 2, File → Open gives them back; a run then writes what the file holds.
TEST_F(PedalSetupsTest, SavedSetupsOpenAgainAndProgramEachDeviceItsOwn) {
    openDesk();
    access().choose(access().setupTarget(), 1);
    access().choose(access().pedalCount(), kThreePedals);
    choosePedal(0, kF5);
    choosePedal(1, kF6);
    choosePedal(2, kF7);
    access().choose(access().setupTarget(), 0);
    chooseKey(access().pressField(), kF8);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zelvo-desk-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".json")).string();
    ASSERT_TRUE(access().saveAssignment(wxString::FromUTF8(path)));
    const AssignmentFileRead read = readAssignmentFile(path);
    ASSERT_EQ(read.problem, AssignmentFileProblem::None) << read.detail;
    EXPECT_EQ(read.fileVersion, 2);
    EXPECT_EQ(read.document.setupFor("4711"), DeviceSetup(3, {{kF5, 0, false}, {kF6, 0, false}, {kF7, 0, false}}));
    EXPECT_EQ(read.document.setupFor("815"), DeviceSetup(KeyAssignment{kF8, 0, false}));

    chooseKey(access().pressField(), kF5);  // changed after saving
    ASSERT_TRUE(access().openAssignment(wxString::FromUTF8(path)));
    std::filesystem::remove(path);
    EXPECT_EQ(access().pressField().usage, kF8);
    programAndConfirm();
    for (int pedal = 0; pedal < 3; ++pedal) {
        EXPECT_EQ(device(0).inputs()[static_cast<std::size_t>(pedal)].press, Keycode(kF5 + pedal)) << pedal;
    }
    EXPECT_EQ(device(1).assignment().press, kF8);
}

} // namespace
} // namespace zelvo
