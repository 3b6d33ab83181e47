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
#include <optional>

namespace zelvo {
namespace {

enum Fault : int { AnswersNormally = 0, StopsAnswering = 1, AnswersWrong = 2, ChannelNotAnswering = 3 };

// The demo's own words; the configurator's are in its text table.
enum class DemoText {
    Title,
    Hint,
    Pedal,
    PedalName,
    Unplug,
    PlugIn,
    NoSerial,
    Serial,
    PedalsOne,
    PedalsMany,
    FaultNone,
    FaultNoAck,
    FaultWrong,
    FaultSilent,
    Firmware,
};

const char* demoText(DemoText id, Language language) {
    const bool german = language == Language::German;
    switch (id) {
    case DemoText::Title: return german ? "Nachgebildete Geräte" : "Simulated devices";
    case DemoText::Hint:
        return german ? "Halte eine Pedaltaste gedrückt, um das Pedal zu treten;\ndas Prüffeld des Konfigurators "
                        "zeigt, was es sendet."
                      : "Hold a pedal button to press that pedal;\nthe configurator's Check area shows what it sends.";
    case DemoText::Pedal: return german ? "Pedal" : "Pedal";
    case DemoText::PedalName: return german ? "Pedal %d" : "Pedal %d";
    case DemoText::Unplug: return german ? "Abziehen" : "Unplug";
    case DemoText::PlugIn: return german ? "Anstecken" : "Plug in";
    case DemoText::NoSerial: return german ? "keine Seriennummer" : "no serial";
    case DemoText::Serial: return german ? "Seriennummer %s" : "serial %s";
    case DemoText::PedalsOne: return german ? "1 Pedal" : "1 pedal";
    case DemoText::PedalsMany: return german ? "%d Pedale" : "%d pedals";
    case DemoText::FaultNone: return german ? "antwortet normal" : "answers normally";
    case DemoText::FaultNoAck: return german ? "antwortet nicht mehr" : "stops answering";
    case DemoText::FaultWrong: return german ? "antwortet falsch" : "answers with a wrong letter";
    case DemoText::FaultSilent: return german ? "Programmierkanal stumm" : "programming channel silent";
    case DemoText::Firmware: return german ? "Die Firmware dieses Geräts" : "The firmware this device runs";
    }
    return "";
}

wxString said(DemoText id, Language language) {
    return wxString::FromUTF8(demoText(id, language));
}

// "zelvo foot switch" over "serial 4711 · 3 pedals · 0x0041/0x0107".
wxString describe(const EmulatedDeviceSpec& spec, Language language) {
    const wxString serial = spec.serialNumber.empty()
                                ? said(DemoText::NoSerial, language)
                                : wxString::Format(said(DemoText::Serial, language), wxString::FromUTF8(spec.serialNumber));
    const wxString pedals = spec.pedalCount == 1 ? said(DemoText::PedalsOne, language)
                                                 : wxString::Format(said(DemoText::PedalsMany, language), spec.pedalCount);
    return wxString::FromUTF8(spec.product) + wxS("\n") + serial + wxString::FromUTF8(" \xC2\xB7 ") + pedals +
           wxString::Format(wxString::FromUTF8(" \xC2\xB7 0x%04X/0x%04X"), spec.productId, spec.releaseNumber);
}

} // namespace

SimulatedDevicesWindow::SimulatedDevicesWindow(wxWindow* parent, SimulatedHidBackend& backend,
                                               const std::vector<EmulatedDeviceSpec>& specs, Language language)
    : wxFrame(parent, wxID_ANY, said(DemoText::Title, language)), backend(backend), language(language) {
    auto* panel = new wxPanel(this);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(new wxStaticText(panel, wxID_ANY, said(DemoText::Hint, language)), 0, wxALL, FromDIP(10));

    const std::vector<std::string> paths = backend.keyboardPaths();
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
    outer->SetSizeHints(this);
}

void SimulatedDevicesWindow::placeBeside(const wxWindow& frame) {
    const int gap = frame.FromDIP(10);
    const int display = wxDisplay::GetFromWindow(&frame);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    const wxRect beside = frame.GetRect();
    const int x = std::max(area.GetLeft(), std::min(beside.GetRight() + 1 + gap, area.GetRight() + 1 - GetSize().x));
    SetPosition(wxPoint(x, beside.GetTop()));
}

// What the device is and its plug; its pedals; what it does wrong and its firmware: narrow enough to stand
// beside the configurator on a screen 1280 pixels wide.
void SimulatedDevicesWindow::addRow(wxWindow* parent, wxSizer* column, std::size_t index) {
    DeviceRow& row = rows[index];
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticText(parent, wxID_ANY, describe(row.spec, language)), 1, wxALIGN_CENTER_VERTICAL);
    row.plugButton = new wxButton(parent, wxID_ANY, said(DemoText::PlugIn, language));
    row.plugButton->Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { togglePlug(rows[index]); });
    top->Add(row.plugButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(10));
    column->Add(top, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(new wxStaticText(parent, wxID_ANY, said(DemoText::Pedal, language)), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(4));
    for (int pedal = 0; pedal < row.spec.pedalCount; ++pedal) {
        // The number is what a sighted user needs; a screen reader hears "Pedal 2".
        auto* button = new wxButton(parent, wxID_ANY, wxString::Format(wxS("%d"), pedal + 1), wxDefaultPosition,
                                    wxDefaultSize, wxBU_EXACTFIT);
        button->SetMinSize(wxSize(FromDIP(30), -1));
        const wxString name = wxString::Format(said(DemoText::PedalName, language), pedal + 1);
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
        button->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this, index](wxMouseCaptureLostEvent&) { releasePedal(rows[index]); });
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
    const wxString faults[] = {said(DemoText::FaultNone, language), said(DemoText::FaultNoAck, language),
                               said(DemoText::FaultWrong, language), said(DemoText::FaultSilent, language)};
    row.faultChoice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, WXSIZEOF(faults), faults);
    row.faultChoice->SetSelection(AnswersNormally);
    row.faultChoice->Bind(wxEVT_CHOICE, [this, index](wxCommandEvent&) { applyFault(rows[index]); });
    behaviour->Add(row.faultChoice, 1, wxALIGN_CENTER_VERTICAL);

    // How the device reads its lamps and answers is its maker's choice; the configurator must work with each.
    wxArrayString firmwares;
    for (const EmulatedFirmware& firmware : firmwareFamily()) {
        firmwares.Add(wxString::FromUTF8(firmware.name));
    }
    row.firmwareChoice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, firmwares);
    row.firmwareChoice->SetStringSelection(wxString::FromUTF8(row.spec.firmware.name));
    row.firmwareChoice->SetToolTip(said(DemoText::Firmware, language));
    row.firmwareChoice->Bind(wxEVT_CHOICE, [this, index](wxCommandEvent&) { chooseFirmware(rows[index]); });
    behaviour->Add(row.firmwareChoice, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(6));
    column->Add(behaviour, 0, wxEXPAND | wxALL, FromDIP(10));

    updateControls(row);
}

