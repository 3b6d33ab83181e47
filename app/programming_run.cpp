#include "programming_run.h"

#include "device_list.h"
#include "key_rows.h"
#include "live_check.h"
#include "text_conversion.h"
#include "window_colours.h"
#include "window_ids.h"
#include "writer_lock.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zelvo {
namespace {

constexpr std::chrono::milliseconds kAcknowledgePoll(15);
constexpr int kGaugeSteps = 50;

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
class WindowRun::Display : public ProgrammingRunFrontEnd {
public:
    explicit Display(WindowRun& run) : run(run) {
        const std::vector<ListedDevice>& listed = run.deviceList.devices();
        for (std::size_t row = 0; row < listed.size(); ++row) {
            if (listed[row].programmable) {
                rows.push_back(row);
                infos.push_back(listed[row].info);
            }
        }
        statesDone.assign(rows.size(), 0);
    }

    const std::vector<HidDeviceInfo>& devices() const { return infos; }
    std::size_t rowOf(std::size_t device) const { return rows[device]; }

    bool keepGoing() override { return run.yieldToEvents(); }

    void waitForAcknowledgement(RunTime deadline) override {
        run.runClock->sleepUntil(std::min(deadline, now() + kAcknowledgePoll));
    }

    RunTime now() override { return run.runClock->now(); }

    void deviceStateChanged(std::size_t device, DeviceRunState state, const std::string& detail) override {
        const std::size_t row = rows[device];
        const Language language = run.language;
        DeviceList& list = run.deviceList;
        switch (state) {
        case DeviceRunState::CheckingChannel:
        case DeviceRunState::AwaitingAcknowledgement:
            list.setRowText(row, wide(text(Text::Verifying, language)));
            break;
        case DeviceRunState::NotAnswering:
            list.setRowText(row, wide(text(Text::NotAnswering, language)));
            list.setRowTextColour(row, problemColour());
            break;
        case DeviceRunState::Programming:
            list.setRowText(row, wide(text(Text::Programming, language)));
            break;
        case DeviceRunState::Failed:
            list.setRowText(row, wide(text(Text::Failed, language)));
            break;
        case DeviceRunState::ResponseDiffers:
            list.setRowText(row, wide(text(Text::ResponseDiffers, language)));
            break;
        case DeviceRunState::Verified:
            list.setRowText(row, wide(text(Text::Verified, language)));
            break;
        case DeviceRunState::NotConfirmed:
            list.setRowText(row, wide(text(Text::NotConfirmed, language)) + wxS(" (") + wide(detail) + wxS(")"));
            list.setRowTextColour(row, problemColour());
            break;
        }
    }

    // The gauge shows the run as a whole: every attempt begun so far adds its states to the whole, so a retry
    // lengthens the bar's way instead of sending it back to the start.
    void writeStarted(std::size_t device, std::uint64_t total) override {
        statesBegun += total;
        statesOfEndedAttempts += statesDone[device];
        statesDone[device] = 0;
        if (wxGauge* gauge = run.controls.progressGauge) {
            gauge->SetRange(static_cast<int>(statesBegun));
            gauge->SetValue(static_cast<int>(statesDoneInRun()));
            gauge->Show();
        }
        if (run.controls.rootPanel) {
            run.controls.rootPanel->Layout();
        }
    }

