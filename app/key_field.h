#pragma once

#include "device_report_stamp.h"
#include "localization.h"

#include <wx/panel.h>
#ifdef __WXGTK__
#include "keyboard_layout_watch.h"
#endif

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class wxStaticText;
class wxKeyEvent;
class wxFocusEvent;
class wxContextMenuEvent;
class wxMenu;

namespace zelvo {

// The text shown for a key: its catalogue name if it has one, else what the user's layout prints on it,
// else the US character; "" for a usage outside the catalogue.
std::string keyDisplayLabel(std::uint8_t usage, Language language);

// Captures one key by its position. The modifiers of a combination come from the check boxes beside it.
class KeyField : public wxPanel {
public:
    KeyField(wxWindow* parent, Language language);
    ~KeyField() override;

    void setUsage(std::uint8_t newUsage);
    // True when the key was taken; the usage is set then.
    bool takeKey(wxKeyEvent& event);
    // A key chosen from the list, under the rules a pressed key meets; true when it was taken.
    bool chooseKey(std::uint8_t chosen);
    // The field's context menu: "Choose a key…" and "Clear key". The caller owns it.
    wxMenu* createContextMenu() const;
    // Where the context menu opens, in the field's coordinates, for a context menu event's position (screen
    // coordinates, wxDefaultPosition when it was opened from the keyboard).
    wxPoint contextMenuPosition(const wxPoint& eventPosition) const;
    // Opens the key list; returns once it is closed.
    void openKeyChooser();

    // HID usage of the key, 0 for none. Read freely; change it only through setUsage so the display follows.
    std::uint8_t usage = 0;
    // Cleared by the owner while it programs devices.
    bool acceptsKeys = true;
    std::function<void()> onChange;
    // What a screen reader calls the field, before the key it holds ("On press: F13").
    wxString accessibleTitle;
    // A foot switch is a keyboard too: keys arriving right after one of its reports are its own, not the user's.
    std::chrono::steady_clock::time_point lastDeviceReport{};
    // The same, stamped as the backend read the report (may be empty): a key event can reach the field before
    // the report does.
    std::shared_ptr<const DeviceReportStamp> deviceReportStamp;
    // The clock the lockout after a report is measured on; a test holds it still.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

    // Describes the field to screen readers by its title and the key it shows now (or the prompt).
    void nameForScreenReaders();

private:
    void redraw();
    void showKeyLabel(const std::string& label);
    void onKeyDown(wxKeyEvent& event);
    void onKeyUp(wxKeyEvent& event);
    void onFocus(wxFocusEvent& event);
    void onContextMenu(wxContextMenuEvent& event);
    bool justSawDeviceReport() const;
    void bindClearButton();

    wxStaticText* keyLabelText = nullptr;
    wxStaticText* clearButton = nullptr;
    Language language;
#ifdef __WXGTK__
    // GTK's keymap may come or change after the label was drawn.
    KeyboardLayoutWatch layoutWatch{[this] { redraw(); }};
#endif

    friend class KeyFieldTestAccess;
};

} // namespace zelvo
