#pragma once

#include "localization.h"
#include "simulated_hid_backend.h"

#include <wx/frame.h>

#include <string>
#include <vector>

class wxButton;
class wxChoice;

namespace zelvo {

// The demo's stand-in for the hardware: one block per emulated device with a button per pedal, a plug, a switch
// for the misbehaviour a real device can show, and the firmware it runs.
class SimulatedDevicesWindow : public wxFrame {
public:
    // `backend` must outlive the window; parenting the window to the frame that owns the backend ensures that.
    SimulatedDevicesWindow(wxWindow* parent, SimulatedHidBackend& backend, const std::vector<EmulatedDeviceSpec>& specs,
                           Language language);

    // Beside `frame` on its display, or as far right as the display allows without covering more of it.
    void placeBeside(const wxWindow& frame);

private:
    struct DeviceRow {
        EmulatedDeviceSpec spec;
        std::string path;  // empty while unplugged
        std::vector<wxButton*> pedalButtons;
        wxButton* plugButton = nullptr;
        wxChoice* faultChoice = nullptr;
        wxChoice* firmwareChoice = nullptr;
        int pedalDown = -1;  // the pedal held, from 0
    };

    void addRow(wxWindow* parent, wxSizer* column, std::size_t index);
    void pressPedal(DeviceRow& row, int pedal);
    void releasePedal(DeviceRow& row);
    void togglePlug(DeviceRow& row);
    void applyFault(DeviceRow& row);
    void chooseFirmware(DeviceRow& row);
    void updateControls(DeviceRow& row);

    SimulatedHidBackend& backend;
    Language language;
    std::vector<DeviceRow> rows;
};

} // namespace zelvo
