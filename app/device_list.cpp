#include "device_list.h"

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

constexpr std::chrono::milliseconds kHighlightDuration(700);

ListedDevice listedDevice(const HidDeviceInfo& info, Language language) {
    ListedDevice device;
    device.info = info;
    device.capability = classifyDevice(info);
    device.programmable = isProgrammable(device.capability);
    if (!device.programmable) {
        device.statusLabel = wide(text(Text::NotSupported, language));
    }
    return device;
}

} // namespace

DeviceList::DeviceList(wxListCtrl* list, wxStaticText* countText, Language language)
    : list(list), countText(countText), language(language) {}

bool DeviceList::refresh(const std::vector<HidDeviceInfo>& enumerated) {
    std::vector<ListedDevice> fresh;
    for (const HidDeviceInfo& info : enumerated) {
        if (isKeyboardCollection(info)) {
            fresh.push_back(listedDevice(info, language));
        }
    }
    const bool changed = !samePaths(fresh, devices_);
    devices_ = std::move(fresh);
    if (changed) {
        redrawRows();
    }
    updateCountText();
    return changed;
}

bool DeviceList::anyProgrammable() const {
    return std::any_of(devices_.begin(), devices_.end(), [](const ListedDevice& d) { return d.programmable; });
}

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
    const wxString base = device.programmable ? wide(device.info.product) : wide(text(Text::MadeBefore2014, language));
    return device.statusLabel.empty() ? base : device.statusLabel + wxS(" - ") + base;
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
        }
    }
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
    if (label == countText->GetLabel()) {
        return;
    }
    countText->SetLabel(label);
    if (wxSizer* sizer = countText->GetContainingSizer()) {
        sizer->Layout();
    }
}

void DeviceList::highlight(const std::string& path, SteadyTime now) {
    if (rowHighlightUntil.size() < devices_.size()) {
        rowHighlightUntil.resize(devices_.size(), SteadyTime{});
    }
    for (std::size_t row = 0; row < devices_.size(); ++row) {
        if (devices_[row].info.path == path) {
            paintRowHighlight(row, true);
            rowHighlightUntil[row] = now + kHighlightDuration;
        } else if (rowHighlightUntil[row] != SteadyTime{}) {
            paintRowHighlight(row, false);
            rowHighlightUntil[row] = SteadyTime{};
        }
    }
}

void DeviceList::expireHighlights(SteadyTime now) {
    for (std::size_t row = 0; row < rowHighlightUntil.size(); ++row) {
        SteadyTime& until = rowHighlightUntil[row];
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
        list->SetItemBackgroundColour(item, highlighted ? toColour(palette.highlightBackground) : *wxWHITE);
        return;
    }
    if (rowTextBeforeHighlight.size() <= row) {
        rowTextBeforeHighlight.resize(row + 1);
    }
    const wxColour highlightText = toColour(palette.highlightText);
    if (highlighted) {
        if (list->GetItemTextColour(item) != highlightText) {
            rowTextBeforeHighlight[row] = list->GetItemTextColour(item);
        }
        list->SetItemBackgroundColour(item, toColour(palette.highlightBackground));
        list->SetItemTextColour(item, highlightText);
        return;
    }
    list->SetItemBackgroundColour(item, list->GetBackgroundColour());
    if (list->GetItemTextColour(item) == highlightText) {
        list->SetItemTextColour(item, rowTextBeforeHighlight[row]);
    }
}

} // namespace zelvo
