#pragma once

#include "device_identity.h"
#include "device_memory.h"
#include "hid_backend.h"
#include "localization.h"

#include <wx/colour.h>
#include <wx/string.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

class wxListCtrl;
class wxStaticText;

namespace zelvo {

// One row of the device list.
struct ListedDevice {
    HidDeviceInfo info;
    DeviceCapability capability;
    wxString statusLabel;  // empty for a programmable device
    bool programmable = false;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// The list of connected foot switches and the count above it: which devices there are, what each row says,
// and which row is highlighted after a pedal press. Row i always shows devices()[i].
class DeviceList {
public:
    DeviceList(wxListCtrl* list, wxStaticText* countText, Language language);

    // Takes a fresh enumeration; true when the set of devices changed (the rows are redrawn then).
    bool refresh(const std::vector<HidDeviceInfo>& enumerated);
    const std::vector<ListedDevice>& devices() const { return devices_; }
    // Replaces each listed record by the one of the same path in `fresh` (a device keeps its row) and returns
    // the records of every row, in row order.
    std::vector<HidDeviceInfo> takeFreshRecords(const std::vector<HidDeviceInfo>& fresh);

    // What a row says when no run has written into it: the name the user gave the device, else its product.
    wxString rowText(const ListedDevice& device) const;
    // "#1 left desk" (or "#1 zelvo foot switch"): the row as a message names it.
    wxString rowLabel(std::size_t row) const;

    // What this program remembers of each device; the rows show name, serial, pedal count and what it holds.
    const DeviceMemory& memory() const { return memory_; }
    void setMemory(DeviceMemory memory);
    const RememberedDevice& remembered(const ListedDevice& device) const;
    // "F5 · F6 · F7", "not programmed here yet" or "unknown since an unconfirmed run".
    wxString holdsText(const RememberedDevice& device) const;
    // "#1 left desk, pedal 2" when the setup last verified on the device at `path` sends `keycode`; empty else.
    wxString pedalOf(const std::string& path, Keycode keycode) const;

    // Which devices a run writes: every programmable one the user did not leave out with its row's box.
    bool chosen(std::size_t row) const;
    void onRowChecked(std::size_t row, bool checked);
    void setRowText(std::size_t row, const wxString& text);
    void setRowTextColour(std::size_t row, const wxColour& colour);
    // Back to what each row says without a run, in its own colour: wipes the verdicts of an earlier run.
    void resetRowTexts();

    // The rows of `path` light up until `now` plus a moment; any other lit row goes dark.
    void highlight(const std::string& path, SteadyTime now);
    void expireHighlights(SteadyTime now);

    // Describes the rows to screen readers, one entry each, number and text.
    void describeRows();

private:
    void redrawRows();
    void showMemoryColumns(std::size_t row);
    void updateCountText();
    void paintRowHighlight(std::size_t row, bool highlighted);

    wxListCtrl* list;
    wxStaticText* countText;
    Language language;
    std::vector<ListedDevice> devices_;
    DeviceMemory memory_;
    std::map<std::string, bool> leftOut_;  // by path: the user unticked its row
    std::vector<SteadyTime> rowHighlightUntil;  // per row; the zero time point: not highlighted
    std::vector<wxColour> rowTextBeforeHighlight;  // dark appearance: a highlighted row's own text colour

    friend class MainFrameTestAccess;
};

} // namespace zelvo
