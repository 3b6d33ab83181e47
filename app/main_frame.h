/*
 * Holds the state of the configurator window: the listed devices, the controls for a press and a
 * release key, the live check and the programming run. The backend hands key reports to
 * onDeviceReport, which updates the live line and highlights the row whose path matches. A timer
 * ticks every kRefreshPeriodMs to retry a refused input access, end old highlights and refresh the
 * list. The control pointers are null until buildLayout has run, so the constructor calls it
 * before fitToContent and refreshDevices.
 */
#pragma once

#include "device_identity.h"
#include "device_report_stamp.h"
#include "hid_backend.h"
#include "key_catalog.h"
#include "localization.h"
#include "run_clock.h"
#include "support_report.h"
#include "zelvo_version.h"

#include <wx/frame.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxButton;
class wxCheckBox;
class wxGauge;
class wxListCtrl;
class wxPanel;
class wxSizer;
class wxStaticText;
class wxKeyEvent;
class wxCloseEvent;
class wxAboutDialogInfo;
class wxUpdateUIEvent;

namespace zelvo {

class KeyField;
class InfoSymbol;
class WindowRun;
struct ProgrammingRunResult;

constexpr const char* kVersion = ZELVO_VERSION;
constexpr int kBuildNumber = ZELVO_BUILD_NUMBER;
constexpr const char* kWebsite = ZELVO_WEBSITE;

// An id ties a control, menu item or the timer to its handler in bindEvents, so the place that
// creates it and the place that binds it must use the same constant.
constexpr int kIdProgram = 6000;
constexpr int kIdTimer = 6001;
constexpr int kIdOpenSettings = 6002;
constexpr int kIdWebsite = 6003;
constexpr int kIdOpenAssignment = 6004;
constexpr int kIdSaveAssignment = 6005;
constexpr int kIdCopyDiagnostics = 6006;

// Highlights end on a tick, not exactly when due: one set 200 ms after a tick is due 700 ms later,
// at 900, and stays until the tick at 1600 unless another device's report clears it first.
constexpr int kRefreshPeriodMs = 800;

// One row of the device list.
struct ListedDevice {
    // The path identifies the device: restartListening refreshes the entry by it, and highlightRow
    // uses the entry's index as the row number in the list control.
    HidDeviceInfo info;
    DeviceCapability capability;
    wxString statusLabel;  // empty for a programmable device
    bool programmable = false;
};

using SteadyTime = std::chrono::steady_clock::time_point;
using ModifierBoxes = std::array<wxCheckBox*, 5>;

class MainFrame : public wxFrame {
public:
    // With the platform's own backend.
    explicit MainFrame(Language language);
    // Takes over the backend and wraps it so that reports are stamped. The first access check is
    // queued with CallAfter and runs from the event loop, after construction.
    MainFrame(Language language, std::unique_ptr<HidBackend> backend);
    // Stops the timer and the listening first, because the report callback captures this frame.
    ~MainFrame() override;
    // Where writers of lamp sequences meet (writerLockPlace); empty: the devices are this process's own.
    void setWriterLock(std::string place) { writerLock = std::move(place); }

private:
    // lifecycle
    void setApplicationIcons();
    void fitToContent();
    void bindEvents();
    void onTimer(wxTimerEvent& event);
    void expireRowHighlights();
    void onClose(wxCommandEvent& event);
    void onCloseWindow(wxCloseEvent& event);

    // layout, menus, About
    void buildMenuBar();
    void buildLayout();
    void onAbout(wxCommandEvent& event);
    wxAboutDialogInfo aboutInfo() const;
    void onOpenSettings(wxCommandEvent& event);
    void onWebsite(wxCommandEvent& event);

    // device list
    void refreshDevices();
    void redrawRows();
    void updateCountText();
    void updateProgramButton();
    bool hasAnyKey() const;
    wxString rowText(const ListedDevice& device) const;
    void setRowText(std::size_t row, const wxString& rowText);
    void setRowTextColour(std::size_t row, const wxColour& colour);

