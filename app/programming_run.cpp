#include "main_frame.h"

#include "key_field.h"
#include "programming_run_rules.h"
#include "text_conversion.h"
#include "window_colours.h"
#include "writer_lock.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zelvo {
namespace {

constexpr std::chrono::milliseconds kAcknowledgePoll(15);
constexpr int kGaugeSteps = 50;

wxString writerBusyText(Language language) {
    return wxString::FromUTF8(language == Language::German
                                  ? "Ein anderes Programm programmiert gerade Fußschalter (zelvo-cli oder ein "
                                    "zweites Fenster). Es wurde nichts geschrieben; programmiere erneut, wenn es "
                                    "fertig ist."
                                  : "Another program is programming foot switches right now (zelvo-cli or a "
                                    "second window). Nothing was written; program again when it has finished.");
}

// The backend's lamp pauses start only after the window's progress step, so every repaint delays the
// sequence; moving the bar in 2 % steps keeps it smooth to the eye at a fraction of the repaints.
void advanceGauge(wxGauge& gauge, int value) {
    const int step = std::max(1, gauge.GetRange() / kGaugeSteps);
    if (value >= gauge.GetRange() || value - gauge.GetValue() >= step) {
        gauge.SetValue(value);
    }
}

} // namespace

// The window's side of a run: the programmable rows, their texts and colours, the gauge and the countdown.
// The rules decide; this only shows, and hands control to the event loop whenever the rules let it.
class WindowRun : public ProgrammingRunFrontEnd {
public:
    explicit WindowRun(MainFrame& frame) : frame(frame) {
        for (std::size_t row = 0; row < frame.devices.size(); ++row) {
            if (frame.devices[row].programmable) {
                rows.push_back(row);
                infos.push_back(frame.devices[row].info);
            }
        }
        statesDone.assign(rows.size(), 0);
        statesOf.assign(rows.size(), 0);
    }

    const std::vector<HidDeviceInfo>& devices() const { return infos; }
    std::size_t rowOf(std::size_t device) const { return rows[device]; }

    bool keepGoing() override { return frame.yieldToEvents(); }

    void waitForAcknowledgement(RunTime deadline) override {
        frame.runClock->sleepUntil(std::min(deadline, now() + kAcknowledgePoll));
    }

    RunTime now() override { return frame.runClock->now(); }

    void deviceStateChanged(std::size_t device, DeviceRunState state, const std::string& detail) override {
        const std::size_t row = rows[device];
        const Language language = frame.language;
        switch (state) {
        case DeviceRunState::CheckingChannel:
        case DeviceRunState::AwaitingAcknowledgement:
            frame.setRowText(row, wide(text(Text::Verifying, language)));
            break;
        case DeviceRunState::NotAnswering:
            frame.setRowText(row, wide(text(Text::NotAnswering, language)));
            frame.setRowTextColour(row, problemColour());
            break;
        case DeviceRunState::Programming:
            frame.setRowText(row, wide(text(Text::Programming, language)));
            break;
        case DeviceRunState::Failed:
            frame.setRowText(row, wide(text(Text::Failed, language)));
            break;
        case DeviceRunState::ResponseDiffers:
            frame.setRowText(row, wide(text(Text::ResponseDiffers, language)));
            break;
        case DeviceRunState::Verified:
            frame.setRowText(row, wide(text(Text::Verified, language)));
            break;
        case DeviceRunState::NotConfirmed:
            frame.setRowText(row, wide(text(Text::NotConfirmed, language)) + wxS(" (") + wide(detail) + wxS(")"));
            frame.setRowTextColour(row, problemColour());
            break;
        }
    }

    // The gauge shows the run as a whole: every attempt begun so far adds its states to the whole, so a retry
    // lengthens the bar's way instead of sending it back to the start.
    void writeStarted(std::size_t device, std::uint64_t total) override {
        statesBegun += total;
        statesOfEndedAttempts += statesDone[device];
        statesDone[device] = 0;
        statesOf[device] = total;
        if (frame.progressGauge) {
            frame.progressGauge->SetRange(static_cast<int>(statesBegun));
            frame.progressGauge->SetValue(static_cast<int>(statesDoneInRun()));
            frame.progressGauge->Show();
        }
        if (frame.rootPanel) {
            frame.rootPanel->Layout();
        }
    }

    void writeProgress(std::size_t device, std::uint64_t done, std::uint64_t total) override {
        // A write diverted to the frame its device rejects plays a few more states.
        if (total > statesOf[device]) {
            statesBegun += total - statesOf[device];
            statesOf[device] = total;
            if (frame.progressGauge) {
                frame.progressGauge->SetRange(static_cast<int>(statesBegun));
            }
        }
        statesDone[device] = done;
        if (frame.progressGauge) {
            advanceGauge(*frame.progressGauge, static_cast<int>(statesDoneInRun()));
        }
        frame.setRowText(rows[device], wxString::Format(wide(text(Text::ProgrammingSecondsLeft, frame.language)),
                                                        secondsLeft(done, total)));
    }

private:
    std::uint64_t statesDoneInRun() const {
        std::uint64_t done = statesOfEndedAttempts;
        for (const std::uint64_t deviceDone : statesDone) {
            done += deviceDone;
        }
        return done;
    }

