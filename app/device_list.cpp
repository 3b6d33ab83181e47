/*
 * Keeps a list control and a count text in step with the connected keyboard devices, row i
 * standing for entry i of one vector. A new enumeration is filtered and classified into that
 * vector, and the rows are rebuilt only when the paths differ. What must outlast a rebuild is not
 * kept by row: the user's ticks are stored by path, the remembered setups are looked up by serial
 * number. Highlights are kept by row and end with a rebuild; otherwise each has a deadline that
 * takes effect only when the caller asks for expired ones to be cleared.
 */
#include "device_list.h"

#include "key_field.h"
#include "text_conversion.h"
#include "window_colours.h"

#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>
#include <string>

namespace zelvo {
namespace {

// Counted from the latest press: a second press on a lit row moves the deadline on.
constexpr std::chrono::milliseconds kHighlightDuration(700);

ListedDevice listedDevice(const HidDeviceInfo& info, Language language) {
    ListedDevice device;
    device.info = info;
    device.capability = classifyDevice(info);
    device.programmable = isProgrammable(device.capability);
    if (!device.programmable) {
        // Set only here, so an empty label marks a programmable device; rowText relies on that to
        // leave out the prefix.
        device.statusLabel = wide(text(Text::NotSupported, language));
    }
    return device;
}

} // namespace

// Either pointer may be null: the code below tests them before touching a control, while the
// device records are kept regardless.
DeviceList::DeviceList(wxListCtrl* list, wxStaticText* countText, Language language)
    : list(list), countText(countText), language(language) {}

bool DeviceList::refresh(const std::vector<HidDeviceInfo>& enumerated) {
    std::vector<ListedDevice> fresh;
    for (const HidDeviceInfo& info : enumerated) {
        if (isKeyboardCollection(info)) {
            fresh.push_back(listedDevice(info, language));
        }
    }
    // Compared before the move below replaces the old entries. With unchanged paths the records
    // are still renewed, but the rows keep their text, such as a verdict written by a run.
    const bool changed = !samePaths(fresh, devices_);
    devices_ = std::move(fresh);
    if (changed) {
        redrawRows();
    }
    updateCountText();
    return changed;
}

// Only the record is replaced; capability and status label stay as refresh set them. A device
// missing from `fresh` keeps its old record and is still returned, so the result has one entry per
// row.
std::vector<HidDeviceInfo> DeviceList::takeFreshRecords(const std::vector<HidDeviceInfo>& fresh) {
    std::vector<HidDeviceInfo> records;
    for (ListedDevice& device : devices_) {
        const auto match = std::find_if(fresh.begin(), fresh.end(),
                                        [&device](const HidDeviceInfo& info) { return info.path == device.info.path; });
        if (match != fresh.end()) {
            device.info = *match;
        }
        records.push_back(device.info);
    }
    return records;
}

wxString DeviceList::rowText(const ListedDevice& device) const {
    const std::string& name = remembered(device).name;
    const wxString product = wide(name.empty() ? device.info.product : name);
    const wxString base = device.programmable ? product : wide(text(Text::MadeBefore2014, language));
    return device.statusLabel.empty() ? base : device.statusLabel + wxS(" - ") + base;
}

wxString DeviceList::rowLabel(std::size_t row) const {
    // Rows count from 0 and labels from 1: row 0 gives "#1 ". at() throws for a row that does not
    // exist.
    return wxString::Format(wxS("#%d "), int(row) + 1) + rowText(devices_.at(row));
}

void DeviceList::setMemory(DeviceMemory memory) {
    memory_ = std::move(memory);
    // The control may hold fewer items than there are devices, so both counts bound the loop.
    for (std::size_t row = 0; list && row < devices_.size() && row < static_cast<std::size_t>(list->GetItemCount());
         ++row) {
        showMemoryColumns(row);
    }
    describeRows();
}

// The result refers to an entry of memory_ or to the shared empty record, so no caller has to test
// for null. A reference into memory_ must not be kept across setMemory, which replaces it. A
// device without a serial number always gets the empty record, since nothing tells it apart from
// others.
const RememberedDevice& DeviceList::remembered(const ListedDevice& device) const {
    static const RememberedDevice nothing;
    const RememberedDevice* found = device.info.serialNumber.empty() ? nullptr : memory_.find(device.info.serialNumber);
    return found ? *found : nothing;
}

wxString DeviceList::holdsText(const RememberedDevice& device) const {
    switch (device.held) {
    case HeldKeys::NotProgrammedHere: return wide(text(Text::HeldNotProgrammedHere, language));
    case HeldKeys::Unknown: return wide(text(Text::HeldUnknown, language));
    case HeldKeys::Verified: break;
    }
    wxString shown;
    for (const KeyAssignment& keys : device.lastVerified.pedals) {
        wxString pedal;
        // Keycode 0 means nothing is assigned. A pedal with both keys reads "F5 / F6", one with
        // only a release key reads "F6", and one with neither becomes a dash below, so later
        // pedals keep their position in the text.
        for (const Keycode keycode : {keys.press, keys.release}) {
            if (keycode != 0) {
                pedal += (pedal.empty() ? wxString() : wxString(wxS(" / "))) +
                         wide(modifierPrefix(modifiersOf(keycode), currentPlatform(), language) +
                              keyDisplayLabel(static_cast<std::uint8_t>(keycode & 0xFF), language));
            }
        }
        shown += (shown.empty() ? wxString() : wxString::FromUTF8(" \xC2\xB7 ")) +
                 (pedal.empty() ? wxString::FromUTF8("\xE2\x80\x93") : pedal);
    }
    return shown;
}

wxString DeviceList::pedalOf(const std::string& path, Keycode keycode) const {
    for (std::size_t row = 0; row < devices_.size(); ++row) {
        const RememberedDevice& device = remembered(devices_[row]);
        if (devices_[row].info.path == path && device.knowsItsKeys()) {
            const int pedal = pedalSending(device.lastVerified, keycode);
            // A negative result means no pedal sends the keycode. Pedals count from 0 here and
            // from 1 in the message, so 1 becomes "pedal 2".
            if (pedal >= 0) {
                return wide(fill(text(Text::CheckPedalPrefix, language),
                                 {std::string(rowLabel(row).utf8_str()), std::to_string(pedal + 1)}));
            }
        }
    }
    return {};
}

bool DeviceList::chosen(std::size_t row) const {
    if (row >= devices_.size() || !devices_[row].programmable) {
        return false;
    }
    const auto found = leftOut_.find(devices_[row].info.path);
    // A path without an entry counts as chosen, so a newly seen programmable device is included
    // until its box is unticked.
    return found == leftOut_.end() || !found->second;
}

void DeviceList::onRowChecked(std::size_t row, bool checked) {
    if (row >= devices_.size()) {
        return;
    }
    if (!devices_[row].programmable) {
        // Unticking may raise an event that leads back here; it then arrives with `checked` false
        // and ends without another change.
        if (checked && list) {
            list->CheckItem(static_cast<long>(row), false);  // an unsupported device is never written
        }
        return;
    }
    // Stored by path, so the choice survives a redraw and applies again when a device returns
    // under the same path.
    leftOut_[devices_[row].info.path] = !checked;
}

// Serial, pedal count and what the device holds, beside its name.
void DeviceList::showMemoryColumns(std::size_t row) {
    const ListedDevice& device = devices_[row];
    const RememberedDevice& known = remembered(device);
    const long item = static_cast<long>(row);
    list->SetItem(item, 2, wide(device.info.serialNumber));
    // A count nobody gave is the one pedal a run writes, as "zelvo-cli list" says too.
    const int pedals = known.pedalCount > 0 ? known.pedalCount : 1;
    list->SetItem(item, 3, device.programmable ? wxString::Format(wxS("%d"), pedals) : wxString());
    list->SetItem(item, 4, device.programmable ? holdsText(known) : wxString());
    if (device.programmable && list->HasCheckBoxes()) {
        // A rebuilt item has lost its tick, so it is restored from the stored choice. If this
        // raises a check event, onRowChecked stores the same value again.
        list->CheckItem(item, chosen(row));
    }
}

// The countdown sets the same text for most of its 174 steps; the list repaints, and screen readers hear of a
// change, only when a row's text really changes.
void DeviceList::setRowText(std::size_t row, const wxString& text) {
    if (!list || row >= static_cast<std::size_t>(list->GetItemCount())) {
        return;
    }
    const long item = static_cast<long>(row);
    if (list->GetItemText(item, 1) != text) {
        list->SetItem(item, 1, text);
        describeRows();
    }
}

void DeviceList::setRowTextColour(std::size_t row, const wxColour& colour) {
    if (list && row < static_cast<std::size_t>(list->GetItemCount())) {
        list->SetItemTextColour(static_cast<long>(row), colour);
    }
}

void DeviceList::resetRowTexts() {
    for (std::size_t row = 0; row < devices_.size(); ++row) {
        setRowText(row, rowText(devices_[row]));
        setRowTextColour(row, devices_[row].programmable ? wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)
                                                         : problemColour());
    }
}

