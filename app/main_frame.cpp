#include "main_frame.h"

#include "app_icons.h"
#include "gui_thread_backend.h"
#include "text_conversion.h"

#include <wx/listctrl.h>
#include <wx/panel.h>

#include <algorithm>

namespace zelvo {

namespace {

wxString windowTitle(Language language) {
    return wide(text(Text::WindowTitle, language)) + wxS(" ") + wide(kVersion);
}

} // namespace

// The window's sizes are device-independent pixels: the executable declares itself DPI-aware, so Windows no
// longer scales it, and FromDIP turns them into the monitor's pixels (unchanged at 96 DPI and on GTK).
MainFrame::MainFrame(Language language, std::unique_ptr<HidBackend> backend)
    : wxFrame(nullptr, wxID_ANY, windowTitle(language), wxDefaultPosition, FromDIP(wxSize(780, 640), nullptr)),
      language(language), platform(currentPlatform()),
      backend(std::make_unique<GuiThreadBackend>(std::move(backend), deviceReportStamp)) {
    timer.SetOwner(this, kIdTimer);
    setApplicationIcons();
    buildMenuBar();
    Bind(wxEVT_CHAR_HOOK, &MainFrame::onCharHook, this);
    buildLayout();
    fitToContent();
    refreshDevices();
    CallAfter([this] { checkInputAccess(); });
    timer.Start(kRefreshPeriodMs);
    bindEvents();
}

MainFrame::~MainFrame() {
    timer.Stop();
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
    const wxSize best = rootPanel->GetBestSize();
    SetSize(std::max(best.x + outer.x - client.x, outer.x), best.y + outer.y - client.y);
    SetMinSize(GetSize());
}

void MainFrame::bindEvents() {
    Bind(wxEVT_TIMER, &MainFrame::onTimer, this, kIdTimer);
    Bind(wxEVT_BUTTON, &MainFrame::onProgram, this, kIdProgram);
    Bind(wxEVT_BUTTON, &MainFrame::onClose, this, wxID_CLOSE);
    Bind(wxEVT_BUTTON, &MainFrame::onOpenSettings, this, kIdOpenSettings);
    Bind(wxEVT_MENU, &MainFrame::onClose, this, wxID_EXIT);
    Bind(wxEVT_MENU, &MainFrame::onAbout, this, wxID_ABOUT);
    Bind(wxEVT_MENU, &MainFrame::onWebsite, this, kIdWebsite);
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::onCloseWindow, this);
    bindAssignmentCommands();
}

void MainFrame::onTimer(wxTimerEvent&) {
    if (!inputAccessOk) {
        checkInputAccess();
    }
    expireRowHighlights();
    refreshDevices();
}

void MainFrame::expireRowHighlights() {
    const SteadyTime now = std::chrono::steady_clock::now();
    for (std::size_t row = 0; row < rowHighlightUntil.size(); ++row) {
        SteadyTime& until = rowHighlightUntil[row];
        if (until == SteadyTime{} || !(until < now)) {
            continue;
        }
        paintRowHighlight(row, false);
        until = SteadyTime{};
    }
}

void MainFrame::onClose(wxCommandEvent&) {
    Close(true);
}

// A run in progress still holds the frame on its call stack; it notices the request at its next yield,
// stops writing and destroys the frame itself.
void MainFrame::onCloseWindow(wxCloseEvent& event) {
    if (!runInProgress) {
        event.Skip();
        return;
    }
    closeRequested = true;
    if (event.CanVeto()) {
        event.Veto();
    }
    Hide();
}

} // namespace zelvo
