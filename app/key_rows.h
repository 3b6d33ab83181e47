#pragma once

#include "key_catalog.h"
#include "localization.h"
#include "programming_run_rules.h"

#include <wx/string.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

class wxCheckBox;
class wxKeyEvent;

namespace zelvo {

class KeyField;

using ModifierBoxes = std::array<wxCheckBox*, 5>;

// The two key rows, "On press" with "Repeat while held" and "On release": what the user chose, and the key
// capture of their fields.
class KeyRows {
public:
    struct Controls {
        ModifierBoxes pressModifiers{};
        ModifierBoxes releaseModifiers{};
        KeyField* pressField = nullptr;
        KeyField* releaseField = nullptr;
        wxCheckBox* repeatBox = nullptr;
    };
    KeyRows(const Controls& controls, Language language);

    bool hasAnyKey() const;
    Keycode pressKeycode() const;
    Keycode releaseKeycode() const;
    // What the rows show now, as a device would be programmed with it.
    KeyAssignment assignment() const;
    void show(const KeyAssignment& assignment);

    // Called whenever either field takes or loses its key.
    void onKeyChange(const std::function<void()>& changed);
    // Off while a run programs the devices.
    void acceptKeys(bool accept);
    // A pedal just reported: the key it types next is its own, not the user's.
    void stampDeviceReport(std::chrono::steady_clock::time_point at);
    // A key pressed anywhere in the window goes to the focused key field first; true when one took it.
    bool takeKeyIntoFocusedField(wxKeyEvent& event);

    // Names the boxes, fields and groups of both rows for screen readers.
    void nameForScreenReaders();

private:
    std::uint8_t modifiersFrom(const ModifierBoxes& boxes) const;
    void describeKeyGroups();

    Controls controls;
    Language language;
};

} // namespace zelvo
