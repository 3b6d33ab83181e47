#include "programming_run.h"

#include "accessibility.h"
#include "device_list.h"
#include "key_rows.h"
#include "live_check.h"
#include "text_conversion.h"
#include "window_setups.h"
#include "window_colours.h"
#include "window_ids.h"
#include "writer_lock.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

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

// The Windows backend hears the devices' letters through a message-only window of the thread that listens: the
// run's thread hands out its own messages whenever it looks up from its work, as the command line does.
void dispatchThisThreadsMessages() {
#ifdef __WXMSW__
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
#endif
}

} // namespace

// The window's side of a run, on the GUI thread: the programmable rows, their texts and colours, the gauge and
// the countdown. The rules decide; this only shows.
class WindowRun::Display {
public:
    // `rows`: the rows of the devices the run writes.
    Display(const std::vector<std::size_t>& rows, DeviceList& deviceList, const Controls& controls, Language language)
        : deviceList(deviceList), controls(controls), language(language), rows(rows) {
        for (const std::size_t row : rows) {
            infos.push_back(deviceList.devices()[row].info);
        }
        statesDone.assign(rows.size(), 0);
        statesOf.assign(rows.size(), 0);
    }

    const std::vector<HidDeviceInfo>& devices() const { return infos; }
    std::size_t rowOf(std::size_t device) const { return rows[device]; }

    void showState(std::size_t device, DeviceRunState state, const std::string& detail) {
        const std::size_t row = rows[device];
        focusRow(row);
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
            describeGauge(*gauge);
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
            describeGauge(*controls.progressGauge);
        }
        deviceList.setRowText(rows[device], wide(fill(text(Text::ProgrammingSecondsLeft, language),
                                                      {std::to_string(secondsLeft(done, total))})));
    }

private:
    // The list has the focus during a run; its focused row is the one the run last moved on, so a screen reader,
    // which speaks name changes of the focused object only, reads that row's progress.
    void focusRow(std::size_t row) {
        auto* list = wxDynamicCast(controls.deviceList, wxListCtrl);
        const long item = static_cast<long>(row);
        const long both = wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED;
        if (list && item < list->GetItemCount() && list->GetItemState(item, both) != both) {
            list->SetItemState(item, both, both);
        }
    }

    // The bar is named "Progress" and its value is what it shows, in whole percent; a screen reader hears of
    // each new percent, not of every state.
    void describeGauge(wxGauge& gauge) {
        const int range = gauge.GetRange();
        const int percent = range > 0 ? static_cast<int>(static_cast<long long>(gauge.GetValue()) * 100 / range) : 0;
        const wxString value = wide(fill(text(Text::ProgressPercent, language), {std::to_string(percent)}));
        if (value == describedProgress) {
            return;
        }
        describedProgress = value;
        describeForScreenReaders(gauge, {wide(text(Text::ProgressName, language)), AccessibleRole::ProgressBar, value, {}});
    }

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
    wxString describedProgress;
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

    bool keepGoing() override {
        dispatchThisThreadsMessages();
        return !run.stopAsked.load();
    }

    void waitForAcknowledgement(RunTime deadline) override {
        dispatchThisThreadsMessages();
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
                     KeyRows& keyRows, WindowSetups& setups, LiveCheck& liveCheck, wxTimer& refreshTimer,
                     Language language)
    : frame(frame), controls(controls), backend(backend), deviceList(deviceList), keyRows(keyRows), setups(setups),
      liveCheck(liveCheck), refreshTimer(refreshTimer), language(language) {}

WindowRun::~WindowRun() {
    finish();
}