void DeviceList::redrawRows() {
    if (list) {
        list->DeleteAllItems();
        for (std::size_t row = 0; row < devices_.size(); ++row) {
            const long item = list->InsertItem(static_cast<long>(row), wxString::Format(wxS("#%d"), int(row) + 1));
            list->SetItem(item, 1, rowText(devices_[row]));
            if (!devices_[row].programmable) {
                list->SetItemTextColour(item, problemColour());
            }
            // The memory columns have indexes 2 to 4, so the control needs at least five columns
            // for them.
            if (list->GetColumnCount() > 4) {
                showMemoryColumns(row);
            }
        }
    }
    // After a rebuild an index may belong to another device and the new items are unlit, so old
    // deadlines must not carry over.
    rowHighlightUntil.assign(devices_.size(), SteadyTime{});
    describeRows();
}

void DeviceList::updateCountText() {
    if (!countText) {
        return;
    }
    const std::size_t count = devices_.size();
    wxString label;
    if (count == 0) {
        label = plain(text(Text::NoDevicesConnected, language));
    } else if (count == 1) {
        label = plain(text(Text::OneDeviceConnected, language));
    } else {
        label = plain(fill(text(Text::DevicesConnected, language), {std::to_string(count)}));
    }
    // An unchanged label skips the layout, which is needed only because a new text can differ in
    // width.
    if (label == countText->GetLabel()) {
        return;
    }
    countText->SetLabel(label);
    if (wxSizer* sizer = countText->GetContainingSizer()) {
        sizer->Layout();
    }
}

