#include "window_test_support.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include <cstdlib>

namespace zelvo {
namespace {

constexpr std::uint8_t kUsageTab = 0x2B;
constexpr std::uint8_t kUsagePrint = 0x46;

// Raw flags of the A key as the toolkit reports them: the X keycode under GTK, the key message's lParam
// (scan code in bits 16-23) under Windows.
wxUint32 rawFlagsOfKeyA() {
#ifdef __WXGTK__
    return 0x1E + 8;
#else
    return 0x1E << 16;
#endif
}

// The B key likewise.
wxUint32 rawFlagsOfKeyB() {
#ifdef __WXGTK__
    return 0x30 + 8;
#else
    return 0x30 << 16;
#endif
}

class KeyFieldTest : public WindowTest {
protected:
    // Moves the shared clock, and with it the simulation, without turning the event loop.
    bool pumpClockUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            clock.advance(std::chrono::milliseconds(2));
        }
        return done();
    }

    KeyField& field() const { return access().pressField(); }

    // A key press as the window receives it: the frame's char hook first, then the focused field.
    void press(int keyCode, bool shift = false, bool control = false, wxUint32 rawFlags = 0) {
        wxKeyEvent hook = keyEvent(wxEVT_CHAR_HOOK, keyCode, shift, control);
        hook.m_rawFlags = rawFlags;
        wxWindow* focused = wxWindow::FindFocus();
        hook.SetEventObject(focused);
        frame->ProcessWindowEvent(hook);
        if (hook.GetSkipped() && focused) {
            wxKeyEvent down = keyEvent(wxEVT_KEY_DOWN, keyCode, shift, control);
            down.m_rawFlags = rawFlags;
            down.SetEventObject(focused);
            focused->ProcessWindowEvent(down);
        }
    }

    void focusField() {
        field().SetFocus();
        ASSERT_TRUE(pumpEventsUntil([this] { return wxWindow::FindFocus() == &field(); }))
            << "the key field did not get the keyboard focus";
    }
};

TEST_F(KeyFieldTest, TabIsCapturedButShiftTabMovesTheFocusBack) {
    openWindow({programmable("4711")});
    focusField();

    press(WXK_TAB);
    EXPECT_EQ(field().usage, kUsageTab);
    EXPECT_EQ(wxWindow::FindFocus(), &field());

    field().setUsage(0);
    wxKeyEvent shiftTab = keyEvent(wxEVT_KEY_DOWN, WXK_TAB, true);
    shiftTab.SetEventObject(&field());
    field().ProcessWindowEvent(shiftTab);
    EXPECT_EQ(field().usage, 0);
    EXPECT_TRUE(pumpEventsUntil([this] { return wxWindow::FindFocus() == &access().pressModifier(4); }))
        << "Shift+Tab left the focus in the key field";
}

TEST_F(KeyFieldTest, ShowsTheCapturedKeyAndTheClearMark) {
    openWindow({programmable("4711")}, Language::German);
    focusField();

    press(WXK_TAB);
    wxStaticText* label = nullptr;
    wxStaticText* clearMark = nullptr;
    for (wxWindow* child : field().GetChildren()) {
        auto* text = dynamic_cast<wxStaticText*>(child);
        (label ? clearMark : label) = text;
    }
    ASSERT_TRUE(label && clearMark);
    EXPECT_EQ(label->GetLabelText(), "Tabulator");
    EXPECT_EQ(label->GetForegroundColour(), *wxBLACK);
    EXPECT_TRUE(clearMark->IsShown());

    // A click on the mark clears the key and re-evaluates Program.
    EXPECT_TRUE(access().programButton().IsEnabled());
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(clearMark);
    clearMark->ProcessWindowEvent(click);
    EXPECT_EQ(field().usage, 0);
    EXPECT_EQ(label->GetLabelText(), wxString::FromUTF8("Taste drücken"));
    EXPECT_FALSE(clearMark->IsShown());
    EXPECT_FALSE(access().programButton().IsEnabled());
}

TEST_F(KeyFieldTest, KeysAreTakenByPositionAndWithoutTheirModifiers) {
    openWindow({programmable("4711")});
    focusField();

    press('A', false, true, rawFlagsOfKeyA());  // Control+A: the hook lets it through, the field takes A alone
    EXPECT_EQ(field().usage, kUsageA);

    field().setUsage(0);
    press(WXK_SHIFT, true);
    press(WXK_CAPITAL);
    press(WXK_NUMPAD5, false, false, 0x4C + 8);
    EXPECT_EQ(field().usage, 0);
}

