#pragma once

#include "device_identity.h"
#include "hid_backend.h"
#include "localization.h"

#include <wx/colour.h>
#include <wx/string.h>

#include <chrono>
#include <cstddef>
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
    bool anyProgrammable() const;
    // Replaces each listed record by the one of the same path in `fresh` (a device keeps its row) and returns
    // the records of every row, in row order.
    std::vector<HidDeviceInfo> takeFreshRecords(const std::vector<HidDeviceInfo>& fresh);

    // What a row says when no run has written into it.
    wxString rowText(const ListedDevice& device) const;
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
    void updateCountText();
    void paintRowHighlight(std::size_t row, bool highlighted);

    wxListCtrl* list;
    wxStaticText* countText;
    Language language;
    std::vector<ListedDevice> devices_;
    std::vector<SteadyTime> rowHighlightUntil;  // per row; the zero time point: not highlighted
    std::vector<wxColour> rowTextBeforeHighlight;  // dark appearance: a highlighted row's own text colour

    friend class MainFrameTestAccess;
};

} // namespace zelvo
