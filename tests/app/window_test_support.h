#pragma once

#include "info_symbol.h"
#include "key_field.h"
#include "main_frame.h"
#include "recording_backend.h"
#include "simulated_hid_backend.h"

#include <gtest/gtest.h>

// wxTEST_DIALOG's hook would show an unexpected dialog for real and wait for a user; ours dismisses it.
#define wxTEST_DIALOG_HOOK_CLASS zelvo::DismissingTestHook
#include <wx/aboutdlg.h>
#include <wx/menu.h>
#include <wx/testing.h>
#include <wx/weakref.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class wxListCtrl;
class wxStaticText;
class wxButton;
class wxCheckBox;
class wxGauge;
class wxChoice;

// Failing comparisons of toolkit strings print as text.
void PrintTo(const wxString& text, std::ostream* out);

namespace zelvo {

// What several test files check against or choose keys by.
inline const wxColour kProblemColour(150, 60, 60);
inline constexpr std::uint8_t kUsageA = 0x04;
inline constexpr std::uint8_t kUsageF13 = 0x68;
// The modifier boxes in kModifierOrder: Gui, Control, Alt, AltGr, Shift.
inline constexpr std::size_t kControlBox = 1;
inline constexpr std::size_t kAltGrBox = 3;
inline constexpr std::size_t kShiftBox = 4;

// Lets the tests read the frame's controls and state and call its handlers the way the toolkit would.
class MainFrameTestAccess {
public:
    explicit MainFrameTestAccess(MainFrame& frame) : frame(frame) {}

    wxListCtrl& deviceList() const { return *frame.controls.deviceList; }
    wxStaticText& introText() const { return *frame.controls.introText; }
    wxStaticText& countText() const { return *frame.controls.countText; }
    wxButton& programButton() const { return *frame.controls.programButton; }
    wxGauge& progressGauge() const { return *frame.controls.progressGauge; }
    wxStaticText& liveLabel() const { return *frame.controls.liveCheck.liveLabel; }
    wxButton& settingsButton() const { return *frame.controls.liveCheck.settingsButton; }
    KeyField& pressField() const { return *frame.controls.keyRows.pressField; }
    KeyField& releaseField() const { return *frame.controls.keyRows.releaseField; }
    wxCheckBox& pressModifier(std::size_t i) const { return *frame.controls.keyRows.pressModifiers.at(i); }
    wxCheckBox& releaseModifier(std::size_t i) const { return *frame.controls.keyRows.releaseModifiers.at(i); }
    wxCheckBox& repeatBox() const { return *frame.controls.keyRows.repeatBox; }
    InfoSymbol& infoIcon() const { return *frame.controls.infoIcon; }
    wxWindow& rootPanel() const { return *frame.controls.rootPanel; }
    wxChoice& setupTarget() const { return *frame.controls.setups.target; }
    wxChoice& pedalCount() const { return *frame.controls.setups.pedalCount; }
    wxChoice& pedalChooser() const { return *frame.controls.setups.pedal; }
    // Chooses entry `index` of `choice` as a user does, with the event the choice sends.
    void choose(wxChoice& choice, int index) const;
    // Ticks or unticks the box of a row.
    void chooseDevice(long row, bool chosen) const;
    const DeviceMemory& memory() const { return frame.deviceList->memory(); }
    std::vector<SteadyTime>& rowHighlightUntil() const { return frame.deviceList->rowHighlightUntil; }
    SteadyTime& lastLiveTime() const { return frame.liveCheck->lastLiveTime; }
    const std::string& listenError() const { return frame.liveCheck->listenError(); }
    bool inputAccessOk() const { return frame.liveCheck->inputAccessOk(); }
    bool timerRunning() const { return frame.timer.IsRunning(); }
    wxAboutDialogInfo aboutInfo() const { return frame.menus->aboutInfo(); }
    wxMenuBar& menuBar() const { return *frame.GetMenuBar(); }
    SupportReport supportReport() const { return frame.menus->supportReport(); }
    // What the file dialogs of the File menu hand on once a file is picked (GTK's dialog reports no path it was
    // given without being shown).
    bool openAssignment(const wxString& path) const { return frame.menus->openAssignment(path); }
    bool saveAssignment(const wxString& path) const { return frame.menus->saveAssignment(path); }
    // A File or Help menu entry, as choosing it delivers it.
    void chooseMenuEntry(int id) const {
        wxCommandEvent choice(wxEVT_MENU, id);
        choice.SetEventObject(&frame);
        frame.ProcessWindowEvent(choice);
    }