TEST_F(KeyFieldTest, PrintScreenIsCapturedWhenOnlyItsReleaseArrives) {
    openWindow({programmable("4711")});
    wxKeyEvent release = keyEvent(wxEVT_KEY_UP, WXK_SNAPSHOT);
    release.SetEventObject(&field());
    field().ProcessWindowEvent(release);
    EXPECT_EQ(field().usage, kUsagePrint);

    field().setUsage(0);
    wxKeyEvent otherRelease = keyEvent(wxEVT_KEY_UP, WXK_F5);
    otherRelease.SetEventObject(&field());
    field().ProcessWindowEvent(otherRelease);
    EXPECT_EQ(field().usage, 0);
}

TEST_F(KeyFieldTest, KeysRightAfterAPedalReportAreThePedalsOwn) {
    openWindow({programmable("4711")});
    focusField();
    access().report(paths[0], {0, 0, 0x05, 0, 0, 0, 0, 0});

    press(WXK_F5);
    EXPECT_EQ(field().usage, 0);

    // The field's clock stands still from here, so a slow machine cannot move the key out of the lockout.
    const auto now = std::chrono::steady_clock::now();
    field().now = [now] { return now; };
    field().lastDeviceReport = now - std::chrono::milliseconds(499);
    press(WXK_F5);
    EXPECT_EQ(field().usage, 0);

    field().lastDeviceReport = now - std::chrono::milliseconds(500);
    press(WXK_F5);
    EXPECT_EQ(field().usage, 0x3E);
}

// On X the keystroke a pedal types reaches the window as a key event straight away, while its report comes
// from the backend's thread through the event queue. Both may wait in the same turn of the loop, the key event
// first; the field must still know the key for the pedal's own.
TEST_F(KeyFieldTest, APedalsKeyQueuedBeforeItsReportInOneTurnOfTheLoopIsRefused) {
    openWindow({programmable("4711")});
    focusField();
    wxKeyEvent pedalsKey = keyEvent(wxEVT_KEY_DOWN, 'B', false, false);
    pedalsKey.m_rawFlags = rawFlagsOfKeyB();
    pedalsKey.SetEventObject(&field());
    wxQueueEvent(&field(), pedalsKey.Clone());

    // The emulated pedal types its factory key, B; the backend reads the report on its delivery thread.
    simulation->pressPedal(paths[0]);
    simulation->releasePedal(paths[0]);
    ASSERT_TRUE(pumpClockUntil([this] { return field().deviceReportStamp->last() != SteadyTime{}; }))
        << "the backend never read the pedal's report";

    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(access().liveLabel().GetLabelText(), "b") << "the report was not handled in the same turn";
    EXPECT_EQ(field().usage, 0) << "the field took the pedal's key";
}

TEST_F(KeyFieldTest, KeysAreRefusedDuringARunAndAcceptedAfterIt) {
    RecordingBackend& backend = openRecordedWindow({programmable("4711")});
    field().setUsage(kUsageA);
    std::uint8_t usageAfterKeyDuringRun = 0;
    backend.duringWrite = [&](const std::string&, std::uint64_t done, std::uint64_t) {
        if (done == 1) {
            wxKeyEvent down = keyEvent(wxEVT_KEY_DOWN, WXK_F5);
            down.SetEventObject(&field());
            field().ProcessWindowEvent(down);
            usageAfterKeyDuringRun = field().usage;
        }
    };
    programAndConfirm();
    EXPECT_EQ(usageAfterKeyDuringRun, kUsageA);

    // The device's acknowledgement is a keystroke as well, whose own key event may land in the field after the
    // run; the user's key is taken once the lockout after that letter has passed.
    focusField();
    ASSERT_TRUE(pumpEventsUntil([this] {
        return std::chrono::steady_clock::now() - field().deviceReportStamp->last() >= std::chrono::milliseconds(500);
    }));
    press(WXK_F5);
    EXPECT_EQ(field().usage, 0x3E);
}

TEST_F(KeyFieldTest, ControlCombinationsStayMenuAccelerators) {
    openWindow({programmable("4711")});
    focusField();
    wxKeyEvent hook = keyEvent(wxEVT_CHAR_HOOK, 'Q', false, true);
    hook.SetEventObject(&field());
    frame->ProcessWindowEvent(hook);
    EXPECT_TRUE(hook.GetSkipped());
    EXPECT_EQ(field().usage, 0);
}

