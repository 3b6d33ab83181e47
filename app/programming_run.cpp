#include "programming_run.h"

#include "device_list.h"
#include "key_rows.h"
#include "live_check.h"
#include "text_conversion.h"
#include "window_colours.h"
#include "window_ids.h"
#include "writer_lock.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {
namespace {

constexpr std::chrono::milliseconds kAcknowledgePoll(15);
constexpr int kGaugeSteps = 50;

// A write reports each of its 174 states; moving the bar in 2 % steps keeps it smooth to the eye at a fraction
// of the repaints.
void advanceGauge(wxGauge& gauge, int value) {
    const int step = std::max(1, gauge.GetRange() / kGaugeSteps);
    if (value >= gauge.GetRange() || value - gauge.GetValue() >= step) {
        gauge.SetValue(value);
    }
}

} // namespace

// The window's side of a run, on the GUI thread: the programmable rows, their texts and colours, the gauge and
// the countdown. The rules decide; this only shows.
class WindowRun::Display {
public:
    Display(const std::vector<ListedDevice>& listed, DeviceList& deviceList, const Controls& controls,
            Language language)
        : deviceList(deviceList), controls(controls), language(language) {
        for (std::size_t row = 0; row < listed.size(); ++row) {
            if (listed[row].programmable) {
                rows.push_back(row);
                infos.push_back(listed[row].info);
            }
        }
        statesDone.assign(rows.size(), 0);
        statesOf.assign(rows.size(), 0);
    }

    const std::vector<HidDeviceInfo>& devices() const { return infos; }
    std::size_t rowOf(std::size_t device) const { return rows[device]; }

    void showState(std::size_t device, DeviceRunState state, const std::string& detail) {
        const std::size_t row = rows[device];
        switch (state) {
        case DeviceRunState::CheckingChannel:
        case DeviceRunState::AwaitingAcknowledgement:
            deviceList.setRowText(row, wide(text(Text::Verifying, language)));
            break;
        case DeviceRunState::NotAnswering:
            deviceList.setRowText(row, wide(text(Text::NotAnswering, language)));
            deviceList.setRowTextColour(row, problemColour());
            break;
        case DeviceRunState::Programming:
            deviceList.setRowText(row, wide(text(Text::Programming, language)));
            break;
        case DeviceRunState::Failed:
            deviceList.setRowText(row, wide(text(Text::Failed, language)));
            break;
        case DeviceRunState::ResponseDiffers:
            deviceList.setRowText(row, wide(text(Text::ResponseDiffers, language)));
            break;
        case DeviceRunState::Verified:
            deviceList.setRowText(row, wide(text(Text::Verified, language)));
            break;
        case DeviceRunState::NotConfirmed:
            deviceList.setRowText(row, wide(notConfirmedText(detail, language)));
            deviceList.setRowTextColour(row, problemColour());
            break;
        }
    }

    // The gauge shows the run as a whole: every attempt begun so far adds its states to the whole, so a retry
    // lengthens the bar's way instead of sending it back to the start.
    void writeStarted(std::size_t device, std::uint64_t total) {
        statesBegun += total;
        statesOfEndedAttempts += statesDone[device];
        statesDone[device] = 0;
        statesOf[device] = total;
        if (wxGauge* gauge = controls.progressGauge) {
            gauge->SetRange(static_cast<int>(statesBegun));
            gauge->SetValue(static_cast<int>(statesDoneInRun()));
            gauge->Show();
        }
        if (controls.rootPanel) {
            controls.rootPanel->Layout();
        }
    }

    void writeProgress(std::size_t device, std::uint64_t done, std::uint64_t total) {
        // A write diverted to the frame its device rejects plays a few more states.
        if (total > statesOf[device]) {
            statesBegun += total - statesOf[device];
            statesOf[device] = total;
            if (wxGauge* gauge = controls.progressGauge) {
                gauge->SetRange(static_cast<int>(statesBegun));
            }
        }
        statesDone[device] = done;
        if (controls.progressGauge) {
            advanceGauge(*controls.progressGauge, static_cast<int>(statesDoneInRun()));
        }
        deviceList.setRowText(rows[device], wide(fill(text(Text::ProgrammingSecondsLeft, language),
                                                      {std::to_string(secondsLeft(done, total))})));
    }

private:
    std::uint64_t statesDoneInRun() const {
        std::uint64_t done = statesOfEndedAttempts;
        for (const std::uint64_t deviceDone : statesDone) {
            done += deviceDone;
        }
        return done;
    }

    DeviceList& deviceList;
    const Controls& controls;
    Language language;
    std::vector<std::size_t> rows;
    std::vector<HidDeviceInfo> infos;
    std::uint64_t statesBegun = 0;            // of every attempt begun so far
    std::uint64_t statesOfEndedAttempts = 0;  // set by attempts that a later one followed
    std::vector<std::uint64_t> statesDone;    // by each device's attempt in progress
    std::vector<std::uint64_t> statesOf;      // each device's attempt in progress plays
};

// The run's front end on its own thread: it hands what is to be shown to the GUI thread through the frame's
// event queue and never waits for it; it stops at its next step once the window asks it to.
class WindowRun::Relay : public ProgrammingRunFrontEnd {
public:
    Relay(WindowRun& run, RunClock& clock) : run(run), clock(clock) {}

