#include "key_field.h"

#include "accessibility.h"
#include "key_catalog.h"
#include "key_chooser.h"
#include "keyboard_layout.h"
#include "localization.h"
#include "text_conversion.h"
#include "window_colours.h"
#include "windows_scancodes.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>

namespace zelvo {
namespace {

// The field keeps its white background in every appearance, so its prompt keeps the light hint grey.
const wxColour kPromptColour = toColour(kLightPalette.hint);
const wxColour kClearHoverColour(150, 60, 60);
const wxColour kFocusedBackground(232, 240, 254);
constexpr std::chrono::milliseconds kDeviceReportLockout(500);

constexpr std::uint8_t kUsageTab = 0x2B;
constexpr int kIdChooseKey = 6100;
constexpr int kIdClearKey = 6101;

// Keys the toolkit names itself; everything else is found by its position on the keyboard.
std::uint8_t usageForToolkitKey(int keyCode) {
    switch (keyCode) {
    case WXK_BACK: return 0x2A;
    case WXK_TAB: return kUsageTab;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return 0x28;
    case WXK_ESCAPE: return 0x29;
    case WXK_SPACE: return 0x2C;
    case WXK_DELETE: return 0x4C;
    case WXK_PAUSE: return 0x48;
    case WXK_END: return 0x4D;
    case WXK_HOME: return 0x4A;
    case WXK_LEFT: return 0x50;
    case WXK_UP: return 0x52;
    case WXK_RIGHT: return 0x4F;
    case WXK_DOWN: return 0x51;
    case WXK_PRINT:
    case WXK_SNAPSHOT: return 0x46;
    case WXK_INSERT: return 0x49;
    case WXK_SCROLL: return 0x47;
    case WXK_PAGEUP: return 0x4B;
    case WXK_PAGEDOWN: return 0x4E;
    default: break;
    }
    if (keyCode >= WXK_F1 && keyCode <= WXK_F12) {
        return static_cast<std::uint8_t>((keyCode - 26) & 0xFF);
    }
    if (keyCode >= WXK_F13 && keyCode <= WXK_F24) {
        return static_cast<std::uint8_t>((keyCode + 8) & 0xFF);
    }
    return 0;
}

// Raw key flags in the layout of a Windows key message (scan code in bits 16-23, extended flag in bit 24).
// wxGTK hands over the X keycode instead, which is the evdev code plus 8; evdev codes of the character
// block are the set-1 scan codes, so one translation table serves both toolkits.
std::int64_t windowsStyleKeyFlags(const wxKeyEvent& event) {
#ifdef __WXGTK__
    const std::int64_t evdevCode = static_cast<std::int64_t>(event.GetRawKeyFlags()) - 8;
    return (evdevCode > 0 && evdevCode < 0x80) ? evdevCode << 16 : 0;
#else
    return static_cast<std::int64_t>(event.GetRawKeyFlags());
#endif
}

bool isPrintScreen(int keyCode) {
    return keyCode == WXK_PRINT || keyCode == WXK_SNAPSHOT;
}

// The keys that open a context menu stay the toolkit's, so the key list is reachable without a mouse.
bool opensContextMenu(const wxKeyEvent& event) {
    const int keyCode = event.GetKeyCode();
    return keyCode == WXK_MENU || keyCode == WXK_WINDOWS_MENU || (keyCode == WXK_F10 && event.ShiftDown());
}

} // namespace

std::string keyDisplayLabel(std::uint8_t usage, Language language) {
    std::string label = namedKeyLabel(usage, language);
    if (label.empty()) {
        label = charForUsage(usage);
    }
    if (label.empty()) {
        label = keyLabel(usage, language);
    }
    return label;
}

KeyField::KeyField(wxWindow* parent, Language language)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, parent->FromDIP(wxSize(170, 34)),
              wxBORDER_SIMPLE | wxWANTS_CHARS),
      language(language) {
    SetBackgroundColour(*wxWHITE);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(sizer);

    keyLabelText = new wxStaticText(this, wxID_ANY, wide(text(Text::PressKey, language)));
    keyLabelText->SetForegroundColour(kPromptColour);
    sizer->Add(keyLabelText, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(8));

    clearButton = new wxStaticText(this, wxID_ANY, wxString::FromUTF8("\xC3\x97"));
    clearButton->SetForegroundColour(kPromptColour);
    clearButton->SetToolTip(wide(text(Text::ClearKey, language)));
    clearButton->SetCursor(wxCursor(wxCURSOR_HAND));
    clearButton->Hide();
    sizer->Add(clearButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, FromDIP(8));

    bindClearButton();
    Bind(wxEVT_KEY_DOWN, &KeyField::onKeyDown, this);
    Bind(wxEVT_KEY_UP, &KeyField::onKeyUp, this);
    Bind(wxEVT_SET_FOCUS, &KeyField::onFocus, this);
    Bind(wxEVT_KILL_FOCUS, &KeyField::onFocus, this);
    keyLabelText->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { SetFocus(); });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { SetFocus(); });
    Bind(wxEVT_CONTEXT_MENU, &KeyField::onContextMenu, this);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { openKeyChooser(); }, kIdChooseKey);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { setUsage(0); }, kIdClearKey);
}

