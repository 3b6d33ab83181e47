#pragma once

#include "key_choice.h"
#include "localization.h"

#include <wx/dialog.h>

#include <cstdint>
#include <vector>

class wxListView;
class wxSearchCtrl;
class wxCommandEvent;
class wxListEvent;

namespace zelvo {

// A searchable list of every key a field can hold, for keys the user's keyboard lacks or the desktop takes
// first. The labels are the ones the field would show.
class KeyChooser : public wxDialog {
public:
    KeyChooser(wxWindow* parent, Language language, std::uint8_t current);

    // Keeps the keys whose labels or group contain `query`; the first of them is selected.
    void filter(const wxString& query);
    std::vector<std::uint8_t> shownUsages() const;
    // Selects `usage` if it is shown; false otherwise.
    bool select(std::uint8_t usage);
    // The selected key, 0 when none is.
    std::uint8_t chosenUsage() const;

private:
    void fillList(std::uint8_t preferred);
    void onSearch(wxCommandEvent& event);
    void onActivated(wxListEvent& event);
    void onSearchKey(wxKeyEvent& event);

    Language language;
    wxSearchCtrl* search = nullptr;
    wxListView* list = nullptr;
    std::vector<KeyChoice> keys;
    std::vector<KeyChoice> shown;
};

} // namespace zelvo