    bool keepGoing() override { return !run.stopAsked.load(); }

    void waitForAcknowledgement(RunTime deadline) override {
        clock.sleepUntil(std::min(deadline, now() + kAcknowledgePoll));
    }

    RunTime now() override { return clock.now(); }

    void deviceStateChanged(std::size_t device, DeviceRunState state, const std::string& detail) override {
        show([device, state, detail](Display& display) { display.showState(device, state, detail); });
    }
    void writeStarted(std::size_t device, std::uint64_t total) override {
        show([device, total](Display& display) { display.writeStarted(device, total); });
    }
    void writeProgress(std::size_t device, std::uint64_t done, std::uint64_t total) override {
        show([device, done, total](Display& display) { display.writeProgress(device, done, total); });
    }

private:
    // The frame outlives this thread: the window waits for it before it goes.
    template <typename Step>
    void show(Step step) {
        WindowRun& window = run;
        window.frame.CallAfter([&window, step] { step(*window.display); });
    }

    WindowRun& run;
    RunClock& clock;
};

WindowRun::WindowRun(wxFrame& frame, const Controls& controls, HidBackend& backend, DeviceList& deviceList,
                     KeyRows& keyRows, LiveCheck& liveCheck, wxTimer& refreshTimer, Language language)
    : frame(frame), controls(controls), backend(backend), deviceList(deviceList), keyRows(keyRows),
      liveCheck(liveCheck), refreshTimer(refreshTimer), language(language) {}

WindowRun::~WindowRun() {
    finish();
}

void WindowRun::updateProgramButton() {
    if (controls.programButton) {
        controls.programButton->Enable(!inProgress_ && deviceList.anyProgrammable() && keyRows.hasAnyKey());
    }
}

bool WindowRun::deferClose() {
    if (!inProgress_) {
        return false;
    }
    closeRequested = true;
    stopAsked = true;
    return true;
}

void WindowRun::finish() {
    stopAsked = true;
    if (worker.joinable()) {
        worker.join();
    }
}

void WindowRun::onProgram() {
    if (inProgress_ || !keyRows.hasAnyKey()) {
        return;
    }
    // Taken now: the fields stay editable during the run, and what the user saw when pressing Program is
    // what every device gets.
    const KeyAssignment assignment = keyRows.assignment();
    // Held until the run has ended: two lamp sequences in one device garble both payloads.
    auto lock = std::make_unique<WriterLock>(writerLock);
    std::string lockError;
    if (!writerLock.empty() && lock->tryAcquire(lockError) == WriterLock::Result::Busy) {
        wxMessageBox(plain(text(Text::WriterBusy, language)), wide(text(Text::WindowTitle, language)),
                     wxOK | wxICON_WARNING, &frame);
        return;
    }
    heldLock = std::move(lock);
    setInProgress(true);
    prepare();
    deviceList.resetRowTexts();
    display = std::make_unique<Display>(deviceList.devices(), deviceList, controls, language);
    stopAsked = false;
    worker = std::thread([this, devices = display->devices(), assignment, clock = runClock] {
        Relay relay(*this, *clock);
        ProgrammingRunResult result;
        std::exception_ptr failure;
        try {
            result = runProgramming(backend, devices, assignment, relay);
        } catch (...) {
            failure = std::current_exception();
        }
        frame.CallAfter([this, result, failure] { ended(result, failure); });
    });
}

// Everything the run showed before its end has been shown by now: it came through the same queue.
void WindowRun::ended(const ProgrammingRunResult& result, const std::exception_ptr& failure) {
    worker.join();
    if (!failure) {
        lastRun_ = RunRecord{result.end, result.attempted, result.confirmed, display->devices(), result.devices};
        if (result.end == RunEnd::ChannelsNotAnswering) {
            reportUnansweredChannels(result);
        } else if (result.end == RunEnd::Finished) {
            if (controls.progressGauge) {
                controls.progressGauge->Hide();
            }
            if (controls.rootPanel) {
                controls.rootPanel->Layout();
            }
            showSummary(result.confirmed, result.attempted);
        }
    }
    if (closeRequested) {
        inProgress_ = false;
        frame.Destroy();
        return;
    }
    restore();
    heldLock.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void WindowRun::setInProgress(bool running) {
    inProgress_ = running;
    updateProgramButton();
    if (runningChanged) {
        runningChanged(running);
    }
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

void WindowRun::reportUnansweredChannels(const ProgrammingRunResult& result) {
    for (std::size_t device = 0; device < result.devices.size(); ++device) {
        if (result.devices[device].state != DeviceRunState::NotAnswering) {
            const std::size_t row = display->rowOf(device);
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
        wxMessageBox(wide(fill(text(Text::SomeProgrammed, language),
                               {std::to_string(confirmed), std::to_string(attempted)})),
                     caption, wxOK | wxICON_WARNING, &frame);
    }
}

void WindowRun::restore() {
    setInProgress(false);
    refreshTimer.Start(kRefreshPeriodMs);
    liveCheck.restartListening();
    keyRows.acceptKeys(true);
    liveCheck.reset();
}

} // namespace zelvo
