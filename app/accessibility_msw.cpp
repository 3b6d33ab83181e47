#include "accessibility.h"

#include <wx/access.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/window.h>
#include <wx/msw/wrapwin.h>

#if !wxUSE_ACCESSIBILITY
#error "the Windows build needs wxMSW with accessibility (configure --enable-accessibility)"
#endif

namespace zelvo {
namespace {

// The window that has the keyboard focus. The toolkit's FindFocus() answers with the whole of a control built of
// several windows (the search box of the key chooser), while the edit inside it is what has the focus.
bool hasKeyboardFocus(const wxWindow& window) {
    return ::GetFocus() == static_cast<HWND>(window.GetHandle());
}

// A report-view list is a list of rows to MSAA; a "table" would promise cells and headers.
wxAccRole msaaRole(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::Button: return wxROLE_SYSTEM_PUSHBUTTON;
    case AccessibleRole::CheckBox: return wxROLE_SYSTEM_CHECKBUTTON;
    case AccessibleRole::Text: return wxROLE_SYSTEM_TEXT;
    case AccessibleRole::Table:
    case AccessibleRole::List: return wxROLE_SYSTEM_LIST;
    case AccessibleRole::Panel: return wxROLE_SYSTEM_GROUPING;
    case AccessibleRole::ComboBox: return wxROLE_SYSTEM_COMBOBOX;
    case AccessibleRole::ProgressBar: return wxROLE_SYSTEM_PROGRESSBAR;
    }
    return wxROLE_SYSTEM_CLIENT;
}

wxString rowLines(const std::vector<wxString>& rows) {
    wxString lines;
    for (const wxString& row : rows) {
        // The break goes in front of a row once there is text, so "a" and "b" give "a\nb" with
        // none at the end; empty rows at the top leave no line.
        lines += (lines.empty() ? wxString() : wxString(wxS("\n"))) + row;
    }
    return lines;
}

// Answers MSAA for one window from its description. The rows of a table are simple elements, child 1 being
// the first row. What it does not answer (location, parent, default action of a native control, the rows of
// a native list) the toolkit takes from Windows' standard object of the window.
class DescribedAccessible : public wxAccessible {
public:
    explicit DescribedAccessible(wxWindow* window) : wxAccessible(window) {}

    void update(const AccessibleDescription& next) {
        AccessibleDescription previous = std::move(description);
        // Stored before any event goes out, so a screen reader that asks back on an event gets the
        // new texts, while the old ones stay in `previous` for the comparison.
        description = next;
        wxWindow* window = GetWindow();
        if (previous.name != next.name) {
            NotifyEvent(wxACC_EVENT_OBJECT_NAMECHANGE, window, wxOBJID_CLIENT, wxACC_SELF);
        }
        if (previous.value != next.value) {
            NotifyEvent(wxACC_EVENT_OBJECT_VALUECHANGE, window, wxOBJID_CLIENT, wxACC_SELF);
        }
        // One reorder event stands for all row changes when the count differs. The return matters:
        // after 2 rows became 3, the loop below would read previous.rows[2], which does not exist.
        if (previous.rows.size() != next.rows.size()) {
            NotifyEvent(wxACC_EVENT_OBJECT_REORDER, window, wxOBJID_CLIENT, wxACC_SELF);
            return;
        }
        for (std::size_t row = 0; row < next.rows.size(); ++row) {
            if (previous.rows[row] != next.rows[row]) {
                NotifyEvent(wxACC_EVENT_OBJECT_NAMECHANGE, window, wxOBJID_CLIENT, childOfRow(row));
            }
        }
    }

    wxAccStatus GetName(int childId, wxString* name) override {
        if (childId == wxACC_SELF) {
            *name = description.name;
            return wxACC_OK;
        }
        if (!isRow(childId)) {
            return notARow();
        }
        *name = description.rows[rowOfChild(childId)];
        return wxACC_OK;
    }

    wxAccStatus GetRole(int childId, wxAccRole* role) override {
        if (childId == wxACC_SELF) {
            *role = msaaRole(description.role);
            return wxACC_OK;
        }
        if (!isRow(childId)) {
            return notARow();
        }
        *role = wxROLE_SYSTEM_LISTITEM;
        return wxACC_OK;
    }

    wxAccStatus GetValue(int childId, wxString* value) override {
        // A row has its whole text in its name, so only the window itself can have a value.
        if (childId != wxACC_SELF || description.value.empty()) {
            return wxACC_NOT_IMPLEMENTED;
        }
        *value = description.value;
        return wxACC_OK;
    }

