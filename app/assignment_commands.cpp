/*
 * Carries out the menu commands for opening and saving an assignment file and for copying a
 * diagnostics report. bindCommands() ties the frame's events to the handlers. The open and save
 * handlers only ask for a path and pass it to openAssignment() or saveAssignment(), which do the
 * work, show a warning box on failure and return whether it succeeded. Both take one of two
 * routes: with setups present they exchange a whole document with it, otherwise a single
 * assignment with the key rows.
 */
#include "window_menus.h"

#include "assignment_file.h"
#include "key_rows.h"
#include "live_check.h"
#include "localization.h"
#include "programming_run.h"
#include "text_conversion.h"
#include "window_ids.h"
#include "window_setups.h"

#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include <map>

namespace zelvo {
namespace {

// The menu label without its ellipsis and accelerator, as a dialog's caption.
wxString captionOf(Text menuEntry, Language language) {
    // BeforeFirst() returns the whole label when it has no tab, so an entry without an accelerator
    // works too: "Open…\tCtrl+O" and "Open…" both become "Open".
    wxString caption = wide(text(menuEntry, language)).BeforeFirst('\t');
    caption.Replace(wxString::FromUTF8("\xE2\x80\xA6"), wxString());
    return caption;
}

// The file dialog shows the part before the bar and filters by the part after it.
wxString fileTypes(Language language) {
    return wide(text(Text::AssignmentFileType, language)) + wxS(" (*.json)|*.json");
}

} // namespace

// The handlers run on this object, so it has to exist for as long as the frame can still send
// these events.
void WindowMenus::bindCommands() {
    frame.Bind(wxEVT_MENU, &WindowMenus::onOpenAssignment, this, kIdOpenAssignment);
    frame.Bind(wxEVT_MENU, &WindowMenus::onSaveAssignment, this, kIdSaveAssignment);
    frame.Bind(wxEVT_MENU, &WindowMenus::onCopyDiagnostics, this, kIdCopyDiagnostics);
    frame.Bind(wxEVT_MENU, &WindowMenus::onAbout, this, wxID_ABOUT);
    frame.Bind(wxEVT_MENU, &WindowMenus::onWebsite, this, kIdWebsite);
    frame.Bind(wxEVT_BUTTON, &WindowMenus::onOpenSettings, this, kIdOpenSettings);
    // A file without a key could not be opened again; during a run the menus rest (MainFrame).
    frame.Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(!run.inProgress() && (keyRows.hasAnyKey() || (setups && setups->anyKey()))); },
               kIdSaveAssignment);
}

void WindowMenus::onOpenAssignment(wxCommandEvent&) {
    wxFileDialog dialog(&frame, captionOf(Text::MenuOpenAssignment, language), wxString(), wxString(),
                        fileTypes(language), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) {
        openAssignment(dialog.GetPath());
    }
}

void WindowMenus::onSaveAssignment(wxCommandEvent&) {
    // The same key test as in the update handler of bindCommands(), repeated because a menu
    // entry's enabled state is only refreshed from time to time.
    if (!keyRows.hasAnyKey() && !(setups && setups->anyKey())) {
        return;
    }
    wxFileDialog dialog(&frame, captionOf(Text::MenuSaveAssignment, language), wxString(),
                        wxS("zelvo-assignment.json"), fileTypes(language), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK) {
        saveAssignment(dialog.GetPath());
    }
}

// A file that is not taken changes nothing in the window.
bool WindowMenus::openAssignment(const wxString& path) {
    const AssignmentFileRead read = readAssignmentFile(std::string(path.utf8_str()));
    if (read.problem != AssignmentFileProblem::None) {
        // The message names the file alone, without its folders.
        const std::string name = std::string(wxFileName(path).GetFullName().utf8_str());
        wxMessageBox(plain(assignmentProblemMessage(read, name, language)),
                     captionOf(Text::MenuOpenAssignment, language), wxOK | wxICON_WARNING, &frame);
        return false;
    }
    if (setups) {
        // Keyed by serial number: if the file lists a serial twice, the later setup replaces the
        // earlier one.
        std::map<std::string, DeviceSetup> own;
        for (const SerialSetup& device : read.document.perDevice) {
            own[device.serial] = device.setup;
        }
        setups->replace(read.document.forAll, own);
    } else {
        keyRows.show(read.assignment);
    }
    return true;
}

bool WindowMenus::saveAssignment(const wxString& path) {
    std::string error;
    AssignmentDocument document;
    if (setups) {
        // Comes before forAll() and own() are read, so the document is built from what setups
        // holds after this call.
        setups->takeShown();
        // Setups without a key are left out, here and in the loop below: three own setups of which
        // one is empty give two perDevice entries.
        if (setups->forAll().hasAnyKey()) {
            document.forAll = setups->forAll();
        }
        for (const auto& [serial, setup] : setups->own()) {
            if (setup.hasAnyKey()) {
                document.perDevice.push_back(SerialSetup{serial, {}, setup});
            }
        }
    } else {
        document.forAll = DeviceSetup(keyRows.assignment());
    }
    if (writeAssignmentFile(std::string(path.utf8_str()), document, error)) {
        return true;
    }
    const std::string name = std::string(wxFileName(path).GetFullName().utf8_str());
    wxMessageBox(plain(assignmentNotWrittenMessage(name, error, language)), captionOf(Text::MenuSaveAssignment, language),
                 wxOK | wxICON_WARNING, &frame);
    return false;
}

// The title is taken in English whatever the window's language.
SupportReport WindowMenus::supportReport() {
    return gatherSupportReport(backend, text(Text::WindowTitle, Language::English), run.lastRun(),
                               liveCheck.listenError());
}

void WindowMenus::onCopyDiagnostics(wxCommandEvent&) {
    // The text is gathered before the clipboard is opened; if opening fails, the command ends
    // without a message.
    const wxString report = wide(supportReportText(supportReport()));
    wxClipboardLocker clipboard;
    if (!clipboard) {
        return;
    }
    // The clipboard takes ownership of the data object, so it is not deleted here. Flush() asks
    // for the text to stay available after the program ends.
    wxTheClipboard->SetData(new wxTextDataObject(report));
    wxTheClipboard->Flush();
    wxMessageBox(plain(text(Text::DiagnosticsCopied, language)), wide(text(Text::WindowTitle, language)),
                 wxOK | wxICON_INFORMATION, &frame);
}

} // namespace zelvo
