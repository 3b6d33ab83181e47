/*
 * Lets a user work emulated foot switches by hand, one row for each device. The constructor pairs
 * the specs with the backend's keyboard paths by position, so the devices must have been plugged
 * in in the order of the specs. From then on a row's path is its link to the backend: an empty one
 * means unplugged, and the handlers check it before they reach for a device. The window only
 * refers to the backend, which must outlive it.
 */
#include "simulated_devices_window.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <climits>
#include <optional>

namespace zelvo {
namespace {

// The values are positions in the list of texts that addRow() gives the fault choice, because
// applyFault() compares them with GetSelection(); keep both in the same order.
enum Fault : int { AnswersNormally = 0, StopsAnswering = 1, AnswersWrong = 2, ChannelNotAnswering = 3 };

wxString describe(const EmulatedDeviceSpec& spec) {
    wxString text = wxString::FromUTF8(spec.product) + wxString::Format(wxS(" (product 0x%04X, release 0x%04X"),
                                                                        spec.productId, spec.releaseNumber);
    // Either branch closes the bracket opened above.
    text += spec.serialNumber.empty() ? wxString(wxS(", no serial)"))
                                      : wxS(", serial ") + wxString::FromUTF8(spec.serialNumber) + wxS(")");
    return text;
}

} // namespace

SimulatedDevicesWindow::SimulatedDevicesWindow(wxWindow* parent, SimulatedHidBackend& backend,
                                               const std::vector<EmulatedDeviceSpec>& specs)
    : wxFrame(parent, wxID_ANY, wxS("Simulated devices")), backend(backend) {
    auto* panel = new wxPanel(this);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(new wxStaticText(panel, wxID_ANY,
                                wxS("Hold a Pedal button to press that device's pedal; the configurator's Check "
                                    "area shows what it sends.")),
               0, wxALL, FromDIP(10));
    // Five columns for the five controls that addRow() adds in turn: text, pedal, plug, fault,
    // firmware. One more control there needs one more column, or the rows shift.
    auto* grid = new wxFlexGridSizer(5, FromDIP(wxSize(10, 6)));
    grid->AddGrowableCol(0, 1);

    const std::vector<std::string> paths = backend.keyboardPaths();
    // Brought to full size before the first addRow(), because that holds a reference into `rows`
    // and its handlers look rows up by index later.
    rows.resize(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        rows[i].spec = specs[i];
        // With 3 specs and 2 paths the third row gets an empty path and starts as unplugged, its
        // button offering "Plug in".
        rows[i].path = i < paths.size() ? paths[i] : std::string();
        addRow(panel, grid, i);
    }
    outer->Add(grid, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    panel->SetSizer(outer);
    outer->SetSizeHints(this);
}

void SimulatedDevicesWindow::addRow(wxWindow* parent, wxSizer* grid, std::size_t index) {
    DeviceRow& row = rows[index];
    grid->Add(new wxStaticText(parent, wxID_ANY, describe(row.spec)), 0, wxALIGN_CENTER_VERTICAL);

    row.pedalButton = new wxButton(parent, wxID_ANY, wxS("Pedal"));
    // Mouse down and up stand for pressing and releasing the pedal; the events are passed on so the button
    // still looks pressed while it is held.
    row.pedalButton->Bind(wxEVT_LEFT_DOWN, [this, index](wxMouseEvent& event) {
        pressPedal(rows[index]);
        event.Skip();
    });
    row.pedalButton->Bind(wxEVT_LEFT_UP, [this, index](wxMouseEvent& event) {
        releasePedal(rows[index]);
        event.Skip();
    });
    // When the system takes the mouse capture away, the button-up may never arrive; without this
    // the pedal would stay down.
    row.pedalButton->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this, index](wxMouseCaptureLostEvent&) {
        releasePedal(rows[index]);
    });
    grid->Add(row.pedalButton, 0, wxALIGN_CENTER_VERTICAL);