void WindowRun::updateProgramButton() {
    if (controls.programButton) {
        bool anyChosen = false;
        for (std::size_t row = 0; row < deviceList.devices().size(); ++row) {
            anyChosen = anyChosen || deviceList.chosen(row);
        }
        controls.programButton->Enable(!inProgress_ && anyChosen && (keyRows.hasAnyKey() || setups.anyKey()));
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
    setups.takeShown();
    if (inProgress_ || !setups.anyKey()) {
        return;
    }
    // Taken now: the fields stay editable during the run, and what the user saw when pressing Program is
    // what every device gets: its own setup or the one for all, and the pedals it did not give a key the keys
    // last verified on the device.
    std::vector<std::size_t> rows;
    std::vector<DeviceSetup> chosenSetups;
    for (std::size_t row = 0; row < deviceList.devices().size(); ++row) {
        if (deviceList.chosen(row)) {
            const ListedDevice& device = deviceList.devices()[row];
            rows.push_back(row);
            chosenSetups.push_back(setups.setupFor(device.info.serialNumber));
        }
    }
    if (rows.empty() || !userAgreesToUnknownPedals(rows, chosenSetups)) {
        return;
    }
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
    display = std::make_unique<Display>(rows, deviceList, controls, language);
    setupsInRun = chosenSetups;
    stopAsked = false;
    worker = std::thread([this, devices = display->devices(), chosenSetups, clock = runClock] {
        Relay relay(*this, *clock);
        ProgrammingRunResult result;
        std::exception_ptr failure;
        try {
            result = runProgramming(backend, devices, chosenSetups, relay);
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
        rememberVerdicts(result);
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

// A pedal of a device known to have it, of which this program does not know the keys, would get none: the user
// says whether that is meant. Pedals the user gave no key keep those last verified on the device.
bool WindowRun::userAgreesToUnknownPedals(const std::vector<std::size_t>& rows, std::vector<DeviceSetup>& chosen) {
    wxString warnings;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RememberedDevice& known = deviceList.remembered(deviceList.devices()[rows[i]]);
        std::vector<int> unknown;
        chosen[i] = completedSetup(chosen[i], known, unknown);
        if (known.pedalCount > 1 && !unknown.empty()) {
            std::string numbers;
            for (const int pedal : unknown) {
                numbers += (numbers.empty() ? "" : ", ") + std::to_string(pedal);
            }
            const std::string pedals = fill(text(Text::PedalCountMany, language), {std::to_string(chosen[i].pedalCount())});
            warnings += wide(fill(text(Text::UnknownPedalsWarning, language),
                                  {std::string(deviceList.rowLabel(rows[i]).utf8_str()), pedals, numbers})) +
                        wxS("\n\n");
        }
    }
    if (warnings.empty()) {
        return true;
    }
    return wxMessageBox(warnings + plain(text(Text::WriteAnyway, language)), wide(text(Text::WindowTitle, language)),
                        wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, &frame) == wxYES;
}

// Only a verified write changes what a device is known to hold; one that may have reached it unconfirmed leaves
// its keys unknown.
void WindowRun::rememberVerdicts(const ProgrammingRunResult& result) {
    if (!verdictsTaken) {
        return;
    }
    const std::vector<HidDeviceInfo>& devices = display->devices();
    const std::string now = utcTimestamp(std::chrono::system_clock::now());
    const bool interrupted = result.end == RunEnd::Interrupted;
    std::vector<std::pair<std::string, std::optional<DeviceSetup>>> verdicts;
    for (std::size_t i = 0; i < devices.size() && i < result.devices.size(); ++i) {
        const DeviceRunState state = result.devices[i].state;
        if (state == DeviceRunState::Verified) {
            verdicts.emplace_back(devices[i].serialNumber, setupsInRun[i]);
        } else if (state == DeviceRunState::NotConfirmed ||
                   (interrupted && (state == DeviceRunState::AwaitingAcknowledgement ||
                                    state == DeviceRunState::ResponseDiffers))) {
            verdicts.emplace_back(devices[i].serialNumber, std::nullopt);
        }
    }
    verdictsTaken([verdicts, now](DeviceMemory& memory) {
        for (const auto& [serial, verified] : verdicts) {
            if (verified) {
                memory.recordVerified(serial, *verified, now);
            } else {
                memory.recordUnconfirmed(serial);
            }
        }
    });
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
