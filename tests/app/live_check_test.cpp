/*
 * Tests how the main window's live area and device list react to key reports, lost input access
 * and devices that come and go. Reports arrive in two ways: a simulated pedal press travels
 * through the listener and shows up once events are pumped, while access().report() hands one
 * straight to the window, so its effect can be checked on the next line. Time-driven work runs
 * when a test calls tick(), which ends highlights, picks up device changes and repeats a failed
 * access check. The open window, the simulation and the device paths are shared through the
 * fixture, so a window has to be opened before anything else is used.
 */
#include "window_colours.h"
#include "window_test_support.h"

#include <chrono>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

namespace zelvo {
namespace {

const wxColour kReceivedColour(20, 110, 40);
const wxColour kHintColour = toColour(kLightPalette.hint);
const wxColour kHighlight(214, 240, 218);
// Left Shift in the modifier byte of a USB HID keyboard report: bits 0 to 3 are the left Control,
// Shift, Alt and GUI keys, bits 4 to 7 the right ones in the same order.
constexpr std::uint8_t kShift = 0x02;

// Builds the eight-byte boot keyboard layout: modifiers, a reserved byte, then six key slots of
// which the first is filled. A usage of 0 therefore means that no key is down, whatever the
// modifiers say.
KeyReport keyPress(std::uint8_t modifiers, std::uint8_t usage) {
    return {modifiers, 0, usage, 0, 0, 0, 0, 0};
}

class LiveCheckTest : public WindowTest {
protected:
    // The label wraps long messages; the words are what counts.
    wxString shown() const {
        // GetLabelText() also resolves mnemonics, so an ampersand that a label has to double
        // compares as a single one.
        wxString label = access().liveLabel().GetLabelText();
        label.Replace("\n", " ");
        return label;
    }
    wxColour background(long row) const { return access().deviceList().GetItemBackgroundColour(row); }
};

// The whole path: the emulated pedal types its factory key (B) through the simulated listener.
TEST_F(LiveCheckTest, APressedPedalShowsItsCombinationInGreenAndHighlightsItsRow) {
    openWindow({programmable("4711"), programmable("815")});
    EXPECT_EQ(shown(), "Press a device to see its current configuration.");

    simulation->pressPedal(paths[1]);
    simulation->releasePedal(paths[1]);
    // Fatal on failure, because the colours checked below mean nothing until the report has
    // reached the window.
    ASSERT_TRUE(pumpEventsUntil([this] { return shown() == "b"; }));

    EXPECT_EQ(access().liveLabel().GetForegroundColour(), kReceivedColour);
    EXPECT_EQ(background(1), kHighlight);
    EXPECT_NE(background(0), kHighlight);
}

TEST_F(LiveCheckTest, OldDevicesAreListenedToAsWell) {
    openWindow({older()});
    simulation->pressPedal(paths[0]);
    simulation->releasePedal(paths[0]);
    EXPECT_TRUE(pumpEventsUntil([this] { return shown() == "b"; }));
}

TEST_F(LiveCheckTest, QuickRepeatsRepeatTheKeyLabelAndWrapAfterTen) {
    openWindow({programmable("4711")});
    const std::string& pedal = paths[0];

    // No release is reported in between: each further report of the same combination adds the key
    // label once more, while the modifier prefix stays single.
    for (int i = 0; i < 3; ++i) {
        access().report(pedal, keyPress(kShift, kUsageA));
    }
    EXPECT_EQ(shown(), "Shift + a a a");

    // A press 600 ms after the last one starts again.
    access().lastLiveTime() -= std::chrono::milliseconds(600);
    access().report(pedal, keyPress(kShift, kUsageA));
    EXPECT_EQ(shown(), "Shift + a");

    // Starts at 2 because the report above already put the first "a" there; nine more make ten,
    // and the eleventh below starts over with one.
    for (int i = 2; i <= 10; ++i) {
        access().report(pedal, keyPress(kShift, kUsageA));
    }
    EXPECT_EQ(shown(), "Shift + a a a a a a a a a a");
    access().report(pedal, keyPress(kShift, kUsageA));
    EXPECT_EQ(shown(), "Shift + a");
}

TEST_F(LiveCheckTest, TheSameCombinationFromTwoPedalsIsNotARepeat) {
    openWindow({programmable("4711"), programmable("815")});
    // The paths alternate 0, 1, 0, 1, so each report equals the one before it in content but not
    // in origin, and the count stays at one.
    for (int i = 0; i < 4; ++i) {
        access().report(paths[i % 2], keyPress(0, kUsageA));
        EXPECT_EQ(shown(), "a");
    }
}

// Report modifier bytes fold as the key catalogue does; on PC keyboards right Alt with Control is AltGr alone.
struct ModifierCase {
    std::uint8_t reportModifiers;
    const char* shown;
};

void PrintTo(const ModifierCase& c, std::ostream* out) {
    *out << "modifiers 0x" << std::hex << int(c.reportModifiers);
}

class LiveModifierTest : public LiveCheckTest, public testing::WithParamInterface<ModifierCase> {};

TEST_P(LiveModifierTest, ShowsTheModifierPrefix) {
    openWindow({programmable("4711")});
    access().report(paths[0], keyPress(GetParam().reportModifiers, 0x14));
    EXPECT_EQ(shown(), wxString::FromUTF8(GetParam().shown));
}

// Example: 0x41 is 0x01 (left Control) plus 0x40 (right Alt), and the Control part vanishes into
// AltGr. 0x0F sets all four left modifiers; their names come out in the window's own order, Win
// first, not in bit order.
INSTANTIATE_TEST_SUITE_P(Reports, LiveModifierTest,
                         testing::Values(ModifierCase{0x41, "AltGr + q"},           // left Control + right Alt
                                         ModifierCase{0x50, "AltGr + q"},           // right Control + right Alt
                                         ModifierCase{0x11, "Ctrl + q"},            // both Controls fold into one
                                         ModifierCase{0x0F, "Win + Ctrl + Alt + Shift + q"},
                                         ModifierCase{0x00, "q"}));

TEST_F(LiveCheckTest, ReportsWithoutAKeyShowNothing) {
    openWindow({programmable("4711")});
    KeyField& field = access().pressField();

    access().report(paths[0], {0x02, 0});                  // too short
    access().report(paths[0], KeyReport(8, 0));            // nothing pressed
    // A default SteadyTime stands for "no report so far"; neither of the two reports above may
    // change it.
    EXPECT_EQ(field.lastDeviceReport, SteadyTime{});

    access().report(paths[0], keyPress(kShift, 0));        // a modifier alone only stamps the fields
    EXPECT_NE(field.lastDeviceReport, SteadyTime{});
    EXPECT_EQ(access().releaseField().lastDeviceReport, field.lastDeviceReport);
    EXPECT_EQ(shown(), "Press a device to see its current configuration.");
    EXPECT_EQ(access().liveLabel().GetForegroundColour(), kHintColour);
}

TEST_F(LiveCheckTest, AHighlightEndsAtTheFirstTickAfterItsTimeOrWhenAnotherRowLightsUp) {
    openWindow({programmable("4711"), programmable("815")});
    // The window reads the clock itself somewhere between these two readings, so the end of the
    // highlight must lie between before + 700 ms and after + 700 ms.
    const SteadyTime before = std::chrono::steady_clock::now();
    access().report(paths[1], keyPress(0, kUsageA));
    const SteadyTime after = std::chrono::steady_clock::now();
    ASSERT_EQ(background(1), kHighlight);
    EXPECT_GE(access().rowHighlightUntil()[1], before + std::chrono::milliseconds(700));
    EXPECT_LE(access().rowHighlightUntil()[1], after + std::chrono::milliseconds(700));

    // A tick before that time, however slow the machine: the time is moved, not waited for.
    access().rowHighlightUntil()[1] = std::chrono::steady_clock::now() + std::chrono::hours(1);
    access().tick();
    EXPECT_EQ(background(1), kHighlight);

    access().rowHighlightUntil()[1] = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    access().tick();
    EXPECT_EQ(background(1), *wxWHITE);
    // The expired entry is reset too, so that a row without a highlight is recognisable by its
    // default time.
    EXPECT_EQ(access().rowHighlightUntil()[1], SteadyTime{});

    access().report(paths[1], keyPress(0, kUsageA));
    // No tick in between: the report for row 0 itself has to clear row 1, whose time is not up
    // yet.
    access().report(paths[0], keyPress(0, kUsageA));
    EXPECT_EQ(background(0), kHighlight);
    EXPECT_EQ(background(1), *wxWHITE);
}

TEST_F(LiveCheckTest, AReportFromAnUnlistedPathIsShownButLightsNoRow) {
    openWindow({programmable("4711")});
    access().report(paths[0], keyPress(0, kUsageA));
    // The unlisted path still replaces the text, and the highlight that row 0 had just received
    // goes out.
    access().report("/no/such/device", keyPress(0, 0x05));
    EXPECT_EQ(shown(), "b");
    EXPECT_EQ(background(0), *wxWHITE);
}

TEST_F(LiveCheckTest, DeniedInputAccessShowsTheHintAndTheSettingsButtonUntilGranted) {
    openWindow({programmable("4711")});
    simulation->setInputAccessGranted(false);
    access().tick();
    EXPECT_TRUE(access().inputAccessOk());  // only the deferred check and a denied state re-check

    access().checkInputAccess();
    EXPECT_FALSE(access().inputAccessOk());
#ifdef __linux__
    EXPECT_EQ(shown(), wxText(Text::InputAccessDeniedLinux, Language::English)) << "the simulation gives no reason";
#else
    EXPECT_EQ(shown(), "Access to input devices was denied. Allow it in System Settings under Privacy & Security, "
                       "Input Monitoring.");
#endif
    EXPECT_EQ(access().liveLabel().GetForegroundColour(), kProblemColour);
    EXPECT_TRUE(access().settingsButton().IsShown());

    // In the denied state each tick asks again; without a grant the answer must stay the same.
    access().tick();
    EXPECT_FALSE(access().inputAccessOk());

    simulation->setInputAccessGranted(true);
    access().tick();
    EXPECT_TRUE(access().inputAccessOk());
    EXPECT_FALSE(access().settingsButton().IsShown());
    EXPECT_EQ(shown(), "Press a device to see its current configuration.");
    // The hint going away is not enough: a real press proves that listening works again after the
    // grant.
    simulation->pressPedal(paths[0]);
    EXPECT_TRUE(pumpEventsUntil([this] { return shown() == "b"; }));
}

#ifdef __linux__
// No settings page grants access on Linux: the area names what may be missing and the backend's reason, and the
// button shows the steps with their commands.
TEST_F(LiveCheckTest, OnLinuxDeniedAccessSaysWhatIsMissingAndTheButtonShowsTheSteps) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711")}, Language::German);
    backend.accessDeniedWith = "no access to /dev/hidraw3: the udev rule for zelvo devices (70-zelvo.rules) is not "
                               "installed";
    access().checkInputAccess();

