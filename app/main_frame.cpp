#include "main_frame.h"

#include "app_icons.h"
#include "gui_thread_backend.h"
#include "info_symbol.h"
#include "text_conversion.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>

#include <algorithm>
#include <initializer_list>

namespace zelvo {

namespace {

wxString windowTitle(Language language) {
    return wide(text(Text::WindowTitle, language)) + wxS(" ") + wide(kVersion);
}

} // namespace

// The window's sizes are device-independent pixels: the executable declares itself DPI-aware, so Windows no
// longer scales it, and FromDIP turns them into the monitor's pixels (unchanged at 96 DPI and on GTK).
MainFrame::MainFrame(Language language, std::unique_ptr<HidBackend> backend, Build build)
    : wxFrame(nullptr, wxID_ANY, windowTitle(language), wxDefaultPosition, FromDIP(wxSize(780, 640), nullptr)),
      language(language), platform(currentPlatform()),
      backend(std::make_unique<GuiThreadBackend>(std::move(backend), deviceReportStamp)) {
    timer.SetOwner(this, kIdTimer);
    Bind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
    if (build == Build::Whole) {
        buildControls();
    } else {
        // The icons, the menu bar and the controls take longer to make than the frame itself; the window
        // manager gets the frame first.
        CallAfter([this] { buildControls(); });
    }
}

void MainFrame::rememberDevicesIn(std::string path) {
    memoryPath = std::move(path);
    if (deviceList) {
        takeRememberedDevices();
    }
}

void MainFrame::takeRememberedDevices() {
    const DeviceMemoryRead read = loadDeviceMemory(memoryPath);
    deviceList->setMemory(read.memory);
    setups->devicesChanged();
    CallAfter([this, read] { reportMemoryProblem(read); });
}

void MainFrame::remember(const std::function<void(DeviceMemory&)>& change) {
    DeviceMemory memory = deviceList->memory();
    change(memory);
    if (!memoryPath.empty()) {
        DeviceMemoryRead read;
        std::string error;
        if (updateDeviceMemory(memoryPath, change, read, error)) {
            memory = loadDeviceMemory(memoryPath).memory;
        } else {
            wxMessageBox(plain(fill(text(Text::DeviceMemoryNotWritten, language), {memoryPath}) + "\n(" + error + ")"),
                         wide(text(Text::WindowTitle, language)), wxOK | wxICON_WARNING, this);
        }
        reportMemoryProblem(read);
    }
    deviceList->setMemory(memory);
}

// A damaged file was kept aside, one that cannot be read is left alone: either way the user hears of it.
void MainFrame::reportMemoryProblem(const DeviceMemoryRead& read) {
    if (read.problem != DeviceMemoryProblem::None) {
        wxMessageBox(plain(deviceMemoryProblemMessage(read, memoryPath, language)),
                     wide(text(Text::WindowTitle, language)), wxOK | wxICON_WARNING, this);
    }
}

void MainFrame::setWriterLock(std::string place) {
    writerLock = std::move(place);
    if (run) {
        run->setWriterLock(writerLock);
    }
}

void MainFrame::buildControls() {
    setApplicationIcons();
    installMenuBar(*this, language);
    buildLayout();
    keyRows = std::make_unique<KeyRows>(controls.keyRows, language);
    deviceList = std::make_unique<DeviceList>(controls.deviceList, controls.countText, language);
    setups = std::make_unique<WindowSetups>(controls.setups, *keyRows, *deviceList, language);
    setups->onPedalCountChosen([this](const std::string& serial, int count) {
        remember([&](DeviceMemory& memory) { memory.at(serial).pedalCount = count; });
    });
    liveCheck = std::make_unique<LiveCheck>(controls.liveCheck, *this->backend, *deviceList, *keyRows, language,
                                            platform);
    run = std::make_unique<WindowRun>(
        *this, WindowRun::Controls{controls.programButton, controls.progressGauge, controls.rootPanel, controls.deviceList},
        *this->backend, *deviceList, *keyRows, *setups, *liveCheck, timer, language);
    run->onVerdicts([this](const std::function<void(DeviceMemory&)>& change) { remember(change); });
    run->setWriterLock(writerLock);
    keyRows->onKeyChange([this] { run->updateProgramButton(); });
    run->onRunningChanged([this](bool running) { offerCommandsBesidesTheRun(!running); });
    keyRows->nameForScreenReaders();
    nameButtonsForScreenReaders();
    liveCheck->describeForScreenReaders();
    deviceList->describeRows();
    // GTK would give the first focus to the first widget of its chain, the info symbol beside the heading; the
    // job starts with the first modifier box.
    if (wxCheckBox* first = controls.keyRows.pressModifiers[0]) {
        first->SetFocus();
    }
    fitToContent();
    Layout();
    if (!memoryPath.empty()) {
        takeRememberedDevices();
    }
    refreshDevices();
    CallAfter([this] { liveCheck->checkInputAccess(); });
    timer.Start(kRefreshPeriodMs);
    bindEvents();
}

MainFrame::~MainFrame() {
    timer.Stop();
    if (run) {
        run->finish();
    }
    backend->stopListening();
}

void MainFrame::setApplicationIcons() {
    const wxIconBundle icons = applicationIcons();
    if (!icons.IsEmpty()) {
        SetIcons(icons);
    }
}

// The height follows the content exactly; the width never drops below the size the frame was created with.
void MainFrame::fitToContent() {
    const wxSize outer = GetSize();
    const wxSize client = GetClientSize();
    const wxSize best = controls.rootPanel->GetBestSize();
    SetSize(std::max(best.x + outer.x - client.x, outer.x), best.y + outer.y - client.y);
    SetMinSize(GetSize());
}

void MainFrame::bindEvents() {
    Bind(wxEVT_TIMER, &MainFrame::onTimer, this, kIdTimer);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { run->onProgram(); }, kIdProgram);
    Bind(wxEVT_BUTTON, &MainFrame::onClose, this, wxID_CLOSE);
    Bind(wxEVT_MENU, &MainFrame::onClose, this, wxID_EXIT);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onCloseWindow, this);
    if (controls.deviceList) {
        controls.deviceList->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& event) {
            deviceList->onRowChecked(static_cast<std::size_t>(event.GetIndex()), true);
            run->updateProgramButton();
        });
        controls.deviceList->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent& event) {
            deviceList->onRowChecked(static_cast<std::size_t>(event.GetIndex()), false);
            run->updateProgramButton();
        });
    }
    menus = std::make_unique<WindowMenus>(*this, *backend, *keyRows, *liveCheck, *run, language);
    menus->useSetups(*setups);
}