KeyField::~KeyField() {
    onChange = nullptr;
}

void KeyField::bindClearButton() {
    clearButton->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { setUsage(0); });
    clearButton->Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) {
        clearButton->SetForegroundColour(kClearHoverColour);
        clearButton->Refresh();
    });
    clearButton->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
        clearButton->SetForegroundColour(kPromptColour);
        clearButton->Refresh();
    });
}

void KeyField::setUsage(std::uint8_t newUsage) {
    usage = newUsage;
    redraw();
    if (onChange) {
        onChange();
    }
}

// A label is text, not a menu-style caption: "&" (the French layout's 1 key) shows as itself, as in the
// Check area, instead of vanishing as a mnemonic marker.
void KeyField::showKeyLabel(const std::string& label) {
    keyLabelText->SetLabel(plain(label));
}

void KeyField::redraw() {
    if (usage != 0) {
        showKeyLabel(keyDisplayLabel(usage, language));
        keyLabelText->SetForegroundColour(*wxBLACK);
    } else {
        keyLabelText->SetLabel(wide(text(Text::PressKey, language)));
        keyLabelText->SetForegroundColour(kPromptColour);
    }
    clearButton->Show(usage != 0);
    Layout();
    nameForScreenReaders();
}

void KeyField::nameForScreenReaders() {
    const wxString shown = keyLabelText->GetLabelText();
    describeForScreenReaders(*this, {accessibleTitle + wxS(": ") + shown, AccessibleRole::Text, shown, {}});
}

bool KeyField::justSawDeviceReport() const {
    const auto never = std::chrono::steady_clock::time_point{};
    const auto latest = std::max(lastDeviceReport, deviceReportStamp ? deviceReportStamp->last() : never);
    return latest != never && now() - latest < kDeviceReportLockout;
}

bool KeyField::takeKey(wxKeyEvent& event) {
    if (!acceptsKeys || justSawDeviceReport()) {
        return false;
    }
    const int keyCode = event.GetKeyCode();
    // Shift+Tab stays free for moving the focus backwards.
    if ((keyCode == WXK_TAB && event.ShiftDown()) || opensContextMenu(event)) {
        return false;
    }
    std::uint8_t taken = usageForToolkitKey(keyCode);
    if (taken == 0) {
        taken = hidUsageForNativeKey(static_cast<std::int64_t>(event.GetRawKeyCode()), windowsStyleKeyFlags(event));
    }
    if (taken == 0) {
        return false;
    }
    setUsage(taken);
    return true;
}

bool KeyField::chooseKey(std::uint8_t chosen) {
    if (!acceptsKeys || !isAssignableUsage(chosen)) {
        return false;
    }
    setUsage(chosen);
    return true;
}

wxMenu* KeyField::createContextMenu() const {
    auto* menu = new wxMenu;
    menu->Append(kIdChooseKey, wide(text(Text::ChooseKeyMenu, language)));
    menu->Append(kIdClearKey, wide(text(Text::ClearKey, language)));
    menu->Enable(kIdChooseKey, acceptsKeys);
    menu->Enable(kIdClearKey, usage != 0);
    return menu;
}

// A menu opened from the keyboard (Menu key, Shift+F10) comes without a position: it opens under the field,
// where the focus is, not wherever the mouse pointer was left.
wxPoint KeyField::contextMenuPosition(const wxPoint& eventPosition) const {
    if (eventPosition == wxDefaultPosition) {
        return wxPoint(0, GetClientSize().GetHeight());
    }
    return ScreenToClient(eventPosition);
}

void KeyField::onContextMenu(wxContextMenuEvent& event) {
    SetFocus();
    const std::unique_ptr<wxMenu> menu(createContextMenu());
    PopupMenu(menu.get(), contextMenuPosition(event.GetPosition()));
}

void KeyField::openKeyChooser() {
    if (!acceptsKeys) {
        return;
    }
    KeyChooser chooser(wxGetTopLevelParent(this), language, usage);
    if (chooser.ShowModal() == wxID_OK) {
        chooseKey(chooser.chosenUsage());
    }
    SetFocus();
}

void KeyField::onKeyDown(wxKeyEvent& event) {
    if (takeKey(event)) {
        return;
    }
    // The field wants every key, so the toolkit leaves Tab to it; on Windows it would keep the focus for good.
    if (event.GetKeyCode() == WXK_TAB && event.ShiftDown()) {
        Navigate(wxNavigationKeyEvent::IsBackward);
        return;
    }
    event.Skip();
}

// On Windows the application sees Print Screen only when it is released.
void KeyField::onKeyUp(wxKeyEvent& event) {
    if (!isPrintScreen(event.GetKeyCode()) || !takeKey(event)) {
        event.Skip();
    }
}

void KeyField::onFocus(wxFocusEvent& event) {
    SetBackgroundColour(event.GetEventType() == wxEVT_SET_FOCUS ? kFocusedBackground : *wxWHITE);
    Refresh();
    event.Skip();
}

} // namespace zelvo