    // programming run
    void onProgram(wxCommandEvent& event);
    void prepareRun();
    void resetRowsForRun();
    void reportUnansweredChannels(const WindowRun& run, const ProgrammingRunResult& result);
    void showRunSummary(int confirmed, int attempted);
    void restoreAfterRun();
    bool yieldToEvents();
    std::uint8_t modifiersFrom(const ModifierBoxes& boxes) const;
    Keycode pressKeycode() const;
    Keycode releaseKeycode() const;

    // live check
    void restartListening();
    // Reads modifiers from byte 0 and the key from byte 2; shorter reports and full releases are
    // ignored. A report with modifiers alone still marks the key fields but leaves the live line
    // as it is.
    void onDeviceReport(const HidDeviceInfo& device, const KeyReport& report);
    void countRepeat(Keycode keycode, const std::string& path, SteadyTime now);
    wxString liveText(Keycode keycode) const;
    void highlightRow(const std::string& path, SteadyTime now);
    void paintRowHighlight(std::size_t row, bool highlighted);
    void checkInputAccess();
    wxString inputAccessDeniedText(const std::string& reason) const;
    void resetLiveCheck();
    void showLiveMessage(const wxString& message, const wxColour& colour);
    void layoutCheckArea();
    void setSettingsButtonVisible(bool visible);

    // key fields
    void onCharHook(wxKeyEvent& event);

    // screen readers
    void nameControlsForScreenReaders();
    void describeKeyGroups();
    void describeCheckArea();
    void describeDeviceRows();

    // saved assignments and the support report
    void bindAssignmentCommands();
    void onOpenAssignment(wxCommandEvent& event);
    void onSaveAssignment(wxCommandEvent& event);
    void onCopyDiagnostics(wxCommandEvent& event);
    bool openAssignment(const wxString& path);
    bool saveAssignment(const wxString& path);
    void showAssignment(const KeyAssignment& assignment);
    KeyAssignment shownAssignment() const;
    SupportReport supportReport();

    Language language;
    Platform platform;
    // Before `backend`, which is built with it.
    std::shared_ptr<DeviceReportStamp> deviceReportStamp = std::make_shared<DeviceReportStamp>();
    std::unique_ptr<HidBackend> backend;
    std::string writerLock;
    std::vector<ListedDevice> devices;
    // Set when listening could not start and cleared by the next successful start;
    // checkInputAccess then asks for a restart instead of showing the hint.
    std::string listenError;
    // While false, each timer tick runs checkInputAccess again, so access granted later is noticed
    // without a restart of the check by hand.
    bool inputAccessOk = true;

    wxPanel* rootPanel = nullptr;
    wxSizer* checkSizer = nullptr;
    wxStaticText* introText = nullptr;
    wxStaticText* countText = nullptr;
    InfoSymbol* infoIcon = nullptr;
    wxListCtrl* deviceList = nullptr;
    // Entry i is the box for kModifierOrder[i]; the pointers are null until buildLayout fills
    // them.
    ModifierBoxes pressModifiers{};
    ModifierBoxes releaseModifiers{};
    KeyField* pressField = nullptr;
    KeyField* releaseField = nullptr;
    wxCheckBox* repeatBox = nullptr;
    wxButton* programButton = nullptr;
    wxGauge* progressGauge = nullptr;
    wxStaticText* liveLabel = nullptr;
    wxButton* settingsButton = nullptr;

    wxTimer timer;
    // One entry per row, grown on demand; a default SteadyTime means the row is not highlighted.
    std::vector<SteadyTime> rowHighlightUntil;
    std::vector<wxColour> rowTextBeforeHighlight;  // dark appearance: a highlighted row's own text colour

    Keycode lastLiveKeycode = 0;
    std::string lastLivePath;
    // 0 after a reset, otherwise 1 to 10: the eleventh quick repeat gives 10 % 10 + 1 = 1.
    int liveRepeatCount = 0;
    SteadyTime lastLiveTime{};

    // The run hands control to the event loop between its steps with every control live, so it guards
    // itself: a second Program command is refused, and a close waits until the run has let go of the frame.
    bool runInProgress = false;
    // Set by onCloseWindow during a run, which hides the frame instead of destroying it.
    bool closeRequested = false;
    RunClock* runClock = &steadyRunClock();
    std::optional<RunRecord> lastRun;

    friend class WindowRun;

    friend class MainFrameTestAccess;
};

} // namespace zelvo
