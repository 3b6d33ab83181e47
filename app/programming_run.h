#pragma once

#include "hid_backend.h"
#include "localization.h"
#include "programming_run_rules.h"
#include "run_clock.h"
#include "support_report.h"

#include <optional>
#include <string>

class wxButton;
class wxFrame;
class wxGauge;
class wxTimer;
class wxWindow;

namespace zelvo {

class DeviceList;
class KeyRows;
class LiveCheck;

// The Program button and what it starts: a run that writes the rows' assignment into every programmable
// device, with the countdown in the rows, the gauge, and the box that sums it up.
class WindowRun {
public:
    struct Controls {
        wxButton* programButton = nullptr;
        wxGauge* progressGauge = nullptr;
        wxWindow* rootPanel = nullptr;    // laid out again when the gauge comes and goes
        wxWindow* deviceList = nullptr;   // takes the focus during a run
    };
    WindowRun(wxFrame& frame, const Controls& controls, HidBackend& backend, DeviceList& deviceList,
              KeyRows& keyRows, LiveCheck& liveCheck, wxTimer& refreshTimer, Language language);

    void onProgram();
    // Program is enabled when some listed device is programmable and a key is chosen.
    void updateProgramButton();
    bool inProgress() const { return inProgress_; }
    // The window is asked to close: true when a run holds it, which closes it once the run has let go.
    bool deferClose();

    // Where writers of lamp sequences meet (writerLockPlace); empty: the devices are this process's own.
    void setWriterLock(std::string place) { writerLock = std::move(place); }
    void useClock(RunClock& clock) { runClock = &clock; }
    const std::optional<RunRecord>& lastRun() const { return lastRun_; }

private:
    class Display;

    void prepare();
    void reportUnansweredChannels(const Display& display, const ProgrammingRunResult& result);
    void showSummary(int confirmed, int attempted);
    void restore();
    bool yieldToEvents();

    wxFrame& frame;
    Controls controls;
    HidBackend& backend;
    DeviceList& deviceList;
    KeyRows& keyRows;
    LiveCheck& liveCheck;
    wxTimer& refreshTimer;
    Language language;
    std::string writerLock;
    RunClock* runClock = &steadyRunClock();
    std::optional<RunRecord> lastRun_;
    // The run hands control to the event loop between its steps with every control live, so it guards
    // itself: a second Program command is refused, and a close waits until the run has let go of the frame.
    bool inProgress_ = false;
    bool closeRequested = false;
};

} // namespace zelvo
