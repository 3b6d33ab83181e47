/*
 * Keeps the key setups the user edits: one shared by every device and, by serial number, those
 * that differ from it. The key rows show one pedal of one setup at a time, picked by targetSerial
 * (empty means the shared one) and pedal (counted from 0). Handlers for the three choices first
 * store the rows with takeShown(), then move that pair, then refill the pedal chooser and the rows
 * as needed. Edits go through change(), which decides whether a device gets an entry in own_;
 * setupFor() and anyKey() read what has been stored.
 */
#include "window_setups.h"

#include "accessibility.h"
#include "device_list.h"
#include "key_rows.h"
#include "text_conversion.h"

#include <wx/choice.h>

#include <algorithm>

namespace zelvo {
namespace {

// The order is that of the entries in the count choice, so a selection indexes straight into this
// table. The bounds in countIndex() and onPedalCount() are written for four entries and must
// change with it.
constexpr int kPedalCounts[] = {1, 2, 3, kMaxPedals};

int countIndex(int count) {
    for (int i = 0; i < 4; ++i) {
        if (kPedalCounts[i] == count) {
            return i;
        }
    }
    return 0;
}

} // namespace

WindowSetups::WindowSetups(const Controls& controls, KeyRows& keyRows, DeviceList& deviceList, Language language)
    : controls(controls), keyRows(keyRows), deviceList(deviceList), language(language) {
    if (controls.pedalCount) {
        for (const int count : kPedalCounts) {
            controls.pedalCount->Append(wxString::Format(wxS("%d"), count));
        }
        controls.pedalCount->SetSelection(0);
        controls.pedalCount->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onPedalCount(); });
    }
    if (controls.target) {
        controls.target->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onTarget(); });
    }
    if (controls.pedal) {
        controls.pedal->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onPedal(); });
    }
    // With no device targeted yet, devicesChanged() leaves the pedal chooser alone, so it is
    // filled separately.
    devicesChanged();
    fillPedals();
}

// Rebuilds the target choice from the listed devices. Entry 0 stands for all devices, so entry n
// belongs to targets[n - 1]; devices that aren't programmable or have no serial number are left
// out.
void WindowSetups::devicesChanged() {
    if (!controls.target) {
        return;
    }
    targets.clear();
    controls.target->Clear();
    controls.target->Append(plain(text(Text::AllDevicesAlike, language)));
    int selected = 0;
    const std::vector<ListedDevice>& devices = deviceList.devices();
    for (std::size_t row = 0; row < devices.size(); ++row) {
        if (devices[row].programmable && !devices[row].info.serialNumber.empty()) {
            targets.push_back(devices[row].info.serialNumber);
            controls.target->Append(plain(std::string(deviceList.rowLabel(row).utf8_str())));
            if (devices[row].info.serialNumber == targetSerial) {
                // Taken after the push_back, the size is already the entry's position in the
                // choice: 1 for the first device.
                selected = static_cast<int>(targets.size());
            }
        }
    }
    controls.target->SetSelection(selected);
    // The device being edited is no longer offered. Its keys are stored while targetSerial still
    // names it, then the window falls back to the setup for all.
    if (selected == 0 && !targetSerial.empty()) {
        takeShown();
        targetSerial.clear();
        pedal = 0;
        fillPedals();
        show();
    }
}

// What the key rows edit: the device's own setup once it has one, else the one for all with the pedal count
// remembered for the device.
DeviceSetup WindowSetups::edited() const {
    if (targetSerial.empty()) {
        return forAll_;
    }
    const auto found = own_.find(targetSerial);
    return found != own_.end() ? found->second : startingSetup();
}

DeviceSetup WindowSetups::startingSetup() const {
    DeviceSetup setup = forAll_;
    for (const ListedDevice& device : deviceList.devices()) {
        if (device.info.serialNumber == targetSerial) {
            // The larger count wins: 1 for all and 3 remembered for the device give 3.
            setup.setPedalCount(std::max(setup.pedalCount(), deviceList.remembered(device).pedalCount));
        }
    }
    return setup;
}