void SimulatedDevicesWindow::pressPedal(DeviceRow& row, int pedal) {
    if (!row.path.empty() && row.pedalDown < 0) {
        row.pedalDown = pedal;
        backend.pressPedal(row.path, Millis(0), pedal);
    }
}

void SimulatedDevicesWindow::releasePedal(DeviceRow& row) {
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
        row.path = backend.plugIn(row.spec);
        applyFault(row);
    }
    row.pedalDown = -1;
    updateControls(row);
}

// A fresh device forgets its faults, so they are applied again after every plug-in.
void SimulatedDevicesWindow::applyFault(DeviceRow& row) {
    EmulatedFootSwitch* device = row.path.empty() ? nullptr : backend.device(row.path);
    if (!device) {
        return;
    }
    EmulatedFaults& faults = device->faults();
    const int fault = row.faultChoice->GetSelection();
    faults.unansweredPayloads = fault == StopsAnswering ? INT_MAX : 0;
    faults.wrongLetterPayloads = fault == AnswersWrong ? INT_MAX : 0;
    faults.channelNotAnswering = fault == ChannelNotAnswering;
}

// Kept in the row's spec too, so the device runs it again when it is plugged in anew.
void SimulatedDevicesWindow::chooseFirmware(DeviceRow& row) {
    const std::optional<EmulatedFirmware> firmware =
        firmwareNamed(row.firmwareChoice->GetStringSelection().utf8_str().data());
    if (!firmware) {
        return;
    }
    row.spec.firmware = *firmware;
    if (!row.path.empty()) {
        backend.setFirmware(row.path, *firmware);
    }
}

void SimulatedDevicesWindow::updateControls(DeviceRow& row) {
    const bool present = !row.path.empty();
    for (wxButton* button : row.pedalButtons) {
        button->Enable(present);
    }
    row.plugButton->SetLabel(said(present ? DemoText::Unplug : DemoText::PlugIn, language));
}

} // namespace zelvo