    row.plugButton = new wxButton(parent, wxID_ANY, wxS("Unplug"));
    row.plugButton->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { togglePlug(rows[index]); });
    grid->Add(row.plugButton, 0, wxALIGN_CENTER_VERTICAL);

    const wxString faults[] = {wxS("answers normally"), wxS("stops answering"), wxS("answers with a wrong letter"),
                               wxS("programming channel not answering")};
    row.faultChoice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, WXSIZEOF(faults), faults);
    row.faultChoice->SetSelection(AnswersNormally);
    row.faultChoice->Bind(wxEVT_CHOICE, [this, index](wxCommandEvent&) { applyFault(rows[index]); });
    grid->Add(row.faultChoice, 0, wxALIGN_CENTER_VERTICAL);

    // How the device reads its lamps and answers is its maker's choice; the configurator must work with each.
    wxArrayString firmwares;
    for (const EmulatedFirmware& firmware : firmwareFamily()) {
        firmwares.Add(wxString::FromUTF8(firmware.name));
    }
    row.firmwareChoice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, firmwares);
    row.firmwareChoice->SetStringSelection(wxString::FromUTF8(row.spec.firmware.name));
    row.firmwareChoice->SetToolTip(wxS("The firmware this device runs"));
    row.firmwareChoice->Bind(wxEVT_CHOICE, [this, index](wxCommandEvent&) { chooseFirmware(rows[index]); });
    grid->Add(row.firmwareChoice, 0, wxALIGN_CENTER_VERTICAL);

    updateControls(row);
}

void SimulatedDevicesWindow::pressPedal(DeviceRow& row) {
    // The flag lets one press through until the next release, so the backend gets presses and
    // releases in turn.
    if (!row.path.empty() && !row.pedalDown) {
        row.pedalDown = true;
        backend.pressPedal(row.path);
    }
}

void SimulatedDevicesWindow::releasePedal(DeviceRow& row) {
    // Button-up and lost capture may both follow one press; the first clears the flag and the
    // second does nothing.
    if (!row.path.empty() && row.pedalDown) {
        row.pedalDown = false;
        backend.releasePedal(row.path);
    }
}

void SimulatedDevicesWindow::togglePlug(DeviceRow& row) {
    // The device may have vanished by itself (an unplug fault), so ask the backend rather than our own notes.
    if (!row.path.empty() && backend.device(row.path)) {
        backend.unplug(row.path);
        row.path.clear();
    } else {
        // Reached with an empty path and with one whose device is gone; either way the path
        // returned here replaces the old one. It must be set before applyFault(), which finds the
        // device by it.
        row.path = backend.plugIn(row.spec);
        applyFault(row);
    }
    // A pedal held down during the change belongs to the device before it. Were the flag left set,
    // pressPedal() would ignore the next press.
    row.pedalDown = false;
    updateControls(row);
}

// A fresh device forgets its faults, so they are applied again after every plug-in.
void SimulatedDevicesWindow::applyFault(DeviceRow& row) {
    // Without a device the choice simply stays in the control, where the next plug-in picks it up.
    EmulatedFootSwitch* device = row.path.empty() ? nullptr : backend.device(row.path);
    if (!device) {
        return;
    }
    EmulatedFaults& faults = device->faults();
    const int fault = row.faultChoice->GetSelection();
    // The payload faults are counts, so INT_MAX keeps one going practically without end. All three
    // fields are written each time, so a new choice ends the former fault and "answers normally"
    // clears them all.
    faults.unansweredPayloads = fault == StopsAnswering ? INT_MAX : 0;
    faults.wrongLetterPayloads = fault == AnswersWrong ? INT_MAX : 0;
    faults.channelNotAnswering = fault == ChannelNotAnswering;
}

// Kept in the row's spec too, so the device runs it again when it is plugged in anew.
void SimulatedDevicesWindow::chooseFirmware(DeviceRow& row) {
    const std::optional<EmulatedFirmware> firmware =
        firmwareNamed(row.firmwareChoice->GetStringSelection().utf8_str().data());
    // A name that matches no firmware, such as an empty selection, leaves row and device as they
    // were.
    if (!firmware) {
        return;
    }
    row.spec.firmware = *firmware;
    // A plugged-in device is switched at once; with an empty path there is none to switch, and the
    // spec alone carries the choice.
    if (!row.path.empty()) {
        backend.setFirmware(row.path, *firmware);
    }
}

// Goes by the path alone, so call it after each change of the path. The fault and firmware choices
// stay enabled for an unplugged device, since both take effect when it is plugged in.
void SimulatedDevicesWindow::updateControls(DeviceRow& row) {
    const bool present = !row.path.empty();
    row.pedalButton->Enable(present);
    row.plugButton->SetLabel(present ? wxS("Unplug") : wxS("Plug in"));
}

} // namespace zelvo