// A device gets a setup of its own only once the user makes it differ from the one for all: merely picking the
// device must not freeze the keys for all into it, or a later change for all would pass it by.
void WindowSetups::change(const std::function<void(DeviceSetup&)>& how) {
    if (targetSerial.empty()) {
        how(forAll_);
        return;
    }
    DeviceSetup setup = edited();
    how(setup);
    const auto found = own_.find(targetSerial);
    if (found != own_.end()) {
        found->second = setup;
    } else if (setup != startingSetup()) {
        own_.emplace(targetSerial, setup);
    }
}

// Must run before targetSerial or pedal changes, or the shown keys would land in the wrong setup
// or pedal.
void WindowSetups::takeShown() {
    const KeyAssignment shown = keyRows.assignment();
    change([&](DeviceSetup& setup) { setup.setPedal(std::min(pedal, setup.pedalCount() - 1), shown); });
}

// An own setup without any key (the user only chose the device's pedal count) leaves the device to the one for
// all.
DeviceSetup WindowSetups::setupFor(const std::string& serial) const {
    const auto found = own_.find(serial);
    return found != own_.end() && found->second.hasAnyKey() ? found->second : forAll_;
}

bool WindowSetups::anyKey() const {
    return forAll_.hasAnyKey() ||
           std::any_of(own_.begin(), own_.end(), [](const auto& entry) { return entry.second.hasAnyKey(); });
}

// Discards what the rows show, without takeShown(), along with every earlier setup; without a
// setup for all, a default one takes its place.
void WindowSetups::replace(const std::optional<DeviceSetup>& forAll, const std::map<std::string, DeviceSetup>& own) {
    forAll_ = forAll.value_or(DeviceSetup{});
    own_ = own;
    targetSerial.clear();
    pedal = 0;
    if (controls.target) {
        controls.target->SetSelection(0);
    }
    fillPedals();
    show();
}

void WindowSetups::show() {
    keyRows.show(edited().pedal(pedal));
}

void WindowSetups::onTarget() {
    takeShown();
    const int selection = controls.target->GetSelection();
    // No selection (-1) and entry 0 both mean all devices; entry 2 is targets[1].
    targetSerial = selection <= 0 || static_cast<std::size_t>(selection) > targets.size()
                       ? std::string()
                       : targets[static_cast<std::size_t>(selection - 1)];
    pedal = 0;
    fillPedals();
    show();
}

void WindowSetups::onPedalCount() {
    takeShown();
    const int selection = controls.pedalCount->GetSelection();
    const int count = kPedalCounts[std::clamp(selection, 0, 3)];
    change([count](DeviceSetup& setup) { setup.setPedalCount(count); });
    if (!targetSerial.empty() && countChosen) {
        countChosen(targetSerial, count);
    }
    // If the third pedal (2) was shown and the count drops to 2, the second (1) is shown instead.
    pedal = std::min(pedal, count - 1);
    fillPedals();
    show();
}

void WindowSetups::onPedal() {
    takeShown();
    pedal = std::max(0, controls.pedal->GetSelection());
    show();
    describeForScreenReaders();
}

// The pedal chooser offers the pedals of the setup edited; the count choice shows its count.
void WindowSetups::fillPedals() {
    const int count = edited().pedalCount();
    if (controls.pedalCount) {
        controls.pedalCount->SetSelection(countIndex(count));
    }
    if (controls.pedal) {
        controls.pedal->Clear();
        for (int i = 1; i <= count; ++i) {
            controls.pedal->Append(wxString::Format(wxS("%d"), i));
        }
        // The entries read from 1 while pedal counts from 0, so pedal serves as the index; callers
        // bring it below count first.
        controls.pedal->SetSelection(pedal);
        controls.pedal->Enable(count > 1);
    }
    describeForScreenReaders();
}

void WindowSetups::describeForScreenReaders() {
    const std::pair<wxChoice*, Text> choices[] = {{controls.target, Text::SetupFor},
                                                  {controls.pedalCount, Text::PedalCountLabel},
                                                  {controls.pedal, Text::PedalChooserLabel}};
    for (const auto& [choice, label] : choices) {
        if (choice) {
            // The qualifier is needed because the member function of the same name hides the free
            // one. The selected text is passed as it is now, so this has to run again after a
            // selection changes.
            zelvo::describeForScreenReaders(
                *choice, AccessibleDescription{plain(text(label, language)), AccessibleRole::ComboBox,
                                               choice->GetStringSelection(), {}});
        }
    }
}

} // namespace zelvo