    void tick() const {
        wxTimerEvent event(frame.timer);
        frame.onTimer(event);
    }
    void checkInputAccess() const { frame.liveCheck->checkInputAccess(); }
    void useRunClock(RunClock& clock) const { frame.run->useClock(clock); }
    void report(const std::string& path, const KeyReport& report) const {
        HidDeviceInfo device;
        device.path = path;
        frame.liveCheck->onDeviceReport(device, report);
    }
    // As a click on Program would: through the button's command event and the frame's binding. A run it
    // starts is waited for: the call returns once its end has been shown.
    void clickProgram() const;
    void clickClose() const;

private:
    MainFrame& frame;
};

class KeyFieldTestAccess {
public:
    static void showKeyLabel(KeyField& field, const std::string& label) { field.showKeyLabel(label); }
    static wxStaticText& keyLabel(KeyField& field) { return *field.keyLabelText; }
};

// A message box the window showed, as the user would see it.
struct ShownMessage {
    wxString message;
    wxString caption;
    long style = 0;
};
void PrintTo(const ShownMessage& shown, std::ostream* out);

// Answers one message box with OK and records what it showed.
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
public:
    explicit ExpectMessageBox(ShownMessage& record) : record(&record) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override;

private:
    ShownMessage* record;
};

// Reports an unexpected dialog like wxTestingModalHook (as a failure, through the assertion handler) and
// then cancels it instead of blocking the test.
class DismissingTestHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    int Enter(wxDialog* dialog) override {
        const int result = wxTestingModalHook::Enter(dialog);
        return result == wxID_NONE ? wxID_CANCEL : result;
    }
};

// Fails the test on any modal dialog shown while it lives, and dismisses that dialog.
class NoDialogExpected : public wxModalDialogHook {
public:
    NoDialogExpected() { Register(); }
    ~NoDialogExpected() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

// Lets the event loop run until `done` holds or `limit` of real time has passed; true when it held. While a
// window test is open, its clock moves on with every turn of the loop.
bool pumpEventsUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// Runs `step` on the GUI thread: at once there, else after everything `queue` holds so far, waiting for it.
void onGuiThread(wxEvtHandler& queue, const std::function<void()>& step);

wxString wxText(Text id, Language language);
wxColour rowTextColour(const wxListCtrl& list, long row);
wxString rowText(const wxListCtrl& list, long row, int column = 1);

// A key event as the toolkit would deliver it to a control.
wxKeyEvent keyEvent(wxEventType type, int keyCode, bool shift = false, bool control = false);

// A configurator window over emulated foot switches. The window's run and the simulation share a clock that
// moves only when they wait on it (or the test moves it): a full lamp sequence takes no real time, and a busy
// machine cannot stretch a pause into a stall.
class WindowTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs the devices in first, so that the window's first refresh finds them as a real start would.
    MainFrame& openWindow(const std::vector<EmulatedDeviceSpec>& specs, Language language = Language::English);
    // The same over a backend that records the lamp operations; the frame owns it.
    RecordingBackend& openRecordedWindow(const std::vector<EmulatedDeviceSpec>& specs,
                                         Language language = Language::English);

    static EmulatedDeviceSpec programmable(const std::string& serial);
    static EmulatedDeviceSpec older();

    MainFrameTestAccess access() const { return MainFrameTestAccess(*frame); }
    EmulatedFootSwitch& device(std::size_t index) const;
    void chooseKey(KeyField& field, std::uint8_t usage) const { field.setUsage(usage); }
    // Runs Program to its end, answering the closing message box; returns what that box showed.
    ShownMessage programAndConfirm();

    SteppedClock clock;
    SimulatedHidBackend* simulation = nullptr;  // owned by the frame
    std::vector<std::string> paths;
    wxWeakRef<MainFrame> frame;
};

} // namespace zelvo