    // The backend's reason follows in brackets as it came, untranslated even in the German window.
    EXPECT_EQ(shown(), wxText(Text::InputAccessDeniedLinux, Language::German) + " (" +
                           wxString::FromUTF8(backend.accessDeniedWith) + ")");
    EXPECT_EQ(access().liveLabel().GetForegroundColour(), kProblemColour);
    ASSERT_TRUE(access().settingsButton().IsShown());
    EXPECT_EQ(access().settingsButton().GetLabelText(), wxString::FromUTF8("Zugriff einrichten"));

    ShownMessage steps;
    wxCommandEvent click(wxEVT_BUTTON, access().settingsButton().GetId());
    click.SetEventObject(&access().settingsButton());
    // The click is delivered directly to the button's handlers. wxTEST_DIALOG answers the modal
    // box, which would otherwise block the test, and its contents end up in steps.
    wxTEST_DIALOG(access().settingsButton().ProcessWindowEvent(click), ExpectMessageBox(steps));
    EXPECT_EQ(steps.message, wxText(Text::AccessSetupLinux, Language::German));
    // Masked, since the style may carry other flags such as the box's buttons.
    EXPECT_EQ(steps.style & wxICON_INFORMATION, wxICON_INFORMATION);
}
#endif

TEST_F(LiveCheckTest, ADeviceThatAppearsWithoutAccessBringsTheHintBack) {
    openWindow({});
    access().checkInputAccess();  // the deferred check at start: no device, nothing denied
    ASSERT_TRUE(access().inputAccessOk());

    simulation->setInputAccessGranted(false);
    const std::string plugged = simulation->plugIn(programmable("4711"));
    // Here a tick does notice the denial although the state was still good, because it finds a new
    // device.
    access().tick();
    EXPECT_FALSE(access().inputAccessOk());
    EXPECT_EQ(access().liveLabel().GetForegroundColour(), kProblemColour);
    EXPECT_TRUE(access().settingsButton().IsShown());

    simulation->setInputAccessGranted(true);
    access().tick();
    EXPECT_TRUE(access().inputAccessOk());
    simulation->pressPedal(plugged);
    EXPECT_TRUE(pumpEventsUntil([this] { return shown() == "b"; }));
}

TEST_F(LiveCheckTest, WithNoDeviceNothingIsListenedToAndTheLastErrorStays) {
    openWindow({programmable("4711")});
    simulation->unplug(paths[0]);
    access().tick();
    // Losing the last device leaves nothing to listen to, which must not be reported as a failure.
    EXPECT_EQ(access().listenError(), "");
    EXPECT_EQ(access().deviceList().GetItemCount(), 0);
}

// A device plugged in after the window opened is listened to from the tick that lists it.
TEST_F(LiveCheckTest, ADevicePluggedInLaterIsHeardWhenItsPedalIsPressed) {
    openWindow({programmable("4711")});
    const std::string later = simulation->plugIn(programmable("815"));
    // Lists the new device as row 1, behind the first one; a press before this tick would not be
    // covered by the test.
    access().tick();
    ASSERT_EQ(access().deviceList().GetItemCount(), 2);

    simulation->pressPedal(later);
    EXPECT_TRUE(pumpEventsUntil([this] { return shown() == "b"; }));
    EXPECT_EQ(background(1), kHighlight);
}

// Access granted, but the platform still refuses to listen: only a restart helps, and the window says so.
TEST_F(LiveCheckTest, AccessGrantedButListeningRefusedAsksForARestart) {
    openWindow({programmable("4711")});
    simulation->refuseListeningWith("listening needs a restart");

    access().checkInputAccess();

    // Access and listening are tracked apart: the permission counts as granted while listenError()
    // holds the backend's text. The user sees the window's own restart message instead of that
    // text.
    EXPECT_TRUE(access().inputAccessOk());
    EXPECT_EQ(access().listenError(), "listening needs a restart");
    EXPECT_EQ(shown(), "Access is allowed but only takes effect after restarting this application. Please quit and "
                       "open it again.");
    EXPECT_EQ(access().liveLabel().GetForegroundColour(), kProblemColour);
}

} // namespace
} // namespace zelvo
