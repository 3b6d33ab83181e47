#pragma once

#include <wx/string.h>

#include <vector>

class wxWindow;

namespace zelvo {

// What kind of control a screen reader announces. A table's rows come from its description; a list is a
// native one that reads its own rows out.
enum class AccessibleRole { Button, CheckBox, Text, Table, List, Panel, ComboBox, ProgressBar };

// Everything a screen reader reads from one control, the same on every platform: the window code describes a
// control once and again whenever what it shows changes, and the platform's accessibility layer serves it.
struct AccessibleDescription {
    wxString name;
    AccessibleRole role = AccessibleRole::Panel;
    // What the control holds now, read after the name ("F5", or the prompt of an empty key field); empty for a
    // control whose state says it all (a check box) or that has nothing to hold.
    wxString value;
    // The rows of a table, top to bottom, each as one line of text; empty for every other role.
    std::vector<wxString> rows;
};

// Gives `window` this description and announces what differs from the one it had: the name, the value, a
// row. GTK takes name, role and the rows (as the description) into the widget's ATK object, which tells
// AT-SPI of every change itself. On Windows the window answers MSAA's questions from the description and
// raises the matching WinEvent (name or value change) for each difference.
void describeForScreenReaders(wxWindow& window, const AccessibleDescription& description);
// Lets Tab reach a window that the toolkit itself never gives the first focus to (it answers AcceptsFocus()
// with false): GTK walks its own focus chain. Elsewhere the toolkit asks AcceptsFocusFromKeyboard().
void joinKeyboardFocusChain(wxWindow& window);

} // namespace zelvo
