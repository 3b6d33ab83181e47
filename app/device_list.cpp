/*
 * Keeps the window's list of keyboards in step with what the backend finds. refreshDevices filters
 * and classifies the backend's devices and replaces `devices`; rows are rebuilt and input access
 * is looked at again only when the sequence of paths has changed, while the count text and the
 * program button are updated on each call. A row number is an index into `devices`, so the list
 * control and rowHighlightUntil follow its order and length.
 */
#include "main_frame.h"

#include "key_field.h"
#include "text_conversion.h"
#include "window_colours.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace zelvo {
namespace {

// One HID device can expose several collections, each listed on its own; those that are not
// keyboards get no row.
bool isKeyboardCollection(const HidDeviceInfo& info) {
    return info.usagePage == kUsagePageGenericDesktop && info.usage == kUsageKeyboard;
}

ListedDevice listedDevice(const HidDeviceInfo& info, Language language) {
    ListedDevice device;
    device.info = info;
    device.capability = info.productId == kProductCurrent
                            ? classifyModernKeyboard(info.releaseNumber, info.serialNumber)
                            : classifyLegacyNormalKeyboard(info.releaseNumber, info.serialNumber);
    device.programmable = isProgrammable(device.capability);
    // For a programmable device the status label stays empty, which rowText takes as the sign to
    // show the name alone.
    if (!device.programmable) {
        device.statusLabel = wide(text(Text::NotSupported, language));
    }
    return device;
}

// Only the order of paths counts: a device that is classified differently under the same path keeps its row.
bool samePaths(const std::vector<ListedDevice>& a, const std::vector<ListedDevice>& b) {
    // With both ends given, differing lengths count as unequal too, so a device appended at the
    // end is a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const ListedDevice& x, const ListedDevice& y) { return x.info.path == y.info.path; });
}

} // namespace

void MainFrame::refreshDevices() {
    std::vector<ListedDevice> fresh;
    for (const HidDeviceInfo& info : backend->listDevices()) {
        if (isKeyboardCollection(info)) {
            fresh.push_back(listedDevice(info, language));
        }
    }
    // Compared before the move, which overwrites the old list. `devices` is replaced even when the
    // paths match, so its details stay current.
    const bool changed = !samePaths(fresh, devices);
    devices = std::move(fresh);
    if (changed) {
        redrawRows();
    }
    updateCountText();
    updateProgramButton();
    if (changed) {
        // A device that appears may be one the user has no access to (yet): ask again, as at start.
        std::string message;
        // If inputAccessOk is already false, the backend is not asked again and listening is
        // restarted directly.
        if (inputAccessOk && !backend->ensureInputAccess(message)) {
            checkInputAccess();
        } else {
            restartListening();
        }
    }
}

wxString MainFrame::rowText(const ListedDevice& device) const {
    const wxString base = device.programmable ? wide(device.info.product) : wide(text(Text::MadeBefore2014, language));
    return device.statusLabel.empty() ? base : device.statusLabel + wxS(" - ") + base;
}

// The countdown sets the same text for most of its 174 steps; repainting the list for each would eat into
// the lamp timing, since the backend's pauses run on after the window's work.
void MainFrame::setRowText(std::size_t row, const wxString& rowText) {
    // A row number can outlive its row when the list shrinks, so one past the end is ignored.
    if (!deviceList || row >= static_cast<std::size_t>(deviceList->GetItemCount())) {
        return;
    }
    const long item = static_cast<long>(row);
    if (deviceList->GetItemText(item, 1) != rowText) {
        deviceList->SetItem(item, 1, rowText);
        describeDeviceRows();
    }
}

void MainFrame::setRowTextColour(std::size_t row, const wxColour& colour) {
    if (deviceList && row < static_cast<std::size_t>(deviceList->GetItemCount())) {
        deviceList->SetItemTextColour(static_cast<long>(row), colour);
    }
}

void MainFrame::redrawRows() {
    if (deviceList) {
        deviceList->DeleteAllItems();
        for (std::size_t row = 0; row < devices.size(); ++row) {
            // The first column counts from 1, so row 0 shows "#1"; the second holds the text that
            // setRowText replaces later.
            const long item = deviceList->InsertItem(static_cast<long>(row), wxString::Format(wxS("#%d"), int(row) + 1));
            deviceList->SetItem(item, 1, rowText(devices[row]));
            if (!devices[row].programmable) {
                deviceList->SetItemTextColour(item, problemColour());
            }
        }
    }
    // The old times belong to the old order of rows. Done without a list control too, so that
    // there is one entry per device.
    rowHighlightUntil.assign(devices.size(), SteadyTime{});
    describeDeviceRows();
}

void MainFrame::updateCountText() {
    if (!countText) {
        return;
    }
    const std::size_t count = devices.size();
    wxString label;
    if (count == 0) {
        label = plain(text(Text::NoDevicesConnected, language));
    } else if (count == 1) {
        label = plain(text(Text::OneDeviceConnected, language));
    } else {
        // The translated text serves as the format string, so in each language it needs one
        // placeholder that fits an int.
        label = wxString::Format(plain(text(Text::DevicesConnected, language)), int(count));
    }
    if (label == countText->GetLabel()) {
        return;
    }
    countText->SetLabel(label);
    // The new text may differ in width, so its sizer has to place it again.
    if (wxSizer* sizer = countText->GetContainingSizer()) {
        sizer->Layout();
    }
}

void MainFrame::updateProgramButton() {
    if (!programButton) {
        return;
    }
    // False for an empty list, so the button is disabled when nothing is connected.
    const bool anyProgrammable =
        std::any_of(devices.begin(), devices.end(), [](const ListedDevice& d) { return d.programmable; });
    programButton->Enable(anyProgrammable && hasAnyKey());
}

// Usage 0 means an empty field; one filled field of the two is enough.
bool MainFrame::hasAnyKey() const {
    return (pressField && pressField->usage != 0) || (releaseField && releaseField->usage != 0);
}

} // namespace zelvo