    wxAccStatus GetDescription(int childId, wxString* text) override {
        if (childId != wxACC_SELF || description.role != AccessibleRole::Table) {
            return wxACC_NOT_IMPLEMENTED;
        }
        *text = rowLines(description.rows);
        return wxACC_OK;
    }

    wxAccStatus GetState(int childId, long* state) override {
        if (childId == wxACC_SELF) {
            *state = windowState();
            return wxACC_OK;
        }
        if (!isRow(childId)) {
            return notARow();
        }
        *state = rowState(rowOfChild(childId));
        return wxACC_OK;
    }

    wxAccStatus GetChildCount(int* count) override {
        // Zero is an answer too, given for a table without rows; the other roles decline, so a
        // native list keeps its own count.
        if (description.role != AccessibleRole::Table) {
            return wxACC_NOT_IMPLEMENTED;
        }
        *count = static_cast<int>(description.rows.size());
        return wxACC_OK;
    }

    // Rows have no object of their own: the list answers for them by child number.
    wxAccStatus GetChild(int childId, wxAccessible** child) override {
        if (childId == wxACC_SELF) {
            *child = this;
            return wxACC_OK;
        }
        if (!isRow(childId)) {
            return notARow();
        }
        *child = nullptr;
        return wxACC_OK;
    }

private:
    // The lower bound keeps out wxACC_SELF, which is 0 and would make rowOfChild() wrap round to a
    // huge index. With 3 rows, 1 to 3 pass and 4 does not. Check this before each use of
    // rowOfChild().
    bool isRow(int childId) const {
        return description.role == AccessibleRole::Table && childId >= 1 &&
               static_cast<std::size_t>(childId) <= description.rows.size();
    }
    wxAccStatus notARow() const {
        // In a table a number beyond the rows is a wrong argument; for other roles the children
        // are not ours to judge, so the question is left to the toolkit.
        return description.role == AccessibleRole::Table ? wxACC_INVALID_ARG : wxACC_NOT_IMPLEMENTED;
    }
    static std::size_t rowOfChild(int childId) { return static_cast<std::size_t>(childId - 1); }
    static int childOfRow(std::size_t row) { return static_cast<int>(row) + 1; }

    long windowState() {
        wxWindow* window = GetWindow();
        long state = 0;
        if (!window->IsEnabled()) {
            state |= wxACC_STATE_SYSTEM_UNAVAILABLE;
        }
        if (!window->IsShownOnScreen()) {
            state |= wxACC_STATE_SYSTEM_INVISIBLE;
        }
        if (window->IsEnabled() && window->AcceptsFocusFromKeyboard()) {
            state |= wxACC_STATE_SYSTEM_FOCUSABLE;
        }
        if (hasKeyboardFocus(*window)) {
            state |= wxACC_STATE_SYSTEM_FOCUSED;
        }
        if (const auto* box = wxDynamicCast(window, wxCheckBox); box && box->IsChecked()) {
            state |= wxACC_STATE_SYSTEM_CHECKED;
        }
        return state;
    }

    long rowState(std::size_t row) {
        long state = wxACC_STATE_SYSTEM_SELECTABLE | wxACC_STATE_SYSTEM_READONLY;
        const auto* list = wxDynamicCast(GetWindow(), wxListCtrl);
        if (!list || static_cast<long>(row) >= list->GetItemCount()) {
            return state;
        }
        const long item = static_cast<long>(row);
        if (list->GetItemState(item, wxLIST_STATE_SELECTED) != 0) {
            state |= wxACC_STATE_SYSTEM_SELECTED;
        }
        if (hasKeyboardFocus(*list) && list->GetItemState(item, wxLIST_STATE_FOCUSED) != 0) {
            state |= wxACC_STATE_SYSTEM_FOCUSED;
        }
        return state;
    }

    AccessibleDescription description;
};

} // namespace

void describeForScreenReaders(wxWindow& window, const AccessibleDescription& description) {
    window.SetName(description.name);
    auto* accessible = dynamic_cast<DescribedAccessible*>(window.GetAccessible());
    // A new object starts with an empty description, so its first update() announces whatever is
    // not empty. The window owns the object from SetAccessible() on and deletes it.
    if (!accessible) {
        accessible = new DescribedAccessible(&window);
        window.SetAccessible(accessible);
    }
    accessible->update(description);
}

// Windows asks AcceptsFocusFromKeyboard() when it walks the Tab order.
void joinKeyboardFocusChain(wxWindow&) {}

} // namespace zelvo