void MainFrame::onTimer(wxTimerEvent&) {
    if (!liveCheck->inputAccessOk()) {
        liveCheck->checkInputAccess();
    }
    deviceList->expireHighlights(std::chrono::steady_clock::now());
    refreshDevices();
}

void MainFrame::refreshDevices() {
    const bool changed = deviceList->refresh(backend->listDevices());
    run->updateProgramButton();
    if (changed) {
        setups->devicesChanged();
        // A device that appears may be one the user has no access to (yet): ask again, as at start.
        std::string message;
        if (liveCheck->inputAccessOk() && !backend->ensureInputAccess(message)) {
            liveCheck->checkInputAccess();
        } else {
            liveCheck->restartListening();
        }
    }
}

void MainFrame::showInfo(Text message, Text caption) {
    wxMessageBox(plain(text(message, language)), wide(text(caption, language)), wxOK | wxICON_INFORMATION, this);
}

// What opens a box or a dialog of its own rests during a run, so that the run's closing box never comes up
// over another one (or under it); a second Program waits as well.
void MainFrame::offerCommandsBesidesTheRun(bool offer) {
    const std::initializer_list<wxWindow*> commands{controls.modifierInfo, controls.infoIcon,
                                                   controls.liveCheck.settingsButton};
    for (wxWindow* control : commands) {
        if (control) {
            control->Enable(offer);
        }
    }
    if (wxMenuBar* menuBar = GetMenuBar()) {
        for (const int id : {kIdOpenAssignment, kIdSaveAssignment, kIdCopyDiagnostics, kIdWebsite, int(wxID_ABOUT)}) {
            menuBar->Enable(id, offer);
        }
    }
}

// The frame sees every key before the focused control does.
void MainFrame::onCharHook(wxKeyEvent& event) {
    if (!keyRows || !keyRows->takeKeyIntoFocusedField(event)) {
        event.Skip();
    }
}

void MainFrame::onClose(wxCommandEvent&) {
    Close(true);
}

// A run that is on stops at its next step: the writes in flight play to their ends, and the run closes the
// window once it has ended. Until then the window is only hidden.
void MainFrame::onCloseWindow(wxCloseEvent& event) {
    if (!run || !run->deferClose()) {
        event.Skip();
        return;
    }
    if (event.CanVeto()) {
        event.Veto();
    }
    Hide();
}

} // namespace zelvo