    void writeProgress(std::size_t device, std::uint64_t done, std::uint64_t total) override {
        statesDone[device] = done;
        if (run.controls.progressGauge) {
            advanceGauge(*run.controls.progressGauge, static_cast<int>(statesDoneInRun()));
        }
        run.deviceList.setRowText(rows[device], wxString::Format(wide(text(Text::ProgrammingSecondsLeft, run.language)),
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

    WindowRun& run;
    std::vector<std::size_t> rows;
    std::vector<HidDeviceInfo> infos;
    std::uint64_t statesBegun = 0;            // of every attempt begun so far
    std::uint64_t statesOfEndedAttempts = 0;  // set by attempts that a later one followed
    std::vector<std::uint64_t> statesDone;    // by each device's attempt in progress
};

WindowRun::WindowRun(wxFrame& frame, const Controls& controls, HidBackend& backend, DeviceList& deviceList,
                     KeyRows& keyRows, LiveCheck& liveCheck, wxTimer& refreshTimer, Language language)
    : frame(frame), controls(controls), backend(backend), deviceList(deviceList), keyRows(keyRows),
      liveCheck(liveCheck), refreshTimer(refreshTimer), language(language) {}

void WindowRun::updateProgramButton() {
    if (controls.programButton) {
        controls.programButton->Enable(deviceList.anyProgrammable() && keyRows.hasAnyKey());
    }
}

bool WindowRun::deferClose() {
    if (!inProgress_) {
        return false;
    }
    closeRequested = true;
    return true;
}

void WindowRun::onProgram() {
    if (inProgress_ || !keyRows.hasAnyKey()) {
        return;
    }
    // Taken now: the fields stay editable during the run, and what the user saw when pressing Program is
    // what every device gets.
    const KeyAssignment assignment = keyRows.assignment();
    // Held until the run has ended: two lamp sequences in one device garble both payloads.
    WriterLock lock(writerLock);
    std::string lockError;
    if (!writerLock.empty() && lock.tryAcquire(lockError) == WriterLock::Result::Busy) {
        wxMessageBox(plain(text(Text::WriterBusy, language)), wide(text(Text::WindowTitle, language)),
                     wxOK | wxICON_WARNING, &frame);
        return;
    }
    inProgress_ = true;
    prepare();
    deviceList.resetRowTexts();
    Display display(*this);
    const ProgrammingRunResult result = runProgramming(backend, display.devices(), assignment, display);
    lastRun_ = RunRecord{result.end, result.attempted, result.confirmed, display.devices(), result.devices};
    if (result.end == RunEnd::ChannelsNotAnswering) {
        reportUnansweredChannels(display, result);
    } else if (result.end == RunEnd::Finished) {
        if (controls.progressGauge) {
            controls.progressGauge->Hide();
        }
        if (controls.rootPanel) {
            controls.rootPanel->Layout();
        }
        showSummary(result.confirmed, result.attempted);
    }
    inProgress_ = false;
    if (closeRequested) {
        frame.Destroy();
        return;
    }
    restore();
}

// Processes pending events so the window paints and the countdown moves. False once the user has asked to
// close the window: the run then stops at the next point it controls.
bool WindowRun::yieldToEvents() {
    wxTheApp->Yield(true);
    return !closeRequested;
}

void WindowRun::prepare() {
    backend.stopListening();
    refreshTimer.Stop();
    keyRows.acceptKeys(false);
    if (controls.deviceList) {
        controls.deviceList->SetFocus();
    }
    liveCheck.reset();
}

void WindowRun::reportUnansweredChannels(const Display& display, const ProgrammingRunResult& result) {
    for (std::size_t device = 0; device < result.devices.size(); ++device) {
        if (result.devices[device].state != DeviceRunState::NotAnswering) {
            const std::size_t row = display.rowOf(device);
            deviceList.setRowText(row, deviceList.rowText(deviceList.devices()[row]));
        }
    }
    wxMessageBox(plain(text(Text::NotAnsweringHelp, language)), wide(text(Text::WindowTitle, language)),
                 wxOK | wxICON_WARNING, &frame);
}

void WindowRun::showSummary(int confirmed, int attempted) {
    const wxString caption = wide(text(Text::WindowTitle, language));
    if (confirmed == attempted) {
        wxMessageBox(wide(text(Text::AllProgrammed, language)), caption, wxOK | wxICON_INFORMATION, &frame);
    } else {
        wxMessageBox(wxString::Format(wide(text(Text::SomeProgrammed, language)), confirmed, attempted), caption,
                     wxOK | wxICON_WARNING, &frame);
    }
}

void WindowRun::restore() {
    refreshTimer.Start(kRefreshPeriodMs);
    liveCheck.restartListening();
    keyRows.acceptKeys(true);
    liveCheck.reset();
}

} // namespace zelvo
