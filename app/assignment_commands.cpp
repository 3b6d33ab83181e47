/*
 * Carries out the menu commands that open and save a key assignment as a JSON file and copy a
 * diagnostics report to the clipboard. Each handler does nothing while a run is in progress. The
 * file handlers ask for a path and pass it to openAssignment() or saveAssignment(), which tell of
 * a failure in a message box and by returning false. The window's controls are the source and
 * target of the data: showAssignment() fills them and shownAssignment() reads them back.
 */
#include "main_frame.h"

#include "assignment_file.h"
#include "feature_texts.h"
#include "key_field.h"
#include "text_conversion.h"

#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

namespace zelvo {
namespace {

// The menu label without its ellipsis and accelerator, as a dialog's caption.
wxString captionOf(FeatureText menuEntry, Language language) {
    // BeforeFirst() returns the whole label when it has no tab, so an entry without an accelerator
    // works too.
    wxString caption = wide(featureText(menuEntry, language)).BeforeFirst('\t');
    caption.Replace(wxString::FromUTF8("\xE2\x80\xA6"), wxString());
    return caption;
}

wxString fileTypes(Language language) {
    return wide(featureText(FeatureText::AssignmentFileType, language)) + wxS(" (*.json)|*.json");
}

// Box i stands for the bit kModifierOrder[i], so both must keep the same order. Each existing box
// is set, to off as well, so no tick of the former assignment stays behind; a null box is passed
// over.
void setModifierBoxes(const ModifierBoxes& boxes, std::uint8_t modifiers) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i]) {
            boxes[i]->SetValue((modifiers & kModifierOrder[i]) != 0);
        }
    }
}

} // namespace

void MainFrame::bindAssignmentCommands() {
    Bind(wxEVT_MENU, &MainFrame::onOpenAssignment, this, kIdOpenAssignment);
    Bind(wxEVT_MENU, &MainFrame::onSaveAssignment, this, kIdSaveAssignment);
    Bind(wxEVT_MENU, &MainFrame::onCopyDiagnostics, this, kIdCopyDiagnostics);
    // A file without a key could not be opened again.
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(hasAnyKey()); }, kIdSaveAssignment);
}

// Like the other boxes, the file dialogs would hold a run's lamp sequence still, so they wait for its end.
void MainFrame::onOpenAssignment(wxCommandEvent&) {
    if (runInProgress) {
        return;
    }
    wxFileDialog dialog(this, captionOf(FeatureText::MenuOpenAssignment, language), wxString(), wxString(),
                        fileTypes(language), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) {
        openAssignment(dialog.GetPath());
    }
}

void MainFrame::onSaveAssignment(wxCommandEvent&) {
    // The update event above only greys the menu entry, so the handler tests for a key itself
    // before it asks for a path.
    if (runInProgress || !hasAnyKey()) {
        return;
    }
    wxFileDialog dialog(this, captionOf(FeatureText::MenuSaveAssignment, language), wxString(),
                        wxS("zelvo-assignment.json"), fileTypes(language), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK) {
        saveAssignment(dialog.GetPath());
    }
}

// A file that is not taken changes nothing in the window.
bool MainFrame::openAssignment(const wxString& path) {
    const AssignmentFileRead read = readAssignmentFile(std::string(path.utf8_str()));
    if (read.problem != AssignmentFileProblem::None) {
        // The message names the file without its folders.
        const std::string name = std::string(wxFileName(path).GetFullName().utf8_str());
        wxMessageBox(plain(assignmentProblemMessage(read, name, language)),
                     captionOf(FeatureText::MenuOpenAssignment, language), wxOK | wxICON_WARNING, this);
        return false;
    }
    showAssignment(read.assignment);
    return true;
}

bool MainFrame::saveAssignment(const wxString& path) {
    std::string error;
    if (writeAssignmentFile(std::string(path.utf8_str()), shownAssignment(), error)) {
        return true;
    }
    const std::string name = std::string(wxFileName(path).GetFullName().utf8_str());
    wxMessageBox(plain(assignmentNotWrittenMessage(name, error, language)), captionOf(FeatureText::MenuSaveAssignment, language),
                 wxOK | wxICON_WARNING, this);
    return false;
}

void MainFrame::showAssignment(const KeyAssignment& assignment) {
    setModifierBoxes(pressModifiers, modifiersOf(assignment.press));
    setModifierBoxes(releaseModifiers, modifiersOf(assignment.release));
    if (repeatBox) {
        repeatBox->SetValue(assignment.repeat);
    }
    if (pressField) {
        // The low byte of the keycode is the key itself: for 0x0204 the field gets 0x04. The
        // modifiers have gone into the boxes above.
        pressField->setUsage(static_cast<std::uint8_t>(assignment.press & 0xFF));
    }
    if (releaseField) {
        releaseField->setUsage(static_cast<std::uint8_t>(assignment.release & 0xFF));
    }
}

KeyAssignment MainFrame::shownAssignment() const {
    // Without a repeat box the assignment says no repeat.
    return KeyAssignment{pressKeycode(), releaseKeycode(), repeatBox && repeatBox->GetValue()};
}

SupportReport MainFrame::supportReport() {
    // The title is taken in English whatever language the window shows, unlike the texts of the
    // message boxes.
    return gatherSupportReport(*backend, text(Text::WindowTitle, Language::English), lastRun, listenError);
}

void MainFrame::onCopyDiagnostics(wxCommandEvent&) {
    if (runInProgress) {
        return;
    }
    const wxString report = wide(supportReportText(supportReport()));
    wxClipboardLocker clipboard;
    // The locker tests false when the clipboard could not be opened; returning here keeps the box
    // below from announcing a copy that was not made.
    if (!clipboard) {
        return;
    }
    // The clipboard takes over the data object, so it must not be deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(report));
    // Lets the report stay on the clipboard after the program has ended.
    wxTheClipboard->Flush();
    wxMessageBox(plain(featureText(FeatureText::DiagnosticsCopied, language)), wide(text(Text::WindowTitle, language)),
                 wxOK | wxICON_INFORMATION, this);
}

} // namespace zelvo