void DeviceList::highlight(const std::string& path, SteadyTime now) {
    // Makes sure every row has an entry before the loop indexes the deadlines.
    if (rowHighlightUntil.size() < devices_.size()) {
        rowHighlightUntil.resize(devices_.size(), SteadyTime{});
    }
    for (std::size_t row = 0; row < devices_.size(); ++row) {
        if (devices_[row].info.path == path) {
            paintRowHighlight(row, true);
            rowHighlightUntil[row] = now + kHighlightDuration;
        } else if (rowHighlightUntil[row] != SteadyTime{}) {
            // Other rows are cleared at once instead of waiting for their deadline, so only rows
            // of the pressed path stay lit.
            paintRowHighlight(row, false);
            rowHighlightUntil[row] = SteadyTime{};
        }
    }
}

void DeviceList::expireHighlights(SteadyTime now) {
    for (std::size_t row = 0; row < rowHighlightUntil.size(); ++row) {
        SteadyTime& until = rowHighlightUntil[row];
        // The comparison is strict: a press at 1000 ms sets 1700 ms, so the row is still lit at
        // 1700 and is cleared by the first call after that.
        if (until == SteadyTime{} || !(until < now)) {
            continue;
        }
        paintRowHighlight(row, false);
        until = SteadyTime{};
    }
}

// On a dark appearance the theme's light text would vanish on the light highlight: the row gets dark text for
// as long as it is highlighted, then its own colour and the list's background back.
void DeviceList::paintRowHighlight(std::size_t row, bool highlighted) {
    if (!list || row >= static_cast<std::size_t>(list->GetItemCount())) {
        return;
    }
    const long item = static_cast<long>(row);
    const WindowPalette& palette = currentPalette();
    if (!darkAppearance()) {
        // In a light appearance only the background changes, so there is no text colour to save or
        // restore.
        list->SetItemBackgroundColour(item, highlighted ? toColour(palette.highlightBackground) : *wxWHITE);
        return;
    }
    if (rowTextBeforeHighlight.size() <= row) {
        rowTextBeforeHighlight.resize(row + 1);
    }
    const wxColour highlightText = toColour(palette.highlightText);
    if (highlighted) {
        // On a repeated press the row already has the highlight's text colour; saving that would
        // lose the row's own colour.
        if (list->GetItemTextColour(item) != highlightText) {
            rowTextBeforeHighlight[row] = list->GetItemTextColour(item);
        }
        list->SetItemBackgroundColour(item, toColour(palette.highlightBackground));
        list->SetItemTextColour(item, highlightText);
        return;
    }
    list->SetItemBackgroundColour(item, list->GetBackgroundColour());
    // If the text was recoloured while lit, for instance by resetRowTexts, the newer colour stays
    // and the saved one is not put back.
    if (list->GetItemTextColour(item) == highlightText) {
        list->SetItemTextColour(item, rowTextBeforeHighlight[row]);
    }
}

} // namespace zelvo
