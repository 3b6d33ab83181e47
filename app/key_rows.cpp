/*
 * Translates between the two key rows' controls and the keycodes they stand for, and passes key
 * events and device report times on to the fields. It keeps no copy of the user's choice: each
 * read goes to the controls themselves. The pointers are borrowed and may be null; a missing field
 * reads as no key, a missing box as unticked.
 */
#include "key_rows.h"

#include "key_field.h"

#include <wx/checkbox.h>

namespace zelvo {
namespace {

// Box i stands for `kModifierOrder[i]`, the same pairing modifiersFrom reads back, so a
// combination that is shown returns unchanged for the boxes that exist.
void setModifierBoxes(const ModifierBoxes& boxes, std::uint8_t modifiers) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i]) {
            boxes[i]->SetValue((modifiers & kModifierOrder[i]) != 0);
        }
    }
}

// The focus may sit on a child of the field, so the search climbs the parents from the focused
// window.
bool focusIsInside(const wxWindow* field) {
    for (const wxWindow* window = wxWindow::FindFocus(); window; window = window->GetParent()) {
        if (window == field) {
            return true;
        }
    }
    return false;
}

} // namespace

KeyRows::KeyRows(const Controls& controls, Language language) : controls(controls), language(language) {}

bool KeyRows::hasAnyKey() const {
    return (controls.pressField && controls.pressField->usage != 0) ||
           (controls.releaseField && controls.releaseField->usage != 0);
}

std::uint8_t KeyRows::modifiersFrom(const ModifierBoxes& boxes) const {
    std::uint8_t modifiers = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i] && boxes[i]->GetValue()) {
            modifiers |= kModifierOrder[i];
        }
    }
    return modifiers;
}

// Without a key the result is 0 even if modifier boxes are ticked.
Keycode KeyRows::pressKeycode() const {
    if (!controls.pressField || controls.pressField->usage == 0) {
        return 0;
    }
    return makeKeycode(modifiersFrom(controls.pressModifiers), controls.pressField->usage);
}

Keycode KeyRows::releaseKeycode() const {
    if (!controls.releaseField || controls.releaseField->usage == 0) {
        return 0;
    }
    return makeKeycode(modifiersFrom(controls.releaseModifiers), controls.releaseField->usage);
}

KeyAssignment KeyRows::assignment() const {
    return KeyAssignment{pressKeycode(), releaseKeycode(), controls.repeatBox && controls.repeatBox->GetValue()};
}

// The boxes come first because setUsage runs the field's onChange, which then already reads the
// new modifiers. During the press field's call the release field still holds its old key.
void KeyRows::show(const KeyAssignment& assignment) {
    setModifierBoxes(controls.pressModifiers, modifiersOf(assignment.press));
    setModifierBoxes(controls.releaseModifiers, modifiersOf(assignment.release));
    if (controls.repeatBox) {
        controls.repeatBox->SetValue(assignment.repeat);
    }
    if (controls.pressField) {
        controls.pressField->setUsage(static_cast<std::uint8_t>(assignment.press & 0xFF));
    }
    if (controls.releaseField) {
        controls.releaseField->setUsage(static_cast<std::uint8_t>(assignment.release & 0xFF));
    }
}

void KeyRows::onKeyChange(const std::function<void()>& changed) {
    for (KeyField* field : {controls.pressField, controls.releaseField}) {
        if (field) {
            field->onChange = changed;
        }
    }
}

// This stops pressed and chosen keys, but not show(), since setUsage does not look at
// `acceptsKeys`.
void KeyRows::acceptKeys(bool accept) {
    for (KeyField* field : {controls.pressField, controls.releaseField}) {
        if (field) {
            field->acceptsKeys = accept;
        }
    }
}

// takeKey refuses keys for 500 ms after this time: one at 499 ms is ignored, one at 500 ms passes
// this stamp.
void KeyRows::stampDeviceReport(std::chrono::steady_clock::time_point at) {
    for (KeyField* field : {controls.pressField, controls.releaseField}) {
        if (field) {
            field->lastDeviceReport = at;
        }
    }
}

// A focused key field gets the first look, so Tab, Return, Escape and the arrows become keys instead of
// navigation. Control combinations stay menu accelerators.
bool KeyRows::takeKeyIntoFocusedField(wxKeyEvent& event) {
    if (event.ControlDown()) {
        return false;
    }
    for (KeyField* field : {controls.pressField, controls.releaseField}) {
        // The focus test must come before takeKey, which stores the key in whichever field it is
        // called on.
        if (field && focusIsInside(field) && field->takeKey(event)) {
            return true;
        }
    }
    return false;
}

} // namespace zelvo
