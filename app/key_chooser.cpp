/*
 * Shows a modal dialog that narrows a list of assignable keys while the user types and hands back
 * the HID usage of the selected row. The constructor copies the assignable keys once; fillList
 * then derives `shown` from them and the search text and rebuilds the rows in the same order, so
 * row n on screen is `shown[n]`. select and chosenUsage rely on that match. Typing and filter()
 * both pass fillList the key selected so far, to keep it selected if it still matches. The caller
 * reads chosenUsage() after ShowModal returns, while the dialog object still exists.
 */
#include "key_chooser.h"

#include "accessibility.h"
#include "key_field.h"
#include "localization.h"
#include "text_conversion.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/srchctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <utility>

namespace zelvo {
namespace {

// The two columns take 160 + 170 = 330 of this width, which leaves 30 for borders and a vertical
// scroll bar.
constexpr int kListWidthDip = 360;
constexpr int kListHeightDip = 300;

// Where the search box is built of a text field and buttons, the field takes the focus and is what a screen
// reader announces, so it carries the name too. The search symbol beside it is a button that the keyboard
// never reaches (Return searches): named by what it does, and read as no tab stop, so a screen reader walking
// the dialog meets nothing without a name.
void describeSearchBox(wxSearchCtrl& search, const wxString& name) {
    describeForScreenReaders(search, {name, AccessibleRole::Text, {}, {}});
    for (wxWindow* part : search.GetChildren()) {
        const AccessibleRole role = wxDynamicCast(part, wxTextCtrl) ? AccessibleRole::Text : AccessibleRole::Button;
        describeForScreenReaders(*part, {name, role, {}, {}});
    }
}

} // namespace

// The order of creation is also the Tab order: search box, list, buttons. The handlers are bound
// last, once the controls they use exist.
KeyChooser::KeyChooser(wxWindow* parent, Language language, std::uint8_t current)
    : wxDialog(parent, wxID_ANY, wide(text(Text::ChooseKeyTitle, language)), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      language(language), keys(assignableKeys()) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const wxString searchName = wide(text(Text::ChooseKeySearch, language));
    search = new wxSearchCtrl(this, wxID_ANY);
    search->SetDescriptiveText(searchName);
    describeSearchBox(*search, searchName);
    sizer->Add(search, 0, wxEXPAND | wxALL, FromDIP(8));

    list = new wxListView(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(kListWidthDip, kListHeightDip)),
                          wxLC_REPORT | wxLC_SINGLE_SEL);
    describeForScreenReaders(
        *list, {wide(text(Text::ChooseKeyTitle, language)), AccessibleRole::List, {}, {}});
    list->AppendColumn(wide(text(Text::ChooseKeyColumnKey, language)), wxLIST_FORMAT_LEFT,
                       FromDIP(160));
    list->AppendColumn(wide(text(Text::ChooseKeyColumnGroup, language)), wxLIST_FORMAT_LEFT,
                       FromDIP(170));
    sizer->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
    sizer->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(8));
    // The stock labels follow the system's language, the window's texts the user's choice.
    for (const auto& [id, label] : {std::pair<int, Text>{wxID_OK, Text::ChooseKeyConfirm},
                                    std::pair<int, Text>{wxID_CANCEL, Text::ChooseKeyCancel}}) {
        // The buttons exist only after CreateSeparatedButtonSizer, and their labels must be in
        // place before SetSizerAndFit measures the dialog.
        wxWindow* button = FindWindow(id);
        const wxString shown = wide(text(label, language));
        button->SetLabel(shown);
        describeForScreenReaders(*button, {shown, AccessibleRole::Button, {}, {}});
    }
    SetSizerAndFit(sizer);

    fillList(current);
    search->Bind(wxEVT_TEXT, &KeyChooser::onSearch, this);
    // Down from the search box walks on into the list, as in a combo box.
    search->Bind(wxEVT_KEY_DOWN, &KeyChooser::onSearchKey, this);
    // Return in the search box confirms the selected row; with no match it does nothing and the
    // dialog stays open.
    search->Bind(wxEVT_SEARCH, [this](wxCommandEvent&) {
        if (chosenUsage() != 0) {
            EndModal(wxID_OK);
        }
    });
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, &KeyChooser::onActivated, this);
    search->SetFocus();
}

// ChangeValue, unlike SetValue, sends no wxEVT_TEXT, so the list is filled once here and not a
// second time through onSearch. The first match is selected only when the key selected before is
// no longer shown.
void KeyChooser::filter(const wxString& query) {
    if (search->GetValue() != query) {
        search->ChangeValue(query);
    }
    fillList(chosenUsage());
}

void KeyChooser::fillList(std::uint8_t preferred) {
    std::vector<std::string> labels;
    for (const KeyChoice& key : keys) {
        // `labels[i]` belongs to `keys[i]`, so both must keep the same order and length.
        labels.push_back(keyDisplayLabel(key.usage, language));
    }
    shown = keysMatching(keys, labels, std::string(search->GetValue().utf8_str()));
    list->Freeze();
    list->DeleteAllItems();
    for (std::size_t row = 0; row < shown.size(); ++row) {
        const long item = list->InsertItem(static_cast<long>(row), plain(keyDisplayLabel(shown[row].usage, language)));
        list->SetItem(item, 1, wide(keyGroupName(shown[row].group, language)));
    }
    list->Thaw();
    // A `preferred` of 0, or one that was filtered out, falls back to the first row, so Return can
    // confirm straight after typing.
    if (!select(preferred) && !shown.empty()) {
        list->Select(0);
        list->Focus(0);
    }
    if (wxWindow* ok = FindWindow(wxID_OK)) {
        ok->Enable(!shown.empty());
    }
}

std::vector<std::uint8_t> KeyChooser::shownUsages() const {
    std::vector<std::uint8_t> usages;
    for (const KeyChoice& key : shown) {
        usages.push_back(key.usage);
    }
    return usages;
}

// A failed call leaves the selection as it was. Usage 0 means no key and is refused before the
// lookup result counts.
bool KeyChooser::select(std::uint8_t usage) {
    const auto at =
        std::find_if(shown.begin(), shown.end(), [usage](const KeyChoice& key) { return key.usage == usage; });
    if (usage == 0 || at == shown.end()) {
        return false;
    }
    const long row = static_cast<long>(at - shown.begin());
    list->Select(row);
    list->Focus(row);
    list->EnsureVisible(row);
    return true;
}

// GetFirstSelected gives -1 without a selection. The upper bound covers the moment in fillList
// when `shown` is already replaced but the old rows are still there.
std::uint8_t KeyChooser::chosenUsage() const {
    const long row = list->GetFirstSelected();
    if (row < 0 || static_cast<std::size_t>(row) >= shown.size()) {
        return 0;
    }
    return shown[static_cast<std::size_t>(row)].usage;
}

void KeyChooser::onSearch(wxCommandEvent&) {
    // The usage is read before fillList deletes the rows, and is passed instead of the row number
    // because the same key can move to another row.
    fillList(chosenUsage());
}

void KeyChooser::onActivated(wxListEvent&) {
    if (chosenUsage() != 0) {
        EndModal(wxID_OK);
    }
}

// Down is not skipped, so the search box does not act on it too. With an empty list it is passed
// on like every other key, which typing depends on.
void KeyChooser::onSearchKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_DOWN && !shown.empty()) {
        list->SetFocus();
        return;
    }
    event.Skip();
}

} // namespace zelvo
