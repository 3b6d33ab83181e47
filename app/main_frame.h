#pragma once

#include "device_list.h"
#include "device_report_stamp.h"
#include "hid_backend.h"
#include "key_catalog.h"
#include "key_rows.h"
#include "live_check.h"
#include "localization.h"
#include "programming_run.h"
#include "window_ids.h"
#include "window_menus.h"
#include "window_setups.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>
#include <string>

class wxButton;
class wxCheckBox;
class wxCloseEvent;
class wxGauge;
class wxKeyEvent;
class wxListCtrl;
class wxPanel;
class wxSizer;
class wxStaticText;

namespace zelvo {

class InfoSymbol;
class KeyField;

// The main window: builds the controls, hands each concern its own (the key rows, the device list, the live
// check, the run, the menus), keeps the refresh timer and ties the concerns together where one's change
// concerns another.
class MainFrame : public wxFrame {
public:
    // What the constructor builds: the whole window, or the bare frame, its icons, menus and controls following
    // as soon as the event loop runs (the program's start: the frame reaches the screen without waiting for
    // them; a test that looks at the controls right away builds the whole window).
    enum class Build { Whole, ControlsOnceRunning };
    // With the platform's own backend.
    MainFrame(Language language, Build build);
    MainFrame(Language language, std::unique_ptr<HidBackend> backend, Build build = Build::Whole);
    ~MainFrame() override;
    // Where writers of lamp sequences meet (writerLockPlace); empty: the devices are this process's own.
    void setWriterLock(std::string place);
    // Where what each device holds is remembered from one start to the next (deviceMemoryPath); empty, as
    // before this is called: only for as long as the window is open.
    void rememberDevicesIn(std::string path);

private:
    // Every control of the window, as the layout made them; each concern gets the ones it works on.
    struct Controls {
        wxPanel* rootPanel = nullptr;
        KeyRows::Controls keyRows;
        WindowSetups::Controls setups;
        wxStaticText* introText = nullptr;
        wxStaticText* countText = nullptr;
        InfoSymbol* modifierInfo = nullptr;
        InfoSymbol* infoIcon = nullptr;
        wxListCtrl* deviceList = nullptr;
        LiveCheck::Controls liveCheck;
        wxGauge* progressGauge = nullptr;
        wxButton* programButton = nullptr;
        wxButton* closeButton = nullptr;
    };

    void setApplicationIcons();
    void buildControls();
    void buildLayout();
    void nameButtonsForScreenReaders();
    void fitToContent();
    void bindEvents();
    void onTimer(wxTimerEvent& event);
    void refreshDevices();
    void takeRememberedDevices();
    // Changes what is remembered of the devices, in the window and, when there is one, in the file.
    void remember(const std::function<void(DeviceMemory&)>& change);
    void reportMemoryProblem(const DeviceMemoryRead& read);
    void showInfo(Text message, Text caption);
    void offerCommandsBesidesTheRun(bool offer);
    void onCharHook(wxKeyEvent& event);
    void onClose(wxCommandEvent& event);
    void onCloseWindow(wxCloseEvent& event);

    Language language;
    Platform platform;
    // Before `backend`, which is built with it.
    std::shared_ptr<DeviceReportStamp> deviceReportStamp = std::make_shared<DeviceReportStamp>();
    std::unique_ptr<HidBackend> backend;
    Controls controls;
    wxTimer timer;
    std::unique_ptr<KeyRows> keyRows;
    std::unique_ptr<DeviceList> deviceList;
    std::unique_ptr<WindowSetups> setups;
    std::string memoryPath;
    std::unique_ptr<LiveCheck> liveCheck;
    std::unique_ptr<WindowRun> run;
    std::unique_ptr<WindowMenus> menus;
    std::string writerLock;

    friend class MainFrameTestAccess;
};

} // namespace zelvo
