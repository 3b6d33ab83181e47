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
    case AccessibleRole::Panel: return ATK_ROLE_PANEL;
    }
    return ATK_ROLE_UNKNOWN;
}

AtkObject* accessibleOf(wxWindow& window) {
    auto* widget = static_cast<GtkWidget*>(window.GetHandle());
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

} // namespace

void setAccessibleName(wxWindow& window, const wxString& name, AccessibleRole role) {
    window.SetName(name);
    if (AtkObject* accessible = accessibleOf(window)) {
        atk_object_set_name(accessible, name.utf8_str());
        atk_object_set_role(accessible, atkRole(role));
    }
}

void joinKeyboardFocusChain(wxWindow& window) {
    if (auto* widget = static_cast<GtkWidget*>(window.GetHandle())) {
        gtk_widget_set_can_focus(widget, TRUE);
    }
}

void setAccessibleDescription(wxWindow& window, const wxString& description) {
    if (AtkObject* accessible = accessibleOf(window)) {
        atk_object_set_description(accessible, description.utf8_str());
    }
}

#else

void setAccessibleName(wxWindow& window, const wxString& name, AccessibleRole) {
    window.SetName(name);
}

void setAccessibleDescription(wxWindow&, const wxString&) {}

void joinKeyboardFocusChain(wxWindow&) {}

#endif

} // namespace zelvo
