/*
 * Shows a block of controls for each emulated device and turns clicks and key presses into calls
 * on the simulated backend. The constructor pairs each spec with a backend path, and addRow()
 * builds the controls, whose handlers find their row again by index. The row's path is the state
 * they share: it is empty while the device is unplugged, and the pedal, plug, fault and firmware
 * methods check it before they address a device. The backend is used throughout the window's life,
 * so it has to outlive the window.
 */
#include "simulated_devices_window.h"

#include "accessibility.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <climits>
#include <string>

namespace zelvo {
namespace {

// The values are positions in the fault choice, so they must keep the order of the faults array in
// addRow(). Picking the second entry gives selection 1, which applyFault() reads as
// StopsAnswering.
enum Fault : int { AnswersNormally = 0, StopsAnswering = 1, AnswersWrong = 2, ChannelNotAnswering = 3 };

wxString said(Text id, Language language) {
    return wxString::FromUTF8(text(id, language));
}

// A firmware's name is the emulation's identifier; the demo shows it in words.
wxString firmwareWords(const EmulatedFirmware& firmware, Language language) {
    static const std::pair<const char*, Text> kWords[] = {
        {"held-start", Text::DemoFirmwareHeldStart},
        {"every-report", Text::DemoFirmwareEveryReport},
        {"every-report-timeout", Text::DemoFirmwareEveryReportTimeout},
        {"sampled", Text::DemoFirmwareSampled},
        {"sampled-never-resync", Text::DemoFirmwareSampledNeverResync},
        {"sampled-slow-never-resync", Text::DemoFirmwareSampledSlowNeverResync},
        {"serial-digits-only", Text::DemoFirmwareSerialDigitsOnly},
    };
    for (const auto& [name, words] : kWords) {
        if (firmware.name == name) {
            return said(words, language);
        }
    }
    // A firmware missing from the table appears under its raw identifier, so a new member of the
    // family can still be chosen before it has words.
    return wxString::FromUTF8(firmware.name);
}

// "zelvo foot switch" over "serial 4711 · 3 pedals · 0x0041/0x0107".
wxString describe(const EmulatedDeviceSpec& spec, Language language) {
    const std::string serial = spec.serialNumber.empty() ? text(Text::DemoNoSerial, language)
                                                         : fill(text(Text::DemoSerial, language), {spec.serialNumber});
    const std::string pedals = spec.pedalCount == 1
                                   ? text(Text::PedalCountOne, language)
                                   : fill(text(Text::PedalCountMany, language), {std::to_string(spec.pedalCount)});
    // The UTF-8 parts are joined first and converted once. Both numbers are padded to four
    // hexadecimal digits, so a product id of 65 reads 0x0041.
    return wxString::FromUTF8(spec.product + "\n" + serial + " \xC2\xB7 " + pedals) +
           wxString::Format(wxString::FromUTF8(" \xC2\xB7 0x%04X/0x%04X"), spec.productId, spec.releaseNumber);
}

} // namespace

SimulatedDevicesWindow::SimulatedDevicesWindow(wxWindow* parent, SimulatedHidBackend& backend,
                                               const std::vector<EmulatedDeviceSpec>& specs, Language language)
    : wxFrame(parent, wxID_ANY, said(Text::DemoTitle, language)), backend(backend), language(language) {
    auto* panel = new wxPanel(this);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(new wxStaticText(panel, wxID_ANY, said(Text::DemoHint, language)), 0, wxALL, FromDIP(10));

    // Specs and paths are matched by position, so the devices must have been plugged in in the
    // order of specs. A spec beyond the last path gets an empty one and starts as unplugged: with
    // three specs and two paths, the third row offers to plug in.
    const std::vector<std::string> paths = backend.keyboardPaths();
    // Sized in full before the first addRow(), which holds a reference into the vector while it
    // builds a row.
    rows.resize(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        rows[i].spec = specs[i];
        rows[i].path = i < paths.size() ? paths[i] : std::string();
        if (i > 0) {
            outer->Add(new wxStaticLine(panel), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(10));
        }
        addRow(panel, outer, i);
    }
    panel->SetSizer(outer);
    // Fits the window to its content and makes that the smallest size. placeBeside() needs this
    // size to keep the window on the screen.
    outer->SetSizeHints(this);
}

void SimulatedDevicesWindow::placeBeside(const wxWindow& frame) {
    const int gap = frame.FromDIP(10);
    // A frame that lies on no display gives wxNOT_FOUND; the first display is used then.
    const int display = wxDisplay::GetFromWindow(&frame);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxRect beside = frame.GetRect();
    // GetRight() is the last pixel inside, hence the + 1. With the frame ending at 799, a gap of
    // 10 and a screen from 0 to 1279, a window 400 wide goes to 810. One 600 wide is pulled back
    // to 680 and overlaps the frame. One wider than the screen starts at the left edge, so its
    // beginning stays visible.
    const int x = std::max(area.GetLeft(), std::min(beside.GetRight() + 1 + gap, area.GetRight() + 1 - GetSize().x));
    SetPosition(wxPoint(x, beside.GetTop()));
}

// What the device is and its plug; its pedals; what it does wrong and its firmware: narrow enough to stand
// beside the configurator on a screen 1280 pixels wide.
void SimulatedDevicesWindow::addRow(wxWindow* parent, wxSizer* column, std::size_t index) {
    DeviceRow& row = rows[index];
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticText(parent, wxID_ANY, describe(row.spec, language)), 1, wxALIGN_CENTER_VERTICAL);
    row.plugButton = new wxButton(parent, wxID_ANY, said(Text::DemoPlugIn, language));
    // The handlers capture the index and look the row up when the event arrives, so they see its
    // current path and pedal.
    row.plugButton->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { togglePlug(rows[index]); });
    top->Add(row.plugButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(10));
    column->Add(top, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(new wxStaticText(parent, wxID_ANY, said(Text::DemoPedal, language)), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
    for (int pedal = 0; pedal < row.spec.pedalCount; ++pedal) {
        // The number is what a sighted user needs; a screen reader hears "Pedal 2".
        auto* button = new wxButton(parent, wxID_ANY, wxString::Format(wxS("%d"), pedal + 1), wxDefaultPosition,
                                    wxDefaultSize, wxBU_EXACTFIT);
        button->SetMinSize(wxSize(FromDIP(30), -1));
        const wxString name = wxString::FromUTF8(fill(text(Text::DemoPedalName, language), {std::to_string(pedal + 1)}));
        button->SetToolTip(name);
        describeForScreenReaders(*button, AccessibleDescription{name, AccessibleRole::Button, {}, {}});
        // Mouse down and up stand for pressing and releasing the pedal; the events are passed on so the button
        // still looks pressed while it is held. Space does the same from the keyboard.
        button->Bind(wxEVT_LEFT_DOWN, [this, index, pedal](wxMouseEvent& event) {
            pressPedal(rows[index], pedal);
            event.Skip();
        });
        button->Bind(wxEVT_LEFT_UP, [this, index](wxMouseEvent& event) {
            releasePedal(rows[index]);
            event.Skip();
        });
        // Once the capture is taken away, the button may never get its mouse-up, and the pedal
        // would stay down.
        button->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this, index](wxMouseCaptureLostEvent&) { releasePedal(rows[index]); });
        // A held Space repeats its key-down event; pressPedal() ignores the repeats because a
        // pedal is already down.
        button->Bind(wxEVT_KEY_DOWN, [this, index, pedal](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_SPACE) {
                pressPedal(rows[index], pedal);
            }
            event.Skip();
        });
        button->Bind(wxEVT_KEY_UP, [this, index](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_SPACE) {
                releasePedal(rows[index]);
            }
            event.Skip();
        });
        row.pedalButtons.push_back(button);
        bottom->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(2));
    }
    column->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));

    auto* behaviour = new wxBoxSizer(wxHORIZONTAL);
    // In the order of the Fault values, which applyFault() compares with the selection.
    const wxString faults[] = {said(Text::DemoFaultNone, language), said(Text::DemoFaultNoAck, language),
                               said(Text::DemoFaultWrong, language), said(Text::DemoFaultSilent, language)};
    row.faultChoice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, WXSIZEOF(faults), faults);
    row.faultChoice->SetSelection(AnswersNormally);
    row.faultChoice->Bind(wxEVT_CHOICE, [this, index](wxCommandEvent&) { applyFault(rows[index]); });
    behaviour->Add(row.faultChoice, 1, wxALIGN_CENTER_VERTICAL);

    // How the device reads its lamps and answers is its maker's choice; the configurator must work with each.
    const std::vector<EmulatedFirmware>& family = firmwareFamily();
    wxArrayString firmwares;
    for (const EmulatedFirmware& firmware : family) {
        firmwares.Add(firmwareWords(firmware, language));
    }
    row.firmwareChoice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, firmwares);
    const auto runs = std::find_if(family.begin(), family.end(), [&row](const EmulatedFirmware& firmware) {
        return firmware.name == row.spec.firmware.name;
    });
    // A spec whose firmware is not in the family leaves the choice without a selection, which
    // chooseFirmware() ignores.
    row.firmwareChoice->SetSelection(runs == family.end() ? wxNOT_FOUND : static_cast<int>(runs - family.begin()));
    row.firmwareChoice->SetToolTip(said(Text::DemoFirmware, language));
    row.firmwareChoice->Bind(wxEVT_CHOICE, [this, index](wxCommandEvent&) { chooseFirmware(rows[index]); });
    behaviour->Add(row.firmwareChoice, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(6));
    column->Add(behaviour, 0, wxEXPAND | wxALL, FromDIP(10));

    updateControls(row);
}

