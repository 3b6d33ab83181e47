#pragma once

#include "hid_backend.h"
#include "localization.h"
#include "support_report.h"

#include <wx/string.h>

class wxAboutDialogInfo;
class wxCommandEvent;
class wxFrame;

namespace zelvo {

class KeyRows;
class WindowSetups;
class LiveCheck;
class WindowRun;

// Builds the File and Help menus and installs them on `frame`.
void installMenuBar(wxFrame& frame, Language language);

// What the menus and the settings button do: the saved assignments, the support report, the web site, the
// About box and the way to input access.
class WindowMenus {
public:
    // File → Open and Save then read and write every setup: the one for all and the devices' own (version 2).
    void useSetups(WindowSetups& chosen) { setups = &chosen; }
    WindowMenus(wxFrame& frame, HidBackend& backend, KeyRows& keyRows, const LiveCheck& liveCheck,
                const WindowRun& run, Language language);

    // What the file dialogs hand on once a file is picked; false when it was not taken.
    bool openAssignment(const wxString& path);
    bool saveAssignment(const wxString& path);
    SupportReport supportReport();
    wxAboutDialogInfo aboutInfo() const;

private:
    void bindCommands();
    void onAbout(wxCommandEvent& event);
    void onWebsite(wxCommandEvent& event);
    void onOpenSettings(wxCommandEvent& event);
    void onOpenAssignment(wxCommandEvent& event);
    void onSaveAssignment(wxCommandEvent& event);
    void onCopyDiagnostics(wxCommandEvent& event);

    wxFrame& frame;
    HidBackend& backend;
    KeyRows& keyRows;
    WindowSetups* setups = nullptr;
    const LiveCheck& liveCheck;
    const WindowRun& run;
    Language language;
};

} // namespace zelvo
