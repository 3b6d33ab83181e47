#pragma once

#include "device_memory.h"
#include "hid_backend.h"
#include "localization.h"
#include "programming_run_rules.h"
#include "run_clock.h"
#include "support_report.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class wxButton;
class wxFrame;
class wxGauge;
class wxTimer;
class wxWindow;

namespace zelvo {

class DeviceList;
class KeyRows;
class LiveCheck;
class WindowSetups;
class WriterLock;

// The Program button and what it starts: a run that writes the rows' assignment into every programmable
// device, with the countdown in the rows, the gauge, and the box that sums it up.
//
// The run itself goes on a thread of its own, so that the window keeps answering (painting, a screen reader's
// questions) however long the lamps take. What it has to show reaches the GUI thread through the frame's event
// queue, in the order it happened; everything of the window is touched there only.
class WindowRun {
public:
    struct Controls {
        wxButton* programButton = nullptr;
        wxGauge* progressGauge = nullptr;
        wxWindow* rootPanel = nullptr;    // laid out again when the gauge comes and goes
        wxWindow* deviceList = nullptr;   // takes the focus during a run
    };
    WindowRun(wxFrame& frame, const Controls& controls, HidBackend& backend, DeviceList& deviceList,
              KeyRows& keyRows, WindowSetups& setups, LiveCheck& liveCheck, wxTimer& refreshTimer,
              Language language);
    ~WindowRun();

    // Starts a run; returns at once. Nothing happens without a key or while a run is on.
    void onProgram();
    // Program is enabled when no run is on, some listed device is programmable and a key is chosen.
    void updateProgramButton();
    // From Program until the run's end has been shown.
    bool inProgress() const { return inProgress_; }
    // Called with true as a run starts and with false once its end has been shown: what the window offers
    // besides Program follows it.
    void onRunningChanged(std::function<void(bool running)> changed) { runningChanged = std::move(changed); }
    // Called once a run has its verdicts, with what they change in what is remembered of the devices.
    void onVerdicts(std::function<void(const std::function<void(DeviceMemory&)>& change)> verdicts) {
        verdictsTaken = std::move(verdicts);
    }
    // The window is asked to close: true when a run is on. The run then stops at its next step (every write in
    // flight still plays to its end) and closes the window once it has ended.
    bool deferClose();
    // For the window's end: stops a run that is on and waits for it (its writes play to their ends). Nothing of
    // that run is shown any more.
    void finish();

    // Where writers of lamp sequences meet (writerLockPlace); empty: the devices are this process's own.
    void setWriterLock(std::string place) { writerLock = std::move(place); }
    void useClock(RunClock& clock) { runClock = &clock; }
    const std::optional<RunRecord>& lastRun() const { return lastRun_; }

private:
    class Display;
    class Relay;

    void prepare();
    // False when the user, told of pedals whose keys are unknown, chose not to write.
    bool userAgreesToUnknownPedals(const std::vector<std::size_t>& rows, std::vector<DeviceSetup>& setups);
    void rememberVerdicts(const ProgrammingRunResult& result);
    void ended(const ProgrammingRunResult& result, const std::exception_ptr& failure);
    void reportUnansweredChannels(const ProgrammingRunResult& result);
    void showSummary(int confirmed, int attempted);
    void restore();
    void setInProgress(bool running);

    wxFrame& frame;
    Controls controls;
    HidBackend& backend;
    DeviceList& deviceList;
    KeyRows& keyRows;
    WindowSetups& setups;
    LiveCheck& liveCheck;
    wxTimer& refreshTimer;
    Language language;
    std::string writerLock;
    RunClock* runClock = &steadyRunClock();
    std::optional<RunRecord> lastRun_;
    std::function<void(bool)> runningChanged;
    std::function<void(const std::function<void(DeviceMemory&)>&)> verdictsTaken;
    std::vector<DeviceSetup> setupsInRun;  // per device of the run, what it writes

    bool inProgress_ = false;
    bool closeRequested = false;
    std::unique_ptr<Display> display;   // the run's rows and gauge, on the GUI thread
    std::unique_ptr<WriterLock> heldLock;  // from the start of a run until its end has been shown
    std::atomic<bool> stopAsked{false};
    std::thread worker;
};

} // namespace zelvo
