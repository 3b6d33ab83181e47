#include "main_frame.h"

#include "accessibility.h"
#include "device_list.h"
#include "key_field.h"
#include "key_rows.h"
#include "live_check.h"
#include "text_conversion.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <vector>

namespace zelvo {

// Both rows of modifier boxes read "Win, Ctrl, Alt, AltGr, Shift": the row's title tells them apart. The key
// fields, the device list and the Check area show what changes, so they are described when built and again on
// every change; the info symbols describe themselves.
void KeyRows::nameForScreenReaders() {
    const wxString onPress = wide(text(Text::OnPress, language));
    const wxString onRelease = wide(text(Text::OnRelease, language));
    for (const auto& [boxes, title] : {std::pair<const ModifierBoxes*, wxString>{&controls.pressModifiers, onPress},
                                       std::pair<const ModifierBoxes*, wxString>{&controls.releaseModifiers, onRelease}}) {
        for (wxCheckBox* box : *boxes) {
            if (box) {
                describeForScreenReaders(
                    *box, {box->GetLabelText() + wxS(" (") + title + wxS(")"), AccessibleRole::CheckBox, {}, {}});
            }
        }
    }
    for (const auto& [field, title] : {std::pair<KeyField*, wxString>{controls.pressField, onPress},
                                       std::pair<KeyField*, wxString>{controls.releaseField, onRelease}}) {
        if (field) {
            field->accessibleTitle = title;
            field->nameForScreenReaders();
        }
    }
    if (controls.repeatBox) {
        describeForScreenReaders(*controls.repeatBox,
                                 {controls.repeatBox->GetLabelText(), AccessibleRole::CheckBox, {}, {}});
    }
    describeKeyGroups();
}

void MainFrame::nameButtonsForScreenReaders() {
    // The panel that holds every control is what a screen reader names first as it enters the window: by the
    // window's title, in the window's language, not by the toolkit's "panel".
    if (controls.rootPanel) {
        describeForScreenReaders(*controls.rootPanel,
                                 {wide(text(Text::WindowTitle, language)), AccessibleRole::Panel, {}, {}});
    }
    for (wxButton* button : {controls.programButton, controls.liveCheck.settingsButton, controls.closeButton}) {
        if (button) {
            describeForScreenReaders(*button, {button->GetLabelText(), AccessibleRole::Button, {}, {}});
        }
    }
}

// The frame around a row's boxes and key field is its group, named by the row's heading, which a screen reader
// says when the focus enters it.
void KeyRows::describeKeyGroups() {
    const wxString pressHeading = wide(text(Text::OnPress, language));
    const wxString releaseHeading =
        wide(text(Text::OnRelease, language)) + wxS(" ") + wide(text(Text::Optional, language));
    for (const auto& [field, heading] : {std::pair<KeyField*, wxString>{controls.pressField, pressHeading},
                                         std::pair<KeyField*, wxString>{controls.releaseField, releaseHeading}}) {
        if (wxWindow* group = field ? field->GetParent() : nullptr) {
            describeForScreenReaders(*group, {heading, AccessibleRole::Panel, {}, {}});
        }
    }
}

// The Check area is named by its heading; what it shows now is its value, so a pedal press is announced as a
// change of it.
void LiveCheck::describeForScreenReaders() {
    wxStaticText* liveLabel = controls.liveLabel;
    if (!liveLabel) {
        return;
    }
    // Wrapping the label broke its lines where it had blanks.
    wxString shown = liveLabel->GetLabelText();
    shown.Replace(wxS("\n"), wxS(" "));
    if (wxWindow* checkArea = liveLabel->GetParent()) {
        zelvo::describeForScreenReaders(*checkArea,
                                        {wide(text(Text::Check, language)), AccessibleRole::Panel, shown, {}});
    }
}

// One entry per row, its number and its text ("#1 verified"): a row's state is in its text.
void DeviceList::describeRows() {
    if (!list) {
        return;
    }
    std::vector<wxString> rows;
    for (long row = 0; row < list->GetItemCount(); ++row) {
        rows.push_back(list->GetItemText(row, 0) + wxS(" ") + list->GetItemText(row, 1));
    }
    std::vector<wxWindow*> parts{list};
    // GTK's list is the toolkit's generic one, which takes the focus in an inner window; a screen reader
    // announces that one.
    for (wxWindow* child : list->GetChildren()) {
        if (child->AcceptsFocus()) {
            parts.push_back(child);
        }
    }
    for (wxWindow* part : parts) {
        describeForScreenReaders(*part, {wide(text(Text::DeviceColumn, language)), AccessibleRole::Table, {}, rows});
    }
}

} // namespace zelvo
