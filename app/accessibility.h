#pragma once

#include <wx/string.h>

class wxWindow;

namespace zelvo {

// What a screen reader calls a control that has no label of its own to name it, or whose label is ambiguous
// (the two rows of modifier boxes read alike).
enum class AccessibleRole { Button, CheckBox, Text, Table, Panel };

// Name and role as assistive technology sees them. On GTK they go to the widget's ATK object (the toolkit
// is built without its own accessibility layer there); elsewhere native controls take their names from their
// labels, and the name is kept as the window's name.
void setAccessibleName(wxWindow& window, const wxString& name, AccessibleRole role);
// Lets Tab reach a window that the toolkit itself never gives the first focus to (it answers AcceptsFocus()
// with false): GTK walks its own focus chain. Elsewhere the toolkit asks AcceptsFocusFromKeyboard().
void joinKeyboardFocusChain(wxWindow& window);
// A longer text read after the name: the rows of the device list, for instance.
void setAccessibleDescription(wxWindow& window, const wxString& description);

} // namespace zelvo
