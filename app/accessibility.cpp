#include "accessibility.h"

#include <wx/window.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace zelvo {

#ifdef __WXGTK__

namespace {

AtkRole atkRole(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::Button: return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::CheckBox: return ATK_ROLE_CHECK_BOX;
    case AccessibleRole::Text: return ATK_ROLE_TEXT;
    case AccessibleRole::Table: return ATK_ROLE_TABLE;
    case AccessibleRole::List: return ATK_ROLE_LIST;
    case AccessibleRole::Panel: return ATK_ROLE_PANEL;
    case AccessibleRole::ComboBox: return ATK_ROLE_COMBO_BOX;
    case AccessibleRole::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    }
    return ATK_ROLE_UNKNOWN;
}

AtkObject* accessibleOf(wxWindow& window) {
    auto* widget = static_cast<GtkWidget*>(window.GetHandle());
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

wxString rowLines(const std::vector<wxString>& rows) {
    wxString lines;
    for (const wxString& row : rows) {
        lines += (lines.empty() ? wxString() : wxString(wxS("\n"))) + row;
    }
    return lines;
}

} // namespace

// ATK has no value for a plain text or panel: the key field carries its key in its name, and the Check
// area's line is a label that GTK names itself.
void describeForScreenReaders(wxWindow& window, const AccessibleDescription& description) {
    window.SetName(description.name);
    AtkObject* accessible = accessibleOf(window);
    if (!accessible) {
        return;
    }
    atk_object_set_name(accessible, description.name.utf8_str());
    atk_object_set_role(accessible, atkRole(description.role));
    if (description.role == AccessibleRole::Table) {
        atk_object_set_description(accessible, rowLines(description.rows).utf8_str());
    }
    // A progress bar's percentage is spoken from its description, as a table's rows are.
    if (description.role == AccessibleRole::ProgressBar) {
        atk_object_set_description(accessible, description.value.utf8_str());
    }
}

void joinKeyboardFocusChain(wxWindow& window) {
    if (auto* widget = static_cast<GtkWidget*>(window.GetHandle())) {
        gtk_widget_set_can_focus(widget, TRUE);
    }
}

#elif !defined(__WXMSW__)

// A toolkit without an accessibility layer of ours: native controls take their names from their labels. The
// Windows build has its own (accessibility_msw.cpp).
void describeForScreenReaders(wxWindow& window, const AccessibleDescription& description) {
    window.SetName(description.name);
}

void joinKeyboardFocusChain(wxWindow&) {}

#endif

} // namespace zelvo
