#pragma once

#include "simulated_hid_backend.h"

#include <wx/frame.h>

#include <string>
#include <vector>

class wxButton;
class wxChoice;

namespace zelvo {

// The demo's stand-in for the hardware: one row per emulated device with its pedal, a plug, a switch for the
// misbehaviour a real device can show, and the firmware it runs.
class SimulatedDevicesWindow : public wxFrame {
public:
    // `backend` must outlive the window; parenting the window to the frame that owns the backend ensures that.
    SimulatedDevicesWindow(wxWindow* parent, SimulatedHidBackend& backend, const std::vector<EmulatedDeviceSpec>& specs);

private:
    struct DeviceRow {
        EmulatedDeviceSpec spec;
        std::string path;  // empty while unplugged
        wxButton* pedalButton = nullptr;
        wxButton* plugButton = nullptr;
        wxChoice* faultChoice = nullptr;
        wxChoice* firmwareChoice = nullptr;
        bool pedalDown = false;
    };

    void addRow(wxWindow* parent, wxSizer* grid, std::size_t index);
    void pressPedal(DeviceRow& row);
    void releasePedal(DeviceRow& row);
    void togglePlug(DeviceRow& row);
    void applyFault(DeviceRow& row);
    void chooseFirmware(DeviceRow& row);
    void updateControls(DeviceRow& row);

    SimulatedHidBackend& backend;
    std::vector<DeviceRow> rows;
};

} // namespace zelvo