    MainFrame& frame;
    std::vector<std::size_t> rows;
    std::vector<HidDeviceInfo> infos;
    std::uint64_t statesBegun = 0;            // of every attempt begun so far
    std::uint64_t statesOfEndedAttempts = 0;  // set by attempts that a later one followed
    std::vector<std::uint64_t> statesDone;    // by each device's attempt in progress
    std::vector<std::uint64_t> statesOf;      // each device's attempt in progress plays
};

void MainFrame::onProgram(wxCommandEvent&) {
    if (runInProgress || !hasAnyKey()) {
        return;
    }
    // Taken now: the fields stay editable during the run, and what the user saw when pressing Program is
    // what every device gets.
    const KeyAssignment assignment{pressKeycode(), releaseKeycode(), repeatBox && repeatBox->GetValue()};
    // Held until the run has ended: two lamp sequences in one device garble both payloads.
    WriterLock lock(writerLock);
    std::string lockError;
    if (!writerLock.empty() && lock.tryAcquire(lockError) == WriterLock::Result::Busy) {
        wxMessageBox(writerBusyText(language), wide(text(Text::WindowTitle, language)), wxOK | wxICON_WARNING, this);
        return;
    }
    runInProgress = true;
    prepareRun();
    resetRowsForRun();
    WindowRun run(*this);
    const ProgrammingRunResult result = runProgramming(*backend, run.devices(), assignment, run);
    lastRun = RunRecord{result.end, result.attempted, result.confirmed, run.devices(), result.devices};
    if (result.end == RunEnd::ChannelsNotAnswering) {
        reportUnansweredChannels(run, result);
    } else if (result.end == RunEnd::Finished) {
        if (progressGauge) {
            progressGauge->Hide();
        }
        if (rootPanel) {
            rootPanel->Layout();
        }
        showRunSummary(result.confirmed, result.attempted);
    }
    runInProgress = false;
    if (closeRequested) {
        Destroy();
        return;
    }
    restoreAfterRun();
}

// Processes pending events so the window paints and the countdown moves. False once the user has asked to
// close the window: the run then stops at the next point it controls.
bool MainFrame::yieldToEvents() {
    wxTheApp->Yield(true);
    return !closeRequested;
}

void MainFrame::prepareRun() {
    backend->stopListening();
    timer.Stop();
    for (KeyField* field : {pressField, releaseField}) {
        if (field) {
            field->acceptsKeys = false;
        }
    }
    if (deviceList) {
        deviceList->SetFocus();
    }
    resetLiveCheck();
}

// Wipes the verdicts of an earlier run.
void MainFrame::resetRowsForRun() {
    for (std::size_t row = 0; row < devices.size(); ++row) {
        setRowText(row, rowText(devices[row]));
        setRowTextColour(row, devices[row].programmable ? wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)
                                                        : problemColour());
    }
}

void MainFrame::reportUnansweredChannels(const WindowRun& run, const ProgrammingRunResult& result) {
    for (std::size_t device = 0; device < result.devices.size(); ++device) {
        if (result.devices[device].state != DeviceRunState::NotAnswering) {
            const std::size_t row = run.rowOf(device);
            setRowText(row, rowText(devices[row]));
        }
    }
    wxMessageBox(plain(text(Text::NotAnsweringHelp, language)), wide(text(Text::WindowTitle, language)),
                 wxOK | wxICON_WARNING, this);
}

void MainFrame::showRunSummary(int confirmed, int attempted) {
    const wxString caption = wide(text(Text::WindowTitle, language));
    if (confirmed == attempted) {
        wxMessageBox(wide(text(Text::AllProgrammed, language)), caption, wxOK | wxICON_INFORMATION, this);
    } else {
        wxMessageBox(wxString::Format(wide(text(Text::SomeProgrammed, language)), confirmed, attempted), caption,
                     wxOK | wxICON_WARNING, this);
    }
}

void MainFrame::restoreAfterRun() {
    timer.Start(kRefreshPeriodMs);
    restartListening();
    for (KeyField* field : {pressField, releaseField}) {
        if (field) {
            field->acceptsKeys = true;
        }
    }
    resetLiveCheck();
}

std::uint8_t MainFrame::modifiersFrom(const ModifierBoxes& boxes) const {
    std::uint8_t modifiers = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i] && boxes[i]->GetValue()) {
            modifiers |= kModifierOrder[i];
        }
    }
    return modifiers;
}

Keycode MainFrame::pressKeycode() const {
    if (!pressField || pressField->usage == 0) {
        return 0;
    }
    return makeKeycode(modifiersFrom(pressModifiers), pressField->usage);
}

Keycode MainFrame::releaseKeycode() const {
    if (!releaseField || releaseField->usage == 0) {
        return 0;
    }
    return makeKeycode(modifiersFrom(releaseModifiers), releaseField->usage);
}

} // namespace zelvo