// One pedal per device can be down at a time. pedalDown holds its index from 0, and a negative
// value means none. If the mouse holds pedal index 1 and Space is pressed on index 2, the second
// press is dropped.
void SimulatedDevicesWindow::pressPedal(DeviceRow& row, int pedal) {
    if (!row.path.empty() && row.pedalDown < 0) {
        row.pedalDown = pedal;
        backend.pressPedal(row.path, Millis(0), pedal);
    }
}

void SimulatedDevicesWindow::releasePedal(DeviceRow& row) {
    // Mouse-up and capture loss can both follow one press; the second finds -1 and sends nothing.
    if (!row.path.empty() && row.pedalDown >= 0) {
        row.pedalDown = -1;
        backend.releasePedal(row.path);
    }
}

void SimulatedDevicesWindow::togglePlug(DeviceRow& row) {
    // The device may have vanished by itself (an unplug fault), so ask the backend rather than our own notes.
    if (!row.path.empty() && backend.device(row.path)) {
        backend.unplug(row.path);
        row.path.clear();
    } else {
        // The new path has to be stored before applyFault(), which looks the device up by it.
        row.path = backend.plugIn(row.spec);
        applyFault(row);
    }
    // Reset in both directions: a pedal held during unplugging would otherwise block every press
    // after the next plug-in.
    row.pedalDown = -1;
    updateControls(row);
}