TEST_F(KeyFieldTest, ClickingTheFieldFocusesIt) {
    openWindow({programmable("4711")});
    access().programButton().SetFocus();
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetEventObject(&field());
    field().ProcessWindowEvent(click);
    ASSERT_TRUE(pumpEventsUntil([this] { return wxWindow::FindFocus() == &field(); }));
    EXPECT_EQ(field().GetBackgroundColour(), wxColour(232, 240, 254));
}

// Labels are shown as text: an ampersand (the French layout's 1 key) is no mnemonic marker.
TEST_F(KeyFieldTest, ShowsAnAmpersandLabelLiterally) {
    openWindow({programmable("4711")});
    for (const char* label : {"&", "a&b"}) {
        KeyFieldTestAccess::showKeyLabel(field(), label);
        EXPECT_EQ(KeyFieldTestAccess::keyLabel(field()).GetLabelText(), label);
    }
}

#ifdef __WXGTK__
// The user switches the display's layout while the window is open (on Wayland the compositor's first keymap may
// likewise come after the window drew its labels): the field shows what the new layout puts on its key.
TEST_F(KeyFieldTest, ShowsTheNewLayoutsCharacterAfterALayoutSwitch) {
    openWindow({programmable("4711")});
    field().setUsage(0x1C);  // the key right of T
    ASSERT_EQ(KeyFieldTestAccess::keyLabel(field()).GetLabel(), "y");
    // The test X server is shared: it gets its US layout back even when the test fails.
    struct UsLayoutAgain {
        ~UsLayoutAgain() { EXPECT_EQ(std::system("setxkbmap -layout us"), 0); }
    } usLayoutAgain;
    ASSERT_EQ(std::system("setxkbmap -layout de"), 0) << "setxkbmap (x11-xkb-utils, beside Xvfb) is missing";

    EXPECT_TRUE(pumpEventsUntil([this] { return KeyFieldTestAccess::keyLabel(field()).GetLabel() == "z"; }))
        << "still " << KeyFieldTestAccess::keyLabel(field()).GetLabel();
}
#endif

// Keys the field takes by their toolkit code, through the frame's char hook as the user presses them.
// Usages from the HID usage tables, keyboard page; keypad Enter is stored as Return.
struct NamedKey {
    const char* name;
    int keyCode;
    std::uint8_t usage;
};

void PrintTo(const NamedKey& key, std::ostream* out) {
    *out << key.name;
}

class NamedKeysKeyFieldTest : public KeyFieldTest, public testing::WithParamInterface<NamedKey> {};

TEST_P(NamedKeysKeyFieldTest, CapturesTheKey) {
    openWindow({programmable("4711")});
    focusField();
    press(GetParam().keyCode);
    EXPECT_EQ(field().usage, GetParam().usage);
    EXPECT_EQ(wxWindow::FindFocus(), &field());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NamedKeysKeyFieldTest,
    testing::Values(NamedKey{"Left", WXK_LEFT, 0x50}, NamedKey{"Up", WXK_UP, 0x52}, NamedKey{"Right", WXK_RIGHT, 0x4F},
                    NamedKey{"Down", WXK_DOWN, 0x51}, NamedKey{"PageUp", WXK_PAGEUP, 0x4B},
                    NamedKey{"PageDown", WXK_PAGEDOWN, 0x4E}, NamedKey{"KeypadEnter", WXK_NUMPAD_ENTER, 0x28},
                    NamedKey{"F13", WXK_F13, 0x68}, NamedKey{"F24", WXK_F24, 0x73},
                    NamedKey{"Print", WXK_PRINT, 0x46}, NamedKey{"Snapshot", WXK_SNAPSHOT, 0x46}),
    [](const testing::TestParamInfo<NamedKey>& info) { return info.param.name; });

// Display labels: a catalogue name wins; otherwise the layout's character (the test X server keeps the US
// map, so the key right of T is "y" whatever the language); outside the catalogue nothing.
TEST(KeyDisplayLabelTest, NamesCharactersAndUnknownKeys) {
    EXPECT_EQ(keyDisplayLabel(0x28, Language::German), "Eingabe");
    EXPECT_EQ(keyDisplayLabel(0x28, Language::English), "Return");
    EXPECT_EQ(keyDisplayLabel(0x3E, Language::German), "F5");
    EXPECT_EQ(keyDisplayLabel(0x32, Language::English), "");
    EXPECT_EQ(keyDisplayLabel(0xE0, Language::English), "");
#ifndef __WXMSW__
    EXPECT_EQ(keyDisplayLabel(0x1C, Language::German), "y");
#endif
}

} // namespace
} // namespace zelvo
