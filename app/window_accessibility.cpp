#include "main_frame.h"

#include "accessibility.h"
#include "key_field.h"
#include "text_conversion.h"

#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <vector>

namespace zelvo {

// Both rows of modifier boxes read "Win, Ctrl, Alt, AltGr, Shift": the row's title tells them apart. The key
// fields and the device list draw their content themselves, so they are named here and again on every change.
void MainFrame::nameControlsForScreenReaders() {
    const wxString onPress = wide(text(Text::OnPress, language));
    const wxString onRelease = wide(text(Text::OnRelease, language));
    for (const auto& [boxes, title] : {std::pair<const ModifierBoxes*, wxString>{&pressModifiers, onPress},
                                       std::pair<const ModifierBoxes*, wxString>{&releaseModifiers, onRelease}}) {
        for (wxCheckBox* box : *boxes) {
            if (box) {
                setAccessibleName(*box, box->GetLabelText() + wxS(" (") + title + wxS(")"), AccessibleRole::CheckBox);
            }
        }
    }
    for (const auto& [field, title] : {std::pair<KeyField*, wxString>{pressField, onPress},
                                       std::pair<KeyField*, wxString>{releaseField, onRelease}}) {
        if (field) {
            field->accessibleTitle = title;
            field->nameForScreenReaders();
        }
    }
    if (liveLabel) {
        if (wxWindow* checkArea = liveLabel->GetParent()) {
            setAccessibleName(*checkArea, wide(text(Text::Check, language)), AccessibleRole::Panel);
        }
    }
    describeDeviceRows();
    // GTK would give the first focus to the first widget of its chain, the info symbol beside the heading; the
    // job starts with the first modifier box.
    if (pressModifiers[0]) {
        pressModifiers[0]->SetFocus();
    }
}

// The list's rows are drawn by the toolkit's generic list on GTK, which has no accessible rows: the name says
// what the list is, the description reads every row with its state.
void MainFrame::describeDeviceRows() {
    if (!deviceList) {
        return;
    }
    wxString rows;
    for (long row = 0; row < deviceList->GetItemCount(); ++row) {
        rows += (row > 0 ? wxS("\n") : wxString()) + deviceList->GetItemText(row, 0) + wxS(" ") +
                deviceList->GetItemText(row, 1);
    }
    std::vector<wxWindow*> parts{deviceList};
    // The generic list takes the focus in an inner window; a screen reader announces that one.
    for (wxWindow* child : deviceList->GetChildren()) {
        if (child->AcceptsFocus()) {
            parts.push_back(child);
        }
    }
    for (wxWindow* part : parts) {
        setAccessibleName(*part, wide(text(Text::DeviceColumn, language)), AccessibleRole::Table);
        setAccessibleDescription(*part, rows);
    }
}

} // namespace zelvo