// A fresh device forgets its faults, so they are applied again after every plug-in.
void SimulatedDevicesWindow::applyFault(DeviceRow& row) {
    // Without a device nothing is lost: the selection stays in the control, and togglePlug()
    // applies it at the next plug-in.
    EmulatedFootSwitch* device = row.path.empty() ? nullptr : backend.device(row.path);
    if (!device) {
        return;
    }
    EmulatedFaults& faults = device->faults();
    const int fault = row.faultChoice->GetSelection();
    // INT_MAX makes the fault last practically without end, and 0 switches it off. All three
    // fields are written each time, so changing from StopsAnswering to AnswersWrong also clears
    // the first.
    faults.unansweredPayloads = fault == StopsAnswering ? INT_MAX : 0;
    faults.wrongLetterPayloads = fault == AnswersWrong ? INT_MAX : 0;
    faults.channelNotAnswering = fault == ChannelNotAnswering;
}

// Kept in the row's spec too, so the device runs it again when it is plugged in anew.
void SimulatedDevicesWindow::chooseFirmware(DeviceRow& row) {
    const int chosen = row.firmwareChoice->GetSelection();
    // GetSelection() is -1 when nothing is chosen. Other values index firmwareFamily() directly,
    // because addRow() filled the choice in that order.
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= firmwareFamily().size()) {
        return;
    }
    row.spec.firmware = firmwareFamily()[static_cast<std::size_t>(chosen)];
    if (!row.path.empty()) {
        // A plugged-in device changes over at once, without being plugged in again.
        backend.setFirmware(row.path, row.spec.firmware);
    }
}

// Works from the path alone, so it must run after each change of it. The fault and firmware
// choices stay enabled while unplugged, since their selections take effect at the next plug-in.
void SimulatedDevicesWindow::updateControls(DeviceRow& row) {
    const bool present = !row.path.empty();
    for (wxButton* button : row.pedalButtons) {
        button->Enable(present);
    }
    row.plugButton->SetLabel(said(present ? Text::DemoUnplug : Text::DemoPlugIn, language));
}

} // namespace zelvo
